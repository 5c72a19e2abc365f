// Random double-precision gauge fields for the gauge tests: links
// exp(spread X) with X Gaussian in su(3) (spread 0 gives unit links, large
// spreads a rough field), and gauge transformations of the same kind.
#pragma once

#include <vector>

#include "Norl.h"

namespace norl_test {

inline Norl::QCD::LatticeColourMatrixD randomSU3Field(Norl::NorlParallelRNG& rng, double spread) {
  using namespace Norl::QCD;
  LatticeColourMatrixD X(rng._layout), U(rng._layout);
  gaussianAlgebraField(X, rng);
  X = spread * X;
  su3Exp(U, X);
  return U;
}

inline Norl::QCD::GaugeLinksD randomGaugeLinks(Norl::NorlBase* layout, int seed, double spread) {
  Norl::NorlParallelRNG rng(layout);
  Norl::fixedSeed seeds({seed, 17, 29, 3});
  rng.Seed(seeds);
  Norl::QCD::GaugeLinksD U;
  for (int mu = 0; mu < Norl::QCD::Nd; mu++) U.push_back(randomSU3Field(rng, spread));
  return U;
}

// U_mu(x) -> g(x) U_mu(x) g(x+mu)^dag
inline Norl::QCD::GaugeLinksD gaugeTransformed(const Norl::QCD::GaugeLinksD& U,
                                               const Norl::QCD::LatticeColourMatrixD& g) {
  Norl::QCD::GaugeLinksD V = U;
  for (int mu = 0; mu < Norl::QCD::Nd; mu++) V[mu] = g * U[mu] * Norl::adj(Norl::Cshift(g, mu, 1));
  return V;
}

}  // namespace norl_test
