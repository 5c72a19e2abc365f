// randomFill(field, seeds, draw): a field filled from a parallel generator of
// its own layout; randomSu3Fill(field, seeds): every colour matrix of a
// colour-matrix or gauge field a random SU(3) matrix. Used by the one-process
// and the MPI tests.
#pragma once

#include <vector>

#include "Norl.h"

namespace norl_test {

// Fills a field from a parallel generator of its own layout seeded with seeds:
// uniform in [0,1) or Gaussian.
enum class Draw { Uniform, Normal };
template <class vobj>
void randomFill(Norl::Lattice<vobj>& field, const std::vector<int>& seeds, Draw draw = Draw::Uniform) {
  Norl::NorlParallelRNG rng(field._norl);
  Norl::fixedSeed seed(seeds);
  rng.Seed(seed);
  if (draw == Draw::Uniform)
    rng.fill(field, rng._uniformReal);
  else
    rng.fill(field, rng._normal);
}

// Gaussian entries made special unitary: rows 0 and 1 orthonormalised, row 2
// their conjugate cross product (projectToSU3). The same matrices at the same
// global sites on every layout, as randomFill's values are.
template <class T>
void projectColourMatrices(Norl::iScalar<Norl::iScalar<Norl::iMatrix<T, 3>>>& m) {
  Norl::QCD::projectToSU3(m()());
}
template <class T, int N>
void projectColourMatrices(Norl::iVector<Norl::iScalar<Norl::iMatrix<T, 3>>, N>& links) {
  for (int mu = 0; mu < N; mu++) Norl::QCD::projectToSU3(links(mu)());
}
template <class vobj>
void randomSu3Fill(Norl::Lattice<vobj>& field, const std::vector<int>& seeds) {
  randomFill(field, seeds, Draw::Normal);
  std::vector<typename vobj::scalar_object> lanes;
  for (vobj& site : field._odata) {
    Norl::extract(site, lanes);
    for (auto& lane : lanes) projectColourMatrices(lane);
    Norl::merge(site, lanes);
  }
}

}  // namespace norl_test
