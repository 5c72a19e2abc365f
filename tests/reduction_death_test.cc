// sliceSum stops on a dimension outside the layout, after printing its
// warning line on standard output.
#include <gtest/gtest.h>

#include <csignal>

#include "Norl.h"
#include "norl_test_support.h"

using namespace Norl;
using norl_test::kAnyLine;
using norl_test::literal;
using norl_test::reportPattern;

namespace {

typedef std::vector<int> V;
typedef ComplexField::scalar_object ComplexS;

// The call aborts, so it runs in a child process. A gtest death test matches only standard error,
// while here standard output has to be compared as well.
TEST(ReductionDeathTest, SliceSumStopsOnABadDimensionAfterItsWarning) {
  V latt{4, 4, 4, 8}, simd{1, 1, 1, 2}, mpi{1, 1, 1, 1};
  NorlCartesian g(latt, simd, mpi);
  ComplexField c(&g);
  c = Zero();
  const std::string function =
      "void Norl::sliceSum(const Lattice<vobj> &, std::vector<typename vobj::scalar_object> &, int) [vobj = "
      "Norl::iScalar<Norl::iScalar<Norl::iScalar<Norl::vComplexF> > >]";
  // With four dimensions the valid values are 0 to 3. The two cases are the nearest values outside
  // on either side, and each must report its own condition.
  for (auto [dim, condition] : {std::pair<int, std::string>{4, "orthogdim < Nd"}, {-1, "orthogdim >= 0"}}) {
    // A structured binding cannot be captured directly by a C++17 lambda, so dim is copied into a
    // capture of its own.
    auto run = norl_test::runChild([&, dim = dim] {
      std::vector<ComplexS> slices;
      sliceSum(c, slices, dim);
    });
    EXPECT_TRUE(run.killedBy(SIGABRT));
    EXPECT_EQ(run.out, "WARNING ! SliceSum is unthreaded " + std::to_string(norl_test::startedThreads()) + " threads \n");
    EXPECT_TRUE(::testing::internal::RE::FullMatch(
        run.err, reportPattern("../lib/lattice/Norl_lattice_reduction", kAnyLine, function, condition)))
        << run.err;
  }
}

TEST(ReductionDeathTest, InnerProductOfFieldsOfDifferentSizesStops) {
  V big{8, 8, 8, 8}, small{4, 4, 4, 4}, simd{1, 1, 1, 2}, mpi{1, 1, 1, 1};
  NorlCartesian g_big(big, simd, mpi), g_small(small, simd, mpi);
  ComplexField a(&g_big), b(&g_small);
  a = Zero();
  b = Zero();
  // With two lanes per outer site the sizes are 8^4 / 2 = 2048 and 4^4 / 2 = 128. The anchors at
  // both ends of the pattern require the size message first, then the report, and nothing else on
  // standard error.
  EXPECT_EXIT(innerProduct(a, b), ::testing::KilledBySignal(SIGABRT),
              "^" + literal("Norl: inner product of fields of 2048 and 128 outer sites\n") +
                  reportPattern("../lib/lattice/Norl_lattice_reduction", kAnyLine,
                                "Norl::ComplexD Norl::innerProduct(const Lattice<T>&, const Lattice<T>&) [with vobj = "
                                "iScalar<iScalar<iScalar<vComplexF> > >; ComplexD = std::complex<double>]",
                                "left._odata.size() == right._odata.size()") +
                  "$");
}

}  // namespace
