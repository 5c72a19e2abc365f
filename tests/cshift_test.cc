// Circular shift: lexicographic index fields shifted by every distance in
// [-L, 2L) along every dimension, on layouts with the SIMD lanes split along
// each dimension, for 2-lane complex and 4-lane integer and real leaves, on
// the full and on the red-black layout.
#include "field_test_util.h"

using namespace Norl;
using namespace Norl::QCD;
using namespace norl_test;

namespace {

const std::vector<int> kLatt({8, 4, 12, 4});

int mod(int a, int n) { return ((a % n) + n) % n; }

// f(dim, s) for every dimension and every shift in [-L, 2L) along it.
template <class F>
void forEveryShift(F&& f) {
  for (int dim = 0; dim < 4; dim++)
    for (int s = -kLatt[dim]; s < 2 * kLatt[dim]; s++) f(dim, s);
}

// Every word of every stored site of shifted must be the index of the site
// s further along dim.
template <class vobj>
void expectShiftedLex(const Lattice<vobj>& shifted, int dim, int s) {
  typedef typename vobj::scalar_type scalar_type;
  const std::vector<int>& latt = shifted._norl->_fdimensions;
  int bad = 0;
  forEachSite(latt, [&](const std::vector<int>& x) {
    if (shifted._norl->CheckerBoard(x) != shifted.checkerboard) return;
    std::vector<int> src(x);
    src[dim] = mod(x[dim] + s, latt[dim]);
    const scalar_type expect = scalar_type(lexIndex(src, latt));
    for (const scalar_type& w : siteWords(shifted, x))
      if (!(w == expect) && bad++ < 3) ADD_FAILURE() << "site " << listText(x) << " dim " << dim << " shift " << s;
  });
  EXPECT_EQ(bad, 0);
}

// The index field of each parity the layout holds, shifted every way: on the
// full layout the result keeps parity 0, on the red-black one an odd shift
// gives the other parity. Shifted into a given field too, one field for all
// shifts, which holds the previous shift and its parity each time.
template <class Layout, class vobj>
void shiftLex(const std::vector<int>& simd) {
  const bool red_black = std::is_same<Layout, NorlRedBlackCartesian>::value;
  SCOPED_TRACE(typeName<vobj>() + (red_black ? " on red-black " : " on ") + listText(simd));
  auto layout = makeLayout<Layout>(kLatt, simd);
  for (int cb = 0; cb < (red_black ? 2 : 1); cb++) {
    Lattice<vobj> lex(layout.get());
    lex.checkerboard = cb;
    fillLex(lex);
    expectShiftedLex(lex, 0, 0);
    Lattice<vobj> into(layout.get());
    forEveryShift([&](int dim, int s) {
      Lattice<vobj> shifted = Cshift(lex, dim, s);
      EXPECT_EQ(shifted.checkerboard, red_black && (s & 1) ? 1 - cb : cb);
      expectShiftedLex(shifted, dim, s);
      Cshift(into, lex, dim, s);
      EXPECT_EQ(into.checkerboard, shifted.checkerboard);
      expectShiftedLex(into, dim, s);
    });
  }
}

template <class vobj>
void shiftLexFull(const std::vector<int>& simd) {
  shiftLex<NorlCartesian, vobj>(simd);
}
template <class vobj>
void shiftLexRedBlack(const std::vector<int>& simd) {
  shiftLex<NorlRedBlackCartesian, vobj>(simd);
}

const std::vector<std::vector<int>> kTwoLanes = {{2, 1, 1, 1}, {1, 2, 1, 1}, {1, 1, 2, 1}, {1, 1, 1, 2}};
const std::vector<std::vector<int>> kFourLanes = {{2, 2, 1, 1}, {1, 1, 2, 2}, {2, 1, 2, 1}, {1, 2, 1, 2}};

// The full and the red-black layout of kLatt with one SIMD layout, and a
// colour matrix field of random values on the full one.
struct FullAndRedBlack {
  std::unique_ptr<NorlCartesian> full;
  std::unique_ptr<NorlRedBlackCartesian> rb;
  LatticeColourMatrix foo;
  FullAndRedBlack(const std::vector<int>& simd, const std::vector<int>& seeds, Draw draw)
      : full(makeLayout<NorlCartesian>(kLatt, simd)),
        rb(makeLayout<NorlRedBlackCartesian>(kLatt, simd)),
        foo(full.get()) {
    randomFill(foo, seeds, draw);
  }
};

}  // namespace

