// Norl_hmc_trajectory.h: one hybrid Monte Carlo trajectory, and the
// reversibility check of the molecular-dynamics integration.
//
//   hmcTrajectory(U, rng, integrator, monomials) -> TrajectoryResult
//     1. the momenta drawn (drawMomenta), then every monomial refreshed in
//        the order of the list (its pseudofermions drawn at U);
//     2. H_old = K(P) + sum_i S_i(U);
//     3. a copy of (U, P) integrated over the trajectory;
//     4. H_new the same at the end; dH = (K_new - K_old) + sum_i (S_i,new -
//        S_i,old), the differences taken term by term so that dH keeps its
//        digits however large H is;
//     5. u = uniformOnEveryProcess(rng), drawn on every trajectory; the new
//        links replace U when u < exp(-dH) (always for dH <= 0, never for a
//        dH that is not a number).
//   The result holds H_old, H_new, dH, the decision and u.
//
//   reversibilityCheck(U, rng, integrator, monomials) -> ReversibilityResult
//     steps 1 and 2 at U, the integration forward, the momenta flipped, the
//     integration back, the momenta flipped again: dH = |H_back - H_start|,
//     dU = max |U_back - U_start| over every entry of every link. U is left
//     as it was.
//
// The monomials are those of the integrator's levels, in the order their
// refreshes and actions are to be made (the run card's). Every term is an
// exact reduction and every draw is a site's or site 0's, so a trajectory is
// the same bits on every process layout and thread count. Collective.
#pragma once

#include <vector>

#include "lattice/Norl_random.h"
#include "qcd/hmc/Norl_hmc_integrator.h"

namespace Norl {
namespace QCD {

struct TrajectoryResult {
  double H_old = 0, H_new = 0, dH = 0;
  bool accepted = false;
  double uniform = 0;
};

struct ReversibilityResult {
  double dH = 0, dU = 0;
};

TrajectoryResult hmcTrajectory(GaugeLinksD& U, NorlParallelRNG& rng, Integrator& integrator,
                               const std::vector<Monomial*>& monomials);
ReversibilityResult reversibilityCheck(const GaugeLinksD& U, NorlParallelRNG& rng, Integrator& integrator,
                                       const std::vector<Monomial*>& monomials);

}  // namespace QCD
}  // namespace Norl
