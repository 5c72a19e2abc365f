// Norl_qcd_gauge_links.h: a double-precision gauge field as one colour-matrix
// field per direction, the form in which the gauge algorithms (actions,
// staples, updates, flow, smearing) work on the links.
//
//   GaugeLinksD                 U[mu], mu = 0 .. Nd-1, on one layout
//   gaugeLinks(U)               the links of a gauge field, direction by direction
//   setGaugeField(U, links)     the gauge field of those links
//
// The Lorentz-vector field (LatticeGaugeFieldD) is the form of files and of
// the Wilson operators; the two convert into each other without rounding.
#pragma once

#include <vector>

#include "lattice/Norl_lattice_arith.h"
#include "qcd/Norl_qcd_precision_types.h"

namespace Norl {
namespace QCD {

typedef std::vector<LatticeColourMatrixD> GaugeLinksD;

inline GaugeLinksD gaugeLinks(const LatticeGaugeFieldD& U) {
  GaugeLinksD links;
  for (int mu = 0; mu < Nd; mu++) links.push_back(peekLorentz(U, mu));
  return links;
}

inline void setGaugeField(LatticeGaugeFieldD& U, const GaugeLinksD& links) {
  for (int mu = 0; mu < Nd; mu++) pokeLorentz(U, links[mu], mu);
}

}  // namespace QCD
}  // namespace Norl
