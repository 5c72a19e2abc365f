// The analysis scripts run as a physicist runs them: the binned errors of one
// or several chains, the HMC and multigrid charts through the system's
// python3, and the
// weak-scaling rounds on a stand-in benchmark and mpirun.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "norl_test_support.h"

namespace {

const std::string kPython = "/usr/bin/python3";

norl_test::ChildRun runScript(const std::string& script, const std::vector<std::string>& args,
                              const std::string& directory) {
  std::vector<std::string> all{std::string(NORL_SCRIPT_DIR) + "/" + script};
  all.insert(all.end(), args.begin(), args.end());
  return norl_test::runExecutable(kPython, all, directory);
}

// Lines "trajectory N dH P" for the values P (column 3).
std::string history(const std::vector<double>& values) {
  std::string text;
  for (size_t n = 0; n < values.size(); n++)
    text += "trajectory " + std::to_string(n + 1) + " dH " + std::to_string(values[n]) + "\n";
  return text;
}

// Two chains of nine and eight values: in bins of two, the first chain's
// bins are all 1 (its ninth value left over) and the second's all 5. Bins
// that ran on across the join would hold (0, 4) and (6, 4) instead.
TEST(AnalysisScripts, BinnedMeanBinsEachChainOnItsOwn) {
  norl_test::TempDir dir;
  norl_test::writeFile(dir.file("a.txt"), history({0, 2, 0, 2, 0, 2, 0, 2, 0}));
  norl_test::writeFile(dir.file("b.txt"), history({4, 6, 4, 6, 4, 6, 4, 6}));
  const auto run = runScript("binned_mean.py", {"a.txt", "b.txt", "--key", "trajectory", "--column", "3"}, dir.path());
  ASSERT_TRUE(run.succeeded()) << run.out << run.err;
  const std::vector<std::string> out = run.outLines();
  ASSERT_EQ(out.size(), 3u) << run.out;  // values, bins of 1 and of 2
  EXPECT_EQ(out[0], "values 17 mean 2.82352941");
  // Bins of 2: eight bins, four of 1 and four of 5: mean 3, error
  // sqrt((8 * 4 / 7) / 8).
  EXPECT_EQ(out[2], "bin     2  bins     8  mean 3.00000000  error 0.75592895");

  const auto skipped = runScript("binned_mean.py", {"a.txt", "b.txt", "--key", "trajectory", "--column", "3",
                                                     "--skip", "7"},
                                 dir.path());
  EXPECT_TRUE(skipped.exitedWith(1)) << skipped.out;
  EXPECT_TRUE(runScript("binned_mean.py", {"--key", "trajectory"}, dir.path()).exitedWith(2));
}

TEST(AnalysisScripts, HmcChartFromTheHistory) {
  norl_test::TempDir dir;
  norl_test::writeFile(dir.file("run.csv"),
                       "trajectory,dH,accept,plaquette,iterations_1,iterations_2,seconds\n"
                       "1,1.0e-01,1,0.590000000000,0,120,0.100\n"
                       "2,-2.0e-01,1,0.591000000000,0,118,0.100\n"
                       "3,3.0e+00,0,0.591000000000,0,121,0.100\n");
  const auto run = runScript("hmc_plots.py", {"run.csv", "run.png"}, dir.path());
  ASSERT_TRUE(run.succeeded()) << run.out << run.err;
  EXPECT_EQ(norl_test::readFile(dir.file("run.png")).substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));

  norl_test::writeFile(dir.file("bad.csv"), "trajectory,dH,accept\n1,0.1,1\n");
  const auto bad = runScript("hmc_plots.py", {"bad.csv", "bad.png"}, dir.path());
  EXPECT_FALSE(bad.succeeded());
  EXPECT_NE((bad.out + bad.err).find("no column plaquette"), std::string::npos) << bad.out << bad.err;
}

