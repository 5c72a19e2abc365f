// Block sums from a fine layout to a coarse one.
#include <Norl.h>
#include <gtest/gtest.h>


using namespace Norl;

namespace {

typedef ComplexField::scalar_object Scalar;

// A value per site that identifies the site: small integers, so float sums
// are exact.
ComplexF siteValue(const std::vector<int>& x) {
  return ComplexF(1 + x[0] + 3 * x[1] + 5 * x[2] + 7 * x[3], (x[0] * x[1] + x[3]) % 5);
}

void fill(ComplexField& f) {
  std::vector<int> x;
  for (int n = 0; n < f._norl->_global_sites; n++) {
    IndexToCoor(n, f._norl->_fdimensions, x);
    Scalar s;
    s()()() = siteValue(x);
    pokeSite(s, f, x);
  }
}

}  // namespace

// Every coarse site holds the sum over exactly its block, for uneven block
// factors and for the SIMD split along different dimensions.
TEST(LatticeTransfer, CoarseSiteIsTheSumOfItsBlock) {
  struct Case {
    std::vector<int> fine, coarse, simd;
  };
  const std::vector<Case> cases = {
      {{16, 16, 16, 32}, {4, 4, 4, 8}, {1, 1, 1, 2}},  // block factors 4,4,4,4
      {{8, 4, 12, 8}, {4, 4, 4, 4}, {1, 1, 1, 2}},     // 2,1,3,2
      {{8, 4, 12, 8}, {4, 4, 4, 4}, {2, 1, 1, 1}},     // 2,1,3,2 with lanes along x
      {{4, 4, 4, 8}, {4, 4, 4, 8}, {1, 1, 1, 2}},      // equal layouts: a copy
  };
  for (const auto& c : cases) {
    std::vector<int> fine_dims = c.fine, coarse_dims = c.coarse, simd = c.simd, mpi({1, 1, 1, 1});
    NorlCartesian fine(fine_dims, simd, mpi), coarse(coarse_dims, simd, mpi);
    ComplexField f(&fine), g(&coarse);
    fill(f);
    sumBlocks(g, f);

    // The fine site x belongs to the coarse site whose local coordinate is
    // (x mod r_fine) / block + lane offset, lane by lane.
    std::vector<ComplexF> expected(coarse._global_sites, ComplexF(0, 0));
    std::vector<int> x, X(4);
    for (int n = 0; n < fine._global_sites; n++) {
      IndexToCoor(n, fine._fdimensions, x);
      for (int d = 0; d < 4; d++) {
        const int rf = fine._rdimensions[d], rc = coarse._rdimensions[d];
        X[d] = (x[d] / rf) * rc + (x[d] % rf) / (rf / rc);
      }
      expected[X[0] + coarse_dims[0] * (X[1] + coarse_dims[1] * (X[2] + coarse_dims[2] * X[3]))] += siteValue(x);
    }
    for (int n = 0; n < coarse._global_sites; n++) {
      IndexToCoor(n, coarse._fdimensions, X);
      Scalar s;
      peekSite(s, g, X);
      ASSERT_EQ(s()()(), expected[n]) << "coarse site " << n;
    }
    EXPECT_EQ(sum(g)()()(), sum(f)()()());
  }
}

// Random values: the total is kept to single-precision rounding.
TEST(LatticeTransfer, BlockSumsKeepTheTotal) {
  std::vector<int> fine_dims({16, 16, 16, 32}), coarse_dims({4, 4, 4, 8}), simd({1, 1, 1, 2}), mpi({1, 1, 1, 1});
  NorlCartesian fine(fine_dims, simd, mpi), coarse(coarse_dims, simd, mpi);
  NorlParallelRNG rng(&fine);
  fixedSeed seed({1, 2, 3, 4});
  rng.Seed(seed);
  ComplexField f(&fine), g(&coarse);
  rng.fill(f, rng._normal);
  sumBlocks(g, f);
  const ComplexF total_f = sum(f)()()(), total_g = sum(g)()()();
  EXPECT_NEAR(total_g.real(), total_f.real(), 1e-5 * fine._global_sites);
  EXPECT_NEAR(total_g.imag(), total_f.imag(), 1e-5 * fine._global_sites);
}
