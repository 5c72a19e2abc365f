// Layout geometry, the checkerboard rules, and the coordinate functions on the
// full and the red-black layout.
#include <set>
#include <tuple>

#include "field_test_util.h"

using namespace Norl;
using namespace norl_test;

// Checks the tables and coordinate maps of the full and the red-black layout, first against
// numbers worked out by hand on an 8^4 lattice, then by taking every site of an uneven lattice to
// its stored position and back under seven SIMD splits. A stored position is a rank, an outer site
// and a lane. On the red-black layout it stands for two sites, one of each parity, so the way back
// also needs the parity. The last test covers the lane crossing rule on its own.
TEST(layout_test, full_layout_geometry_and_site_mapping) {
  auto layout = makeLayout<NorlCartesian>({8, 8, 8, 8}, {1, 1, 1, 2});
  EXPECT_EQ(layout->_rdimensions, std::vector<int>({8, 8, 8, 4}));
  EXPECT_EQ(layout->_outer_sites, 2048);
  EXPECT_EQ(layout->_inner_sites, 2);
  EXPECT_EQ(layout->_full_sites, 4096);
  EXPECT_EQ(layout->_global_sites, 4096);
  EXPECT_EQ(layout->_outer_stride, std::vector<int>({1, 8, 64, 512}));
  EXPECT_EQ(layout->_inner_stride, std::vector<int>({1, 1, 1, 1}));
  EXPECT_EQ(layout->_plane_block, std::vector<int>({1, 8, 64, 512}));
  // Along each dimension the stride is the block times the stored extent, and stride times number
  // of blocks is always the 2048 outer sites, for example 64 * 8 * 4 for dimension 2.
  EXPECT_EQ(layout->_plane_stride, std::vector<int>({8, 64, 512, 2048}));
  EXPECT_EQ(layout->_plane_nblock, std::vector<int>({256, 32, 4, 1}));
  EXPECT_EQ(layout->CheckerBoardShift(0, 2, -3, 17), -3);

  int rank, o, i;
  layout->GlobalCoorToRankIndex(rank, o, i, {1, 2, 3, 5});
  // The last coordinate 5 splits over the stored extent 4 into lane 1 and remainder 1, so the
  // outer site is 1 + 2 * 8 + 3 * 64 + 1 * 512 = 721.
  EXPECT_EQ(std::make_tuple(rank, o, i), std::make_tuple(0, 721, 1));
  std::vector<int> back;
  layout->RankIndexToGlobalCoor(0, 721, 1, back);
  EXPECT_EQ(back, std::vector<int>({1, 2, 3, 5}));

  auto grid4 = makeLayout<NorlCartesian>({8, 8, 8, 8}, {1, 1, 2, 2});
  EXPECT_EQ(grid4->_rdimensions, std::vector<int>({8, 8, 4, 4}));
  EXPECT_EQ(grid4->_inner_stride, std::vector<int>({1, 1, 1, 2}));
  grid4->GlobalCoorToRankIndex(rank, o, i, {0, 0, 5, 6});
  // Two split dimensions: 5 leaves 1 and 6 leaves 2, so the outer site is 1 * 64 + 2 * 256 = 576.
  // Both lie in the upper half, which gives lane 1 * 1 + 1 * 2 = 3.
  EXPECT_EQ(std::make_tuple(o, i), std::make_tuple(576, 3));
}

TEST(layout_test, red_black_geometry_and_checkerboard_rules) {
  auto rb = makeLayout<NorlRedBlackCartesian>({8, 8, 8, 8}, {1, 1, 1, 2});
  EXPECT_EQ(rb->_cbdimensions, std::vector<int>({4, 8, 8, 8}));
  EXPECT_EQ(rb->_rdimensions, std::vector<int>({4, 8, 8, 4}));
  EXPECT_EQ(rb->_outer_sites, 1024);
  // Counts both parities: 1024 outer sites * 2 lanes * 2 parities.
  EXPECT_EQ(rb->_full_sites, 4096);
  EXPECT_EQ(rb->_global_sites, 4096);
  EXPECT_EQ(rb->_outer_stride, std::vector<int>({1, 4, 32, 256}));
  EXPECT_EQ(rb->_plane_stride, std::vector<int>({4, 32, 256, 1024}));
  EXPECT_EQ(rb->_plane_nblock, std::vector<int>({256, 32, 4, 1}));
  std::vector<int> site({5, 2, 3, 6});
  // The first coordinate is halved, 5 / 2 = 2, and the last is taken modulo 4, so the index is 2 +
  // 2 * 4 + 3 * 32 + 2 * 256 = 618. The coordinates add up to 16, which is even, hence parity 0.
  EXPECT_EQ(rb->oIndex(site), 618);
  EXPECT_EQ(rb->CheckerBoard(site), 0);

  EXPECT_EQ(rb->CheckerBoardShift(0, 0, 1, 0), 1);
  EXPECT_EQ(rb->CheckerBoardShift(0, 0, 1, 1), 0);
  // A shift of -1 is 7 modulo the extent 8. Half of 7 is rounded up to 4 or down to 3, depending
  // on the last argument.
  EXPECT_EQ(rb->CheckerBoardShift(0, 0, -1, 0), 4);
  EXPECT_EQ(rb->CheckerBoardShift(0, 0, -1, 1), 3);
  EXPECT_EQ(rb->CheckerBoardShift(1, 2, 5, 0), 5);
  // A shift beyond one extent backwards is the same shift modulo the extent.
  EXPECT_EQ(rb->CheckerBoardShift(0, 0, -9, 0), 4);
  // An odd shift lands on the other parity, an even one stays on the same.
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
TEST(layout_test, coordinate_round_trip_on_every_layout) {
  // Unequal extents, so that strides mixed up between dimensions cannot cancel out.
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

      // The stored position does not tell the parity, so it is kept here for the way back and for
      // the set of positions seen.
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
      // The two sites that share a position form a pair 2k, 2k + 1 along the first dimension, such
      // as 4 and 5.
      EXPECT_EQ(partner[0] / 2, x[0] / 2);
      rb_seen.insert({p, o, i});
    });
    // The set drops duplicates, so reaching the full count means that no two sites share a
    // position and none stays unused.
    EXPECT_EQ((int)full_seen.size(), full->_outer_sites * full->_inner_sites);
    EXPECT_EQ((int)rb_seen.size(), 2 * rb->_outer_sites * rb->_inner_sites);
  }
}

TEST(layout_test, lane_crossing_follows_the_sub_lattices_crossed) {
  // rd = 2: stored shifts up to the full stored extent 2*rd.
  const int rd = 2;
  // Rows are shifts, columns are stored positions. The entry is (x + s) / rd modulo the number of
  // lanes: x = 1, s = 1 crosses one boundary and gives 1, while x = 1, s = 3 crosses two and is
  // back in its own lane, giving 0.
  const int expect[5][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}, {0, 0}};
  for (int s = 0; s <= 2 * rd; s++)
    for (int x = 0; x < rd; x++) EXPECT_EQ(PlaneCrossesLanes(x, s, rd, 2), expect[s][x]) << s << " " << x;
  // With a single lane, a crossing leads back to the same lane, so the answer is 0 where two lanes
  // give 1.
  EXPECT_EQ(PlaneCrossesLanes(1, 1, rd, 1), 0);
}
