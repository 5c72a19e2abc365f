// The side-by-side benchmarks of bench/, each run once on a tiny budget as a
// correctness check, not a timing: it must end normally, print its table, and
// print no line saying that Norl and the reference implementation disagree
// ("MISMATCH", "disagree", "differs").
#include <gtest/gtest.h>

#include <unistd.h>

#include <set>
#include <sstream>

#include "norl_test_support.h"

namespace {

struct Bench {
  const char* program;
  std::vector<std::string> args;
  size_t lines;  // on standard output
};

// The lines of text holding a word that reports a disagreement.
std::vector<std::string> disagreements(const std::string& text) {
  std::vector<std::string> found;
  for (const std::string& line : norl_test::lines(text))
    for (const char* word : {"MISMATCH", "disagree", "differs"})
      if (line.find(word) != std::string::npos) {
        found.push_back(line);
        break;
      }
  return found;
}

TEST(BenchComparisons, TinyRunsAgreeWithTheirReferences) {
  norl_test::TempDir dir;
  const std::vector<Bench> benches = {
      // Header, column line, one row per L = 4, 8, ..., 32.
      {"bench_axpy", {"--reps", "1", "--budget", "1"}, 2 + 8},
      // Header, clock, column line, one row per L = 2, 4, ..., 24.
      {"bench_su3", {"--reps", "1", "--budget", "1"}, 3 + 12},
      // The same two, built at -O2.
      {"bench_axpy_O2", {"--reps", "1", "--budget", "1"}, 2 + 8},
      {"bench_su3_O2", {"--reps", "1", "--budget", "1"}, 3 + 12},
      // Header, column line, one row per lattice.
      {"wilson_dhop", {"4.4.4.4"}, 2 + 1},
      // Header, column line, one row per kernel.
      {"clover_observables", {"--size", "4", "--reps", "1"}, 2 + 4},
      // Header, column line, two record types by two formats.
      {"nersc_io_bench", {"--norl", "4.4.4.8", "--repeat", "1", "--dir", dir.path()}, 2 + 4},
      // Header, column line, two formats by two lattices.
      {"ildg_io_bench", {"--lattices", "4.4.4.8,8.4.4.4", "--repeat", "1", "--dir", dir.path()}, 2 + 4},
      // One line per run and the medians.
      {"rng_seed", {"4", "1"}, 1 + 1},
      // Two tables (plain doubles, fermion fields): header, column line and
      // two rows of L each, a blank line between them.
      {"bench_exact_sum", {"--reps", "1", "--budget", "1"}, 4 + 1 + 6},
      // A header, the kernel rates, one line per solver and the speed-ups.
      {"solver_time", {norl_test::nerscFixture("su3_3x2_ieee32big_4x4x4x4.nersc"), "--reps", "1"}, 2 + 4 + 1},
      // Header, column line, a row per solver (eo-cg, mixed, mg).
      {"multigrid_propagator",
       {norl_test::fixture("ddalphaamg/ddalphaamg_b6.00_4x4x4x4.nersc"), "--kappas", "0.13", "--mg-block", "2.2.2.2",
        "--mg-vectors", "4"},
       2 + 3},
      // Header, column line, a row per thread count.
      {"heatbath_sweep", {"--size", "4", "--threads", "1.3", "--sweeps", "1"}, 2 + 2},
      // Header, column line, a row per flow (one thread).
      {"gradient_flow", {"--size", "4", "--reps", "1", "--triad-bytes", "1e6"}, 2 + 2},
      // Header, column line, Wilson and clover rows by two solvers per size.
      {"fermion_force", {"--sizes", "4", "--repeats", "1"}, 2 + 4},
      // Header, column line, a row per size, precision and thread count.
      {"fermion_operators",
       {"--sizes", "4", "--threads", "1.3", "--seconds", "0.001", "--stream-bytes", "1e6"},
       2 + 2 * 2},
      // Header, column line, a row per size and thread count, the chart
      // script's line (written or skipped).
      {"thread_scaling",
       {"--sizes", "4", "--threads", "1.3", "--triad-bytes", "1e6", "--seconds", "0.001", "--csv",
        dir.path() + "/scaling.csv", "--chart", dir.path() + "/scaling.png"},
       2 + 2 + 1},
  };
  std::set<std::string> covered, built;
  for (const auto& b : benches) covered.insert(b.program);
  std::istringstream names(NORL_BENCH_NAMES);
  for (std::string name; names >> name;) built.insert(name);
  EXPECT_EQ(covered, built) << "every benchmark built has a tiny run here";
  for (const auto& b : benches) {
    SCOPED_TRACE(b.program);
    const auto run = norl_test::runExecutable(norl_test::benchPath(b.program), b.args);
    EXPECT_TRUE(run.succeeded()) << run.err;
    EXPECT_EQ(disagreements(run.out + run.err), std::vector<std::string>()) << run.out << run.err;
    EXPECT_EQ(run.outLines().size(), b.lines) << run.out;
  }
}

// The chart's and the table's file names are passed to the chart script as
// arguments: shell syntax in them names a file, it runs nothing.
TEST(BenchComparisons, ChartFileNamesReachNoShell) {
  norl_test::TempDir dir;
  // Run in dir: a shell would create "ran" there.
  const std::string chart = "c;touch ran;.png";
  const auto run = norl_test::runExecutable(
      norl_test::benchPath("thread_scaling"),
      {"--sizes", "4", "--threads", "1", "--triad-bytes", "1e6", "--seconds", "0.001", "--csv", "t $(touch ran).csv",
       "--chart", chart},
      dir.path());
  EXPECT_TRUE(run.succeeded()) << run.err;
  const std::vector<std::string> out = run.outLines();
  ASSERT_FALSE(out.empty());
  EXPECT_TRUE(out.back() == "chart written: " + chart || out.back().rfind("chart skipped", 0) == 0) << run.out;
  EXPECT_NE(access((dir.path() + "/ran").c_str(), F_OK), 0) << "a shell ran a command from a file name";
}

}  // namespace
