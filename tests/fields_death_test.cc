// Assertion reports of site access, selection, checkerboards, random fills and
// shifts.
#include "field_test_util.h"

using namespace Norl;
using namespace Norl::QCD;
using namespace norl_test;

namespace {

const std::string kColourMatrix = "Norl::iScalar<Norl::iScalar<Norl::iMatrix<Norl::vComplexF, 3> > >";
const std::string kColourMatrixSite = "Norl::iScalar<Norl::iScalar<Norl::iMatrix<std::complex<float>, 3> > >";

std::string report(const std::string& source, const std::string& line, const std::string& function,
                   const std::string& condition) {
  return literal(source + ":") + line + literal(": " + function + ": Assertion `" + condition + "' failed.");
}

}  // namespace

TEST(fields_death_test, site_of_the_other_parity) {
  auto rb = makeLayout<NorlRedBlackCartesian>({8, 8, 8, 8}, {1, 1, 1, 2});
  LatticeColourMatrix odd(rb.get());
  odd.checkerboard = 1;
  odd = Zero();
  LatticeColourMatrix::scalar_object m = zeroed<LatticeColourMatrix::scalar_object>();
  std::vector<int> even_site({1, 1, 0, 0});
  const std::string bracket = " [vobj = " + kColourMatrix + ", sobj = " + kColourMatrixSite + "]";
  EXPECT_DEATH(peekSite(m, odd, even_site),
               report("../lib/lattice/Norl_lattice_peekpoke", "[0-9]+",
                      "void Norl::peekSite(sobj &, const Lattice<vobj> &, std::vector<int> &)" + bracket,
                      "l.checkerboard== l._norl->CheckerBoard(site)"));
  EXPECT_DEATH(pokeSite(m, odd, even_site),
               report("../lib/lattice/Norl_lattice_peekpoke", "[0-9]+",
                      "void Norl::pokeSite(const sobj &, Lattice<vobj> &, std::vector<int> &)" + bracket,
                      "l.checkerboard== l._norl->CheckerBoard(site)"));
}

TEST(fields_death_test, lane_count_of_the_layout_and_the_field_differ) {
  auto one_lane = makeLayout<NorlCartesian>({4, 4, 4, 4}, {1, 1, 1, 1});
  ComplexField c(one_lane.get());
  c = Zero();
  ComplexField::scalar_object s;
  std::vector<int> site({0, 0, 0, 0});
  EXPECT_DEATH(peekSite(s, c, site), literal("Assertion `sizeof(sobj)*Nsimd == sizeof(vobj)' failed."));
}

TEST(fields_death_test, where_with_a_mask_on_another_layout) {
  auto a = makeLayout<NorlCartesian>({4, 4, 4, 4}, {1, 1, 1, 2});
  auto b = makeLayout<NorlCartesian>({4, 4, 4, 4}, {1, 1, 1, 2});
  LatticeColourMatrix foo(a.get()), bar(a.get());
  IntegerField coor(b.get());
  LatticeCoordinate(coor, 0);
  Lattice<vInteger> mask = coor < 2;
  EXPECT_DEATH(where(mask, foo, bar),
               report("../lib/lattice/Norl_lattice_conformable", "9",
                      "void Norl::conformable(const Lattice<obj1> &, const Lattice<obj2> &) [obj1 = " + kColourMatrix +
                          ", obj2 = Norl::vInteger]",
                      "lhs._norl == rhs._norl"));
}

TEST(fields_death_test, checkerboard_halves_on_a_layout_that_does_not_match) {
  auto full = makeLayout<NorlCartesian>({8, 8, 8, 8}, {1, 1, 1, 2});
  auto small_rb = makeLayout<NorlRedBlackCartesian>({4, 4, 4, 4}, {1, 1, 1, 2});
  auto other_full = makeLayout<NorlCartesian>({8, 8, 8, 8}, {1, 1, 1, 2});
  LatticeColourMatrix foo(full.get()), small(small_rb.get()), not_half(other_full.get());
  foo = Zero();
  const std::string pick = "pickCheckerboard: the half field's layout is not the red-black form of the full field's";
  const std::string set = "setCheckerboard: the half field's layout is not the red-black form of the full field's";
  const std::string check =
      literal("../lib/lattice/Norl_lattice_checkerboard:") + "[0-9]+: .*" + literal("Assertion `match' failed.");
  EXPECT_DEATH(pickCheckerboard(0, small, foo), literal(pick) + "(.|\n)*" + check);
  EXPECT_DEATH(pickCheckerboard(0, not_half, foo), literal(pick) + "(.|\n)*" + check);
  EXPECT_DEATH(setCheckerboard(foo, small), literal(set) + "(.|\n)*" + check);
  EXPECT_DEATH(setCheckerboard(foo, not_half), literal(set) + "(.|\n)*" + check);
}

TEST(fields_death_test, random_fill_of_a_field_on_another_layout) {
  auto a = makeLayout<NorlCartesian>({4, 4, 4, 4}, {1, 1, 1, 2});
  auto b = makeLayout<NorlCartesian>({4, 4, 4, 4}, {1, 1, 1, 2});
  NorlParallelRNG rng(a.get());
  LatticeColourVector v(b.get());
  EXPECT_DEATH(rng.fill(v, rng._uniformReal),
               report("../lib/lattice/Norl_lattice_conformable", "14",
                      "void Norl::conformable(const Norl::NorlBase *, Norl::NorlBase *)", "lhs == rhs"));
}

TEST(fields_death_test, shifts_that_whole_plane_copies_cannot_do) {
  // Four lanes along the shifted dimension.
  auto four = makeLayout<NorlCartesian>({8, 4, 4, 4}, {4, 1, 1, 1});
  RealField r(four.get());
  r = Zero();
  EXPECT_DEATH(Cshift(r, 0, 1),
               "4 SIMD lanes along dimension 0, at most 2 can be shifted(.|\n)*Assertion `split <= 2' failed.");
  // An odd shift along the halved dimension with an odd lane offset along a
  // split dimension; other shifts are fine.
  auto rb = makeLayout<NorlRedBlackCartesian>({8, 6, 4, 4}, {1, 2, 1, 1});
  ComplexField c(rb.get());
  c = Zero();
  Cshift(c, 0, 2);
  Cshift(c, 1, 1);
  EXPECT_DEATH(Cshift(c, 0, 1), "SIMD-split dimension 1 \\(it is 3\\)(.|\n)*Assertion `!odd_offset' failed.");
}
