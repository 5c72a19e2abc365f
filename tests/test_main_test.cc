// The test main starts the library before the first test, in the test process
// and in the children of death tests of either style: a reduction gives its
// value, not the zero of an unstarted library.
#include <gtest/gtest.h>

#include "norl_test_support.h"

using namespace Norl;

namespace {

// The squared norm of a field of ones: the site count once started, 0 before.
double normOfOnes() {
  std::vector<int> latt{4, 4, 4, 8}, simd{1, 1, 1, 2}, mpi{1, 1, 1, 1};
  NorlCartesian layout(latt, simd, mpi);
  ComplexField ones(&layout);
  vComplexF one;
  splat(one, ComplexF(1, 0));
  for (auto& site : ones._odata) site()()() = one;
  return squaredNorm(ones);
}

TEST(TestMain, StartsTheLibraryBeforeTheFirstTest) {
  EXPECT_EQ(NorlThread::_threads, norl_test::startedThreads());
  EXPECT_EQ(NorlDefaultLatt(), (std::vector<int>{8, 8, 8, 8}));
  EXPECT_EQ(NorlDefaultMpi(), (std::vector<int>{1, 1, 1, 1}));
  EXPECT_EQ(normOfOnes(), 512.0);
  // What the check above tells apart: the same reduction unstarted.
  auto unstarted = norl_test::runChild([] {
    NorlThread::_threads = 0;
    std::printf("%g\n", normOfOnes());
  });
  EXPECT_TRUE(unstarted.succeeded());
  EXPECT_EQ(unstarted.out, "0\n");
}

void exitWithNormOfOnes() { std::exit(normOfOnes() == 512.0 ? 0 : 1); }

TEST(TestMainDeathTest, ChildrenOfDeathTestsAreStarted) {
  const std::string style = GTEST_FLAG_GET(death_test_style);
  // Forked from the started test process.
  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_EXIT(exitWithNormOfOnes(), ::testing::ExitedWithCode(0), "");
  // Re-executed, through the test main again.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(exitWithNormOfOnes(), ::testing::ExitedWithCode(0), "");
  GTEST_FLAG_SET(death_test_style, style);
}

}  // namespace
