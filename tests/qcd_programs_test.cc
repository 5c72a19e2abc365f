// Norl_gamma, Norl_stencil and Norl_wilson run end to end: their exact lines,
// their counts and the norms that must vanish.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "norl_test_support.h"

using norl_test::runProgram;

namespace {

// The rows of the positive matrices as the program prints them; a negative
// matrix prints every sign flipped.
const char* kRows[6][4] = {
    {"( 1, 0, 0, 0)", "( 0, 1, 0, 0)", "( 0, 0, 1, 0)", "( 0, 0, 0, 1)"},
    {"( 0, 0, 0, i)", "( 0, 0, i, 0)", "( 0,-i, 0, 0)", "(-i, 0, 0, 0)"},
    {"( 0, 0, 0,-1)", "( 0, 0, 1, 0)", "( 0, 1, 0, 0)", "(-1, 0, 0, 0)"},
    {"( 0, 0, i, 0)", "( 0, 0, 0,-i)", "(-i, 0, 0, 0)", "( 0, i, 0, 0)"},
    {"( 0, 0, 1, 0)", "( 0, 0, 0, 1)", "( 1, 0, 0, 0)", "( 0, 1, 0, 0)"},
    {"( 1, 0, 0, 0)", "( 0, 1, 0, 0)", "( 0, 0,-1, 0)", "( 0, 0, 0,-1)"},
};
// A row is an opening bracket and four entries of three characters: a sign, a digit or i, then a
// comma or the closing bracket. The signs therefore sit at positions 1, 4, 7 and 10. For example
// "( 0,-i, 0, 0)" becomes "( 0, i, 0, 0)".
std::string negated(std::string row) {
  for (size_t i = 1; i + 1 < row.size(); i += 3) {
    // A zero entry keeps its blank, because the program prints " 0" for it in both signs of a
    // matrix.
    if (row[i + 1] == '0') continue;
    row[i] = row[i] == '-' ? ' ' : '-';
  }
  return row;
}

// The 91 lines are 12 matrices of 5 lines (four rows and a blank), 3 titled blocks of 7 lines and
// 10 closing labels: 60 + 21 + 10. The size is asserted first because the comparisons below index
// the output without another check.
TEST(QcdPrograms, NorlGammaPrintsIts91Lines) {
  const auto r = runProgram("Norl_gamma");
  const auto out = r.outLines();
  ASSERT_TRUE(r.succeeded());
  EXPECT_EQ(r.err, "");
  ASSERT_EQ(out.size(), 91u);
  const char* names[12] = {"Identity ", "GammaX   ", "GammaY   ", "GammaZ   ", "GammaT   ", "Gamma5   ",
                           "-Identity", "-GammaX  ", "-GammaY  ", "-GammaZ  ", "-GammaT  ", "-Gamma5  "};
  std::vector<std::string> expect;
  for (int k = 0; k < 12; k++) {
    for (int a = 0; a < 4; a++) {
      // The last six names reuse the rows of the first six, so k = 7 is kRows[1] with its signs
      // flipped.
      const std::string row = k < 6 ? kRows[k][a] : negated(kRows[k - 6][a]);
      expect.push_back(std::string(a == 0 ? names[k] : "         ") + row);
    }
    expect.push_back("");
  }
  for (const char* title : {"Testing Gamma^2 - 1 = 0", "Testing (MinusGamma + G )M = 0",
                            "Testing M(MinusGamma + G )  = 0"}) {
    expect.push_back(title);
    for (int k = 0; k < 6; k++) expect.push_back(std::string(names[k]) + " 0");
  }
  for (const char* label : {"Xp ", "Xm ", "Yp ", "Ym ", "Zp ", "Zm ", "Tp ", "Tm ", "5p ", "5m "})
    expect.push_back(std::string(label) + "0");
  for (size_t i = 0; i < expect.size(); i++) EXPECT_EQ(out[i], expect[i]) << "line " << i;
  EXPECT_EQ(out[5], "GammaX   ( 0, 0, 0, i)");
  EXPECT_EQ(out[58], "         ( 0, 0, 0, 1)");
}

TEST(QcdPrograms, NorlStencilRuns32CasesWithoutDifferences) {
  const auto r = runProgram("Norl_stencil");
  const auto out = r.outLines();
  ASSERT_TRUE(r.succeeded());
  EXPECT_EQ(r.err, "");
  ASSERT_EQ(out.size(), 96u);  // no "Coor" line
  for (int c = 0; c < 32; c++) {
    const int dir = c / 8, disp = c % 8;
    EXPECT_EQ(out[3 * c], "Using stencil to shift dim " + std::to_string(dir) + " by " + std::to_string(disp));
    double diff, a, b;
    ASSERT_EQ(std::sscanf(out[3 * c + 1].c_str(), "N2diff =%lf %lf %lf", &diff, &a, &b), 3) << out[3 * c + 1];
    // The prefix ends in a blank, so a printed 0.5 or 0e-7 fails here although sscanf would read
    // it.
    EXPECT_EQ(out[3 * c + 1].rfind("N2diff =0 ", 0), 0u) << out[3 * c + 1];
    EXPECT_EQ(a, b);
    EXPECT_GT(a, 0.0);
    ASSERT_EQ(std::sscanf(out[3 * c + 2].c_str(), "scalar N2diff = %lf %lf %lf", &diff, &a, &b), 3);
    EXPECT_EQ(out[3 * c + 2].rfind("scalar N2diff = 0 ", 0), 0u) << out[3 * c + 2];
    EXPECT_EQ(a, b);
  }
}

TEST(QcdPrograms, NorlWilsonMatchesItsReference) {
  const auto r = runProgram("Norl_wilson", {"--norl", "8.8.8.8"});
  const auto out = r.outLines();
  ASSERT_TRUE(r.succeeded());
  EXPECT_EQ(r.err, "");
  ASSERT_EQ(out.size(), 6u);
  EXPECT_EQ(out[0], "Calling Dw");
  EXPECT_EQ(out[1], "Called Dw");
  double result, ref, mflops, diff;
  ASSERT_EQ(std::sscanf(out[2].c_str(), "norm result %lf", &result), 1);
  ASSERT_EQ(std::sscanf(out[3].c_str(), "norm ref    %lf", &ref), 1);
  ASSERT_EQ(std::sscanf(out[4].c_str(), "mflop/s =   %lf", &mflops), 1);
  ASSERT_EQ(std::sscanf(out[5].c_str(), "norm diff   %lf", &diff), 1);
  // A blank in a sscanf format matches any run of white space, even none, so the padding of the
  // four labels is compared separately.
  EXPECT_EQ(out[2].rfind("norm result ", 0), 0u);
  EXPECT_EQ(out[3].rfind("norm ref    ", 0), 0u);
  EXPECT_EQ(out[4].rfind("mflop/s =   ", 0), 0u);
  EXPECT_EQ(out[5].rfind("norm diff   ", 0), 0u);
  EXPECT_GT(ref, 0.0);
  // Both bounds are relative to the reference norm, so they do not depend on the size of the
  // field. The ratio needs a nonzero ref.
  EXPECT_NEAR(result / ref, 1.0, 1e-5);
  EXPECT_LT(diff, 1e-10 * ref);
  EXPECT_GT(mflops, 0.0);
}

}  // namespace
