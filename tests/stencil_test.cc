// Stencil tables: the documented layouts, permutation types, Lebesgue order,
// every entry of one-point stencils against the neighbour worked out from
// coordinates, and the field rebuilt from the tables against Cshift, on full
// and red-black layouts split along each dimension. A layout whose process
// extent is raised after construction stands in for a multi-process geometry
// to check the halo tables.
#include <gtest/gtest.h>

#include "field_test_util.h"

using namespace Norl;
using namespace Norl::QCD;

namespace {

std::vector<int> splitAlong(int d) {
  std::vector<int> simd(4, 1);
  if (d >= 0) simd[d] = 2;
  return simd;
}

TEST(Stencil, ForwardTOnDefaultLayout) {
  std::vector<int> latt{8, 8, 8, 8}, simd{1, 1, 1, 2}, mpi{1, 1, 1, 1};
  NorlCartesian layout(latt, simd, mpi);
  CartesianStencil st(&layout, 2, 0, {3, 0}, {1, 1});
  EXPECT_EQ(st._point_permute_type[0], 0);
  EXPECT_EQ(st._point_permute_type[1], 1);
  EXPECT_EQ(st._unified_buffer_size, 0);
  for (int o = 0; o < layout._outer_sites; o++) {
    const int t = o / 512, rest = o % 512, x = o % 8;
    EXPECT_EQ(st._neighbour_local[0][o], 1);
    EXPECT_EQ(st._neighbour_local[1][o], 1);
    EXPECT_EQ(st._neighbour_offset[0][o], ((t + 1) % 4) * 512 + rest);
    EXPECT_EQ(st._neighbour_permute[0][o], t == 3 ? 1 : 0);
    EXPECT_EQ(st._neighbour_offset[1][o], o - x + (x + 1) % 8);
    EXPECT_EQ(st._neighbour_permute[1][o], 0);
  }
}

TEST(Stencil, PermuteTypesCountSplitDimensionsAbove) {
  std::vector<int> latt{8, 8, 8, 8}, simd{1, 1, 2, 2}, mpi{1, 1, 1, 1};
  NorlCartesian layout(latt, simd, mpi);
  CartesianStencil st(&layout, 4, 0, {0, 1, 2, 3}, {1, 1, 1, 1});
  EXPECT_EQ(st._point_permute_type, (std::vector<int>{2, 2, 1, 0}));
}

TEST(Stencil, LebesgueOrderIsLexicographic) {
  std::vector<int> latt{8, 8, 8, 8}, simd{1, 1, 1, 2}, mpi{1, 1, 1, 1};
  NorlCartesian layout(latt, simd, mpi);  // reduced lattice 8.8.8.4
  CartesianStencil st(&layout, 0, 0, {}, {});
  ASSERT_EQ(st._LebesgueReorder.size(), 2048u);
  for (int i = 0; i < 2048; i++) ASSERT_EQ(st._LebesgueReorder[i], i);

  std::vector<int> odd{6, 3, 5, 2}, none(4, 1);
  NorlCartesian small(odd, none, mpi);
  CartesianStencil st2(&small, 0, 0, {}, {});
  ASSERT_EQ(st2._LebesgueReorder.size(), 180u);
  for (int i = 0; i < 180; i++) ASSERT_EQ(st2._LebesgueReorder[i], i);
}

// Stored coordinate of a full-lattice site (dimension 0 halved on red-black).
std::vector<int> stored(NorlBase& layout, std::vector<int> x) {
  if (layout.CheckerBoarded(0)) x[0] /= 2;
  return x;
}
void storedToIndex(NorlBase& layout, const std::vector<int>& xs, int& o, int& lane) {
  o = lane = 0;
  for (int d = 0; d < 4; d++) {
    o += (xs[d] % layout._rdimensions[d]) * layout._outer_stride[d];
    lane += (xs[d] / layout._rdimensions[d]) * layout._inner_stride[d];
  }
}
// Full coordinate of (outer site, lane) for a field of parity cb.
std::vector<int> fullCoor(NorlBase& layout, int o, int lane, int cb) {
  std::vector<int> oc, lc, x(4);
  IndexToCoor(o, layout._rdimensions, oc);
  IndexToCoor(lane, layout._simd_layout, lc);
  for (int d = 0; d < 4; d++) x[d] = lc[d] * layout._rdimensions[d] + oc[d];
  if (layout.CheckerBoarded(0)) x[0] = 2 * x[0] + ((x[1] + x[2] + x[3] + cb) & 1);
  return x;
}

// Every table entry of a one-point stencil, against the neighbour site worked
// out from coordinates; and the field rebuilt from the tables against Cshift.
void checkOnePoint(NorlBase& layout, int dir, int disp, int cb) {
  SCOPED_TRACE(::testing::Message() << "dim " << dir << " disp " << disp << " parity " << cb);
  CartesianStencil st(&layout, 1, cb, {dir}, {disp});
  ASSERT_EQ(st._unified_buffer_size, 0);
  const int L = layout._fdimensions[dir];
  const int dest_cb = layout.CheckerBoardDestination(cb, disp);
  int bad = 0;
  for (int o = 0; o < layout._outer_sites; o++) {
    for (int lane = 0; lane < layout._inner_sites; lane++) {
      // The result site (parity dest_cb) reads the source (parity cb) at x + disp.
      std::vector<int> x = fullCoor(layout, o, lane, dest_cb);
      x[dir] = ((x[dir] + disp) % L + L) % L;
      ASSERT_EQ(layout.CheckerBoard(x), cb);
      int no, nlane;
      storedToIndex(layout, stored(layout, x), no, nlane);
      const int perm = st._neighbour_permute[0][o];
      if (st._neighbour_local[0][o] != 1 || st._neighbour_offset[0][o] != no || (perm ? 1 - lane : lane) != nlane)
        bad++;
    }
  }
  EXPECT_EQ(bad, 0);

  ComplexField source(&layout), rebuilt(&layout);
  NorlParallelRNG rng(&layout);
  fixedSeed seed({dir, disp, 7});
  rng.Seed(seed);
  rng.fill(source, rng._normal);
  source.checkerboard = cb;
  std::vector<ComplexField::vector_object, alignedAllocator<ComplexField::vector_object> > halo;
  SimpleCompressor<ComplexField::vector_object> compress;
  st.HaloExchange(source, halo, compress);
  EXPECT_EQ(halo.size(), 0u);
  for (int o = 0; o < layout._outer_sites; o++) {
    const int off = st._neighbour_offset[0][o];
    if (st._neighbour_permute[0][o])
      permute(rebuilt._odata[o], source._odata[off], st._point_permute_type[0]);
    else
      rebuilt._odata[o] = source._odata[off];
  }
  ComplexField shifted = Cshift(source, dir, disp);
  EXPECT_EQ(shifted.checkerboard, dest_cb);
  EXPECT_TRUE(norl_test::sameBits(rebuilt, shifted));
}

TEST(Stencil, OnePointMatchesNeighboursAndCshiftOnFullLayouts) {
  std::vector<int> latt{4, 6, 8, 4}, mpi{1, 1, 1, 1};
  for (int split = 0; split < 4; split++) {
    std::vector<int> simd = splitAlong(split);
    NorlCartesian layout(latt, simd, mpi);
    for (int dir = 0; dir < 4; dir++)
      for (int disp = 1 - latt[dir]; disp < latt[dir]; disp++) checkOnePoint(layout, dir, disp, 0);
  }
}

// Split along dimension 0 the stored shift of L0 - 1 is 2 * rd for one outer
// parity: two whole sub-lattices, so no lane crossing. (Every split dimension
// has an even sub-lattice extent: the parity of a stored site is then that of
// its outer coordinates, which the red-black layout's shift rule relies on.)
TEST(Stencil, OnePointMatchesNeighboursAndCshiftOnRedBlackLayouts) {
  std::vector<int> latt{8, 4, 4, 8}, mpi{1, 1, 1, 1};
  for (int split = 0; split < 4; split++) {
    std::vector<int> simd = splitAlong(split);
    NorlRedBlackCartesian layout(latt, simd, mpi);
    for (int cb = 0; cb < 2; cb++)
      for (int dir = 0; dir < 4; dir++)
        for (int disp = 1 - latt[dir]; disp < latt[dir]; disp++) checkOnePoint(layout, dir, disp, cb);
  }
  std::vector<int> simd = splitAlong(0);
  NorlRedBlackCartesian layout(latt, simd, mpi);
  ASSERT_EQ(layout._rdimensions[0], 2);
  EXPECT_EQ(layout.CheckerBoardShift(0, 0, latt[0] - 1, 0), 4);
}

// x split over two processes: the off-process planes of point 0 (+x) come
// first in the halo, then those of point 1 (-x), each in in-plane order.
TEST(Stencil, HaloTablesForADimensionSplitOverProcesses) {
  std::vector<int> latt{8, 4, 4, 4}, simd{1, 1, 1, 2}, mpi{1, 1, 1, 1};
  NorlCartesian layout(latt, simd, mpi);
  norl_test::splitOverTwoProcesses(layout, 0);  // this process holds x = 0..7 of 16
  CartesianStencil st(&layout, 2, 0, {0, 0}, {1, -1});
  const int plane_sites = layout._plane_block[0] * layout._plane_nblock[0];
  ASSERT_EQ(plane_sites, 32);
  EXPECT_EQ(st._unified_buffer_size, 2 * plane_sites);
  int k0 = 0, k1 = plane_sites;
  for (int o = 0; o < layout._outer_sites; o++) {
    const int x = o % 8;
    if (x == 7) {
      EXPECT_EQ(st._neighbour_local[0][o], 0);
      EXPECT_EQ(st._neighbour_offset[0][o], k0++);
    } else {
      EXPECT_EQ(st._neighbour_local[0][o], 1);
      EXPECT_EQ(st._neighbour_offset[0][o], o + 1);
    }
    if (x == 0) {
      EXPECT_EQ(st._neighbour_local[1][o], 0);
      EXPECT_EQ(st._neighbour_offset[1][o], k1++);
    } else {
      EXPECT_EQ(st._neighbour_local[1][o], 1);
      EXPECT_EQ(st._neighbour_offset[1][o], o - 1);
    }
    EXPECT_EQ(st._neighbour_permute[0][o] + st._neighbour_permute[1][o], 0);
  }
  EXPECT_EQ(k0, plane_sites);
  EXPECT_EQ(k1, 2 * plane_sites);
}

// The identity compressor, and the gathers it feeds, keep objects bit for bit.
TEST(Stencil, GathersCompressTheSelectedPlane) {
  std::vector<int> latt{4, 4, 4, 4}, simd{1, 1, 1, 2}, mpi{1, 1, 1, 1};
  NorlCartesian layout(latt, simd, mpi);
  NorlParallelRNG rng(&layout);
  fixedSeed seed({2});
  rng.Seed(seed);
  LatticeColourMatrix field(&layout);
  rng.fill(field, rng._normal);
  typedef vColourMatrix vobj;
  SimpleCompressor<vobj> compress;
  const int dim = 1, plane = 3;
  const int plane_sites = layout._plane_block[dim] * layout._plane_nblock[dim];
  std::vector<vobj, alignedAllocator<vobj> > buffer(plane_sites);
  Gather_plane_simple(field, buffer, dim, plane, 0x3, compress);
  std::vector<std::vector<vobj::scalar_object> > lanes(2, std::vector<vobj::scalar_object>(plane_sites));
  std::vector<vobj::scalar_object*> pointers{lanes[0].data(), lanes[1].data()};
  Gather_plane_extract<vobj, vobj>(field, pointers, dim, plane, 0x3, compress);
  int i = 0;
  for (int n = 0; n < layout._plane_nblock[dim]; n++)
    for (int b = 0; b < layout._plane_block[dim]; b++, i++) {
      const int o = plane * layout._outer_stride[dim] + n * layout._plane_stride[dim] + b;
      EXPECT_TRUE(norl_test::sameBits(buffer[i], field._odata[o]));
      vobj merged;
      merge(merged, pointers, i);
      EXPECT_TRUE(norl_test::sameBits(merged, field._odata[o]));
    }
}

}  // namespace
