// Norl_qcd_gauge_action.h: gauge actions of plaquettes and rectangles, their
// staples and their force, in double precision.
//
//   S = (beta/3) sum_x [ c0 sum_{mu<nu} Re tr(1 - P_mu,nu(x))
//                      + c1 sum_{mu!=nu} Re tr(1 - R_mu,nu(x)) ],  c0 = 1 - 8 c1,
//
// each loop counted once: P_mu,nu(x) = U_mu(x) U_nu(x+mu) U_mu(x+nu)^dag
// U_nu(x)^dag, and R_mu,nu(x) the 2x1 rectangle with its long side along mu,
// U_mu(x) U_mu(x+mu) U_nu(x+2mu) U_mu(x+mu+nu)^dag U_mu(x+nu)^dag U_nu(x)^dag.
// Wilson: c1 = 0; tree-level Symanzik: c1 = -1/12; Iwasaki: c1 = -0.331;
// DBW2: c1 = -1.4088; any c1 is accepted.
//
//   GaugeAction{beta, c1}               the action; c0() = 1 - 8 c1
//   gaugeStaple(A, U, mu, c0, c1)       A(x) with U_mu(x) A(x) = c0 (the 6
//                                       plaquettes that start at x along mu)
//                                       + c1 (the 18 rectangles that contain
//                                       the link (x, mu), each started at x
//                                       along mu)
//   gaugeStaples(A, U, c0, c1)          the same for every direction at once,
//                                       A[mu]: cheaper than four calls
//   gaugeActionValue(action, U)         S, summed exactly
//   gaugeForce(F, action, U)            F[mu](x) = (beta/6) P_ah(U_mu(x) A_mu(x)),
//                                       A the staple of (c0, c1)
//   projectedStaples(P, U, c0, c1, scale)
//                                       P[mu](x) = scale P_ah(U_mu(x) A_mu(x)):
//                                       the force (scale beta/6) and the
//                                       generator of the gradient flow (-1)
//
// Force normalisation: for U_mu(x) -> exp(t X) U_mu(x), X in su(3),
// dS/dt at t = 0 is -2 tr(X F_mu(x)) = sum_a X^a F^a (components on the
// generators T^a of Norl_qcd_su3_algebra.h, tr T^a T^b = -delta^ab/2). The
// molecular-dynamics momentum moves as dpi/dt = -F.
//
// The plaquette staples are made plane by plane: the two products that close
// a plaquette give the staples of all four of its links. The rectangle
// staples of direction mu are made from the plaquette staples T_nu of the
// signed directions nu != mu (U_mu(x) T_nu(x) the plaquette at x): the
// rectangles long along mu are U_mu(x+mu) T(x+mu) T(x) and T(x) T(x-mu)
// U_mu(x-mu), the one long along nu is L(x+mu) T(x+nu) L(x)^dag, L(x) the
// link from x to x+nu; each passes one link forth and back, which makes it
// the rectangle for special unitary links.
// All calls are collective (shifts, global sums); the fields live on one
// double-precision layout.
#pragma once

#include "qcd/gauge/Norl_qcd_gauge_links.h"

namespace Norl {
namespace QCD {

struct GaugeAction {
  double beta;
  double c1;
  double c0() const { return 1.0 - 8.0 * c1; }
};

void gaugeStaple(LatticeColourMatrixD& A, const GaugeLinksD& U, int mu, double c0, double c1);
void gaugeStaples(GaugeLinksD& A, const GaugeLinksD& U, double c0, double c1);
double gaugeActionValue(const GaugeAction& action, const GaugeLinksD& U);
void gaugeForce(GaugeLinksD& F, const GaugeAction& action, const GaugeLinksD& U);
void projectedStaples(GaugeLinksD& P, const GaugeLinksD& U, double c0, double c1, double scale);

// Sums over the lattice of Re tr(1 - P) (all six planes), of Re tr P, and
// of Re tr R (all twelve orientations): the parts of the action. Each site's
// terms are added in double precision, the site terms over the lattice
// exactly until one rounding. The plaquette's part is summed as Re tr(1 - P),
// which keeps its digits as P nears 1 (a smooth field, the flow).
double plaquetteDefectSum(const GaugeLinksD& U);
double plaquetteTraceSum(const GaugeLinksD& U);
double rectangleTraceSum(const GaugeLinksD& U);

}  // namespace QCD
}  // namespace Norl
