// Norl_qcd_field_strength.h: the clover field strength of double-precision
// links and the gauge observables measured along the gradient flow.
//
// The plaquette in the plane (mu, nu) at x is
//   P_mu,nu(x) = U_mu(x) U_nu(x + mu) U_mu(x + nu)^dag U_nu(x)^dag,
// periodic in every direction; Q_mu,nu(x) is the sum of the four plaquettes
// of the plane that start and end at x (the clover leaves): P_mu,nu(x) and its
// three rotations about x, all four circling in the sense that turns mu into
// nu,
//   U_nu(x) U_mu(x - mu + nu)^dag U_nu(x - mu)^dag U_mu(x - mu),
//   U_mu(x - mu)^dag U_nu(x - mu - nu)^dag U_mu(x - mu - nu) U_nu(x - nu),
//   U_nu(x - nu)^dag U_mu(x - nu) U_nu(x - nu + mu) U_mu(x)^dag.
//
//   fieldStrength(F, U, mu, nu)   F_mu,nu(x) = (Q_mu,nu(x) - Q_mu,nu(x)^dag) / 8:
//                                 anti-hermitian to the bit, trace kept.
//                                 Computed in the plane (min, max) and negated
//                                 for mu > nu: F_nu,mu = -F_mu,nu and
//                                 F_mu,mu = 0 exactly.
//   cloverObservables(U)          both clover observables from one computation
//                                 of the six planes' F (two at a time, so that
//                                 two F fields are held, not six):
//     .energy                     E_clov = -(1/2) sum_mu,nu tr(F_mu,nu F_mu,nu)
//                                 (all ordered pairs) averaged over sites
//     .charge                     Q = sum_x q(x), q(x) = -(1/(4 pi^2))
//                                 Re tr[F_01 F_23 + F_02 F_31 + F_03 F_12]
//   energyDensityClover(U)        cloverObservables(U).energy
//   topologicalCharge(U)          cloverObservables(U).charge
//   energyDensityPlaquette(U)     E_plaq = 2 sum_mu<nu Re tr(1 - P_mu,nu(x))
//                                 averaged over sites: 36 (1 - <P>) with <P>
//                                 the plaquette Re tr P / 3: twice the
//                                 plaquette part of the gauge action
//                                 (plaquetteDefectSum, Norl_qcd_gauge_action.h)
//                                 per site
//
// Each sum over the lattice adds one double-precision term per site exactly
// and rounds once (ExactSum): the results are the same bits on every process
// layout and thread count. The links need not be unitary.
//
// Preconditions, checked: four link fields on one layout (checkGaugeLinks),
// F on their layout, 0 <= mu, nu < 4. All are collective (shifts, global sums).
#pragma once

#include "qcd/gauge/Norl_qcd_gauge_links.h"

namespace Norl {
namespace QCD {

void fieldStrength(LatticeColourMatrixD& F, const GaugeLinksD& U, int mu, int nu);

struct CloverObservables {
  double energy;
  double charge;
};
CloverObservables cloverObservables(const GaugeLinksD& U);
double energyDensityClover(const GaugeLinksD& U);
double topologicalCharge(const GaugeLinksD& U);

double energyDensityPlaquette(const GaugeLinksD& U);

}  // namespace QCD
}  // namespace Norl
