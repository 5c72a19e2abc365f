// Assertion reports of the Wilson operator: its halo exchange (reported from
// the library's own copy of the stencil), a compressor point outside the eight
// directions, and an application in place.
#include <gtest/gtest.h>

#include <string>

#include "field_test_util.h"

using namespace Norl;
using namespace Norl::QCD;
using norl_test::reportPattern;

namespace {

const std::string kSpinColour = "Norl::iScalar<Norl::iVector<Norl::iVector<Norl::vComplexF, 3>, 4> >";
const std::string kHalfSpinColour = "Norl::iScalar<Norl::iVector<Norl::iVector<Norl::vComplexF, 3>, 2> >";
const std::string kGather =
    "void Norl::CartesianStencil::GatherStartComms(const Lattice<vobj> &, int, int, int, std::vector<cobj, "
    "alignedAllocator<cobj> > &, int &, compressor &)";

// A Wilson operator on zero links, and a zero source.
struct ZeroOperator {
  LatticeGaugeField gauge;
  FermionField in;
  WilsonMatrix Dw;
  explicit ZeroOperator(NorlBase* layout)
      : gauge(norl_test::zeroField<LatticeGaugeField>(layout)), in(norl_test::zeroField<FermionField>(layout)), Dw(gauge, 0.1) {}
};

// An 8^4 layout with two lanes along t.
class WilsonDeathTest : public ::testing::Test {
 protected:
  std::vector<int> latt{8, 8, 8, 8}, simd{1, 1, 1, 2}, mpi{1, 1, 1, 1};
  NorlCartesian layout{latt, simd, mpi};
};

// The operator is built on the layout as it is (its link shifts would reach
// the exchange too); its stencil is then rebuilt on the layout split in two.
TEST_F(WilsonDeathTest, HaloIsReportedFromTheLibrary) {
  ZeroOperator op(&layout);
  norl_test::splitOverTwoProcesses(layout, 0);
  op.Dw._stencil = CartesianStencil(&layout, 9, 0, WilsonMatrix::directions, WilsonMatrix::displacements);
  FermionField out(&layout);
  EXPECT_DEATH(op.Dw.M(op.in, out),
               "^" + reportPattern("./Norl_stencil", 203,
                                   kGather + " [vobj = " + kSpinColour + ", cobj = " + kHalfSpinColour +
                                       ", compressor = Norl::QCD::WilsonCompressor]",
                                   "xmit_to_rank != _norl->ThisRank()"));
}

TEST_F(WilsonDeathTest, CompressorPointOutsideEight) {
  WilsonCompressor compress;
  compress.SetPoint(8);
  vSpinColourVector s = zeroed<vSpinColourVector>();
  EXPECT_DEATH(compress(s),
               "^" + reportPattern("qcd/Norl_qcd_wilson_dop", 58,
                                   "vHalfSpinColourVector Norl::QCD::WilsonCompressor::operator()(const "
                                   "vSpinColourVector &)",
                                   "0"));
}

TEST_F(WilsonDeathTest, InPlaceApplication) {
  ZeroOperator op(&layout);
  EXPECT_DEATH(op.Dw.Dhop(op.in, op.in), "Norl: the Wilson operator needs distinct input and output fields");
}

}  // namespace
