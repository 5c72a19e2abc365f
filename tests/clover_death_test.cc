// A clover block that cannot be inverted stops the program with its site and
// condition estimate: a zero block, a nearly singular one, one holding a NaN,
// and the operator at a mass that makes every block zero, which its even-odd
// form (and only that) needs to invert. Non-finite parameters stop too.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "Norl.h"
#include "dirac_test_geometry.h"
#include "norl_test_support.h"

using namespace Norl;
using namespace Norl::QCD;
using norl_test::literal;

namespace {

typedef CloverFieldD::scalar_object CloverSite;

std::string stopsWith(const std::string& message) { return "^" + literal(message + "\n"); }

// Identity blocks everywhere but at one site.
class CloverDeathTest : public ::testing::Test {
 protected:
  std::vector<int> latt{4, 4, 4, 4}, simd{1, 1, 1, 1}, mpi{1, 1, 1, 1};
  NorlCartesian layout{latt, simd, mpi};
  CloverFieldD blocks{&layout}, inverse{&layout};
  CloverSite one;
  void SetUp() override {
    zeroit(one);
    for (int chi = 0; chi < 2; chi++)
      for (int k = 0; k < 3; k++) one(chi)(k) = {1.0, 1.0};
    for (int n = 0; n < 256; n++) {
      std::vector<int> x;
      IndexToCoor(n, latt, x);
      pokeSite(one, blocks, x);
    }
  }
  void set(std::vector<int> x, const CloverSite& site) { pokeSite(site, blocks, x); }
};

TEST_F(CloverDeathTest, ZeroBlock) {
  CloverSite zero = one;
  for (int k = 0; k < 18; k++) zero(1)(k) = 0;
  set({2, 1, 0, 3}, zero);
  EXPECT_DEATH(invertCloverBlocks(inverse, blocks),
               stopsWith("Norl: clover block at site 2.1.0.3 cannot be inverted (condition estimate inf)"));
}

TEST_F(CloverDeathTest, NearlySingularBlock) {
  CloverSite nearly = one;
  nearly(0)(1) = {1e-13, 1.0};  // entry (2, 2)
  set({0, 3, 3, 1}, nearly);
  EXPECT_DEATH(invertCloverBlocks(inverse, blocks),
               stopsWith("Norl: clover block at site 0.3.3.1 cannot be inverted (condition estimate 1.00e+13)"));
}

TEST_F(CloverDeathTest, BlockHoldingANaN) {
  CloverSite broken = one;
  broken(0)(cloverOffDiagonal(1, 4)) = {NAN, 0.0};
  set({1, 0, 2, 2}, broken);
  EXPECT_DEATH(invertCloverBlocks(inverse, blocks),
               stopsWith("Norl: clover block at site 1.0.2.2 cannot be inverted (condition estimate nan)"));
}

// Mass -4 on unit links: every block is zero. The even-odd operator stops
// when it is built, at the lattice's first site; without a red-black layout
// there is nothing to invert and M works.
TEST_F(CloverDeathTest, OperatorAtMassMinusFourOnUnitLinks) {
  norl_test::DiracGeometry g({4, 4, 4, 4});
  LatticeGaugeField gaugeF(&g.fullF);
  norl_test::unitGauge(gaugeF);
  LatticeGaugeFieldD gaugeD(&g.fullD);
  precisionChange(gaugeD, gaugeF);
  const std::string message = "Norl: clover block at site 0.0.0.0 cannot be inverted (condition estimate inf)";
  EXPECT_DEATH(WilsonCloverD(gaugeD, &g.halfD, -4.0, 1.76), stopsWith(message));
  EXPECT_DEATH(WilsonCloverF(gaugeF, &g.halfF, -4.0, 1.76), stopsWith(message));
  WilsonCloverD D(gaugeD, nullptr, -4.0, 1.76);
  FermionFieldD in(&g.fullD), out(&g.fullD);
  norl_test::randomField(in, 3);
  EXPECT_GT(D.M(in, out), 0.0);
}

TEST_F(CloverDeathTest, ParametersThatAreNotNumbers) {
  EXPECT_DEATH(FermionBoundary().twisted(3, NAN),
               stopsWith("Norl: a fermion boundary phase is set for a direction 0 .. 3 and has modulus 1 "
                         "(direction 3, phase nan+nani)"));
  EXPECT_DEATH(FermionBoundary().antiperiodic(4), "direction 4");
  norl_test::DiracGeometry g({4, 4, 4, 4});
  LatticeGaugeFieldD gaugeD(&g.fullD);
  gaugeD = Zero();
  EXPECT_DEATH(WilsonCloverD(gaugeD, nullptr, 0.1, INFINITY),
               stopsWith("Norl: the clover coefficient c_sw is not a finite number"));
}

}  // namespace
