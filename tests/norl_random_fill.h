// randomFill(field, seeds, draw): a field filled from a parallel generator of
// its own layout. Used by the one-process and the MPI tests.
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

}  // namespace norl_test
