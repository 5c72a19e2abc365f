// A lane permutation type other than 0 or 1 stops the program with a report
// naming the SIMD type.
#include <gtest/gtest.h>

#include <csignal>

#include "Norl.h"
#include "norl_test_support.h"

using namespace Norl;
using norl_test::kAnyLine;
using norl_test::reportPattern;

namespace {

template <class V>
void permuteWithType(int type) {
  V a, y;
  vzero(a);
  Gpermute(y, a, type);
}

TEST(SimdDeathTest, GpermuteTypeTwoStops) {
  auto expect = [](const std::string& type) {
    return "^" +
           reportPattern("../lib/Norl_simd", kAnyLine, "void Norl::Gpermute(vsimd &, const vsimd &, int) [vsimd = " +
                         type + "]", "0") +
           "$";
  };
  EXPECT_EXIT(permuteWithType<vComplexF>(2), ::testing::KilledBySignal(SIGABRT), expect("Norl::vComplexF"));
  EXPECT_EXIT(permuteWithType<vRealF>(2), ::testing::KilledBySignal(SIGABRT), expect("Norl::vRealF"));
  EXPECT_EXIT(permuteWithType<vInteger>(-1), ::testing::KilledBySignal(SIGABRT), expect("Norl::vInteger"));
}

}  // namespace
