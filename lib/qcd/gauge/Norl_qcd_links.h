// Norl_qcd_links.h: the doubled links of the Wilson operators, in either
// precision.
//
//   doubleStore(doubled, gauge)   doubled(x)[mu] = U_mu(x),
//                                 doubled(x)[mu + 4] = U_mu(x - mu)^dag
//
// so that an operator never shifts or conjugates a link while it runs. Both
// fields live on one layout (checked).
#pragma once

#include "Norl_tensor_unary.h"
#include "lattice/Norl_lattice_arith.h"
#include "lattice/Norl_lattice_cshift.h"
#include "qcd/Norl_qcd_precision_types.h"

namespace Norl {
namespace QCD {

template <class vtype>
inline void doubleStore(Lattice<DoubledLorentzColourMatrixOf<vtype>>& doubled,
                        const Lattice<LorentzColourMatrixOf<vtype>>& gauge) {
  conformable(doubled, gauge);
  for (int mu = 0; mu < Nd; mu++) {
    Lattice<ColourMatrixOf<vtype>> U = peekLorentz(gauge, mu);
    pokeLorentz(doubled, U, mu);
    U = adj(Cshift(U, mu, -1));
    pokeLorentz(doubled, U, mu + 4);
  }
}

}  // namespace QCD
}  // namespace Norl
