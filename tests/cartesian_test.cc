// The full and the red-black Cartesian layout: geometry of the documented
// layouts, the plane tables, the checkerboard rules, the site mapping over
// every site of several SIMD layouts, and lane crossing of shifted planes.
#include <gtest/gtest.h>

#include <set>
#include <tuple>

#include "field_test_util.h"

using namespace Norl;
using norl_test::forEachSite;
using norl_test::listText;
using norl_test::makeLayout;

namespace {

typedef std::vector<int> V;

TEST(Cartesian, GeometryOfEightFourWithTwoLanes) {
  V latt{8, 8, 8, 8}, simd{1, 1, 1, 2}, mpi{1, 1, 1, 1};
  NorlCartesian g(latt, simd, mpi);
  EXPECT_EQ(g._ndimension, 4u);
  EXPECT_EQ(g._fdimensions, latt);
  EXPECT_EQ(g._cbdimensions, latt);
  EXPECT_EQ(g._locdimensions, latt);
  EXPECT_EQ(g._simd_layout, simd);
  EXPECT_EQ(g._rdimensions, (V{8, 8, 8, 4}));
  EXPECT_EQ(g._outer_sites, 2048);
  EXPECT_EQ(g._inner_sites, 2);
  EXPECT_EQ(g._full_sites, 4096);
  EXPECT_EQ(g._global_sites, 4096);
  EXPECT_EQ(g._outer_stride, (V{1, 8, 64, 512}));
  EXPECT_EQ(g._inner_stride, (V{1, 1, 1, 1}));
  EXPECT_EQ(g._plane_block, (V{1, 8, 64, 512}));
  EXPECT_EQ(g._plane_stride, (V{8, 64, 512, 2048}));
  EXPECT_EQ(g._plane_nblock, (V{256, 32, 4, 1}));

  int rank, o, i;
  g.GlobalCoorToRankIndex(rank, o, i, {1, 2, 3, 5});
  EXPECT_EQ(rank, 0);
  EXPECT_EQ(i, 1);
  EXPECT_EQ(o, 721);
  V back;
  g.RankIndexToGlobalCoor(0, 721, 1, back);
  EXPECT_EQ(back, (V{1, 2, 3, 5}));

  EXPECT_EQ(g.CheckerBoarded(3), 0);
  EXPECT_EQ(g.CheckerBoard({1, 0, 0, 0}), 0);
  EXPECT_EQ(g.CheckerBoardDestination(0, 1), 0);
  EXPECT_EQ(g.CheckerBoardShift(0, 2, -3, 17), -3);
}

TEST(Cartesian, FourLanes) {
  V latt{8, 8, 8, 8}, simd{1, 1, 2, 2}, mpi{1, 1, 1, 1};
  NorlCartesian g(latt, simd, mpi);
  EXPECT_EQ(g._rdimensions, (V{8, 8, 4, 4}));
  EXPECT_EQ(g._inner_stride, (V{1, 1, 1, 2}));
  int rank, o, i;
  g.GlobalCoorToRankIndex(rank, o, i, {0, 0, 5, 6});
  EXPECT_EQ(i, 3);
  EXPECT_EQ(o, 576);
  V pcoor, lcoor;
  g.GlobalCoorToProcessorCoorLocalCoor(pcoor, lcoor, {7, 6, 5, 4});
  EXPECT_EQ(pcoor, (V{0, 0, 0, 0}));
  EXPECT_EQ(lcoor, (V{7, 6, 5, 4}));
}

// Every global site maps to a distinct (outer site, lane) in range, by the
// documented formula, and back.
TEST(Cartesian, RoundTripOverEverySite) {
  struct Case {
    V latt, simd;
  } cases[] = {
      {{4, 6, 2, 8}, {1, 1, 1, 1}}, {{8, 8, 8, 8}, {1, 1, 1, 2}}, {{4, 4, 6, 8}, {1, 1, 2, 2}},
      {{4, 2, 4, 6}, {1, 2, 2, 2}}, {{4, 4, 4, 4}, {2, 2, 2, 2}}, {{6, 4, 4, 4}, {2, 1, 2, 1}},
  };
  for (const auto& c : cases) {
    V latt = c.latt, simd = c.simd, mpi{1, 1, 1, 1};
    NorlCartesian g(latt, simd, mpi);
    std::set<std::pair<int, int>> seen;
    V x;
    for (int s = 0; s < g._global_sites; s++) {
      IndexToCoor(s, latt, x);
      int rank, o, i;
      g.GlobalCoorToRankIndex(rank, o, i, x);
      int lane = 0, outer = 0;
      for (int d = 0; d < 4; d++) {
        lane += (x[d] / g._rdimensions[d]) * g._inner_stride[d];
        outer += (x[d] % g._rdimensions[d]) * g._outer_stride[d];
      }
      ASSERT_EQ(rank, 0);
      ASSERT_EQ(i, lane);
      ASSERT_EQ(o, outer);
      ASSERT_LT(o, g._outer_sites);
      ASSERT_LT(i, g._inner_sites);
      seen.insert({o, i});
      V back;
      g.RankIndexToGlobalCoor(rank, o, i, back);
      ASSERT_EQ(back, x);
    }
    EXPECT_EQ((int)seen.size(), g._outer_sites * g._inner_sites);
    if (simd == V{1, 1, 1, 1}) {
      int rank, o, i;
      g.GlobalCoorToRankIndex(rank, o, i, {3, 5, 1, 7});
      EXPECT_EQ(o, 3 + 4 * (5 + 6 * (1 + 2 * 7))) << "outer index is the lexicographic index";
      EXPECT_EQ(i, 0);
    }
  }
}

// The plane formula lists exactly the outer sites with coordinate c along d.
TEST(Cartesian, PlanesHoldTheirSites) {
  V latt{4, 6, 4, 8}, simd{1, 1, 2, 2}, mpi{1, 1, 1, 1};
  NorlCartesian g(latt, simd, mpi);
  V coor;
  for (int d = 0; d < 4; d++) {
    EXPECT_EQ(g._plane_block[d], g._outer_stride[d]);
    for (int c = 0; c < g._rdimensions[d]; c++) {
      std::set<int> expected, listed;
      for (int o = 0; o < g._outer_sites; o++) {
        IndexToCoor(o, g._rdimensions, coor);
        if (coor[d] == c) expected.insert(o);
      }
      for (int n = 0; n < g._plane_nblock[d]; n++)
        for (int b = 0; b < g._plane_block[d]; b++)
          listed.insert(c * g._outer_stride[d] + n * g._plane_stride[d] + b);
      EXPECT_EQ(listed, expected) << "d=" << d << " c=" << c;
    }
  }
}

TEST(Cartesian, ZeroExtentGivesNoOuterSites) {
  V latt{0, 8, 8, 8}, simd{1, 1, 1, 2}, mpi{1, 1, 1, 1};
  NorlCartesian g(latt, simd, mpi);
  EXPECT_EQ(g._outer_sites, 0);
  EXPECT_EQ(g._global_sites, 0);
  EXPECT_EQ(g._inner_sites, 2);
  Lattice<iVector<vRealF, 8>> field(&g);
  EXPECT_TRUE(field._odata.empty());
  field = field + field;
  EXPECT_EQ(innerProduct(field, field), ComplexD(0, 0));
}

TEST(RedBlackCartesian, GeometryAndCheckerboardRules) {
  auto rb = makeLayout<NorlRedBlackCartesian>({8, 8, 8, 8}, {1, 1, 1, 2});
  EXPECT_EQ(rb->_cbdimensions, std::vector<int>({4, 8, 8, 8}));
  EXPECT_EQ(rb->_rdimensions, std::vector<int>({4, 8, 8, 4}));
  EXPECT_EQ(rb->_outer_sites, 1024);
  EXPECT_EQ(rb->_full_sites, 4096);
  EXPECT_EQ(rb->_global_sites, 4096);
  EXPECT_EQ(rb->_outer_stride, std::vector<int>({1, 4, 32, 256}));
  EXPECT_EQ(rb->_plane_stride, std::vector<int>({4, 32, 256, 1024}));
  EXPECT_EQ(rb->_plane_nblock, std::vector<int>({256, 32, 4, 1}));
  std::vector<int> site({5, 2, 3, 6});
  EXPECT_EQ(rb->oIndex(site), 618);
  EXPECT_EQ(rb->CheckerBoard(site), 0);

  EXPECT_EQ(rb->CheckerBoardShift(0, 0, 1, 0), 1);
  EXPECT_EQ(rb->CheckerBoardShift(0, 0, 1, 1), 0);
  EXPECT_EQ(rb->CheckerBoardShift(0, 0, -1, 0), 4);
  EXPECT_EQ(rb->CheckerBoardShift(0, 0, -1, 1), 3);
  EXPECT_EQ(rb->CheckerBoardShift(1, 2, 5, 0), 5);
  // A shift beyond one extent backwards is the same shift modulo the extent.
  EXPECT_EQ(rb->CheckerBoardShift(0, 0, -9, 0), 4);
  EXPECT_EQ(rb->CheckerBoardDestination(0, 1), 1);
  EXPECT_EQ(rb->CheckerBoardDestination(1, -1), 0);
  EXPECT_EQ(rb->CheckerBoardDestination(0, 2), 0);
  EXPECT_EQ(rb->CheckerBoarded(0), 1);
  EXPECT_EQ(rb->CheckerBoarded(3), 0);

  // Two passes exactly for odd shifts along the halved dimension.
  for (int dim = 0; dim < 4; dim++)
    for (int s = -8; s < 16; s++) {
      const bool two = rb->CheckerBoardShift(0, dim, s, 0) != rb->CheckerBoardShift(0, dim, s, 1);
      EXPECT_EQ(two, dim == 0 && (s & 1)) << dim << " " << s;
    }
}

// Every site of the lattice maps to a stored position of its parity's layout,
// different sites of one parity to different positions, and back.
TEST(RedBlackCartesian, CoordinateRoundTripOnFullAndRedBlackLayouts) {
  const std::vector<int> latt({8, 4, 12, 4});
  const std::vector<std::vector<int>> simds = {{1, 1, 1, 1}, {2, 1, 1, 1}, {1, 2, 1, 1}, {1, 1, 2, 1},
                                               {1, 1, 1, 2}, {2, 2, 1, 1}, {1, 1, 2, 2}};
  for (const auto& simd : simds) {
    SCOPED_TRACE(listText(simd));
    auto full = makeLayout<NorlCartesian>(latt, simd);
    auto rb = makeLayout<NorlRedBlackCartesian>(latt, simd);
    std::set<std::tuple<int, int, int>> full_seen, rb_seen;
    forEachSite(latt, [&](const std::vector<int>& x) {
      int rank, o, i;
      std::vector<int> back;
      full->GlobalCoorToRankIndex(rank, o, i, x);
      full->RankIndexToGlobalCoor(rank, o, i, back);
      EXPECT_EQ(back, x);
      full_seen.insert({0, o, i});

      const int p = rb->CheckerBoard(x);
      rb->GlobalCoorToRankIndex(rank, o, i, x);
      ASSERT_EQ(rank, 0);
      ASSERT_TRUE(o >= 0 && o < rb->_outer_sites && i >= 0 && i < rb->_inner_sites) << listText(x);
      rb->RankIndexToGlobalCoor(rank, o, i, back, p);
      EXPECT_EQ(back, x);
      // The site of the other parity at the same stored position.
      std::vector<int> partner;
      rb->RankIndexToGlobalCoor(rank, o, i, partner, 1 - p);
      EXPECT_EQ(rb->CheckerBoard(partner), 1 - p);
      EXPECT_EQ(partner[0] / 2, x[0] / 2);
      rb_seen.insert({p, o, i});
    });
    EXPECT_EQ((int)full_seen.size(), full->_outer_sites * full->_inner_sites);
    EXPECT_EQ((int)rb_seen.size(), 2 * rb->_outer_sites * rb->_inner_sites);
  }
}

TEST(Cartesian, LaneCrossingFollowsTheSubLatticesCrossed) {
  // rd = 2: stored shifts up to the full stored extent 2*rd.
  const int rd = 2;
  const int expect[5][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}, {0, 0}};
  for (int s = 0; s <= 2 * rd; s++)
    for (int x = 0; x < rd; x++) EXPECT_EQ(PlaneCrossesLanes(x, s, rd, 2), expect[s][x]) << s << " " << x;
  EXPECT_EQ(PlaneCrossesLanes(1, 1, rd, 1), 0);
}

}  // namespace
