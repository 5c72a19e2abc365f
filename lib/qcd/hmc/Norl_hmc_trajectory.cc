#include "qcd/hmc/Norl_hmc_trajectory.h"

#include <cmath>

#include "qcd/hmc/Norl_hmc_momenta.h"

namespace Norl {
namespace QCD {

namespace {

// The kinetic energy first, then each monomial's action.
std::vector<double> energyTerms(const GaugeLinksD& P, const GaugeLinksD& U, const std::vector<Monomial*>& monomials) {
  std::vector<double> terms{kineticEnergy(P)};
  for (Monomial* m : monomials) terms.push_back(m->action(U));
  return terms;
}

double total(const std::vector<double>& terms) {
  double H = 0;
  for (double t : terms) H += t;
  return H;
}

double difference(const std::vector<double>& after, const std::vector<double>& before) {
  double d = 0;
  for (size_t i = 0; i < after.size(); i++) d += after[i] - before[i];
  return d;
}

void flip(GaugeLinksD& P) {
  for (auto& p : P) threadFor(p._odata.size(), [&](int ss) { p._odata[ss] = -p._odata[ss]; });
}

// Momenta and pseudofermions for a trajectory from U.
void refreshAll(GaugeLinksD& P, const GaugeLinksD& U, NorlParallelRNG& rng, const std::vector<Monomial*>& monomials) {
  drawMomenta(P, rng);
  for (Monomial* m : monomials) m->refresh(U, rng);
}

}  // namespace

TrajectoryResult hmcTrajectory(GaugeLinksD& U, NorlParallelRNG& rng, Integrator& integrator,
                               const std::vector<Monomial*>& monomials) {
  checkGaugeLinks(U);
  GaugeLinksD P;
  refreshAll(P, U, rng, monomials);
  const std::vector<double> before = energyTerms(P, U, monomials);
  GaugeLinksD V = U;
  integrator.integrate(V, P);
  const std::vector<double> after = energyTerms(P, V, monomials);
  TrajectoryResult result;
  result.H_old = total(before);
  result.H_new = total(after);
  result.dH = difference(after, before);
  result.uniform = uniformOnEveryProcess(rng);
  result.accepted = result.uniform < std::exp(-result.dH);
  if (result.accepted) U = V;
  return result;
}

ReversibilityResult reversibilityCheck(const GaugeLinksD& U, NorlParallelRNG& rng, Integrator& integrator,
                                       const std::vector<Monomial*>& monomials) {
  checkGaugeLinks(U);
  GaugeLinksD P;
  refreshAll(P, U, rng, monomials);
  const std::vector<double> start = energyTerms(P, U, monomials);
  GaugeLinksD V = U;
  integrator.integrate(V, P);
  flip(P);
  integrator.integrate(V, P);
  flip(P);
  ReversibilityResult result;
  result.dH = std::fabs(difference(energyTerms(P, V, monomials), start));
  result.dU = maxLinkDistance(V, U);
  return result;
}

}  // namespace QCD
}  // namespace Norl
