// Norl_heatbath run as a child process: its lines, its checkpoints, a run
// resumed from a checkpoint writing what the uninterrupted run wrote, the
// same chain on 1 and 3 threads, and its refusals (bad options, bad values,
// a missing or damaged generator state).
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "norl_test_support.h"

using norl_test::lines;
using norl_test::readFile;
using norl_test::runProgram;
using norl_test::TempDir;

namespace {

// The sweep lines without their seconds.
std::vector<std::string> sweepLines(const std::string& out) {
  std::vector<std::string> sweeps;
  const std::regex line("(sweep [0-9]+ plaquette [0-9]\\.[0-9]{12}) seconds [0-9]+\\.[0-9]{3}");
  for (const std::string& text : lines(out)) {
    std::smatch m;
    EXPECT_TRUE(std::regex_match(text, m, line)) << text;
    sweeps.push_back(m[1]);
  }
  return sweeps;
}

// A configuration file less the header's date lines.
std::string withoutDates(const std::string& bytes) {
  return std::regex_replace(bytes, std::regex("(CREATION|ARCHIVE)_DATE = [^\n]*\n"), "");
}

std::vector<std::string> base(const std::string& dir) {
  return {"--beta", "5.7", "--size", "4.4.4.4", "--prefix", dir + "/cfg", "--seed", "7"};
}

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace

TEST(HeatbathProgram, ResumedRunWritesWhatTheUninterruptedRunWrote) {
  TempDir whole, resumed;
  const auto all = runProgram("Norl_heatbath", base(whole.path()) + std::vector<std::string>{"--start", "hot", "--sweeps", "4", "--save-every", "2"});
  ASSERT_TRUE(all.succeeded()) << all.err;
  const std::vector<std::string> sweeps = sweepLines(all.out);
  ASSERT_EQ(sweeps.size(), 4u);
  for (int n = 0; n < 4; n++) EXPECT_EQ(sweeps[n].substr(0, 8), "sweep " + std::to_string(n + 1) + " ");
  for (const char* file : {"/cfg.2", "/cfg.2.rng", "/cfg.4", "/cfg.4.rng"})
    EXPECT_FALSE(readFile(whole.path() + file).empty()) << file;
  EXPECT_NE(readFile(whole.path() + "/cfg.2"), readFile(whole.path() + "/cfg.4"));

  // Resumed from sweep 2: sweeps 3 and 4, the same lines and files.
  const auto rest = runProgram("Norl_heatbath", {"--beta", "5.7", "--size", "4.4.4.4", "--start",
                                                 whole.path() + "/cfg.2", "--sweeps", "2", "--prefix",
                                                 resumed.path() + "/cfg", "--seed", "99"});
  ASSERT_TRUE(rest.succeeded()) << rest.err;
  EXPECT_EQ(sweepLines(rest.out), std::vector<std::string>(sweeps.begin() + 2, sweeps.end()));
  const std::string a = readFile(whole.path() + "/cfg.4"), b = readFile(resumed.path() + "/cfg.4");
  ASSERT_FALSE(b.empty());
  EXPECT_EQ(withoutDates(a), withoutDates(b));
  EXPECT_NE(a.find("SEQUENCE_NUMBER = 4"), std::string::npos);
  EXPECT_NE(a.find("FLOATING_POINT = IEEE64BIG"), std::string::npos);
  EXPECT_EQ(readFile(whole.path() + "/cfg.4.rng"), readFile(resumed.path() + "/cfg.4.rng"));
}

TEST(HeatbathProgram, ChainDoesNotDependOnTheThreadCount) {
  if (!norl_test::kThreadedBuild) GTEST_SKIP() << "one thread in this build";
  TempDir one, three;
  const auto a = runProgram("Norl_heatbath", base(one.path()) + std::vector<std::string>{"--start", "hot", "--sweeps", "2", "--omp", "1"});
  const auto b = runProgram("Norl_heatbath", base(three.path()) + std::vector<std::string>{"--start", "hot", "--sweeps", "2", "--omp", "3"});
  ASSERT_TRUE(a.succeeded() && b.succeeded()) << a.err << b.err;
  EXPECT_EQ(sweepLines(a.out), sweepLines(b.out));
  EXPECT_EQ(withoutDates(readFile(one.path() + "/cfg.2")), withoutDates(readFile(three.path() + "/cfg.2")));
  EXPECT_EQ(readFile(one.path() + "/cfg.2.rng"), readFile(three.path() + "/cfg.2.rng"));
}

TEST(HeatbathProgram, ColdStartAndStrongCoupling) {
  // Cold and hot starts meet at small beta, where <P> = beta/18 to first order.
  TempDir dir;
  const auto run = runProgram("Norl_heatbath", {"--beta", "0.3", "--size", "4.4.4.4", "--sweeps", "30", "--prefix",
                                                dir.path() + "/cfg", "--overrelax", "0"});
  ASSERT_TRUE(run.succeeded()) << run.err;
  const std::vector<std::string> sweeps = sweepLines(run.out);
  ASSERT_EQ(sweeps.size(), 30u);
  double sum = 0;
  for (int n = 10; n < 30; n++) sum += std::stod(sweeps[n].substr(sweeps[n].rfind(' ') + 1));
  EXPECT_NEAR(sum / 20, 0.3 / 18 + 0.09 / 216, 0.004);  // about 3 standard errors
  EXPECT_FALSE(readFile(dir.path() + "/cfg.30").empty());
  EXPECT_FALSE(readFile(dir.path() + "/cfg.30.rng").empty());
}

TEST(HeatbathProgram, RefusesBadOptionsValuesAndStates) {
  TempDir dir;
  const std::string prefix = dir.path() + "/cfg";
  ASSERT_TRUE(runProgram("Norl_heatbath", {"--beta", "6", "--size", "4.4.4.4", "--prefix", prefix}).succeeded());
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string message;
  };
  const std::string usage = "usage: Norl_heatbath --beta B --size X.Y.Z.T";
  const std::vector<Case> cases = {
      {{"--beta", "6", "--size", "4.4.4.4", "--sweep", "3"}, 2, "unknown option --sweep"},
      {{"--size", "4.4.4.4"}, 2, "missing --beta"},
      {{"--beta", "6"}, 2, "missing --size"},
      {{"--beta", "6", "--size"}, 2, "missing value after --size"},
      {{"--beta", "-1", "--size", "4.4.4.4"}, 1, "--beta -1 is not a finite positive number"},
      {{"--beta", "nan", "--size", "4.4.4.4"}, 1, "--beta nan is not a finite positive number"},
      {{"--beta", "six", "--size", "4.4.4.4"}, 1, "--beta six is not a finite positive number"},
      {{"--beta", "6", "--size", "4.4.4.4", "--sweeps", "0"}, 1, "--sweeps 0 is not a positive integer"},
      {{"--beta", "6", "--size", "4.4.4.4", "--overrelax", "-2"}, 1, "--overrelax -2 is not an integer"},
      {{"--beta", "6", "--size", "4.4.4"}, 1, "--size 4.4.4 is not four extents"},
      {{"--beta", "6", "--size", "4.4.3.4"}, 1, "every local extent must be even and at least 2"},
      {{"--beta", "6", "--size", "4.4.4.4", "--start", dir.path() + "/none"}, 1, "none"},
      {{"--beta", "6", "--size", "4.4.4.8", "--start", prefix + ".1"}, 1, "DIMENSION_4 is 4"},
  };
  for (const auto& c : cases) {
    const auto run = runProgram("Norl_heatbath", c.args);
    SCOPED_TRACE(c.message);
    EXPECT_TRUE(run.exitedWith(c.status) || (c.status == 1 && run.failed())) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    if (c.status == 2) EXPECT_NE(run.err.find(usage), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
  }
  // A resumed run needs the generator state beside the configuration.
  const std::string state = readFile(prefix + ".1.rng");
  std::remove((prefix + ".1.rng").c_str());
  const auto missing = runProgram("Norl_heatbath", {"--beta", "6", "--size", "4.4.4.4", "--start", prefix + ".1"});
  EXPECT_FALSE(missing.succeeded());
  EXPECT_NE(missing.err.find(".1.rng"), std::string::npos) << missing.err;
  std::string damaged = state;
  damaged[damaged.size() / 2] ^= 1;
  norl_test::writeFile(prefix + ".1.rng", damaged);
  const auto bad = runProgram("Norl_heatbath", {"--beta", "6", "--size", "4.4.4.4", "--start", prefix + ".1"});
  EXPECT_FALSE(bad.succeeded());
  EXPECT_NE(bad.err.find(".1.rng"), std::string::npos) << bad.err;
}

TEST(HeatbathProgram, IldgCheckpointsContinueTheChain) {
  // The same chain with ILDG checkpoints: resumed from one, the sweeps and
  // the generator state are those of the NERSC chain.
  TempDir nersc, ildg, resumed;
  const auto a = runProgram("Norl_heatbath", base(nersc.path()) + std::vector<std::string>{"--start", "hot", "--sweeps", "3"});
  const auto b = runProgram("Norl_heatbath", base(ildg.path()) + std::vector<std::string>{"--start", "hot", "--sweeps", "2", "--format", "ildg"});
  ASSERT_TRUE(a.succeeded() && b.succeeded()) << a.err << b.err;
  EXPECT_EQ(readFile(ildg.path() + "/cfg.2").substr(0, 4), std::string("\x45\x67\x89\xab"));
  const auto c = runProgram("Norl_heatbath", {"--beta", "5.7", "--size", "4.4.4.4", "--start", ildg.path() + "/cfg.2",
                                              "--sweeps", "1", "--prefix", resumed.path() + "/cfg"});
  ASSERT_TRUE(c.succeeded()) << c.err;
  EXPECT_EQ(sweepLines(c.out), std::vector<std::string>{sweepLines(a.out).at(2)});
  EXPECT_EQ(readFile(resumed.path() + "/cfg.3.rng"), readFile(nersc.path() + "/cfg.3.rng"));
  EXPECT_EQ(withoutDates(readFile(resumed.path() + "/cfg.3")), withoutDates(readFile(nersc.path() + "/cfg.3")));
  const auto bad = runProgram("Norl_heatbath", base(ildg.path()) + std::vector<std::string>{"--format", "lime"});
  EXPECT_TRUE(bad.exitedWith(1)) << bad.err;
  EXPECT_NE(bad.err.find("--format lime is not nersc or ildg"), std::string::npos) << bad.err;
}
