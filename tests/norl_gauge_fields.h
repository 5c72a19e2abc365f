// Random double-precision gauge fields for the gauge tests: links
// exp(spread X) with X Gaussian in su(3) (spread 0 gives unit links, large
// spreads a rough field), and gauge transformations of the same kind; the
// largest entry of the difference of two link fields and the largest
// departure of a link field from SU(3) (one process).
#pragma once

#include <algorithm>
#include <cmath>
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

// max over links and entries of |a - b|
inline double maxLinkDifference(const Norl::QCD::GaugeLinksD& a, const Norl::QCD::GaugeLinksD& b) {
  double largest = 0;
  for (int mu = 0; mu < Norl::QCD::Nd; mu++)
    for (size_t ss = 0; ss < a[mu]._odata.size(); ss++)
      for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
          largest = std::max(largest, std::abs(Norl::QCD::su3_detail::at(a[mu]._odata[ss], i, j) -
                                               Norl::QCD::su3_detail::at(b[mu]._odata[ss], i, j)));
  return largest;
}

// max over links of the entries of U U^dag - 1 and of |det U - 1|
inline double maxUnitarityDefect(const Norl::QCD::GaugeLinksD& U) {
  using Norl::ComplexD;
  double largest = 0;
  for (int mu = 0; mu < Norl::QCD::Nd; mu++)
    for (size_t ss = 0; ss < U[mu]._odata.size(); ss++) {
      ComplexD u[3][3];
      for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) u[i][j] = Norl::QCD::su3_detail::at(U[mu]._odata[ss], i, j);
      for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) {
          ComplexD uu = i == j ? -1.0 : 0.0;
          for (int k = 0; k < 3; k++) uu += u[i][k] * std::conj(u[j][k]);
          largest = std::max(largest, std::abs(uu));
        }
      const ComplexD det = u[0][0] * (u[1][1] * u[2][2] - u[1][2] * u[2][1]) -
                           u[0][1] * (u[1][0] * u[2][2] - u[1][2] * u[2][0]) +
                           u[0][2] * (u[1][0] * u[2][1] - u[1][1] * u[2][0]);
      largest = std::max(largest, std::abs(det - 1.0));
    }
  return largest;
}

}  // namespace norl_test
