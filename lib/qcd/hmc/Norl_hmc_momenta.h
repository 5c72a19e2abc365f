// Norl_hmc_momenta.h: the molecular-dynamics momenta conjugate to the links,
// and the two elementary moves of an integrator.
//
//   drawMomenta(P, rng)          P[mu](x) = sum_a p^a T^a with eight standard
//                                normal p^a (gaussianAlgebraField of
//                                Norl_qcd_su3_algebra.h), mu = 0, 1, 2, 3 in
//                                turn, each site drawing from its own engine:
//                                the same momenta on every layout
//   kineticEnergy(P)             1/2 sum_{x,mu,a} p^a p^a = -sum tr P^2, as
//                                sum_mu |P[mu]|^2 (each an exact reduction)
//   moveLinks(U, P, eps)         U_mu(x) <- exp(eps P_mu(x)) U_mu(x), with the
//                                exact exponential su3Exp, each new link then
//                                reunitarised (reunitarise), as the heatbath
//                                does, so that rounding cannot drift off
//                                SU(3) over a chain; the projection moves a
//                                special unitary link by rounding only
//   moveMomenta(P, F, eps)       P <- P - eps F (dpi/dt = -F)
//   uniformOnEveryProcess(rng)   one number uniform in [0, 1), drawn from the
//                                engine of global site 0 by its process and
//                                broadcast: every process has it, and it is
//                                part of the generator's saved state
//   maxLinkDistance(U, V)        max over links and entries of |U - V|, over
//                                every process
//
// P, F and U are double-precision link fields on one full layout; P and F
// anti-hermitian. All but drawMomenta's per-site draws are collective.
#pragma once

#include "lattice/Norl_random.h"
#include "qcd/gauge/Norl_qcd_gauge_links.h"

namespace Norl {
namespace QCD {

void drawMomenta(GaugeLinksD& P, NorlParallelRNG& rng);
double kineticEnergy(const GaugeLinksD& P);
void moveLinks(GaugeLinksD& U, const GaugeLinksD& P, double eps);
void moveMomenta(GaugeLinksD& P, const GaugeLinksD& F, double eps);
double uniformOnEveryProcess(NorlParallelRNG& rng);
double maxLinkDistance(const GaugeLinksD& U, const GaugeLinksD& V);

}  // namespace QCD
}  // namespace Norl
