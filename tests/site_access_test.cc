// Site access by global coordinate, coordinate fields and field printing, on
// the full and on the red-black layout.
#include "field_test_util.h"

using namespace Norl;
using namespace Norl::QCD;
using namespace norl_test;

namespace {

typedef LatticeColourMatrix::scalar_object ColourMatrix;

ColourMatrix marker(float v) {
  ColourMatrix m = zeroed<ColourMatrix>();
  for (int i = 0; i < 9; i++) m()()._elements[i] = ComplexF(v + i, -v);
  return m;
}

// Pokes a value at each site of the list, then requires every site of the
// field's parity to read back as poked or as before.
void pokeAndCompare(LatticeColourMatrix& field, const std::vector<std::vector<int>>& sites) {
  LatticeColourMatrix before = field;
  for (size_t k = 0; k < sites.size(); k++) {
    std::vector<int> site = sites[k];
    pokeSite(marker(100.0f * (k + 1)), field, site);
  }
  int changed = 0;
  forEachSite(field._norl->_fdimensions, [&](const std::vector<int>& x) {
    if (field._norl->CheckerBoard(x) != field.checkerboard) return;
    ColourMatrix now, then;
    peekSite(now, field, x);
    peekSite(then, before, x);
    bool poked = false;
    for (size_t k = 0; k < sites.size(); k++)
      if (x == sites[k]) {
        poked = true;
        EXPECT_TRUE(sameBits(now, marker(100.0f * (k + 1)))) << listText(x);
      }
    if (!poked) {
      EXPECT_TRUE(sameBits(now, then)) << listText(x);
    }
    changed += !sameBits(now, then);
  });
  EXPECT_EQ(changed, (int)sites.size());
}

// The lines a field prints.
template <class vobj>
std::vector<std::string> printed(const Lattice<vobj>& field) {
  std::ostringstream out;
  out << field;
  return lines(out.str());
}

}  // namespace

// Sites that share one outer site (the same position in the two halves of the
// split dimension) are written independently.
TEST(SiteAccess, PokeThenPeekLeavesOtherLanesUntouched) {
  for (int split = 0; split < 4; split++) {
    std::vector<int> simd = ones();
    simd[split] = 2;
    SCOPED_TRACE(listText(simd));
    auto layout = makeLayout<NorlCartesian>({4, 4, 4, 8}, simd);
    LatticeColourMatrix field(layout.get());
    randomFill(field, {1, 2, 3, 4});
    std::vector<int> a({1, 1, 1, 1});
    std::vector<int> partner(a);
    partner[split] += layout->_rdimensions[split];
    int r, oa, ia, op, ip;
    layout->GlobalCoorToRankIndex(r, oa, ia, a);
    layout->GlobalCoorToRankIndex(r, op, ip, partner);
    ASSERT_EQ(oa, op);
    ASSERT_NE(ia, ip);
    pokeAndCompare(field, {a});
    pokeAndCompare(field, {partner});
  }
}

TEST(SiteAccess, RedBlackFieldsAreReadAndWrittenAtSitesOfTheirParity) {
  for (const auto& simd : std::vector<std::vector<int>>({{2, 1, 1, 1}, {1, 1, 1, 2}})) {
    SCOPED_TRACE(listText(simd));
    auto full = makeLayout<NorlCartesian>({8, 4, 4, 4}, simd);
    auto rb = makeLayout<NorlRedBlackCartesian>({8, 4, 4, 4}, simd);
    LatticeColourMatrix foo(full.get());
    randomFill(foo, {1, 2, 3, 4});
    for (int cb = 0; cb < 2; cb++) {
      LatticeColourMatrix half(rb.get());
      pickCheckerboard(cb, half, foo);
      // The half holds the full field's value at every site of its parity.
      forEachSite(rb->_fdimensions, [&](const std::vector<int>& x) {
        if (rb->CheckerBoard(x) != cb) return;
        ColourMatrix h, f;
        peekSite(h, half, x);
        peekSite(f, foo, x);
        EXPECT_TRUE(sameBits(h, f)) << listText(x);
      });
      // (4+cb,0,0,0) shares the outer site of (cb,0,0,0) in the other lane
      // when the lanes split dimension 0.
      pokeAndCompare(half, {{cb, 0, 0, 0}, {4 + cb, 0, 0, 0}, {1 - cb, 1, 0, 0}});
    }
  }
}

TEST(SiteAccess, CoordinateFieldsHoldEachSitesCoordinate) {
  auto layout = makeLayout<NorlCartesian>({4, 6, 2, 8}, {1, 1, 1, 2});
  auto rb = makeLayout<NorlRedBlackCartesian>({4, 6, 2, 8}, {1, 1, 1, 2});
  for (int mu = 0; mu < 4; mu++) {
    ComplexField c(layout.get());
    IntegerField n(layout.get());
    ComplexField odd(rb.get());
    odd.checkerboard = 1;
    LatticeCoordinate(c, mu);
    LatticeCoordinate(n, mu);
    LatticeCoordinate(odd, mu);
    forEachSite(layout->_fdimensions, [&](const std::vector<int>& x) {
      ComplexField::scalar_object s;
      peekSite(s, c, x);
      EXPECT_EQ(s()()(), ComplexF(x[mu], 0)) << listText(x);
      // Both words of the lane of an integer field on a 2-lane layout.
      EXPECT_EQ(siteWords(n, x), std::vector<Integer>(2, x[mu])) << listText(x);
      if (rb->CheckerBoard(x) == 1) {
        peekSite(s, odd, x);
        EXPECT_EQ(s()()(), ComplexF(x[mu], 0)) << listText(x);
      }
    });
  }
}

TEST(SiteAccess, PrintingWritesOneLinePerSite) {
  auto layout = makeLayout<NorlCartesian>({2, 2, 2, 2}, {1, 1, 1, 2});
  ComplexField x0(layout.get());
  LatticeCoordinate(x0, 0);
  const std::vector<std::string> lines = printed(x0);
  ASSERT_EQ(lines.size(), 16u);
  EXPECT_EQ(lines[0], "[0,0,0,0]\tS {S {S {(0,0)}}}");
  EXPECT_EQ(lines[1], "[1,0,0,0]\tS {S {S {(1,0)}}}");
  EXPECT_EQ(lines[15], "[1,1,1,1]\tS {S {S {(1,0)}}}");

  // A field of one parity prints the sites of its parity.
  auto rb = makeLayout<NorlRedBlackCartesian>({2, 2, 2, 2}, {1, 1, 1, 2});
  ComplexField odd(rb.get());
  odd.checkerboard = 1;
  LatticeCoordinate(odd, 0);
  const std::vector<std::string> rblines = printed(odd);
  ASSERT_EQ(rblines.size(), 8u);
  EXPECT_EQ(rblines[0], "[1,0,0,0]\tS {S {S {(1,0)}}}");
  EXPECT_EQ(rblines[1], "[0,1,0,0]\tS {S {S {(0,0)}}}");
}
