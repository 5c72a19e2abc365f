// The multigrid's checks on its aggregation: an aggregate extent that does
// not divide the local lattice, or one below 2, stops with the extents; the
// even-odd coarse operator's on its self blocks and extents.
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

// The even-odd coarse pieces stop on what they cannot do: a singular self
// block names its coarse site (here the one zero block among unit ones),
// self inverses applied before they were made, and a Schur complement on a
// coarse grid with an odd extent.
TEST(MultigridDeath, EvenOddCoarseOperatorNeedsInvertibleSelfBlocksAndEvenExtents) {
  norl_test::DiracGeometry g({4, 4, 4, 4});
  const int N = 4;
  CoarseGrid even(&g.fullD, {2, 2, 2, 2}, N), odd(&g.fullD, {2, 2, 2, 4}, N);
  CoarseOperator Dc(&even), Dodd(&odd);
  for (int a = 0; a < even.sites(); a++)
    for (int i = 0; i < N && a != 1; i++) Dc.block(a, CoarseOperator::kSelf)[i * N + i] = 1;
  EXPECT_DEATH(Dc.invertSelfBlocks(), "the coarse self block at coarse site 1.0.0.0 is singular");
  CoarseVector<float> in(&even), out(&even);
  EXPECT_DEATH(Dc.apply(out, even.sitesOf(CoarseGrid::kOdd), CoarseOperator::Pass().from(in).inverse()),
               "the coarse self blocks have not been inverted");
  EXPECT_DEATH(CoarseSchur{Dodd}, "needs even global coarse extents, not 2.2.2.1");
}

}  // namespace
