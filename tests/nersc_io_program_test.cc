// Norl_nersc_io end to end: nersc_make_config writes ./ckpoint_lat.4000 and
// the program's printed plaquettes and link trace agree with the header.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <filesystem>

#include "norl_test_support.h"

namespace {

const std::string kTool = norl_test::toolPath("nersc_make_config");

// "(re,im)" at the end of a line that starts with prefix.
std::complex<double> valueAfter(const std::string& line, const std::string& prefix) {
  EXPECT_EQ(line.compare(0, prefix.size(), prefix), 0) << line;
  // NAN stays in place if the text can't be parsed, so a later EXPECT_NEAR on the value fails as
  // well instead of comparing with a plausible number.
  double re = NAN, im = NAN;
  EXPECT_EQ(std::sscanf(line.c_str() + prefix.size(), "(%lf,%lf)", &re, &im), 2) << line;
  return {re, im};
}

// Expects the form "KEY = value" with one blank on each side of the sign, hence the 3 added to the
// key's length. A missing key gives a recorded failure and NAN.
double headerValue(const std::string& path, const std::string& key) {
  for (const std::string& line : norl_test::lines(norl_test::readFile(path))) {
    // What follows is binary payload, which could contain anything.
    if (line == "END_HEADER") break;
    if (line.compare(0, key.size() + 3, key + " = ") == 0) return std::stod(line.substr(key.size() + 3));
  }
  ADD_FAILURE() << key << " not in " << path;
  return NAN;
}

// The run of Norl_nersc_io on the configuration the tool made with the
// arguments.
norl_test::ChildRun makeAndRead(const norl_test::TempDir& dir, const std::vector<std::string>& tool_args) {
  // Both programs run in dir, since the file name they share is relative, and the tool has to run
  // first. The size is checked in the tool's output because the program reads onto a lattice of
  // its own.
  auto made = norl_test::runExecutable(kTool, tool_args, dir.path());
  EXPECT_TRUE(made.succeeded()) << made.err;
  EXPECT_EQ(made.out.find("wrote ./ckpoint_lat.4000: 16 16 16 32 "), 0u) << made.out;
  auto ran = norl_test::runProgram("Norl_nersc_io", {}, dir.path());
  EXPECT_TRUE(ran.succeeded()) << ran.err;
  return ran;
}

}  // namespace

TEST(NerscIoProgram, RandomConfigurationAgreesWithItsHeader) {
  norl_test::TempDir dir;
  const auto run = makeAndRead(dir, {"--links", "near-unit", "--seed", "5", "--floating-point", "IEEE32BIG"});
  const auto out = run.outLines();
  // 2 leading lines, 32 time slices and 4 summary lines. ASSERT, as the lines are indexed up to 37
  // below.
  ASSERT_EQ(out.size(), 38u) << run.err;
  // One over the number of plaquettes times 3 colours: 16^3 * 32 sites * 6 planes * 3 = 2359296,
  // and 1 / 2359296 = 4.23855e-07.
  EXPECT_EQ(out[0], "PlaqScale(4.23855e-07,0)");
  EXPECT_EQ(out[1], "WARNING ! SliceSum is unthreaded 1 threads ");

  const std::string file = dir.file("ckpoint_lat.4000");
  const double plaquette = headerValue(file, "PLAQUETTE");
  const double link_trace = headerValue(file, "LINK_TRACE");
  EXPECT_GT(plaquette, 0.2);  // near-unit links: well away from 0 and 1
  EXPECT_LT(plaquette, 0.8);

  // Single precision throughout, printed to six digits.
  const double tolerance = 2e-5;
  std::complex<double> mean = 0;
  // Each slice line holds the average of its own time slice, so the mean over the 32 slices must
  // give the total. They stand in out[2] to out[33].
  for (int t = 0; t < 32; t++) mean += valueAfter(out[2 + t], "sliced [" + std::to_string(t) + "]") / 32.0;
  const auto total = valueAfter(out[34], "total ");
  const auto calculated = valueAfter(out[35], "calculated plaquettes ");
  const auto trace = valueAfter(out[36], "calculated link trace ");
  const auto coarsened = valueAfter(out[37], "coarsened plaquettes sum to ");
  EXPECT_NEAR(mean.real(), total.real(), tolerance);
  EXPECT_NEAR(total.real(), plaquette, tolerance);
  EXPECT_NEAR(calculated.real(), plaquette, tolerance);
  EXPECT_NEAR(coarsened.real(), plaquette, tolerance);
  EXPECT_NEAR(trace.real(), link_trace, tolerance);
  // The imaginary parts average out over the lattice.
  EXPECT_LT(std::abs(calculated.imag()), 1e-3);
}

// Compares text, not numbers: a real part off by 1e-7 still prints as 1, but an imaginary part of
// 1e-17 would be printed and fail.
TEST(NerscIoProgram, UnitLinksPrintExactlyOne) {
  norl_test::TempDir dir;
  const auto run = makeAndRead(dir, {"--links", "unit", "--datatype", "4D_SU3_GAUGE_3x3", "--floating-point", "IEEE64"});
  const auto out = run.outLines();
  ASSERT_EQ(out.size(), 38u) << run.err;
  for (int t = 0; t < 32; t++) EXPECT_EQ(out[2 + t], "sliced [" + std::to_string(t) + "](1,0)");
  EXPECT_EQ(out[34], "total (1,0)");
  EXPECT_EQ(out[35], "calculated plaquettes (1,0)");
  EXPECT_EQ(out[36], "calculated link trace (1,0)");
  EXPECT_EQ(out[37], "coarsened plaquettes sum to (1,0)");
  EXPECT_EQ(run.err, "");
}

// Covers bad values, a size without the right separator, an option that lacks its value and an
// unknown option. Each has to end with status 2 and the usage text.
TEST(NerscIoProgram, ToolRejectsBadOptions) {
  norl_test::TempDir dir;
  for (const auto& args : std::vector<std::vector<std::string>>{{"--links", "hot"},
                                                               {"--size", "16.16.16"},
                                                               {"--floating-point", "IEEE16"},
                                                               {"--datatype", "SU2"},
                                                               {"--seed"},
                                                               {"--color", "red"}}) {
    SCOPED_TRACE(args[0]);
    const auto result = norl_test::runExecutable(kTool, args, dir.path());
    EXPECT_TRUE(result.exitedWith(2));
    EXPECT_EQ(result.err.find("nersc_make_config: "), 0u);
    EXPECT_NE(result.err.find("usage:"), std::string::npos);
  }
  // One look after the loop is enough, since all runs share dir and a file written by one of them
  // would still be there.
  EXPECT_FALSE(std::filesystem::exists(dir.file("ckpoint_lat.4000")));
}
