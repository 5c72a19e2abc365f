// Norl_qcd_stout.h: isotropic stout smearing of double-precision gauge
// fields, with the plaquette staples of all four dimensions.
//
//   stoutSmeared(U, rho, steps)   the field after `steps` smearing steps of
//                                 weight rho (steps = 0: U itself)
//
// One step replaces every link at once by
//   U'_mu(x) = exp(Q_mu(x)) U_mu(x),   Q_mu(x) = P_ah(Omega_mu(x)),
//   Omega_mu(x) = C_mu(x) U_mu(x)^dag,  C_mu(x) = rho (the six staples: the
//   paths x -> x+nu -> x+nu+mu -> x+mu, nu = +-e_rho, rho != mu).
// In the form of Norl_qcd_gauge_action.h, where U_mu(x) A_mu(x) is the sum
// of the six plaquettes that start along the link, the staple paths are
// C_mu = rho A_mu^dag, so Omega_mu = rho (U_mu A_mu)^dag and
//   Q_mu = P_ah(rho (U_mu A_mu)^dag) = -rho P_ah(U_mu A_mu) = rho Z_mu(U),
// Z the generator of the Wilson flow (Norl_qcd_gradient_flow.h): a stout
// step is one Euler step of the Wilson flow of size eps = rho, and n steps
// follow the Wilson flow to t = n rho with an error of order rho.
// Q_mu moves each link towards its staples: Re tr(U A), the part of the
// plaquettes that the link carries, grows along it.
//
// Preconditions: U holds Nd links on one double-precision layout; steps >= 0.
// Collective.
#pragma once

#include "qcd/gauge/Norl_qcd_gauge_links.h"

namespace Norl {
namespace QCD {

GaugeLinksD stoutSmeared(const GaugeLinksD& U, double rho, int steps);

}  // namespace QCD
}  // namespace Norl
