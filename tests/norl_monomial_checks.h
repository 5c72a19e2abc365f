// Checks of molecular-dynamics monomials (qcd/hmc/Norl_hmc_monomial.h)
// against their own actions, for the tests of every kind of monomial:
//
//   moved(U, X, t)                  U_mu(x) -> exp(t X_mu(x)) U_mu(x)
//   randomDirections(layout, seed)  X_mu(x) Gaussian in su(3)
//   forceAgainstDerivative(m, U, X, h)
//                                   {analytic, numerical}: the force's
//                                   prediction of dS/dt along X,
//                                   -2 sum Re tr(X_mu F_mu) (an exact sum),
//                                   and the fourth-order symmetric difference
//                                   of m.action with steps h and 2h
// m.action is called at the moved links only: a pseudofermion monomial keeps
// the fields of its last refresh.
#pragma once

#include <vector>

#include "Norl.h"

namespace norl_test {

inline Norl::QCD::GaugeLinksD moved(const Norl::QCD::GaugeLinksD& U, const Norl::QCD::GaugeLinksD& X, double t) {
  using namespace Norl::QCD;
  GaugeLinksD V = U;
  LatticeColourMatrixD E(U[0]._norl), tX(U[0]._norl);
  for (int mu = 0; mu < Nd; mu++) {
    tX = t * X[mu];
    su3Exp(E, tX);
    V[mu] = E * U[mu];
  }
  return V;
}

inline Norl::QCD::GaugeLinksD randomDirections(Norl::NorlBase* layout, int seed) {
  Norl::NorlParallelRNG rng(layout);
  Norl::fixedSeed seeds({seed, 5, 11});
  rng.Seed(seeds);
  Norl::QCD::GaugeLinksD X(Norl::QCD::Nd, Norl::QCD::LatticeColourMatrixD(layout));
  for (auto& x : X) Norl::QCD::gaussianAlgebraField(x, rng);
  return X;
}

struct ForceComparison {
  double analytic, numerical;
};

inline ForceComparison forceAgainstDerivative(Norl::QCD::Monomial& m, const Norl::QCD::GaugeLinksD& U,
                                              const Norl::QCD::GaugeLinksD& X, double h) {
  using namespace Norl;
  using namespace Norl::QCD;
  GaugeLinksD F;
  m.force(F, U);
  ExactSum total;
  for (int mu = 0; mu < Nd; mu++) {
    const LatticeColourMatrixD XF = X[mu] * F[mu];
    total.merge(reduction_detail::componentSums(trace(XF))[0]);
  }
  auto S = [&](double t) { return m.action(moved(U, X, t)); };
  const double numerical = (8 * (S(h) - S(-h)) - (S(2 * h) - S(-2 * h))) / (12 * h);
  return {-2 * total.round(), numerical};
}

}  // namespace norl_test
