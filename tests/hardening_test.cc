// Inputs a user can give that once corrupted memory or passed garbage off as
// success: each now stops with a one-line message naming the offending value
// and the lattice, then the report of the failed check. Every reproduction
// runs in a child process with a time limit; good inputs next to each one
// still succeed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Norl.h"
#include "field_test_util.h"
#include "norl_test_support.h"

// A lattice too large for memory must reach the library's own handling of a
// failed allocation, as it does without the sanitizer.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

using namespace Norl;
using namespace Norl::QCD;
using namespace norl_test;

namespace {

constexpr int kSeconds = 120;  // per child process

// A child that ends by itself within the time limit (SIGALRM otherwise).
ChildRun bounded(const std::function<void()>& child) { return runChild(child, kSeconds); }

// A program or tool run the same way; the sanitizer's allocator returns null
// in the child as in this process.
ChildRun boundedProgram(const std::string& path, const std::vector<std::string>& args) {
  return runChild([&] {
    setenv("ASAN_OPTIONS", "allocator_may_return_null=1", 1);
    std::vector<std::string> argv{path};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> pointers;
    for (auto& a : argv) pointers.push_back(&a[0]);
    pointers.push_back(nullptr);
    execv(pointers[0], pointers.data());
    _exit(127);
  }, kSeconds);
}

std::string program(const std::string& name) { return programPath(name); }
std::string tool(const std::string& name) { return toolPath(name); }

// The one-line message, then the report of the check that failed, as the
// last two lines of standard error; the process aborts.
void expectStop(const ChildRun& run, const std::string& message, const std::string& condition) {
  EXPECT_TRUE(WIFSIGNALED(run.status) && WTERMSIG(run.status) == SIGABRT) << "wait status " << run.status;
  const std::vector<std::string> err = lines(run.err);
  const std::string assertion = ": Assertion `" + condition + "' failed.";
  const bool reported = err.size() >= 2 && err[err.size() - 2] == message && run.err.back() == '\n' &&
                        err.back().size() > assertion.size() &&
                        err.back().compare(err.back().size() - assertion.size(), assertion.size(), assertion) == 0;
  EXPECT_TRUE(reported) << "expected the message\n" << message << "\nand a report ending in\n"
                        << assertion << "\nstandard error:\n" << run.err;
}

// A good input: exit status 0 and nothing from the sanitizers.
void expectSuccess(const ChildRun& run) {
  EXPECT_TRUE(run.exitedWith(0)) << "wait status " << run.status << ", standard error:\n" << run.err;
  EXPECT_EQ(run.err.find("runtime error"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("AddressSanitizer"), std::string::npos) << run.err;
}

struct Reproduction {
  const char* what;
  std::function<void()> child;
  std::string message;
  std::string condition;
};

void expectStops(const std::vector<Reproduction>& table) {
  for (const auto& row : table) {
    SCOPED_TRACE(row.what);
    expectStop(bounded(row.child), row.message, row.condition);
  }
}

const std::string kContains = "l._norl->Contains(site)";
const std::string kLeafLayout = "stranger == nullptr";
const std::string kDimension = "dim >= 0 && dim < (int)_ndimension";
const std::string kGeometry = "fault.empty()";
const std::string kLanes = "vobj::Nsimd() % norl->_inner_sites == 0";

// Fields of the sizes the reproductions use.
std::vector<int> cube(int L) { return {L, L, L, L}; }

}  // namespace

// A site outside the lattice once wrote into other fields or the heap
// (t = -1, t = -3), wrapped onto another site (t = 8 on extent 4) or read
// out of bounds.
TEST(HardeningTest, SiteAccessOutsideTheLatticeStops) {
  auto layout = makeLayout<NorlCartesian>(cube(4), {1, 1, 1, 2});
  auto rb = makeLayout<NorlRedBlackCartesian>(cube(8), {1, 1, 1, 2});
  auto poke = [&](std::vector<int> site) {
    return [&layout, site] {
      LatticeColourMatrix field(layout.get());
      field = Zero();
      LatticeColourMatrix::scalar_object one = zeroed<LatticeColourMatrix::scalar_object>();
      pokeSite(one, field, site);
    };
  };
  auto peek = [&](std::vector<int> site) {
    return [&layout, site] {
      LatticeColourMatrix field(layout.get());
      field = Zero();
      LatticeColourMatrix::scalar_object value;
      peekSite(value, field, site);
    };
  };
  expectStops({
      {"poke t = -1", poke({0, 0, 0, -1}), "Norl: the site [0,0,0,-1] is not on the lattice 4.4.4.4", kContains},
      {"poke t = -3", poke({0, 0, 0, -3}), "Norl: the site [0,0,0,-3] is not on the lattice 4.4.4.4", kContains},
      {"poke t = 8", poke({0, 0, 0, 8}), "Norl: the site [0,0,0,8] is not on the lattice 4.4.4.4", kContains},
      {"poke x = 4", poke({4, 0, 0, 0}), "Norl: the site [4,0,0,0] is not on the lattice 4.4.4.4", kContains},
      {"peek x = 4", peek({4, 0, 0, 0}), "Norl: the site [4,0,0,0] is not on the lattice 4.4.4.4", kContains},
      {"peek t = -1", peek({0, 0, 0, -1}), "Norl: the site [0,0,0,-1] is not on the lattice 4.4.4.4", kContains},
      {"peek of three coordinates", peek({0, 0, 0}), "Norl: the site [0,0,0] is not on the lattice 4.4.4.4",
       kContains},
      {"poke of five coordinates", poke({0, 0, 0, 0, 0}),
       "Norl: the site [0,0,0,0,0] is not on the lattice 4.4.4.4", kContains},
      {"red-black poke x = 8",
       [&] {
         LatticeColourMatrix half(rb.get());
         half = Zero();
         pokeSite(zeroed<LatticeColourMatrix::scalar_object>(), half, std::vector<int>{8, 0, 0, 0});
       },
       "Norl: the site [8,0,0,0] is not on the lattice 8.8.8.8 (one parity)", kContains},
  });

  // Good sites: the corners of the lattice, written and read back, leave
  // every other site as it was.
  expectSuccess(bounded([&] {
    LatticeColourMatrix field(layout.get());
    field = Zero();
    LatticeColourMatrix::scalar_object value = zeroed<LatticeColourMatrix::scalar_object>(), back;
    value()()(1, 2) = ComplexF(3, 4);
    for (std::vector<int> corner : {std::vector<int>{0, 0, 0, 0}, std::vector<int>{3, 3, 3, 3}}) {
      pokeSite(value, field, corner);
      peekSite(back, field, corner);
      if (!sameBits(back, value)) _exit(3);
    }
    if (squaredNorm(field) != 2 * 25.0) _exit(4);
    LatticeColourMatrix half(rb.get());
    half = Zero();
    pokeSite(value, half, std::vector<int>{7, 7, 7, 7});
    peekSite(back, half, std::vector<int>{7, 7, 7, 7});
    if (!sameBits(back, value)) _exit(5);
  }));
}

// Operands of an expression on another layout were read out of bounds or
// gave garbage; operands of two parities gave a wrong result.
TEST(HardeningTest, ExpressionOperandsOffTheDestinationLayoutStop) {
  auto big = makeLayout<NorlCartesian>(cube(8), {1, 1, 1, 2});
  auto twin = makeLayout<NorlCartesian>(cube(8), {1, 1, 1, 2});
  auto small = makeLayout<NorlCartesian>(cube(4), {1, 1, 1, 2});
  auto rb = makeLayout<NorlRedBlackCartesian>(cube(8), {1, 1, 1, 2});
  auto zero = [](LatticeColourMatrix& f, int parity) {
    f.checkerboard = parity;
    f = Zero();
  };
  expectStops({
      {"za = xa + xb, xb smaller",
       [&] {
         LatticeColourMatrix za(big.get()), xa(big.get()), xb(small.get());
         zero(xa, 0), zero(xb, 0);
         za = xa + xb;
       },
       "Norl: an expression reads a field of the lattice 4.4.4.4 that is not on the layout of its destination "
       "(lattice 8.8.8.8)",
       kLeafLayout},
      {"full + red-black",
       [&] {
         LatticeColourMatrix za(big.get()), xa(big.get()), xr(rb.get());
         zero(xa, 0), zero(xr, 0);
         za = xa + xr;
       },
       "Norl: an expression reads a field of the lattice 8.8.8.8 (one parity) that is not on the layout of its "
       "destination (lattice 8.8.8.8)",
       kLeafLayout},
      {"an operand on another layout object of the same size",
       [&] {
         LatticeColourMatrix za(big.get()), xa(big.get()), xt(twin.get());
         zero(xa, 0), zero(xt, 0);
         za = xa * xt + xa;
       },
       "Norl: an expression reads a field of the lattice 8.8.8.8 that is not on the layout of its destination "
       "(lattice 8.8.8.8)",
       kLeafLayout},
      {"zr = re + ro",
       [&] {
         LatticeColourMatrix zr(rb.get()), re(rb.get()), ro(rb.get());
         zero(re, 0), zero(ro, 1);
         zr = re + ro;
       },
       "Norl: an expression combines sites of parity 1 with sites of parity 0 on the lattice 8.8.8.8 (one parity)",
       "other < 0"},
  });

  // Operands that meet: the result is right, for both parities.
  expectSuccess(bounded([&] {
    for (int parity : {0, 1}) {
      LatticeColourMatrix z(rb.get()), x(rb.get()), y(rb.get());
      zero(x, parity), zero(y, parity);
      LatticeColourMatrix::scalar_object m = zeroed<LatticeColourMatrix::scalar_object>();
      m()()(0, 0) = ComplexF(2, 0);
      std::vector<int> site{parity, 0, 0, 0};
      pokeSite(m, x, site);
      pokeSite(m, y, site);
      z = x * y + x;
      if (squaredNorm(z) != 36.0) _exit(3);
    }
  }));
}

// Dimension indices outside the layout were read out of bounds, mostly with
// exit status 0.
TEST(HardeningTest, DimensionIndicesOutsideTheLayoutStop) {
  auto layout = makeLayout<NorlCartesian>(cube(8), {1, 1, 1, 2});
  auto shift = [&](int dim) {
    return [&layout, dim] {
      ComplexField f(layout.get());
      f = Zero();
      ComplexField g = Cshift(f, dim, 1);
    };
  };
  auto stencil = [&](int points, std::vector<int> dims, std::vector<int> displacements) {
    return [&layout, points, dims, displacements] { CartesianStencil s(layout.get(), points, 0, dims, displacements); };
  };
  auto coordinate = [&](int dim) {
    return [&layout, dim] {
      IntegerField i(layout.get());
      LatticeCoordinate(i, dim);
    };
  };
  const std::string lattice = ", which the 4-dimensional lattice 8.8.8.8 does not have";
  expectStops({
      {"Cshift dimension 4", shift(4), "Norl: a shift along dimension 4" + lattice, kDimension},
      {"Cshift dimension -1", shift(-1), "Norl: a shift along dimension -1" + lattice, kDimension},
      {"Cshift dimension 100", shift(100), "Norl: a shift along dimension 100" + lattice, kDimension},
      {"one pass of Cshift_local, dimension 4",
       [&] {
         ComplexField f(layout.get()), g(layout.get());
         f = Zero();
         Cshift_local(g, f, 4, 1, 3);
       },
       "Norl: a shift along dimension 4" + lattice, kDimension},
      {"stencil on dimension 4", stencil(1, {4}, {1}), "Norl: a stencil point along dimension 4" + lattice,
       kDimension},
      {"stencil of more points than dimensions", stencil(3, {0, 1}, {1, 1, 1}),
       "Norl: a stencil of 3 points given 2 dimensions and 3 displacements",
       "point_count >= 0 && (size_t)point_count <= dimensions.size() && (size_t)point_count <= "
       "displacements.size()"},
      {"stencil of more points than displacements", stencil(2, {0, 1}, {1}),
       "Norl: a stencil of 2 points given 2 dimensions and 1 displacements",
       "point_count >= 0 && (size_t)point_count <= dimensions.size() && (size_t)point_count <= "
       "displacements.size()"},
      {"LatticeCoordinate(i, 7)", coordinate(7), "Norl: LatticeCoordinate along dimension 7" + lattice, kDimension},
      {"LatticeCoordinate(i, -1)", coordinate(-1), "Norl: LatticeCoordinate along dimension -1" + lattice,
       kDimension},
  });

  // Every dimension the layout has.
  expectSuccess(bounded([&] {
    for (int d = 0; d < 4; d++) {
      shift(d)();
      stencil(2, {d, d}, {1, -1})();
      coordinate(d)();
    }
  }));
}

// A Lorentz index past the vector read or wrote beyond every site's links.
TEST(HardeningTest, LorentzIndicesOutsideTheVectorStop) {
  auto layout = makeLayout<NorlCartesian>(cube(4), {1, 1, 1, 2});
  auto peek = [&](int mu) {
    return [&layout, mu] {
      LatticeGaugeField U(layout.get());
      U = Zero();
      LatticeColourMatrix u = peekLorentz(U, mu);
    };
  };
  auto poke = [&](int mu) {
    return [&layout, mu] {
      LatticeGaugeField U(layout.get());
      LatticeColourMatrix u(layout.get());
      u = Zero();
      pokeLorentz(U, u, mu);
    };
  };
  const std::string kIndex = "mu >= 0 && mu < N";
  expectStops({
      {"peekLorentz(U, 4)", peek(4), "Norl: Lorentz index 4 of a vector of 4", kIndex},
      {"peekLorentz(U, -1)", peek(-1), "Norl: Lorentz index -1 of a vector of 4", kIndex},
      {"pokeLorentz(U, u, 4)", poke(4), "Norl: Lorentz index 4 of a vector of 4", kIndex},
      {"pokeLorentz(U, u, -2)", poke(-2), "Norl: Lorentz index -2 of a vector of 4", kIndex},
  });
  expectSuccess(bounded([&] {
    for (int mu = 0; mu < 4; mu++) peek(mu)(), poke(mu)();
  }));
}

// Lattices whose volume overflowed an int: signed overflow in the layout,
// crashes, or empty listings with exit status 0.
TEST(HardeningTest, LatticesOfMoreSitesThanAnIntCountsAreRefused) {
  auto layout = [](std::vector<int> latt, std::vector<int> simd) {
    return [latt, simd] { makeLayout<NorlCartesian>(latt, simd); };
  };
  expectStops({
      {"65536.65536.2.2", layout({65536, 65536, 2, 2}, {1, 1, 1, 2}),
       "Norl: the lattice 65536.65536.2.2 has more than 2147483647 sites, too many to lay out", kGeometry},
      {"46342.46342.2.2", layout({46342, 46342, 2, 2}, {1, 1, 1, 2}),
       "Norl: the lattice 46342.46342.2.2 has more than 2147483647 sites, too many to lay out", kGeometry},
      {"red-black 1024.1024.1024.1024",
       [] { makeLayout<NorlRedBlackCartesian>({1024, 1024, 1024, 1024}, {1, 1, 1, 2}); },
       "Norl: the lattice 1024.1024.1024.1024 has more than 2147483647 sites, too many to lay out", kGeometry},
      {"SIMD layout of more lanes than an int counts", layout({0, 0, 0, 0}, {65536, 65536, 1, 1}),
       "Norl: the SIMD layout 65536.65536.1.1 of the lattice 0.0.0.0 has more than 2147483647 lanes", kGeometry},
  });
  const std::string too_big = "Norl: the lattice 1024.1024.1024.1024 has more than 2147483647 sites, too many to lay out";
  for (const char* name : {"Norl_cshift", "Norl_rng"}) {
    SCOPED_TRACE(name);
    expectStop(boundedProgram(program(name), {"--norl", "1024.1024.1024.1024"}), too_big, kGeometry);
  }
  // The configuration tool refuses the size itself, before any layout or file.
  const std::string output = ::testing::TempDir() + "hardening_too_large.nersc";
  const ChildRun tool_run = boundedProgram(tool("nersc_make_config"), {"--size", "46342.46342.2.2", "--output", output});
  EXPECT_TRUE(tool_run.exitedWith(2)) << tool_run.err;
  EXPECT_EQ(lines(tool_run.err).at(0), "nersc_make_config: --size 46342.46342.2.2 has 8590323856 sites, more than 2147483647");
  EXPECT_NE(access(output.c_str(), F_OK), 0) << "no file is written";

  // The largest lattices that fit are laid out, with their true site counts.
  expectSuccess(bounded([] {
    for (std::vector<int> latt : {std::vector<int>{46340, 46340, 1, 1}, std::vector<int>{1024, 1024, 1022, 2}}) {
      auto fits = makeLayout<NorlCartesian>(latt, {1, 1, 1, 1});
      if ((long long)fits->_global_sites != (long long)latt[0] * latt[1] * latt[2] * latt[3]) _exit(3);
    }
  }));
}

// A lattice that fits a layout but not memory: the generator's engines were
// an uncaught std::bad_alloc; they now stop as a field's storage does.
TEST(HardeningTest, RandomEnginesBeyondMemoryAreReported) {
  const std::string message =
      "Norl: aligned allocation of 2143289344 objects of " + std::to_string(sizeof(RandomEngine)) + " bytes failed";
  expectStops({{"NorlParallelRNG on 1024.1024.1022.2",
                [] {
                  auto layout = makeLayout<NorlCartesian>({1024, 1024, 1022, 2}, {1, 1, 1, 2});
                  NorlParallelRNG rng(layout.get());
                },
                message, "status == 0"}});
  expectStop(boundedProgram(program("Norl_wilson"), {"--norl", "1024.1024.1022.2"}), message, "status == 0");
}

// Negative extents: an uncaught std::length_error, or (two of them) a lattice
// accepted and a shift test that reported success on two dimensions.
TEST(HardeningTest, NegativeExtentsAreRefused) {
  expectStops({{"8.8.-2.8",
                [] { makeLayout<NorlCartesian>({8, 8, -2, 8}, {1, 1, 1, 2}); },
                "Norl: the lattice 8.8.-2.8 has the negative extent -2 along dimension 2", kGeometry}});
  expectStop(boundedProgram(program("Norl_cshift"), {"--norl", "-8.8.8.8"}),
             "Norl: the lattice -8.8.8.8 has the negative extent -8 along dimension 0", kGeometry);
  expectStop(boundedProgram(program("Norl_cshift"), {"--norl", "-8.-8.8.8"}),
             "Norl: the lattice -8.-8.8.8 has the negative extent -8 along dimension 0", kGeometry);
  expectStop(boundedProgram(program("Norl_rng"), {"--norl", "8.8.8.-8"}),
             "Norl: the lattice 8.8.8.-8 has the negative extent -8 along dimension 3", kGeometry);
}

// What the sanitizers reported: the red-black shift by INT_MAX overflowed,
// and copying an empty field passed a null pointer to memcpy.
TEST(HardeningTest, ExtremeShiftsAndEmptyFieldsAreDefined) {
  expectSuccess(bounded([] {
    auto rb = makeLayout<NorlRedBlackCartesian>(cube(8), {1, 1, 1, 2});
    auto full = makeLayout<NorlCartesian>(cube(8), {1, 1, 1, 2});
    for (int shift : {INT_MAX, INT_MIN, INT_MIN + 1}) {
      const int same = ((shift % 8) + 8) % 8;
      for (int dim = 0; dim < 4; dim++) {
        ComplexField f(full.get()), half(rb.get());
        LatticeCoordinate(f, dim);
        half.checkerboard = 1;
        LatticeCoordinate(half, dim);
        ComplexField a = Cshift(f, dim, shift), b = Cshift(f, dim, same);
        ComplexField ha = Cshift(half, dim, shift), hb = Cshift(half, dim, same);
        a = a - b;
        ha = ha - hb;
        if (squaredNorm(a) != 0 || squaredNorm(ha) != 0 || ha.checkerboard != hb.checkerboard) _exit(3);
      }
    }
  }));
  expectSuccess(bounded([] {
    auto empty = makeLayout<NorlCartesian>({0, 8, 8, 8}, {1, 1, 1, 2});
    ComplexField a(empty.get());
    ComplexField b(a);
    b = a;
    b = Cshift(a, 1, 1);
  }));
  // The shift test on an empty lattice: progress lines for the three
  // non-empty dimensions and nothing else.
  const norl_test::ChildRun run = boundedProgram(program("Norl_cshift"), {"--norl", "0.8.8.8"});
  expectSuccess(run);
  EXPECT_EQ(lines(run.out).size(), 24u) << run.out;
  EXPECT_EQ(run.err, "");
}

// A field whose type has fewer lanes than the layout (a complex field on a
// 4-lane layout) was accepted and gave silently wrong shifts and Dhop.
TEST(HardeningTest, FieldsOfTooFewLanesForTheLayoutAreRefused) {
  auto four = makeLayout<NorlCartesian>(cube(8), {1, 1, 2, 2});
  auto sixteen = makeLayout<NorlCartesian>(cube(8), {2, 2, 2, 2});
  const std::string complex_field = typeName<ComplexField::vector_object>();
  const std::string fermion = typeName<FermionField::vector_object>();
  const std::string colour = typeName<LatticeColourMatrix::vector_object>();
  expectStops({
      {"ComplexField on 1.1.2.2", [&] { ComplexField c(four.get()); },
       "Norl: a field of " + complex_field +
           " holds 2 SIMD lanes, which cannot carry the 4 lanes of the lattice 8.8.8.8 (SIMD layout 1.1.2.2)",
       kLanes},
      {"FermionField on 1.1.2.2", [&] { FermionField psi(four.get()); },
       "Norl: a field of " + fermion +
           " holds 2 SIMD lanes, which cannot carry the 4 lanes of the lattice 8.8.8.8 (SIMD layout 1.1.2.2)",
       kLanes},
      {"LatticeColourMatrix on 2.2.2.2", [&] { LatticeColourMatrix m(sixteen.get()); },
       "Norl: a field of " + colour +
           " holds 2 SIMD lanes, which cannot carry the 16 lanes of the lattice 8.8.8.8 (SIMD layout 2.2.2.2)",
       kLanes},
      {"RealField on 2.2.2.2", [&] { RealField r(sixteen.get()); },
       "Norl: a field of " + typeName<RealField::vector_object>() +
           " holds 4 SIMD lanes, which cannot carry the 16 lanes of the lattice 8.8.8.8 (SIMD layout 2.2.2.2)",
       kLanes},
  });

  // Layouts whose lanes the type holds: its own count, and for integer and
  // real fields a 2-lane layout kept in blocks of two lanes.
  expectSuccess(bounded([&] {
    auto two = makeLayout<NorlCartesian>(cube(8), {1, 1, 1, 2});
    ComplexField c(two.get());
    FermionField psi(two.get());
    IntegerField i(two.get());
    Lattice<vInteger> mask(two.get());
    RealField r(two.get()), r4(four.get());
  }));
}

namespace {

// The values drawn at every site of a fill, one list of words per site.
template <class vobj>
std::vector<std::vector<float>> siteValues(const Lattice<vobj>& field) {
  typedef typename vobj::scalar_object sobj;
  std::vector<std::vector<float>> values;
  std::vector<sobj> lanes;
  for (const vobj& outer : field._odata) {
    extract(outer, lanes);
    for (const sobj& lane : lanes) {
      const float* words = reinterpret_cast<const float*>(&lane);
      values.emplace_back(words, words + sizeof(sobj) / sizeof(float));
    }
  }
  return values;
}

}  // namespace

// Seeding a site's engine with one 32-bit value (reduced modulo 2147483563
// by the engine) gave hundreds of pairs of sites of a 32^4 lattice the same
// stream. Six values per site (a colour vector) tell streams apart.
TEST(HardeningTest, NoTwoSitesShareARandomStream) {
  auto layout = makeLayout<NorlCartesian>(cube(32), {1, 1, 1, 2});
  NorlParallelRNG rng(layout.get());
  fixedSeed seed({1, 2, 3, 4});
  rng.Seed(seed);
  LatticeColourVector field(layout.get());
  rng.fill(field, rng._uniformReal);
  std::vector<std::vector<float>> values = siteValues(field);
  ASSERT_EQ(values.size(), (size_t)layout->_global_sites);
  std::sort(values.begin(), values.end());
  const size_t shared = values.size() - (std::unique(values.begin(), values.end()) - values.begin());
  EXPECT_EQ(shared, 0u) << "sites drawing the values of another site";
}

// A double drawn just below the end of the interval rounded up to it as a
// float (about once in 3e7 draws on [0, 1)). On [1 - 2^-24, 1) half the
// draws do, so every fill shows the fault: the values must stay below 1.
TEST(HardeningTest, UniformFloatFillsStayBelowTheEndOfTheInterval) {
  const double low = 1.0 - std::ldexp(1.0, -24);
  typedef iScalar<iMatrix<iScalar<ComplexF>, 4>> SpinMatrix;
  NorlSerialRNG serial;
  fixedSeed seed({1, 2, 3, 4});
  serial.Seed(seed);
  serial._uniformReal = std::uniform_real_distribution<double>(low, 1.0);
  SpinMatrix m = zeroed<SpinMatrix>();
  float r = 0;
  serial.fill(m, serial._uniformReal);
  serial.fill(r, serial._uniformReal);
  std::vector<float> values{r};
  for (int i = 0; i < 16; i++) values.insert(values.end(), {m()._elements[i]().real(), m()._elements[i]().imag()});

  auto layout = makeLayout<NorlCartesian>(cube(4), {1, 1, 1, 2});
  NorlParallelRNG parallel(layout.get());
  parallel.Seed(seed);
  parallel._uniformReal = serial._uniformReal;
  LatticeColourVector field(layout.get());
  parallel.fill(field, parallel._uniformReal);
  for (const auto& site : siteValues(field)) values.insert(values.end(), site.begin(), site.end());

  const size_t outside = std::count_if(values.begin(), values.end(), [&](float v) { return v < (float)low || v >= 1.0f; });
  EXPECT_EQ(outside, 0u) << "of " << values.size() << " values drawn";
  // The generator's own interval, [0, 1), is unchanged otherwise.
  EXPECT_EQ(serial._uniformReal.b(), 1.0);
}

namespace {

// Sum and slice sums of a field against the values of its sites, added in
// double precision (exact for the small integers used here).
template <class vobj>
void expectSums(const Lattice<vobj>& field, const std::function<double(const std::vector<int>&)>& value) {
  typedef typename vobj::scalar_object sobj;
  SCOPED_TRACE(typeName<vobj>() + " on " + std::to_string(field._norl->_inner_sites) + " lanes");
  NorlBase* layout = field._norl;
  std::vector<int> x;
  double total = 0;
  std::vector<std::vector<double>> slices(4);
  for (int d = 0; d < 4; d++) slices[d].assign(layout->_fdimensions[d], 0.0);
  for (int n = 0; n < layout->_global_sites; n++) {
    IndexToCoor(n, layout->_fdimensions, x);
    total += value(x);
    for (int d = 0; d < 4; d++) slices[d][x[d]] += value(x);
  }
  auto number = [](const sobj& s) { return (double)std::real(*reinterpret_cast<const typename TensorTraits<sobj>::scalar_type*>(&s)); };
  EXPECT_EQ(number(sum(field)), total);
  for (int d = 0; d < 4; d++) {
    std::vector<sobj> result;
    sliceSum(field, result, d);
    ASSERT_EQ(result.size(), slices[d].size());
    for (size_t t = 0; t < result.size(); t++) EXPECT_EQ(number(result[t]), slices[d][t]) << "dimension " << d;
  }
}

// A field whose every site holds its coordinate along dimension 3, which is
// split across lanes on every layout used, set through the coordinate fill
// (which serves single-leaf fields on any layout whose lanes the leaf
// carries).
template <class vobj>
void expectSumsOfCoordinates(const std::vector<int>& simd) {
  auto layout = makeLayout<NorlCartesian>({4, 6, 2, 4}, simd);
  Lattice<vobj> field(layout.get());
  LatticeCoordinate(field, 3);
  expectSums(field, [](const std::vector<int>& x) { return (double)x[3]; });
}

// The squared norm of such a field against its sites' values.
template <class vobj>
void expectNormOfCoordinates(const std::vector<int>& simd) {
  auto layout = makeLayout<NorlCartesian>({4, 6, 2, 4}, simd);
  SCOPED_TRACE(typeName<vobj>() + " on " + std::to_string(layout->_inner_sites) + " lanes");
  Lattice<vobj> field(layout.get());
  LatticeCoordinate(field, 3);
  double expected = 0;
  std::vector<int> x;
  for (int n = 0; n < layout->_global_sites; n++) {
    IndexToCoor(n, layout->_fdimensions, x);
    expected += (double)x[3] * x[3];
  }
  EXPECT_EQ(squaredNorm(field), expected);
}

}  // namespace

// sum of a field of bare SIMD vectors gave 0, and a field kept in blocks of
// two lanes per layout lane (an integer or real field on a 2-lane layout, a
// complex field on one lane) summed every site twice, or the wrong sites.
TEST(HardeningTest, SumsAreRightForEverySiteType) {
  expectSumsOfCoordinates<vRealF>({1, 1, 2, 2});
  expectSumsOfCoordinates<vRealD>({1, 1, 1, 2});
  expectSumsOfCoordinates<vComplexF>({1, 1, 1, 2});
  expectSumsOfCoordinates<vInteger>({1, 1, 2, 2});
  expectSumsOfCoordinates<vInteger>({1, 1, 1, 2});
  expectSumsOfCoordinates<iScalar<iScalar<iScalar<vRealF>>>>({1, 1, 2, 2});
  expectSumsOfCoordinates<iScalar<iScalar<iScalar<vInteger>>>>({1, 1, 1, 2});
  expectSumsOfCoordinates<iScalar<iScalar<iScalar<vComplexF>>>>({1, 1, 1, 2});
  expectSumsOfCoordinates<iScalar<iScalar<iScalar<vRealF>>>>({1, 1, 1, 2});
  expectSumsOfCoordinates<iScalar<iScalar<iScalar<vComplexF>>>>({1, 1, 1, 1});
  // The inner product folds the layout's lanes too.
  expectNormOfCoordinates<iScalar<iScalar<iScalar<vComplexF>>>>({1, 1, 1, 2});
  expectNormOfCoordinates<iScalar<iScalar<iScalar<vComplexF>>>>({1, 1, 1, 1});
  expectNormOfCoordinates<iScalar<iScalar<iScalar<vRealF>>>>({1, 1, 2, 2});
  expectNormOfCoordinates<iScalar<iScalar<iScalar<vRealF>>>>({1, 1, 1, 2});
}
