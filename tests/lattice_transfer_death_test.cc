// subdivides: layouts that are not related by blocking stop with the report.
#include <Norl.h>
#include <gtest/gtest.h>

#include "norl_test_support.h"

using namespace Norl;

namespace {
// Runs sumBlocks on pairs of layouts that do not fit together, each in a child process because the
// failed check ends the process, and compares the child's error output with the full expected
// report. The report contains this signature, a library source line and the text of the condition,
// so moving or rewording those checks means updating the strings here.
const std::string kFunction = "void Norl::subdivides(Norl::NorlBase *, Norl::NorlBase *)";

std::string transferReport(int line, const std::string& condition) {
  return norl_test::report("../lib/lattice/Norl_lattice_transfer", line, kFunction, condition);
}

std::string blockSumReport(std::vector<int> fine_dims, std::vector<int> fine_simd, std::vector<int> coarse_dims,
                           std::vector<int> coarse_simd) {
  const auto result = norl_test::runChild(
      [&] {
        // One process per dimension, sized from each layout's own dimensions so that the two may
        // differ in number.
        std::vector<int> fine_mpi(fine_dims.size(), 1), coarse_mpi(coarse_dims.size(), 1);
        NorlCartesian fine(fine_dims, fine_simd, fine_mpi), coarse(coarse_dims, coarse_simd, coarse_mpi);
        ComplexField f(&fine), g(&coarse);
        f = Zero();
        sumBlocks(g, f);
      },
      30);
  EXPECT_TRUE(result.failed());
  return result.err;
}
}  // namespace

TEST(LatticeTransferDeathTest, UnrelatedLayoutsStop) {
  const std::string not_blocks =
      "(fine->_rdimensions[d] / coarse->_rdimensions[d])* coarse->_rdimensions[d]==fine->_rdimensions[d]";
  EXPECT_EQ(blockSumReport({8, 8, 8, 8}, {1, 1, 1, 2}, {4, 4, 4, 4}, {1, 1, 2, 1}),
            transferReport(15, "coarse->_simd_layout[d] == fine->_simd_layout[d]"));
  // Integer division exposes both misfits: 6 / 4 * 4 gives 4 instead of 6, and in the next case 4
  // / 8 * 8 gives 0 instead of 4.
  EXPECT_EQ(blockSumReport({6, 4, 4, 8}, {1, 1, 1, 2}, {4, 4, 4, 8}, {1, 1, 1, 2}), transferReport(16, not_blocks));
  EXPECT_EQ(blockSumReport({4, 4, 4, 8}, {1, 1, 1, 2}, {8, 4, 4, 8}, {1, 1, 1, 2}), transferReport(16, not_blocks));
  EXPECT_EQ(blockSumReport({8, 8, 8, 8}, {1, 1, 1, 2}, {4, 4, 4}, {1, 1, 2}),
            transferReport(8, "coarse->_ndimension == fine->_ndimension"));
}