TEST(Cshift, IndexFieldEveryShiftComplexTwoLanes) {
  shiftLexFull<vComplexF>({1, 1, 1, 1});
  for (const auto& simd : kTwoLanes) shiftLexFull<iScalar<iScalar<iScalar<vComplexF>>>>(simd);
}

TEST(Cshift, IndexFieldEveryShiftFourWordLeaves) {
  // Two words per lane on 2-lane layouts, one word per lane on 4-lane ones.
  for (const auto& simds : {kTwoLanes, kFourLanes})
    for (const auto& simd : simds) {
      shiftLexFull<iScalar<iScalar<iScalar<vInteger>>>>(simd);
      shiftLexFull<iScalar<iScalar<iScalar<vRealF>>>>(simd);
    }
}

// Includes the odd shift L0-1 with the lanes split along dimension 0, where
// one class of outer sites moves by exactly twice the sub-lattice extent and
// must stay in its lane.
TEST(Cshift, RedBlackIndexFieldEveryShift) {
  shiftLexRedBlack<iScalar<iScalar<iScalar<vComplexF>>>>({1, 1, 1, 1});
  for (const auto& simd : kTwoLanes) shiftLexRedBlack<iScalar<iScalar<iScalar<vComplexF>>>>(simd);
  for (const auto& simd : kFourLanes) shiftLexRedBlack<iScalar<iScalar<iScalar<vInteger>>>>(simd);
}

TEST(Cshift, RedBlackStoredShiftOfTwiceTheSubLatticeStaysInLane) {
  auto rb = makeLayout<NorlRedBlackCartesian>(kLatt, {2, 1, 1, 1});
  const int rd = rb->_rdimensions[0];
  ASSERT_EQ(rd, 2);
  const int s = kLatt[0] - 1;
  EXPECT_EQ(std::max(rb->CheckerBoardShift(0, 0, s, 0), rb->CheckerBoardShift(0, 0, s, 1)), 2 * rd);
  ComplexField lex(rb.get());
  fillLex(lex);
  expectShiftedLex(Cshift(lex, 0, s), 0, s);
}

// Each parity shifted on its own equals the matching half of the full shift.
TEST(Cshift, RedBlackHalvesMatchTheFullShift) {
  for (const auto& simd : kTwoLanes) {
    SCOPED_TRACE(listText(simd));
    FullAndRedBlack l(simd, {5, 6, 7, 8}, Draw::Uniform);
    LatticeColourMatrix half(l.rb.get()), expect(l.rb.get());
    for (int cb = 0; cb < 2; cb++) {
      pickCheckerboard(cb, half, l.foo);
      forEveryShift([&](int dim, int s) {
        LatticeColourMatrix shifted = Cshift(half, dim, s);
        pickCheckerboard(shifted.checkerboard, expect, Cshift(l.foo, dim, s));
        EXPECT_EQ(shifted.checkerboard, (s & 1) ? 1 - cb : cb);
        EXPECT_TRUE(sameBits(shifted, expect)) << "cb " << cb << " dim " << dim << " shift " << s;
      });
    }
  }
}

TEST(Cshift, ForwardThenBackwardRestores) {
  for (const auto& simd : kTwoLanes) {
    SCOPED_TRACE(listText(simd));
    FullAndRedBlack l(simd, {1, 2, 3, 4}, Draw::Normal);
    LatticeColourMatrix odd(l.rb.get());
    pickCheckerboard(1, odd, l.foo);
    for (int dim = 0; dim < 4; dim++) {
      LatticeColourMatrix back = Cshift(Cshift(l.foo, dim, 1), dim, -1);
      EXPECT_TRUE(sameBits(back, l.foo));
      LatticeColourMatrix rback = Cshift(Cshift(odd, dim, 1), dim, -1);
      EXPECT_EQ(rback.checkerboard, 1);
      EXPECT_TRUE(sameBits(rback, odd));
    }
  }
}
