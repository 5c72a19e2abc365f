// Assertion reports of site access, selection, checkerboards, random fills and
// shifts.
#include "field_test_util.h"

using namespace Norl;
using namespace Norl::QCD;
using namespace norl_test;

namespace {

// Spelled as the compiler prints these types in an assertion's function text, with a space between
// closing brackets, because the expected reports splice them in. The two differ only in the leaf:
// the SIMD word for the stored object, a plain complex for one site's value.
const std::string kColourMatrix = "Norl::iScalar<Norl::iScalar<Norl::iMatrix<Norl::vComplexF, 3> > >";
const std::string kColourMatrixSite = "Norl::iScalar<Norl::iScalar<Norl::iMatrix<std::complex<float>, 3> > >";

}  // namespace

// Access to a site is refused in both directions when the field holds the other parity: peekSite
// and pokeSite make the same check, and each report names its own function.
TEST(FieldsDeathTest, SiteOfTheOtherParity) {
  auto rb = makeLayout<NorlRedBlackCartesian>({8, 8, 8, 8}, {1, 1, 1, 2});
  LatticeColourMatrix odd(rb.get());
  odd.checkerboard = 1;
  odd = Zero();
  LatticeColourMatrix::scalar_object m = zeroed<LatticeColourMatrix::scalar_object>();
  // The coordinates add up to 2, so the site has parity 0 while the field is marked as parity 1.
  std::vector<int> even_site({1, 1, 0, 0});
  const std::string bracket = " [vobj = " + kColourMatrix + ", sobj = " + kColourMatrixSite + "]";
  EXPECT_DEATH(peekSite(m, odd, even_site),
               reportPattern("../lib/lattice/Norl_lattice_peekpoke", kAnyLine,
                      "void Norl::peekSite(sobj &, const Lattice<vobj> &, std::vector<int> &)" + bracket,
                      "l.checkerboard== l._norl->CheckerBoard(site)"));
  EXPECT_DEATH(pokeSite(m, odd, even_site),
               reportPattern("../lib/lattice/Norl_lattice_peekpoke", kAnyLine,
                      "void Norl::pokeSite(const sobj &, Lattice<vobj> &, std::vector<int> &)" + bracket,
                      "l.checkerboard== l._norl->CheckerBoard(site)"));
}

// The field can be constructed, since its two lanes are a multiple of the layout's one; the size
// check in peekSite is what stops. A site value takes 8 bytes, times one lane is 8, against the 16
// bytes of the stored SIMD word.
TEST(FieldsDeathTest, LaneCountOfTheLayoutAndTheFieldDiffer) {
  auto one_lane = makeLayout<NorlCartesian>({4, 4, 4, 4}, {1, 1, 1, 1});
  ComplexField c(one_lane.get());
  c = Zero();
  ComplexField::scalar_object s;
  std::vector<int> site({0, 0, 0, 0});
  const std::string bracket = " [vobj = Norl::iScalar<Norl::iScalar<Norl::iScalar<Norl::vComplexF> > >, sobj = "
                              "Norl::iScalar<Norl::iScalar<Norl::iScalar<std::complex<float> > > >]";
  // The anchors at both ends make the pattern cover all of standard error, so a message printed
  // before or after the report would fail the test.
  EXPECT_DEATH(peekSite(s, c, site),
               "^" +
                   reportPattern("../lib/lattice/Norl_lattice_peekpoke", kAnyLine,
                                 "void Norl::peekSite(sobj &, const Lattice<vobj> &, std::vector<int> &)" + bracket,
                                 "sizeof(sobj)*Nsimd == sizeof(vobj)") +
                   "$");
}

// The two layouts agree in every extent but are separate objects. The check compares layout
// pointers, so equal shapes are not enough, and the mask has to be built on the very layout of the
// fields it selects between.
TEST(FieldsDeathTest, WhereWithAMaskOnAnotherLayout) {
  auto a = makeLayout<NorlCartesian>({4, 4, 4, 4}, {1, 1, 1, 2});
  auto b = makeLayout<NorlCartesian>({4, 4, 4, 4}, {1, 1, 1, 2});
  LatticeColourMatrix foo(a.get()), bar(a.get());
  IntegerField coor(b.get());
  LatticeCoordinate(coor, 0);
  Lattice<vInteger> mask = coor < 2;
  // The report names vInteger as the second type, which pins the failure to the comparison of a
  // field with the mask and not of foo with bar. The line number is exact here, so moving that
  // assertion in its header changes the expected text.
  EXPECT_DEATH(where(mask, foo, bar),
               reportPattern("../lib/lattice/Norl_lattice_conformable", 9,
                      "void Norl::conformable(const Lattice<obj1> &, const Lattice<obj2> &) [obj1 = " + kColourMatrix +
                          ", obj2 = Norl::vInteger]",
                      "lhs._norl == rhs._norl"));
}

