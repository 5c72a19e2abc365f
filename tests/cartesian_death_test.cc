// Layouts that would lose sites stop at construction: lists of unequal length
// and extents that do not divide by the process and SIMD extents. A lattice
// list read from "--norl 8x8x8x8" ({8}) is caught the same way.
#include <gtest/gtest.h>

#include <csignal>

#include "Norl.h"
#include "norl_test_support.h"

using namespace Norl;
using norl_test::kAnyLine;
using norl_test::reportPattern;

namespace {

std::string report(const std::string& condition) {
  return "^" +
         reportPattern("Norl_layout", kAnyLine,
                       "void Norl::NorlBase::InitGeometry(const std::vector<int>&, const std::vector<int>&, bool)",
                       condition) +
         "$";
}

// A size that does not divide says so on the line before the report.
std::string reportSaying(const std::string& message, const std::string& condition) {
  return "^" + norl_test::literal(message) + "\n" + report(condition).substr(1);
}

void build(std::vector<int> latt, std::vector<int> simd, std::vector<int> mpi) { NorlCartesian g(latt, simd, mpi); }

TEST(CartesianDeathTest, ListsOfUnequalLength) {
  EXPECT_EXIT(build({8, 8, 8, 8}, {1, 1, 2}, {1, 1, 1, 1}), ::testing::KilledBySignal(SIGABRT),
              report("simd_layout.size() == _ndimension"));
  EXPECT_EXIT(build({8, 8, 8, 8}, {1, 1, 1, 2}, {1, 1}), ::testing::KilledBySignal(SIGABRT),
              report("_processors.size() == _ndimension"));
}

TEST(CartesianDeathTest, ExtentsThatDoNotDivide) {
  EXPECT_EXIT(build({8, 8, 8, 7}, {1, 1, 1, 2}, {1, 1, 1, 1}), ::testing::KilledBySignal(SIGABRT),
              reportSaying("Norl: local extent 7 of dimension 3 does not divide into 2 SIMD lanes",
                           "_rdimensions[d] * _simd_layout[d] == _locdimensions[d]"));
  EXPECT_EXIT(build({8, 8, 8, 8}, {1, 1, 1, 0}, {1, 1, 1, 1}), ::testing::KilledBySignal(SIGABRT),
              report("_simd_layout[d] > 0"));
}

TEST(CartesianDeathTest, PayloadWithoutSeparatorsIsCaught) {
  auto run = [] {
    norl_test::initWith({"--norl", "8x8x8x8"});
    std::vector<int> latt = NorlDefaultLatt();
    if (latt != std::vector<int>{8}) return;  // the death test then fails: not killed
    build(latt, NorlDefaultSimd(4, 2), NorlDefaultMpi());
  };
  EXPECT_EXIT(run(), ::testing::KilledBySignal(SIGABRT), report("simd_layout.size() == _ndimension"));
}

}  // namespace
