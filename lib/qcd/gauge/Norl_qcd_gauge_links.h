// Norl_qcd_gauge_links.h: a double-precision gauge field as its four link
// fields, for the gauge code that works direction by direction.
//
//   GaugeLinksD                 U[mu], mu = 0 .. 3: the links U_mu(x)
//   gaugeLinks(U)               the links of a gauge field
//   setGaugeField(U, links)     U_mu(x) := links[mu](x) for every mu
//
// checkGaugeLinks(links) stops with a report unless there are four link
// fields, all on one layout; setGaugeField checks them and that they live on
// U's layout. The Lorentz-vector field (LatticeGaugeFieldD) is the form of
// files and of the Wilson operators; the two convert without rounding.
#pragma once

#include <vector>

#include "Norl_assert.h"
#include "lattice/Norl_lattice_arith.h"
#include "qcd/Norl_qcd_precision_types.h"

namespace Norl {
namespace QCD {

typedef std::vector<LatticeColourMatrixD> GaugeLinksD;

inline void checkGaugeLinks(const GaugeLinksD& links) {
  NORL_CHECK_SAYING(links.size() == (size_t)Nd, NORL_HEADER_SOURCE("qcd/gauge/Norl_qcd_gauge_links"),
                    formatMessage("Norl: gauge links of %zu directions, not %d", links.size(), Nd));
  for (int mu = 1; mu < Nd; mu++) conformable(links[mu], links[0]);
}

inline GaugeLinksD gaugeLinks(const LatticeGaugeFieldD& U) {
  GaugeLinksD links;
  for (int mu = 0; mu < Nd; mu++) links.push_back(peekLorentz(U, mu));
  return links;
}

inline void setGaugeField(LatticeGaugeFieldD& U, const GaugeLinksD& links) {
  checkGaugeLinks(links);
  for (int mu = 0; mu < Nd; mu++) pokeLorentz(U, links[mu], mu);
}

}  // namespace QCD
}  // namespace Norl
