// Assertion reports of the stencil, text for text. The halo paths of a
// dimension split across processes are reached by raising a layout's process
// extent after construction: they stop where this single-process build must
// stop.
#include <gtest/gtest.h>

#include <string>

#include "field_test_util.h"

using namespace Norl;
using norl_test::reportPattern;

namespace {

const std::string kColourMatrix = "Norl::iScalar<Norl::iScalar<Norl::iMatrix<Norl::vComplexF, 3> > >";
const std::string kSimpleBracket = "[vobj = " + kColourMatrix + ", cobj = " + kColourMatrix +
                                   ", compressor = Norl::SimpleCompressor<" + kColourMatrix + " >]";
const std::string kHalo =
    "void Norl::CartesianStencil::HaloExchange(const Lattice<vobj> &, std::vector<cobj, alignedAllocator<cobj> > &, "
    "compressor &)";
const std::string kGather =
    "void Norl::CartesianStencil::GatherStartComms(const Lattice<vobj> &, int, int, int, std::vector<cobj, "
    "alignedAllocator<cobj> > &, int &, compressor &)";
const std::string kGatherSimd =
    "void Norl::CartesianStencil::GatherStartCommsSimd(const Lattice<vobj> &, int, int, int, std::vector<cobj, "
    "alignedAllocator<cobj> > &, int &, compressor &)";

typedef QCD::vColourMatrix vobj;

// The report of the stencil header with the identity compressor on colour
// matrices, from the beginning of standard error.
std::string haloReport(int line, const std::string& function, const std::string& condition) {
  return "^" + reportPattern("../lib/Norl_stencil", line, function + " " + kSimpleBracket, condition);
}

// Layouts of 8^4 sites with two lanes along t, and the halo exchange of a
// one-point stencil (displacement 1 along one dimension) on them.
class StencilDeathTest : public ::testing::Test {
 protected:
  std::vector<int> latt{8, 8, 8, 8}, simd{1, 1, 1, 2}, mpi{1, 1, 1, 1};

  struct OnePoint {
    CartesianStencil stencil;
    std::vector<vobj, alignedAllocator<vobj> > halo;
    SimpleCompressor<vobj> compress;
    OnePoint(NorlBase& layout, int dim) : stencil(&layout, 1, 0, {dim}, {1}) {}
    void exchange(const Lattice<vobj>& source) { stencil.HaloExchange(source, halo, compress); }
  };
};

TEST_F(StencilDeathTest, ZeroExtentStopsLebesgueOrder) {
  std::vector<int> zero_extent{0, 8, 8, 8};
  NorlCartesian layout(zero_extent, simd, mpi);
  EXPECT_DEATH(CartesianStencil(&layout, 0, 0, {}, {}),
               "^" + reportPattern("stencil/Norl_stencil_common", 21, "void Norl::CartesianStencil::LebesgueOrder()",
                                   "dims[mu] != 0"));
}

TEST_F(StencilDeathTest, FieldOfAnotherLayout) {
  NorlCartesian layout(latt, simd, mpi), other(latt, simd, mpi);
  OnePoint st(layout, 0);
  Lattice<vobj> source(&other);
  EXPECT_DEATH(st.exchange(source), haloReport(104, kHalo, "source._norl==_norl"));
}

TEST_F(StencilDeathTest, RedBlackFieldOfTheOtherParity) {
  NorlRedBlackCartesian layout(latt, simd, mpi);
  OnePoint st(layout, 0);
  Lattice<vobj> source(&layout);
  source.checkerboard = 1;
  EXPECT_DEATH(st.exchange(source), haloReport(124, kHalo, "checkerboard== _checkerboard"));
}

TEST_F(StencilDeathTest, SplitDimensionWithoutLanesNeedsAPartner) {
  NorlCartesian layout(latt, simd, mpi);
  norl_test::splitOverTwoProcesses(layout, 0);
  OnePoint st(layout, 0);
  Lattice<vobj> source(&layout);
  source = Zero();
  EXPECT_DEATH(st.exchange(source), haloReport(203, kGather, "xmit_to_rank != _norl->ThisRank()"));
}

TEST_F(StencilDeathTest, SplitDimensionWithLanesNeedsAPartner) {
  NorlCartesian layout(latt, simd, mpi);
  norl_test::splitOverTwoProcesses(layout, 3);
  OnePoint st(layout, 3);
  Lattice<vobj> source(&layout);
  source = Zero();
  EXPECT_DEATH(st.exchange(source),
               haloReport(203, kGatherSimd, "xmit_to_rank != _norl->ThisRank()"));
}

}  // namespace
