// The forms the operator interfaces build stop on an application in place,
// shown on the Wilson operator.
#include <gtest/gtest.h>

#include "field_test_util.h"

using namespace Norl;
using namespace Norl::QCD;

namespace {

TEST(SparseMatrixDeathTest, EvenOddFormInPlace) {
  std::vector<int> latt{8, 8, 8, 8}, simd{1, 1, 1, 2}, mpi{1, 1, 1, 1};
  NorlCartesian layout(latt, simd, mpi);
  LatticeGaugeField gauge = norl_test::zeroField<LatticeGaugeField>(&layout);
  FermionField in = norl_test::zeroField<FermionField>(&layout);
  WilsonMatrix Dw(gauge, 0.1);
  EXPECT_DEATH(Dw.Mpc(in, in), "Norl: a sparse operator needs distinct input and output fields");
  double ni, no;
  EXPECT_DEATH(Dw.MdagM(in, in, ni, no), "Norl: a sparse operator needs distinct input and output fields");
}

}  // namespace
