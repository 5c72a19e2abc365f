// subdivides: layouts that are not related by blocking stop with the report.
#include <Norl.h>
#include <gtest/gtest.h>

#include "nersc_child_process.h"

using namespace Norl;

namespace {
const std::string kPrefix = "lattice_transfer_death_test: ../lib/lattice/Norl_lattice_transfer:";
const std::string kFunction = "void Norl::subdivides(Norl::NorlBase *, Norl::NorlBase *)";

std::string blockSumReport(std::vector<int> fine_dims, std::vector<int> fine_simd, std::vector<int> coarse_dims,
                           std::vector<int> coarse_simd) {
  const auto result = norl_test::runInChild(
      [&] {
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

TEST(lattice_transfer_death, unrelated_layouts_stop) {
  EXPECT_EQ(blockSumReport({8, 8, 8, 8}, {1, 1, 1, 2}, {4, 4, 4, 4}, {1, 1, 2, 1}),
            kPrefix + "15: " + kFunction + ": Assertion `coarse->_simd_layout[d] == fine->_simd_layout[d]' failed.\n");
  EXPECT_EQ(blockSumReport({6, 4, 4, 8}, {1, 1, 1, 2}, {4, 4, 4, 8}, {1, 1, 1, 2}),
            kPrefix + "16: " + kFunction +
                ": Assertion `(fine->_rdimensions[d] / coarse->_rdimensions[d])* coarse->_rdimensions[d]=="
                "fine->_rdimensions[d]' failed.\n");
  EXPECT_EQ(blockSumReport({4, 4, 4, 8}, {1, 1, 1, 2}, {8, 4, 4, 8}, {1, 1, 1, 2}),
            kPrefix + "16: " + kFunction +
                ": Assertion `(fine->_rdimensions[d] / coarse->_rdimensions[d])* coarse->_rdimensions[d]=="
                "fine->_rdimensions[d]' failed.\n");
  EXPECT_EQ(blockSumReport({8, 8, 8, 8}, {1, 1, 1, 2}, {4, 4, 4}, {1, 1, 2}),
            kPrefix + "8: " + kFunction + ": Assertion `coarse->_ndimension == fine->_ndimension' failed.\n");
}