// The multigrid chart from two benchmark outputs (one with a solve that gave
// up), and its refusal of a file without benchmark rows.
TEST(AnalysisScripts, MultigridChartFromBenchmarkRows) {
  norl_test::TempDir dir;
  const std::string header = "# FILE, c_sw 0\nkappa    solver    iterations   solve_s   setup_s   total_s converged\n";
  norl_test::writeFile(dir.file("a.txt"), header +
                                              "0.1500   eo-cg           2887      6.69      0.00      6.69       yes\n"
                                              "0.1500   mg               142      3.06      2.15      5.21       yes  "
                                              "coarse steps/solve 6.9\n");
  norl_test::writeFile(dir.file("b.txt"), header +
                                              "0.1560   eo-cg          10000     20.00      0.00     20.00        no\n"
                                              "0.1560   mg               160      3.50      2.15      5.65       yes\n");
  const auto run = runScript("multigrid_plot.py", {"a.txt", "b.txt", "mg.png"}, dir.path());
  ASSERT_TRUE(run.succeeded()) << run.out << run.err;
  EXPECT_EQ(run.out, "chart written: mg.png\n");
  EXPECT_EQ(norl_test::readFile(dir.file("mg.png")).substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));

  norl_test::writeFile(dir.file("empty.txt"), header);
  const auto bad = runScript("multigrid_plot.py", {"empty.txt", "bad.png"}, dir.path());
  EXPECT_TRUE(bad.exitedWith(1)) << bad.out << bad.err;
  EXPECT_NE(bad.out.find("no benchmark rows in empty.txt"), std::string::npos) << bad.out;
  EXPECT_TRUE(runScript("multigrid_plot.py", {"mg.png"}, dir.path()).exitedWith(2));
}

// A stand-in for an MPI build tree and mpirun: mpirun drops its options and
// runs the program once; the benchmark prints its rate line, or fails.
void fakeMpiBuild(const norl_test::TempDir& dir, bool benchmark_works) {
  const std::string bin = dir.file("bin"), bench = dir.file("build/bench/mpi");
  std::filesystem::create_directories(bin);
  std::filesystem::create_directories(bench);
  norl_test::writeFile(bin + "/mpirun",
                       "#!/bin/sh\n"
                       "while [ $# -gt 0 ]; do case $1 in -x|--bind-to|-np) shift 2 ;; *) break ;; esac; done\n"
                       "exec \"$@\"\n");
  norl_test::writeFile(bench + "/wilson_dhop_scaling",
                       benchmark_works ? "#!/bin/sh\necho 'local 8.8.8.8  processes 1.1.1.1    1 ranks  1000.0 Mflop/s per rank'\n"
                                       : "#!/bin/sh\necho 'no such option' >&2\nexit 1\n");
  chmod((bin + "/mpirun").c_str(), 0755);
  chmod((bench + "/wilson_dhop_scaling").c_str(), 0755);
}

norl_test::ChildRun weakScaling(const norl_test::TempDir& dir) {
  return norl_test::runExecutable("/usr/bin/env",
                                  {"PATH=" + dir.file("bin") + ":/usr/bin:/bin",
                                   std::string(NORL_SCRIPT_DIR) + "/dhop-weak-scaling", "--seconds", "0.1", "2", "2",
                                   dir.file("build"), "8.8.8.8"},
                                  dir.path());
}

}  // namespace

TEST(AnalysisScripts, WeakScalingRoundsAndAFailedRun) {
  {
    norl_test::TempDir dir;
    fakeMpiBuild(dir, true);
    const auto run = weakScaling(dir);
    ASSERT_TRUE(run.succeeded()) << run.out << run.err;
    const std::vector<std::string> out = run.outLines();
    ASSERT_EQ(out.size(), 4u) << run.out;  // two rounds and the medians
    EXPECT_NE(out[2].find("medians of 2 rounds"), std::string::npos) << out[2];
    EXPECT_EQ(out[3], "median ratios: copies / alone 1.000, MPI / copies: shared 1.000, messages 1.000");
  }
  // A benchmark that fails stops the rounds with its message and a failed
  // status, never a table of no rounds.
  norl_test::TempDir dir;
  fakeMpiBuild(dir, false);
  const auto run = weakScaling(dir);
  EXPECT_TRUE(run.exitedWith(1)) << run.out << run.err;
  EXPECT_NE(run.err.find("no such option"), std::string::npos) << run.err;
  EXPECT_EQ(run.out.find("median"), std::string::npos) << run.out;
}