TEST(FieldsDeathTest, CheckerboardHalvesOnALayoutThatDoesNotMatch) {
  auto full = makeLayout<NorlCartesian>({8, 8, 8, 8}, {1, 1, 1, 2});
  auto small_rb = makeLayout<NorlRedBlackCartesian>({4, 4, 4, 4}, {1, 1, 1, 2});
  auto other_full = makeLayout<NorlCartesian>({8, 8, 8, 8}, {1, 1, 1, 2});
  LatticeColourMatrix foo(full.get()), small(small_rb.get()), not_half(other_full.get());
  foo = Zero();
  const std::string pick = "pickCheckerboard: the half field's layout is not the red-black form of the full field's";
  const std::string set = "setCheckerboard: the half field's layout is not the red-black form of the full field's";
  const std::string check = reportPattern("../lib/lattice/Norl_lattice_checkerboard", kAnyLine,
                                          "void Norl::checkerboard_detail::checkLayouts(const char*, "
                                          "Norl::NorlBase*, Norl::NorlBase*)",
                                          "match");
  // The message must open standard error. The rest of its line is left open, and the assertion
  // report has to follow on the next line and end the output.
  EXPECT_DEATH(pickCheckerboard(0, small, foo), "^" + literal(pick) + "[^\n]*\n" + check + "$");
  EXPECT_DEATH(pickCheckerboard(0, not_half, foo), "^" + literal(pick) + "[^\n]*\n" + check + "$");
  EXPECT_DEATH(setCheckerboard(foo, small), "^" + literal(set) + "[^\n]*\n" + check + "$");
  EXPECT_DEATH(setCheckerboard(foo, not_half), "^" + literal(set) + "[^\n]*\n" + check + "$");
}

// As with the mask, a generator serves only fields on its own layout object; a layout of the same
// shape is refused. The overload taking two layout pointers reports this, so the expected text has
// no field types.
TEST(FieldsDeathTest, RandomFillOfAFieldOnAnotherLayout) {
  auto a = makeLayout<NorlCartesian>({4, 4, 4, 4}, {1, 1, 1, 2});
  auto b = makeLayout<NorlCartesian>({4, 4, 4, 4}, {1, 1, 1, 2});
  NorlParallelRNG rng(a.get());
  LatticeColourVector v(b.get());
  EXPECT_DEATH(rng.fill(v, rng._uniformReal),
               reportPattern("../lib/lattice/Norl_lattice_conformable", 14,
                      "void Norl::conformable(const Norl::NorlBase *, Norl::NorlBase *)", "lhs == rhs"));
}

TEST(FieldsDeathTest, ShiftsThatWholePlaneCopiesCannotDo) {
  // Four lanes along the shifted dimension.
  auto four = makeLayout<NorlCartesian>({8, 4, 4, 4}, {4, 1, 1, 1});
  // A real field has four lanes, so it can be constructed on this layout and the stop comes from
  // the shift itself.
  RealField r(four.get());
  r = Zero();
  EXPECT_DEATH(Cshift(r, 0, 1), literal("Norl: 4 SIMD lanes along dimension 0, at most 2 can be shifted\n") +
                                    reportPattern("../lib/Norl_planes", kAnyLine, kAnyFunction, "split <= 2"));
  // An odd shift along the halved dimension with an odd lane offset along a
  // split dimension; other shifts are fine.
  auto rb = makeLayout<NorlRedBlackCartesian>({8, 6, 4, 4}, {1, 2, 1, 1});
  // Dimension 1 has extent 6 over two lanes, so the lanes lie 3 sites apart. That odd offset means
  // the two lanes of one SIMD word differ in parity along this dimension, which matters only when
  // the halved dimension is shifted by an odd amount.
  ComplexField c(rb.get());
  c = Zero();
  // These two shifts run in the test process itself, so an assertion in either would end the whole
  // test program. They show that an even shift along dimension 0, or an odd one along the split
  // dimension, is accepted on the same layout.
  Cshift(c, 0, 2);
  Cshift(c, 1, 1);
  EXPECT_DEATH(Cshift(c, 0, 1), "SIMD-split dimension 1 \\(it is 3\\)(.|\n)*Assertion `!odd_offset' failed.");
}
