// The multigrid's checks on its aggregation: an aggregate extent that does
// not divide the local lattice, or one below 2, stops with the extents.
#include <gtest/gtest.h>

#include "dirac_test_geometry.h"

using namespace Norl;
using namespace Norl::QCD;

namespace {

MultigridParams params(std::vector<int> block, int vectors) {
  MultigridParams p;
  p.block = block;
  p.vectors = vectors;
  return p;
}

// A block that does not divide the local lattice stops with the extents.
TEST(MultigridDeath, AggregatesMustDivideTheLocalLattice) {
  norl_test::DiracGeometry g({4, 4, 4, 4});
  LatticeGaugeField UF(&g.fullF);
  norl_test::unitGauge(UF);
  LatticeGaugeFieldD UD(&g.fullD);
  precisionChange(UD, UF);
  WilsonCloverD DD(UD, nullptr, 0.1, 0);
  WilsonCloverF DF(UF, nullptr, 0.1, 0);
  EXPECT_DEATH(Multigrid(UD, DD, DF, params({3, 4, 4, 4}, 2)),
               "aggregate extent 3 along dimension 0 does not divide the local lattice 4.4.4.4");
  EXPECT_DEATH(Multigrid(UD, DD, DF, params({1, 4, 4, 4}, 2)), "each extent at least 2");
}

}  // namespace
