// Circular shift: lexicographic index fields shifted by every distance in
// [-L, 2L) along every dimension, on layouts with the SIMD lanes split along
// each dimension, for 2-lane complex and 4-lane integer and real leaves, on
// the full and on the red-black layout.
#include <cstring>

#include "field_test_util.h"

using namespace Norl;
using namespace Norl::QCD;
using namespace norl_test;

namespace {

const std::vector<int> kLatt({8, 4, 12, 4});

int mod(int a, int n) { return ((a % n) + n) % n; }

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

template <class vobj>
void shiftLexFull(const std::vector<int>& simd) {
  SCOPED_TRACE(typeName<vobj>() + " on " + listText(simd));
  auto layout = makeLayout<NorlCartesian>(kLatt, simd);
  Lattice<vobj> lex(layout.get());
  fillLex(lex);
  expectShiftedLex(lex, 0, 0);
  for (int dim = 0; dim < 4; dim++)
    for (int s = -kLatt[dim]; s < 2 * kLatt[dim]; s++) {
      Lattice<vobj> shifted = Cshift(lex, dim, s);
      EXPECT_EQ(shifted.checkerboard, 0);
      expectShiftedLex(shifted, dim, s);
    }
}

template <class vobj>
void shiftLexRedBlack(const std::vector<int>& simd) {
  SCOPED_TRACE(typeName<vobj>() + " on red-black " + listText(simd));
  auto rb = makeLayout<NorlRedBlackCartesian>(kLatt, simd);
  for (int cb = 0; cb < 2; cb++) {
    Lattice<vobj> lex(rb.get());
    lex.checkerboard = cb;
    fillLex(lex);
    expectShiftedLex(lex, 0, 0);
    for (int dim = 0; dim < 4; dim++)
      for (int s = -kLatt[dim]; s < 2 * kLatt[dim]; s++) {
        Lattice<vobj> shifted = Cshift(lex, dim, s);
        EXPECT_EQ(shifted.checkerboard, (s & 1) ? 1 - cb : cb);
        expectShiftedLex(shifted, dim, s);
      }
  }
}

const std::vector<std::vector<int>> kTwoLanes = {{2, 1, 1, 1}, {1, 2, 1, 1}, {1, 1, 2, 1}, {1, 1, 1, 2}};
const std::vector<std::vector<int>> kFourLanes = {{2, 2, 1, 1}, {1, 1, 2, 2}, {2, 1, 2, 1}, {1, 2, 1, 2}};

}  // namespace

TEST(cshift_test, index_field_every_shift_complex_two_lanes) {
  shiftLexFull<vComplexF>({1, 1, 1, 1});
  for (const auto& simd : kTwoLanes) shiftLexFull<iScalar<iScalar<iScalar<vComplexF>>>>(simd);
}

TEST(cshift_test, index_field_every_shift_four_word_leaves) {
  // Two words per lane on 2-lane layouts, one word per lane on 4-lane ones.
  for (const auto& simd : kTwoLanes) {
    shiftLexFull<iScalar<iScalar<iScalar<vInteger>>>>(simd);
    shiftLexFull<iScalar<iScalar<iScalar<vRealF>>>>(simd);
  }
  for (const auto& simd : kFourLanes) {
    shiftLexFull<iScalar<iScalar<iScalar<vInteger>>>>(simd);
    shiftLexFull<iScalar<iScalar<iScalar<vRealF>>>>(simd);
  }
}

// Includes the odd shift L0-1 with the lanes split along dimension 0, where
// one class of outer sites moves by exactly twice the sub-lattice extent and
// must stay in its lane.
TEST(cshift_test, red_black_index_field_every_shift) {
  shiftLexRedBlack<iScalar<iScalar<iScalar<vComplexF>>>>({1, 1, 1, 1});
  for (const auto& simd : kTwoLanes) shiftLexRedBlack<iScalar<iScalar<iScalar<vComplexF>>>>(simd);
  for (const auto& simd : kFourLanes) shiftLexRedBlack<iScalar<iScalar<iScalar<vInteger>>>>(simd);
}

TEST(cshift_test, red_black_stored_shift_of_twice_the_sub_lattice_stays_in_lane) {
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
TEST(cshift_test, red_black_halves_match_the_full_shift) {
  for (const auto& simd : kTwoLanes) {
    SCOPED_TRACE(listText(simd));
    auto full = makeLayout<NorlCartesian>(kLatt, simd);
    auto rb = makeLayout<NorlRedBlackCartesian>(kLatt, simd);
    NorlParallelRNG rng(full.get());
    fixedSeed seed({5, 6, 7, 8});
    rng.Seed(seed);
    LatticeColourMatrix foo(full.get());
    rng.fill(foo, rng._uniformReal);
    LatticeColourMatrix half(rb.get()), expect(rb.get());
    for (int cb = 0; cb < 2; cb++) {
      pickCheckerboard(cb, half, foo);
      for (int dim = 0; dim < 4; dim++)
        for (int s = -kLatt[dim]; s < 2 * kLatt[dim]; s++) {
          LatticeColourMatrix shifted = Cshift(half, dim, s);
          pickCheckerboard(shifted.checkerboard, expect, Cshift(foo, dim, s));
          EXPECT_EQ(shifted.checkerboard, (s & 1) ? 1 - cb : cb);
          EXPECT_EQ(
              0, std::memcmp(shifted._odata.data(), expect._odata.data(), expect._odata.size() * sizeof(vColourMatrix)))
              << "cb " << cb << " dim " << dim << " shift " << s;
        }
    }
  }
}

TEST(cshift_test, forward_then_backward_restores) {
  for (const auto& simd : kTwoLanes) {
    SCOPED_TRACE(listText(simd));
    auto full = makeLayout<NorlCartesian>(kLatt, simd);
    auto rb = makeLayout<NorlRedBlackCartesian>(kLatt, simd);
    NorlParallelRNG rng(full.get());
    fixedSeed seed({1, 2, 3, 4});
    rng.Seed(seed);
    LatticeColourMatrix foo(full.get());
    rng.fill(foo, rng._normal);
    LatticeColourMatrix odd(rb.get());
    pickCheckerboard(1, odd, foo);
    for (int dim = 0; dim < 4; dim++) {
      LatticeColourMatrix back = Cshift(Cshift(foo, dim, 1), dim, -1);
      EXPECT_EQ(0, std::memcmp(back._odata.data(), foo._odata.data(), foo._odata.size() * sizeof(vColourMatrix)));
      LatticeColourMatrix rback = Cshift(Cshift(odd, dim, 1), dim, -1);
      EXPECT_EQ(rback.checkerboard, 1);
      EXPECT_EQ(0, std::memcmp(rback._odata.data(), odd._odata.data(), odd._odata.size() * sizeof(vColourMatrix)));
    }
  }
}
