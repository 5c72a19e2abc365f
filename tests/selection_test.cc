// Comparisons into masks, selection by mask, and splitting a field into its
// two parities and back.
#include "field_test_util.h"

using namespace Norl;
using namespace Norl::QCD;
using namespace norl_test;

namespace {

typedef LatticeColourMatrix::scalar_object ColourMatrix;

}  // namespace

// coordinate < n: 1 in every word of the lanes of the slab x_d < n, else 0.
TEST(Selection, ComparisonMasksAreSlabs) {
  // The four extents differ, so a mask built along the wrong dimension or with the wrong extent
  // does not match.
  const std::vector<int> latt({4, 6, 2, 8});
  for (const auto& simd : std::vector<std::vector<int>>({{1, 1, 1, 2}, {2, 1, 1, 1}, {1, 1, 2, 2}})) {
    SCOPED_TRACE(listText(simd));
    auto layout = makeLayout<NorlCartesian>(latt, simd);
    IntegerField coor(layout.get());
    for (int d = 0; d < 4; d++) {
      LatticeCoordinate(coor, d);
      // The bounds cover both ends of the range. A bound of 0 selects nothing and latt[d] selects
      // everything, and a negative bound is expected to select everything too, not nothing.
      for (int n : {-1, 0, 1, latt[d] - 1, latt[d]}) {
        Lattice<vInteger> mask = coor < n;
        EXPECT_EQ(mask.checkerboard, 0);
        forEachSite(latt, [&](const std::vector<int>& x) {
          const Integer expect = (n < 0 || x[d] < n) ? 1 : 0;
          // The mask register has four words shared among the lanes: two words per site with two
          // lanes, one with four. Every word of a site must agree.
          EXPECT_EQ(siteWords(mask, x), std::vector<Integer>(4 / layout->_inner_sites, expect))
              << "d " << d << " n " << n << " " << listText(x);
        });
      }
    }
  }
}

TEST(Selection, WhereTakesTheTrueFieldOnTheMask) {
  const std::vector<int> latt({4, 6, 2, 8});
  auto layout = makeLayout<NorlCartesian>(latt, {1, 1, 1, 2});
  LatticeColourMatrix foo(layout.get()), bar(layout.get()), into(layout.get());
  randomFill(foo, {1});
  randomFill(bar, {2});
  IntegerField coor(layout.get());
  for (int d = 0; d < 4; d++) {
    LatticeCoordinate(coor, d);
    // The bounds -5 and latt[d] must return foo everywhere, 0 must return bar everywhere, and the
    // others mix the two fields.
    for (int n : {-5, 0, 1, latt[d] / 2, latt[d]}) {
      Lattice<vInteger> mask = coor < n;
      LatticeColourMatrix got = where(mask, foo, bar);
      where(into, mask, foo, bar);
      // The returning and the writing form must agree bit for bit, so the site loop below needs to
      // look at only one of them.
      EXPECT_TRUE(sameBits(got, into));
      forEachSite(latt, [&](const std::vector<int>& x) {
        ColourMatrix g, f, b;
        peekSite(g, got, x);
        peekSite(f, foo, x);
        peekSite(b, bar, x);
        EXPECT_TRUE(sameBits(g, (n < 0 || x[d] < n) ? f : b)) << "d " << d << " n " << n << " " << listText(x);
      });
    }
  }
}

// Ten is not a multiple of the extent 8, so the selected set is one full row and two sites of the
// next. Its edge lies inside a row, which a slab mask never shows.
TEST(Selection, LexicographicIndexBelowTenSelectsTenSites) {
  auto layout = makeLayout<NorlCartesian>({8, 8, 8, 8}, {1, 1, 1, 2});
  IntegerField lex(layout.get());
  fillLex(lex);
  Lattice<vInteger> mask = lex < 10;
  int set = 0;
  forEachSite(layout->_fdimensions, [&](const std::vector<int>& x) {
    const std::vector<Integer> w = siteWords(mask, x);
    // With two lanes each site owns two mask words. Once they are known to agree, the first can
    // stand for the site in the count.
    EXPECT_EQ(w[0], w[1]);
    set += w[0];
    if (w[0]) {
      EXPECT_LT(lexIndex(x, layout->_fdimensions), 10);
    }
  });
  EXPECT_EQ(set, 10);
}

TEST(Selection, CheckerboardsSplitAndRecombine) {
  std::vector<int> latt({8, 8, 8, 8}), simd({1, 1, 1, 2});
  auto full = makeLayout<NorlCartesian>(latt, simd);
  auto rb = makeLayout<NorlRedBlackCartesian>(latt, simd);
  LatticeColourMatrix foo(full.get()), even(rb.get()), odd(rb.get()), recombined(full.get());
  randomFill(foo, {3});
  pickCheckerboard(0, even, foo);
  pickCheckerboard(1, odd, foo);
  EXPECT_EQ(even.checkerboard, 0);
  EXPECT_EQ(odd.checkerboard, 1);
  // 8^4 = 4096 sites, halved by the parity and halved again by the two lanes, give 1024 outer
  // sites.
  EXPECT_EQ(even._odata.size(), 1024u);
  // Outer site (1,0,0,0) is odd and first; (2,0,0,0) is the second even one.
  EXPECT_TRUE(sameBits(odd._odata[0], foo._odata[1]));
  EXPECT_TRUE(sameBits(even._odata[1], foo._odata[2]));

  // Only the even half written: the odd positions keep what they held.
  recombined = Zero();
  setCheckerboard(recombined, even);
  std::vector<int> c;
  for (int ss = 0; ss < full->_outer_sites; ss++) {
    IndexToCoor(ss, full->_rdimensions, c);
    // One parity serves both lanes of an outer site. The split dimension has 8 / 2 = 4 outer
    // positions, so the lanes lie 4 apart, an even distance.
    const bool is_even = ((c[0] + c[1] + c[2] + c[3]) & 1) == 0;
    const vColourMatrix zero = zeroed<vColourMatrix>();
    EXPECT_TRUE(sameBits(recombined._odata[ss], is_even ? foo._odata[ss] : zero)) << ss;
  }
  // Equality with foo over the whole field also shows that writing the odd half left the even half
  // untouched.
  setCheckerboard(recombined, odd);
  EXPECT_TRUE(sameBits(recombined, foo));
}
