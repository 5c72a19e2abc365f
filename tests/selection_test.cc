// Comparisons into masks, selection by mask, and splitting a field into its
// two parities and back.
#include <cstring>

#include "field_test_util.h"

using namespace Norl;
using namespace Norl::QCD;
using namespace norl_test;

namespace {

typedef LatticeColourMatrix::scalar_object ColourMatrix;

bool same(const ColourMatrix& a, const ColourMatrix& b) { return std::memcmp(&a, &b, sizeof(a)) == 0; }

void randomField(LatticeColourMatrix& f, NorlBase* layout, int seed) {
  NorlParallelRNG rng(layout);
  fixedSeed s({seed});
  rng.Seed(s);
  rng.fill(f, rng._uniformReal);
}

}  // namespace

// coordinate < n: 1 in every word of the lanes of the slab x_d < n, else 0.
TEST(selection_test, comparison_masks_are_slabs) {
  const std::vector<int> latt({4, 6, 2, 8});
  for (const auto& simd : std::vector<std::vector<int>>({{1, 1, 1, 2}, {2, 1, 1, 1}, {1, 1, 2, 2}})) {
    SCOPED_TRACE(listText(simd));
    auto layout = makeLayout<NorlCartesian>(latt, simd);
    IntegerField coor(layout.get());
    for (int d = 0; d < 4; d++) {
      LatticeCoordinate(coor, d);
      for (int n : {-1, 0, 1, latt[d] - 1, latt[d]}) {
        Lattice<vInteger> mask = coor < n;
        EXPECT_EQ(mask.checkerboard, 0);
        forEachSite(latt, [&](const std::vector<int>& x) {
          const Integer expect = (n < 0 || x[d] < n) ? 1 : 0;
          EXPECT_EQ(siteWords(mask, x), std::vector<Integer>(4 / layout->_inner_sites, expect))
              << "d " << d << " n " << n << " " << listText(x);
        });
      }
    }
  }
}

TEST(selection_test, where_takes_the_true_field_on_the_mask) {
  const std::vector<int> latt({4, 6, 2, 8});
  auto layout = makeLayout<NorlCartesian>(latt, {1, 1, 1, 2});
  LatticeColourMatrix foo(layout.get()), bar(layout.get()), into(layout.get());
  randomField(foo, layout.get(), 1);
  randomField(bar, layout.get(), 2);
  IntegerField coor(layout.get());
  for (int d = 0; d < 4; d++) {
    LatticeCoordinate(coor, d);
    for (int n : {-5, 0, 1, latt[d] / 2, latt[d]}) {
      Lattice<vInteger> mask = coor < n;
      LatticeColourMatrix got = where(mask, foo, bar);
      where(into, mask, foo, bar);
      EXPECT_EQ(0, std::memcmp(got._odata.data(), into._odata.data(), got._odata.size() * sizeof(vColourMatrix)));
      forEachSite(latt, [&](const std::vector<int>& x) {
        ColourMatrix g, f, b;
        peekSite(g, got, x);
        peekSite(f, foo, x);
        peekSite(b, bar, x);
        EXPECT_TRUE(same(g, (n < 0 || x[d] < n) ? f : b)) << "d " << d << " n " << n << " " << listText(x);
      });
    }
  }
}

TEST(selection_test, lexicographic_index_below_ten_selects_ten_sites) {
  auto layout = makeLayout<NorlCartesian>({8, 8, 8, 8}, {1, 1, 1, 2});
  IntegerField lex(layout.get());
  fillLex(lex);
  Lattice<vInteger> mask = lex < 10;
  int set = 0;
  forEachSite(layout->_fdimensions, [&](const std::vector<int>& x) {
    const std::vector<Integer> w = siteWords(mask, x);
    EXPECT_EQ(w[0], w[1]);
    set += w[0];
    if (w[0]) {
      EXPECT_LT(lexIndex(x, layout->_fdimensions), 10);
    }
  });
  EXPECT_EQ(set, 10);
}

TEST(selection_test, checkerboards_split_and_recombine) {
  std::vector<int> latt({8, 8, 8, 8}), simd({1, 1, 1, 2});
  auto full = makeLayout<NorlCartesian>(latt, simd);
  auto rb = makeLayout<NorlRedBlackCartesian>(latt, simd);
  LatticeColourMatrix foo(full.get()), even(rb.get()), odd(rb.get()), recombined(full.get());
  randomField(foo, full.get(), 3);
  pickCheckerboard(0, even, foo);
  pickCheckerboard(1, odd, foo);
  EXPECT_EQ(even.checkerboard, 0);
  EXPECT_EQ(odd.checkerboard, 1);
  EXPECT_EQ(even._odata.size(), 1024u);
  // Outer site (1,0,0,0) is odd and first; (2,0,0,0) is the second even one.
  EXPECT_EQ(0, std::memcmp(&odd._odata[0], &foo._odata[1], sizeof(vColourMatrix)));
  EXPECT_EQ(0, std::memcmp(&even._odata[1], &foo._odata[2], sizeof(vColourMatrix)));

  // Only the even half written: the odd positions keep what they held.
  recombined = Zero();
  setCheckerboard(recombined, even);
  std::vector<int> c;
  for (int ss = 0; ss < full->_outer_sites; ss++) {
    IndexToCoor(ss, full->_rdimensions, c);
    const bool is_even = ((c[0] + c[1] + c[2] + c[3]) & 1) == 0;
    vColourMatrix zero = zeroed<vColourMatrix>();
    EXPECT_EQ(0, std::memcmp(&recombined._odata[ss], is_even ? &foo._odata[ss] : &zero, sizeof(zero))) << ss;
  }
  setCheckerboard(recombined, odd);
  EXPECT_EQ(0, std::memcmp(recombined._odata.data(), foo._odata.data(), foo._odata.size() * sizeof(vColourMatrix)));
}
