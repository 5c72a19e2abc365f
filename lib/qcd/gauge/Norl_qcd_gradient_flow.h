// Norl_qcd_gradient_flow.h: the gradient flow of gauge fields in double
// precision, and the reference scales read off its history.
//
//   dV_mu(x)/dt = Z_mu(x) V_mu(x),   Z_mu(x) = -P_ah(V_mu(x) A_mu(x)),
//
// A_mu the staple of Norl_qcd_gauge_action.h (V_mu A_mu = the loops through
// the link that start along it) with c0 = 1, c1 = 0 for the Wilson flow and
// c0 = 1 - 8 c1, c1 = -1/12 for the (tree-level) Symanzik flow. In the
// normalisation of the gauge action, Z = -g0^2 dS/dV with beta = 6 / g0^2:
// the flow moves each link down the slope of the action (the force of
// gaugeForce is F = -(beta/6) Z).
//
//   FlowAction::Wilson, FlowAction::Symanzik
//   flowGenerator(Z, V, action)      Z[mu] = Z_mu of the flow of action
//   gradientFlowStep(V, eps, action) V(t) -> V(t + eps), in place, by the
//                                    third-order Runge-Kutta scheme below;
//                                    returns the step's error estimate
//   flowScales(t, E, reference)      t0 and w0^2 of a history E(t_n)
//
// The step. With W0 = V(t) and Z_i = eps Z(W_i):
//   W1 = exp(Z0/4) W0
//   W2 = exp(8/9 Z1 - 17/36 Z0) W1
//   V(t + eps) = exp(3/4 Z2 - 8/9 Z1 + 17/36 Z0) W2,
// with a local error of order eps^4. One su(3) field per direction carries
// the exponent from stage to stage (X0 = Z0/4, X1 = 8/9 Z1 - 17/9 X0,
// X2 = 3/4 Z2 - X1), one more holds Z_i, and one the embedded second-order
// solution V' = exp(2 Z1 - Z0) W0 (local error of order eps^3). The error
// estimate FlowStep::max_error is the largest |V(t + eps)_ij - V'_ij| over
// all links and matrix entries ij (the modulus of the complex difference:
// the max-norm of the entries) on all processes, so it is of order eps^3
// and the same bits on every layout.
//
// The scales. With y_n = t_n^2 E(t_n): t0 is where y first reaches the
// reference (0.3 by default), interpolated linearly between the two points
// that bracket it; w0^2 is where W(t) = t dy/dt first reaches it, W taken at
// the midpoints t_{n+1/2} = (t_n + t_{n+1})/2 as t_{n+1/2} (y_{n+1} - y_n) /
// (t_{n+1} - t_n) and interpolated linearly between the two midpoints that
// bracket the crossing. "First reaches" means the first point at or above
// the reference; when that is the first point of all, the scale is its t.
// A history that never gets there gives no scale (an empty optional). The
// times must increase; t and E have one entry per point.
//
// Preconditions: V holds Nd links on one double-precision layout (one site
// per outer site), eps > 0 for a step forward (any sign integrates). All
// field calls are collective.
#pragma once

#include <optional>
#include <vector>

#include "qcd/gauge/Norl_qcd_gauge_links.h"

namespace Norl {
namespace QCD {

enum class FlowAction { Wilson, Symanzik };

// The rectangle coefficient c1 of the flow's action (c0 = 1 - 8 c1).
double flowActionC1(FlowAction action);

struct FlowStep {
  double max_error;  // largest entry of |V(t + eps) - V'| over all links
};

void flowGenerator(GaugeLinksD& Z, const GaugeLinksD& V, FlowAction action);
FlowStep gradientFlowStep(GaugeLinksD& V, double epsilon, FlowAction action);

struct FlowScales {
  std::optional<double> t0;          // t0 itself
  std::optional<double> w0_squared;  // w0^2: the scale w0 is its square root
};

FlowScales flowScales(const std::vector<double>& t, const std::vector<double>& E, double reference = 0.3);

}  // namespace QCD
}  // namespace Norl
