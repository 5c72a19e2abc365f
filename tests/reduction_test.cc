// Reductions: inner products, norms, sums and slice sums, exact until one
// final rounding and so independent of the summation order.
#include <gtest/gtest.h>

#include <random>

#include "Norl.h"
#include "norl_test_support.h"

using namespace Norl;
using namespace Norl::QCD;

namespace {

typedef std::vector<int> V;
typedef ComplexField::scalar_object ComplexS;

// The same global values on any layout: value(site) from a hash of its coordinates.
template <class vobj, class F>
void fillBySite(Lattice<vobj>& field, F value) {
  NorlBase* g = field._norl;
  V x;
  for (int s = 0; s < g->_global_sites; s++) {
    IndexToCoor(s, g->_fdimensions, x);
    pokeSite(value(x, s), field, x);
  }
}

ComplexS complexSite(ComplexF c) {
  ComplexS s;
  s()()() = c;
  return s;
}

class Reduction : public ::testing::Test {
 protected:
  V latt{4, 4, 4, 8}, mpi{1, 1, 1, 1};
};

TEST_F(Reduction, InnerProductsAndNorms) {
  V simd{1, 1, 1, 2};
  NorlCartesian g(latt, simd, mpi);
  LatticeColorMatrix x(&g), y(&g);
  std::mt19937 gen(1);
  std::uniform_real_distribution<float> dist(-1, 1);
  float* fx = reinterpret_cast<float*>(x._odata.data());
  float* fy = reinterpret_cast<float*>(y._odata.data());
  double norm = 0;
  for (size_t i = 0; i < x._odata.size() * 36; i++) {
    fx[i] = dist(gen);
    fy[i] = dist(gen);
    norm += (double)fx[i] * fx[i];
  }
  ComplexD xx = innerProduct(x, x);
  EXPECT_EQ(xx.imag(), 0.0);
  EXPECT_EQ(xx.real(), squaredNorm(x));
  // Exact sums of site terms in double: as close as double summation gets,
  // far below single-precision rounding.
  EXPECT_NEAR(xx.real(), norm, 1e-13 * norm);
  ComplexD xy = innerProduct(x, y), yx = innerProduct(y, x);
  EXPECT_EQ(xy, std::conj(yx));

  // Real fields: the plain products, imaginary part 0.
  V simd4{1, 1, 2, 2};
  NorlCartesian g4(latt, simd4, mpi);
  Lattice<iVector<vRealF, 8>> r4(&g4);
  float* fr = reinterpret_cast<float*>(r4._odata.data());
  for (size_t i = 0; i < r4._odata.size() * 32; i++) fr[i] = 0.5f;
  EXPECT_EQ(innerProduct(r4, r4), ComplexD(0.25 * 8 * g4._global_sites, 0));

  // Before Norl_init the thread count is 0 and the reductions give zero; in a
  // child, so that this process stays started.
  auto unstarted = norl_test::runChild([&] {
    NorlThread::_threads = 0;
    const bool zero = innerProduct(x, y) == ComplexD(0, 0) && sum(x)()()(1, 1) == ComplexF(0, 0);
    _exit(zero ? 0 : 1);
  });
  EXPECT_TRUE(unstarted.succeeded()) << "reductions of an unstarted library are not zero";
}

TEST_F(Reduction, IdenticalAcrossSimdLayouts) {
  std::vector<V> layouts{{1, 1, 1, 2}, {1, 1, 2, 1}, {1, 2, 1, 1}, {2, 1, 1, 1}};
  std::vector<ComplexD> ip;
  std::vector<ComplexF> total;
  for (V simd : layouts) {
    NorlCartesian g(latt, simd, mpi);
    ComplexField a(&g), b(&g);
    auto value = [](const V& x, int s) { return complexSite(ComplexF(0.25f * x[0] - x[3], 0.1f * (s % 7))); };
    fillBySite(a, value);
    fillBySite(b, [](const V& x, int) { return complexSite(ComplexF(x[1] + 0.5f, x[2] - 1.0f)); });
    ip.push_back(innerProduct(a, b));
    total.push_back(sum(a)()()());
  }
  for (size_t i = 1; i < ip.size(); i++) {
    EXPECT_EQ(ip[i], ip[0]) << "layout " << i;
    EXPECT_EQ(total[i], total[0]) << "layout " << i;
  }
}

TEST_F(Reduction, SumOfOnesIsTheSiteCount) {
  V big{8, 8, 8, 16}, simd{1, 1, 1, 2};
  NorlCartesian g(big, simd, mpi);
  ComplexField one(&g);
  vComplexF v;
  splat(v, ComplexF(1, 0));
  for (auto& s : one._odata) s()()() = v;
  ComplexF total = sum(one)()()();
  EXPECT_EQ(total, ComplexF(8 * 8 * 8 * 16, 0));
}

TEST_F(Reduction, SliceSumOfTheCoordinate) {
  V simd{1, 1, 2, 1};
  NorlCartesian g(latt, simd, mpi);
  for (int d = 0; d < 4; d++) {
    ComplexField c(&g);
    fillBySite(c, [d](const V& x, int) { return complexSite(ComplexF(x[d], 0)); });
    std::vector<ComplexS> slices(1);
    testing::internal::CaptureStdout();
    sliceSum(c, slices, d);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "WARNING ! SliceSum is unthreaded " + std::to_string(norl_test::startedThreads()) + " threads \n");
    ASSERT_EQ((int)slices.size(), latt[d]);
    const int per_slice = g._global_sites / latt[d];
    for (int t = 0; t < latt[d]; t++) EXPECT_EQ(slices[t]()()(), ComplexF(t * per_slice, 0)) << d << " " << t;
  }
}

}  // namespace
