// Norl_hmc_monomial.h: one term of the molecular-dynamics Hamiltonian, as
// the integrators and the HMC see it.
//
//   H(pi, U) = 1/2 sum_{x,mu,a} pi^a_mu(x)^2 + sum_i S_i(U),
//
// each S_i a monomial: the gauge action, a two-flavour quark determinant, a
// Hasenbusch ratio. A monomial is asked, in this order within a trajectory:
//   refresh(U, rng)   once at its start: draws its auxiliary fields (the
//                     pseudofermions) from exp(-S) at the links U; nothing
//                     for the gauge action. Draws from rng site by site, so
//                     every layout draws the same fields.
//   action(U)         S(U) in double precision, summed exactly (the same bits
//                     on every layout and thread count): at the start and the
//                     end of a trajectory, for the accept/reject step
//   force(F, U)       F[mu](x) := the derivative of S with respect to the
//                     link U_mu(x), in the normalisation of gaugeForce
//                     (Norl_qcd_gauge_action.h): for U_mu(x) -> exp(t X)
//                     U_mu(x), X in su(3), dS/dt at t = 0 is -2 tr(X F_mu(x));
//                     F is anti-hermitian and traceless, and the momentum
//                     moves as dpi/dt = -F
//   iterations()      the solver iterations it has made since it was built
//                     (0 for the gauge action): the history's columns
// All calls are collective. U and F are double-precision links on one layout,
// the layout the monomial was built for.
#pragma once

#include <string>

#include "lattice/Norl_random.h"
#include "qcd/gauge/Norl_qcd_gauge_links.h"

namespace Norl {
namespace QCD {

class Monomial {
 public:
  virtual ~Monomial() = default;
  virtual std::string name() const = 0;
  virtual void refresh(const GaugeLinksD& U, NorlParallelRNG& rng) = 0;
  virtual double action(const GaugeLinksD& U) = 0;
  virtual void force(GaugeLinksD& F, const GaugeLinksD& U) = 0;
  virtual long iterations() const { return 0; }
};

}  // namespace QCD
}  // namespace Norl
