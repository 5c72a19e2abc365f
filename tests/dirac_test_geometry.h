// dirac_test_geometry.h: one lattice in both precisions, whole and red-black,
// for the tests of the Wilson-Dirac operator and the solvers.
#pragma once

#include <string>
#include <vector>

#include "Norl.h"

namespace norl_test {

using namespace Norl;
using namespace Norl::QCD;

// The layouts of one lattice: single precision with two sites per register
// (split along t), double precision with one.
struct DiracGeometry {
  std::vector<int> latt, simdF, simdD{1, 1, 1, 1}, mpi{1, 1, 1, 1};
  NorlCartesian fullF, fullD;
  NorlRedBlackCartesian halfF, halfD;
  explicit DiracGeometry(std::vector<int> l)
      : latt(l),
        simdF{1, 1, 1, 2},
        fullF(latt, simdF, mpi),
        fullD(latt, simdD, mpi),
        halfF(latt, simdF, mpi),
        halfD(latt, simdD, mpi) {}
  int volume() const { return latt[0] * latt[1] * latt[2] * latt[3]; }
  std::vector<int> coor(int n) const {
    std::vector<int> x;
    IndexToCoor(n, latt, x);
    return x;
  }
  NorlBase* full(const FermionField*) { return &fullF; }
  NorlBase* full(const FermionFieldD*) { return &fullD; }
  NorlRedBlackCartesian* half(const FermionField*) { return &halfF; }
  NorlRedBlackCartesian* half(const FermionFieldD*) { return &halfD; }
};

// Every link the identity.
inline void unitGauge(LatticeGaugeField& gauge) {
  LatticeGaugeField::vector_object::scalar_object one;
  zeroit(one);
  for (int mu = 0; mu < 4; mu++)
    for (int c = 0; c < 3; c++) one(mu)()(c, c) = 1.0f;
  const std::vector<int> dims = gauge._norl->_fdimensions;
  for (int n = 0; n < gauge._norl->_global_sites; n++) {
    std::vector<int> x;
    IndexToCoor(n, dims, x);
    pokeSite(one, gauge, x);
  }
}

// Gaussian links (not unitary: a harder test of the algebra than SU(3)).
inline void randomGauge(LatticeGaugeField& gauge, int seed) {
  NorlParallelRNG rng(gauge._norl);
  fixedSeed s({seed});
  rng.Seed(s);
  rng.fill(gauge, rng._normal);
}

template <class Field>
inline void randomField(Field& f, int seed) {
  NorlParallelRNG rng(f._norl);
  fixedSeed s({seed});
  rng.Seed(s);
  rng.fill(f, rng._normal);
}

}  // namespace norl_test
