// The programs under mpirun: each one on process layouts that split the
// lattice, against its own one-process run where the output is reproducible;
// process layouts that do not fit the run, and extents that do not divide,
// stop every process with a message in bounded time.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>

#include "norl_test_support.h"

namespace {

using norl_test::ChildRun;
using norl_test::lines;
using norl_test::TempDir;

const std::string kPrograms = NORL_PROGRAM_DIR;
const std::string kTool = norl_test::toolPath("nersc_make_config");
constexpr int kSeconds = 240;

// program on np processes, under a time limit that mpirun passes on to them
// (mpirun may run as root: containers and CI machines often do).
ChildRun mpirunPath(int np, const std::string& path, std::vector<std::string> args, const std::string& dir = "/tmp") {
  setenv("OMPI_ALLOW_RUN_AS_ROOT", "1", 0);
  setenv("OMPI_ALLOW_RUN_AS_ROOT_CONFIRM", "1", 0);
  std::vector<std::string> argv = {"-s", "TERM", std::to_string(kSeconds), NORL_MPIEXEC, "--oversubscribe",
                                   "-np", std::to_string(np), path};
  argv.insert(argv.end(), args.begin(), args.end());
  return norl_test::runExecutable("/usr/bin/timeout", argv, dir, kSeconds + 30);
}
ChildRun mpirun(int np, const std::string& program, std::vector<std::string> args,
                   const std::string& dir = "/tmp") {
  return mpirunPath(np, kPrograms + "/" + program, args, dir);
}

ChildRun alone(const std::string& program, std::vector<std::string> args, const std::string& dir = "/tmp") {
  return norl_test::runExecutable(kPrograms + "/" + program, args, dir, kSeconds);
}

struct Layout {
  int np;
  std::string mpi;
};
const std::vector<Layout> kLayouts = {{2, "2.1.1.1"}, {2, "1.1.1.2"}, {4, "1.1.2.2"}, {4, "2.2.1.1"}, {4, "1.1.1.4"}};

int countOf(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

// The lines of the block that starts with title, up to the next title (a line
// that names a generator's draw) or the end.
std::vector<std::string> block(const std::vector<std::string>& out, const std::string& title) {
  auto isTitle = [](const std::string& line) { return line.rfind("Random ", 0) == 0 || line.rfind("Gaussian ", 0) == 0; };
  std::vector<std::string> found;
  for (size_t i = 0; i < out.size(); i++)
    if (out[i] == title) {
      found.push_back(out[i]);
      for (size_t j = i + 1; j < out.size() && !isTitle(out[j]); j++) found.push_back(out[j]);
      break;
    }
  return found;
}

// The text of a line up to its first "(", and the complex number there.
struct Printed {
  std::string label;
  double re = NAN, im = NAN;
};
Printed printed(const std::string& line) {
  Printed p;
  const size_t open = line.rfind('(');
  p.label = line.substr(0, open);
  if (open != std::string::npos) std::sscanf(line.c_str() + open, "(%lf,%lf)", &p.re, &p.im);
  return p;
}

TEST(MpiPrograms, CshiftPrintsWhatOneProcessPrints) {
  const ChildRun one = alone("Norl_cshift", {});
  ASSERT_TRUE(one.succeeded()) << one.err;
  for (const Layout& l : kLayouts) {
    const ChildRun run = mpirun(l.np, "Norl_cshift", {"--mpi", l.mpi});
    EXPECT_TRUE(run.succeeded()) << l.mpi << "\n" << run.err;
    EXPECT_EQ(run.out, one.out) << l.mpi;
  }
}

TEST(MpiPrograms, StencilShiftsAgreeWithCshift) {
  for (const Layout& l : kLayouts) {
    const ChildRun run = mpirun(l.np, "Norl_stencil", {"--mpi", l.mpi});
    EXPECT_TRUE(run.succeeded()) << l.mpi << "\n" << run.err;
    int diffs = 0;
    for (const std::string& line : lines(run.out))
      if (line.rfind("N2diff =", 0) == 0) {
        diffs++;
        EXPECT_EQ(line.rfind("N2diff =0 ", 0), 0u) << l.mpi << ": " << line;
      }
    EXPECT_EQ(diffs, 32) << l.mpi << "\n" << run.out;
  }
}

// Its lattice is 8^4 whatever --norl says, and its red-black fields need an
// even sub-lattice extent along split dimensions: 1.1.1.4 leaves one plane
// per lane along dimension 3, which pickCheckerboard refuses.
TEST(MpiPrograms, MainHasNoFailuresAndZeroDifferences) {
  for (const Layout& l : kLayouts) {
    if (l.mpi == "1.1.1.4") continue;
    const ChildRun run = mpirun(l.np, "Norl_main", {"--mpi", l.mpi});
    EXPECT_TRUE(run.succeeded()) << l.mpi << "\n" << run.err;
    EXPECT_EQ(countOf(run.out, "fail"), 0) << l.mpi << "\n" << run.out;
    int diffs = 0;
    for (const std::string& line : lines(run.out))
      if (line.find("nrm diff = ") != std::string::npos) {
        diffs++;
        EXPECT_EQ(line.substr(line.find("nrm diff = ")), "nrm diff = 0") << l.mpi;
      }
    EXPECT_GT(diffs, 0) << l.mpi << "\n" << run.out;
  }
}

double valueAfter(const std::vector<std::string>& out, const std::string& prefix) {
  for (const std::string& line : out)
    if (line.rfind(prefix, 0) == 0) return std::atof(line.c_str() + prefix.size());
  ADD_FAILURE() << "no line " << prefix;
  return NAN;
}

TEST(MpiPrograms, WilsonResultAgreesWithItsReference) {
  for (const Layout& l : kLayouts) {
    const ChildRun run = mpirun(l.np, "Norl_wilson", {"--mpi", l.mpi});
    ASSERT_TRUE(run.succeeded()) << l.mpi << "\n" << run.err;
    const auto out = lines(run.out);
    const double result = valueAfter(out, "norm result "), ref = valueAfter(out, "norm ref    ");
    EXPECT_NEAR(result, ref, 1e-5 * ref) << l.mpi;
    EXPECT_LT(valueAfter(out, "norm diff   "), 1e-6 * ref) << l.mpi;
    EXPECT_GT(valueAfter(out, "mflop/s =   "), 0) << l.mpi;
  }
}

TEST(MpiPrograms, RngFixedSeedBlocksAreThoseOfOneProcess) {
  const ChildRun one = alone("Norl_rng", {});
  ASSERT_TRUE(one.succeeded()) << one.err;
  const auto reference = lines(one.out);
  const std::vector<std::string> titles = {"Random Spin Matrix (fixed seed)", "Random Spin Vector (fixed seed)",
                                           "Gaussian Spin Vector (fixed seed)",
                                           "Random Lattice Colour Vector (fixed seed)"};
  for (const Layout& l : kLayouts) {
    const ChildRun run = mpirun(l.np, "Norl_rng", {"--mpi", l.mpi});
    ASSERT_TRUE(run.succeeded()) << l.mpi << "\n" << run.err;
    const auto out = lines(run.out);
    for (const std::string& title : titles) {
      const auto expect = block(reference, title);
      EXPECT_GT(expect.size(), 1u) << title;
      EXPECT_EQ(block(out, title), expect) << l.mpi << ": " << title;
    }
  }
}

TEST(MpiPrograms, NerscIoPrintsThePlaquettesOfOneProcess) {
  TempDir dir;
  const ChildRun made = norl_test::runExecutable(kTool, {"--links", "near-unit", "--seed", "7"}, dir.path());
  ASSERT_TRUE(made.succeeded()) << made.err;
  const ChildRun one = alone("Norl_nersc_io", {}, dir.path());
  ASSERT_TRUE(one.succeeded()) << one.err;
  for (const Layout& l : {Layout{2, "1.1.1.2"}, Layout{4, "1.1.2.2"}}) {
    const ChildRun run = mpirun(l.np, "Norl_nersc_io", {"--mpi", l.mpi}, dir.path());
    EXPECT_TRUE(run.succeeded()) << l.mpi << "\n" << run.err;
    // The sums run in single precision in another order: equal to rounding.
    const auto out = lines(run.out), expect = lines(one.out);
    ASSERT_EQ(out.size(), expect.size()) << l.mpi << "\n" << run.out;
    for (size_t i = 0; i < out.size(); i++) {
      const Printed got = printed(out[i]), want = printed(expect[i]);
      EXPECT_EQ(got.label, want.label) << l.mpi;
      if (std::isnan(want.re)) continue;
      EXPECT_NEAR(got.re, want.re, 2e-6) << l.mpi << ": " << out[i] << " against " << expect[i];
      EXPECT_NEAR(got.im, want.im, 2e-6) << l.mpi << ": " << out[i] << " against " << expect[i];
    }
  }
}

// A bad file stops every process with the one message of the reader, in
// bounded time; the processes agree on it whichever of them met the problem.
TEST(MpiPrograms, BadNerscFilesStopEveryProcess) {
  TempDir dir;
  const ChildRun made = norl_test::runExecutable(kTool, {"--links", "near-unit", "--seed", "7"}, dir.path());
  ASSERT_TRUE(made.succeeded()) << made.err;
  const std::string good = norl_test::readFile(dir.file("ckpoint_lat.4000"));
  const size_t payload = good.find("END_HEADER\n") + 11;
  std::string flipped = good;
  flipped[payload + good.size() / 2] ^= 1;
  const std::string records = "131072 records (384 bytes each, payload at byte " + std::to_string(payload) + ")";
  struct Case {
    const char* name;
    std::string bytes;  // none: no file
    bool present;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"no file", "", false, "ckpoint_lat.4000: cannot open NERSC file: No such file or directory\n"},
      {"last record cut short", good.substr(0, good.size() - 100), true,
       "ckpoint_lat.4000: payload too short after 131071 of " + records + "\n"},
      {"no payload", good.substr(0, payload), true, "ckpoint_lat.4000: payload too short after 0 of " + records + "\n"},
      {"one payload bit flipped", flipped, true, "ckpoint_lat.4000: checksum mismatch: header CHECKSUM "},
  };
  for (const Case& c : cases)
    for (const Layout& l : {Layout{2, "1.1.1.2"}, Layout{4, "2.1.1.2"}}) {
      SCOPED_TRACE(std::string(c.name) + " on processes " + l.mpi);
      const std::string path = dir.file("ckpoint_lat.4000");
      std::remove(path.c_str());
      if (c.present) norl_test::writeFile(path, c.bytes);
      const ChildRun run = mpirun(l.np, "Norl_nersc_io", {"--mpi", l.mpi}, dir.path());
      EXPECT_FALSE(run.succeeded());
      EXPECT_FALSE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 124) << "timed out";
      EXPECT_EQ(countOf(run.err, c.message), l.np) << run.err;
      EXPECT_EQ(countOf(run.out, "sliced"), 0) << run.out;
    }
}

// A file the reader warns about (no SEQUENCE_NUMBER, and labelled plain
// IEEE64 but written big-endian) reads on every layout with each warning
// printed once, the lines of one process.
TEST(MpiPrograms, NerscWarningsArePrintedOnce) {
  TempDir dir;
  const ChildRun made = norl_test::runExecutable(kTool, {"--links", "near-unit", "--seed", "7"}, dir.path());
  ASSERT_TRUE(made.succeeded()) << made.err;
  const std::string path = dir.file("ckpoint_lat.4000");
  std::string bytes = norl_test::readFile(path);
  const size_t sequence = bytes.find("SEQUENCE_NUMBER = ");
  ASSERT_NE(sequence, std::string::npos);
  bytes.erase(sequence, bytes.find('\n', sequence) + 1 - sequence);
  const std::string big = "FLOATING_POINT = IEEE64BIG\n";
  const size_t format = bytes.find(big);
  ASSERT_NE(format, std::string::npos);
  bytes.replace(format, big.size(), "FLOATING_POINT = IEEE64\n");
  norl_test::writeFile(path, bytes);

  const std::vector<std::string> warnings = {
      "warning: header key SEQUENCE_NUMBER is missing, read as 0\n",
      "FLOATING_POINT IEEE64 data is big-endian (its checksum matches); read as IEEE64BIG\n"};
  const ChildRun one = alone("Norl_nersc_io", {}, dir.path());
  ASSERT_TRUE(one.succeeded()) << one.err;
  for (const std::string& warning : warnings) EXPECT_EQ(countOf(one.err, warning), 1) << one.err;
  for (const Layout& l : {Layout{2, "1.1.1.2"}, Layout{4, "1.1.2.2"}}) {
    SCOPED_TRACE("processes " + l.mpi);
    const ChildRun run = mpirun(l.np, "Norl_nersc_io", {"--mpi", l.mpi}, dir.path());
    EXPECT_TRUE(run.succeeded()) << run.err;
    EXPECT_EQ(run.err, one.err);
    EXPECT_EQ(lines(run.out).size(), lines(one.out).size()) << run.out;
  }
}

// Norl_pion's output apart from its timing lines.
std::string untimed(const std::string& out) { return norl_test::withoutLinesStarting(out, {"seconds ", "Gflop/s "}); }

// Every sum of a solve is exact, so iterations, residual, plaquette and
// correlator are the same bytes on every process layout; the split one
// process leaves along the time direction falls on another dimension where
// the local time extent is too short (8.8.8.4 over 1.1.1.2 and 1.1.2.2), and
// 2.2.1.1 splits the halved dimension of the even-odd forms. Wilson-clover
// fermions, antiperiodic in time, too.
TEST(MpiPrograms, PionPrintsTheLinesOfOneProcess) {
  // Process layouts, and threads per process where the build has them.
  const std::vector<std::pair<Layout, std::string>> layouts = {
      {{1, "1.1.1.1"}, "4"}, {{2, "1.1.1.2"}, "1"}, {{4, "1.1.2.2"}, "2"}, {{4, "2.2.1.1"}, "1"}};
  const std::vector<std::string> clover = {"--csw", "1.76", "--bc-t", "antiperiodic"};
  for (const char* name : {"su3_3x2_ieee64little_4x4x4x8.nersc", "su3_3x3_ieee64big_8x8x8x4.nersc", "clover"})
    for (const char* solver : {"cg", "eo-cg", "bicgstab", "mixed"}) {
      SCOPED_TRACE(std::string(name) + " " + solver);
      const bool with_clover = std::string(name) == "clover";
      std::vector<std::string> args = {
          norl_test::nerscFixture(with_clover ? "su3_3x2_ieee64little_4x4x4x8.nersc" : name), "--solver", solver};
      if (with_clover) args.insert(args.end(), clover.begin(), clover.end());
      const ChildRun one = alone("Norl_pion", args);
      ASSERT_TRUE(one.succeeded()) << one.err;
      const std::string expect = untimed(one.out);
      ASSERT_EQ(lines(one.out).size(), lines(expect).size() + 2) << one.out;
      for (const auto& [l, threads] : layouts) {
        std::vector<std::string> split = args;
        split.insert(split.end(), {"--mpi", l.mpi, "--omp", threads});
        const ChildRun run = mpirun(l.np, "Norl_pion", split);
        EXPECT_TRUE(run.succeeded()) << l.mpi << " --omp " << threads << "\n" << run.err;
        EXPECT_EQ(untimed(run.out), expect) << l.mpi << " --omp " << threads;
      }
    }
}

// Norl_pion --solver mg: setup and solves are exact sums and per-site loops,
// so every line but the timings (setup seconds among them) is the one
// process's, on the 8^4 thermalised fixture with clover fermions and the
// default 4^4 aggregates (a 2^4 coarse lattice, split across processes).
TEST(MpiPrograms, MultigridPionPrintsTheLinesOfOneProcess) {
  auto untimed_mg = [](const std::string& out) {
    return norl_test::withoutLinesStarting(out, {"setup seconds ", "seconds ", "Gflop/s "});
  };
  const std::vector<std::pair<Layout, std::string>> layouts = {
      {{1, "1.1.1.1"}, "3"}, {{2, "1.1.1.2"}, "1"}, {{4, "1.1.2.2"}, "2"}, {{4, "2.2.1.1"}, "1"}};
  const std::vector<std::string> args = {norl_test::fixture("ddalphaamg/ddalphaamg_b6.00_8x8x8x8.nersc"),
                                         "--kappa", "0.1345", "--csw", "1.769", "--bc-t", "antiperiodic",
                                         "--solver", "mg", "--mg-vectors", "8"};
  const ChildRun one = alone("Norl_pion", args);
  ASSERT_TRUE(one.succeeded()) << one.err;
  const std::string expect = untimed_mg(one.out);
  ASSERT_EQ(lines(one.out).size(), lines(expect).size() + 3) << one.out;
  for (const auto& [l, threads] : layouts) {
    std::vector<std::string> split = args;
    split.insert(split.end(), {"--mpi", l.mpi, "--omp", threads});
    const ChildRun run = mpirun(l.np, "Norl_pion", split);
    EXPECT_TRUE(run.succeeded()) << l.mpi << " --omp " << threads << "\n" << run.err;
    EXPECT_EQ(untimed_mg(run.out), expect) << l.mpi << " --omp " << threads;
  }
}

// An ILDG file read on a process layout gives the lines of one process, and
// config_convert writes on every process layout the file of one process
// (apart from the date an ILDG file records).
TEST(MpiPrograms, LimeFilesReadAndWrittenOnEveryLayout) {
  TempDir dir;
  const std::string lime = norl_test::limeFixture("weak_field.lime");
  const ChildRun one = alone("Norl_pion", {lime});
  ASSERT_TRUE(one.succeeded()) << one.err;
  auto undated = [](std::string bytes) {
    const size_t from = bytes.find("<date>"), to = bytes.find("</date>");
    return from == std::string::npos || to == std::string::npos ? std::string() : bytes.erase(from, to - from);
  };
  auto payload = [](const std::string& bytes) { return bytes.substr(bytes.find("END_HEADER\n")); };
  const std::string tools = NORL_TOOL_DIR;
  const std::string nersc = norl_test::nerscFixture("su3_3x3_ieee64big_8x8x8x4.nersc");
  ASSERT_TRUE(norl_test::runExecutable(tools + "/config_convert", {nersc, dir.file("one.lime")}).succeeded());
  ASSERT_TRUE(norl_test::runExecutable(tools + "/config_convert", {lime, dir.file("one.nersc")}).succeeded());
  const std::string one_lime = undated(norl_test::readFile(dir.file("one.lime")));
  const std::string one_nersc = payload(norl_test::readFile(dir.file("one.nersc")));
  ASSERT_FALSE(one_lime.empty());
  for (const Layout& l : {Layout{4, "2.2.1.1"}, Layout{4, "1.1.2.2"}, Layout{2, "1.1.1.2"}}) {
    SCOPED_TRACE(l.mpi);
    const ChildRun run = mpirun(l.np, "Norl_pion", {lime, "--mpi", l.mpi});
    EXPECT_TRUE(run.succeeded()) << run.err;
    EXPECT_EQ(untimed(run.out), untimed(one.out));
    const ChildRun to_lime =
        mpirunPath(l.np, tools + "/config_convert", {nersc, dir.file("split.lime"), "--mpi", l.mpi});
    EXPECT_TRUE(to_lime.succeeded()) << to_lime.err;
    EXPECT_TRUE(undated(norl_test::readFile(dir.file("split.lime"))) == one_lime);
    const ChildRun to_nersc =
        mpirunPath(l.np, tools + "/config_convert", {lime, dir.file("split.nersc"), "--mpi", l.mpi});
    EXPECT_TRUE(to_nersc.succeeded()) << to_nersc.err;
    EXPECT_TRUE(payload(norl_test::readFile(dir.file("split.nersc"))) == one_nersc);
  }
}

// The flow's sums are exact and its error estimate a global maximum, so
// every line of Norl_flow is the same bytes on every process layout and
// thread count; so are the lines and the links Norl_smear writes.
TEST(MpiPrograms, FlowAndSmearPrintAndWriteWhatOneProcessDoes) {
  TempDir dir;
  const std::string file = norl_test::nerscFixture("su3_3x2_ieee64big_4x4x4x8.nersc");
  const std::vector<std::pair<Layout, std::string>> layouts = {
      {{4, "1.1.2.2"}, "1"}, {{4, "1.1.2.2"}, "3"}, {{4, "2.2.1.1"}, "1"}, {{4, "2.2.1.1"}, "3"}};
  for (const char* flow : {"wilson", "symanzik"}) {
    SCOPED_TRACE(flow);
    const std::vector<std::string> args = {file, "--epsilon", "0.02", "--tmax", "0.4", "--every", "4", "--flow", flow};
    const ChildRun one = alone("Norl_flow", args);
    ASSERT_TRUE(one.succeeded()) << one.err;
    ASSERT_EQ(lines(one.out).size(), 1u + 6 + 3) << one.out;
    for (const auto& [l, threads] : layouts) {
      std::vector<std::string> split = args;
      split.insert(split.end(), {"--mpi", l.mpi, "--omp", threads});
      const ChildRun run = mpirun(l.np, "Norl_flow", split);
      EXPECT_TRUE(run.succeeded()) << l.mpi << " --omp " << threads << "\n" << run.err;
      EXPECT_EQ(run.out, one.out) << l.mpi << " --omp " << threads;
    }
  }
  // The payload after the header; the header's dates may differ.
  auto payload = [](const std::string& path) {
    const std::string bytes = norl_test::readFile(path);
    const size_t end = bytes.find("END_HEADER\n");
    return end == std::string::npos ? std::string() : bytes.substr(end);
  };
  const std::vector<std::string> smear = {file, "--stout", "0.1", "--steps", "3", "--output"};
  std::vector<std::string> args = smear;
  args.push_back(dir.file("one.nersc"));
  const ChildRun one = alone("Norl_smear", args);
  ASSERT_TRUE(one.succeeded()) << one.err;
  ASSERT_FALSE(payload(dir.file("one.nersc")).empty());
  for (const auto& [l, threads] : layouts) {
    const std::string out = dir.file(l.mpi + "_" + threads + ".nersc");
    std::vector<std::string> split = smear;
    split.insert(split.end(), {out, "--mpi", l.mpi, "--omp", threads});
    const ChildRun run = mpirun(l.np, "Norl_smear", split);
    EXPECT_TRUE(run.succeeded()) << l.mpi << " --omp " << threads << "\n" << run.err;
    EXPECT_EQ(lines(run.out).at(1), lines(one.out).at(1)) << l.mpi << " --omp " << threads;
    EXPECT_TRUE(payload(out) == payload(dir.file("one.nersc"))) << l.mpi << " --omp " << threads;
  }
}

// The solver is chosen from the lattice (here the even-odd forms, which need
// an extent divisible by four for the single-precision lanes), so a process
// layout whose local lattice has no such extent stops every process rather
// than run another solver.
TEST(MpiPrograms, PionStopsWhereTheLocalLatticeHasNoLaneSplit) {
  TempDir dir;
  const std::string file = dir.file("small.nersc");
  ASSERT_TRUE(norl_test::runExecutable(kTool, {"--links", "unit", "--size", "2.2.2.4", "--output", file}).succeeded());
  const ChildRun run = mpirun(2, "Norl_pion", {file, "--mpi", "1.1.1.2"});
  EXPECT_FALSE(run.succeeded());
  EXPECT_EQ(countOf(run.err, "Norl_pion: the local lattice 2.2.2.2 has no extent divisible by 4 to split across the "
                             "SIMD lanes\n"),
            2)
      << run.err;
  EXPECT_TRUE(run.out.empty()) << run.out;
}

// Rows of a split dimension report positive rates.
TEST(MpiPrograms, CommsRatesAreRealForSplitDimensions) {
  const ChildRun run = mpirun(4, "Norl_comms", {"--mpi", "1.1.2.2"});
  ASSERT_TRUE(run.succeeded()) << run.err;
  int rows = 0;
  for (const std::string& line : lines(run.out)) {
    std::istringstream in(line);
    double L, depth, bytes, rate, bidir;
    if (!(in >> L >> depth >> bytes >> rate >> bidir)) continue;
    rows++;
    EXPECT_GT(rate, 0) << line;
    EXPECT_TRUE(std::isfinite(rate)) << line;
  }
  EXPECT_GT(rows, 0) << run.out;
}

// The weak-scaling benchmark lays the SIMD lanes along dimensions the
// processes leave whole unless told otherwise, and reports a rate for each
// local lattice.
TEST(MpiPrograms, DhopScalingKeepsLanesOffSplitDimensions) {
  struct Case {
    std::vector<std::string> args;
    std::string layouts;
  };
  const std::vector<Case> cases = {
      {{}, "processes 1.1.2.2  lanes 2.1.1.1 "},
      {{"--mpi", "2.2.1.1"}, "processes 2.2.1.1  lanes 1.1.2.1 "},
      {{"--mpi", "2.2.2.2"}, "processes 2.2.2.2  lanes 1.1.1.2 "},
      {{"--simd", "1.1.1.2"}, "processes 1.1.2.2  lanes 1.1.1.2 "},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--local", "4.4.4.4", "--reps", "1", "--seconds", "0.05"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const int np = c.layouts.find("2.2.2.2") != std::string::npos ? 16 : 4;
    const ChildRun run = mpirunPath(np, norl_test::benchPath("mpi/wilson_dhop_scaling"), args);
    ASSERT_TRUE(run.succeeded()) << c.layouts << "\n" << run.err;
    const auto out = lines(run.out);
    ASSERT_EQ(out.size(), 1u) << run.out;
    EXPECT_NE(out[0].find(c.layouts), std::string::npos) << out[0];
    const size_t ranks = out[0].find(" ranks ");
    ASSERT_NE(ranks, std::string::npos) << out[0];
    EXPECT_GT(std::atof(out[0].c_str() + ranks + 7), 0) << out[0];
  }
}

// Every process says why, the run fails, and nothing waits forever.
TEST(MpiPrograms, LayoutsThatDoNotFitStopEveryProcess) {
  struct Case {
    int np;
    std::vector<std::string> args;
    std::string message;
    int every;  // processes that must say it
  };
  const std::vector<Case> cases = {
      {2, {"--mpi", "1.1.1.4"}, "Norl: the process layout 1.1.1.4 needs 4 processes, but the run has 2\n", 2},
      {4, {"--mpi", "1.1.1.2"}, "Norl: the process layout 1.1.1.2 needs 2 processes, but the run has 4\n", 4},
      {2, {"--mpi", "1.1.1.0.2"}, "Norl: the process layout 1.1.1.0.2 needs 0 processes, but the run has 2\n", 2},
      {4, {"--mpi", "1.1.1.4", "--norl", "8.8.8.6"}, "Norl: extent 6 of dimension 3 does not divide into 4 processes\n",
       1},
      {2, {"--mpi", "1.1.1.2", "--norl", "8.8.8.2"},
       "Norl: local extent 1 of dimension 3 does not divide into 2 SIMD lanes\n", 1},
  };
  for (const Case& c : cases) {
    const ChildRun run = mpirun(c.np, "Norl_cshift", c.args);
    EXPECT_FALSE(run.succeeded()) << c.message;
    EXPECT_FALSE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 124) << "timed out: " << c.message;
    EXPECT_GE(countOf(run.err, c.message), c.every) << run.err;
    EXPECT_EQ(countOf(run.out, "Shifting"), 0) << run.out;
  }
}

}  // namespace

// A quenched chain is the same bits on every process layout and thread
// count, and a checkpoint written on one layout resumes on another: the
// sweep lines, the configurations (apart from their dates) and the generator
// states are those of one process.
TEST(MpiPrograms, HeatbathChainIsTheOneProcessChainOnEveryLayout) {
  auto sweeps = [](const std::string& out) {
    std::vector<std::string> kept;
    for (const std::string& line : lines(out)) kept.push_back(line.substr(0, line.find(" seconds ")));
    return kept;
  };
  auto undated = [](const std::string& file) {
    std::string text = norl_test::readFile(file);
    for (const char* key : {"CREATION_DATE = ", "ARCHIVE_DATE = "}) {
      const size_t at = text.find(key);
      if (at != std::string::npos) text.erase(at, text.find('\n', at) - at);
    }
    return text;
  };
  TempDir one;
  const std::vector<std::string> chain = {"--beta", "5.8", "--size", "4.4.4.8", "--start", "hot", "--seed", "3",
                                          "--sweeps", "3", "--save-every", "2"};
  std::vector<std::string> args = chain;
  args.insert(args.end(), {"--prefix", one.path() + "/cfg"});
  const ChildRun alone_run = alone("Norl_heatbath", args);
  ASSERT_TRUE(alone_run.succeeded()) << alone_run.err;
  ASSERT_EQ(sweeps(alone_run.out).size(), 3u);
  const std::vector<std::pair<Layout, std::string>> layouts = {{{4, "1.1.2.2"}, "3"}, {{4, "2.2.1.1"}, "1"}};
  for (const auto& [l, threads] : layouts) {
    SCOPED_TRACE(l.mpi + " --omp " + threads);
    TempDir dir;
    args = chain;
    args.insert(args.end(), {"--prefix", dir.path() + "/cfg", "--mpi", l.mpi, "--omp", threads});
    const ChildRun run = mpirun(l.np, "Norl_heatbath", args);
    ASSERT_TRUE(run.succeeded()) << run.err;
    EXPECT_EQ(sweeps(run.out), sweeps(alone_run.out));
    for (const char* file : {"/cfg.2", "/cfg.3"}) {
      EXPECT_EQ(undated(dir.path() + file), undated(one.path() + file)) << file;
      EXPECT_EQ(norl_test::readFile(dir.path() + file + ".rng"), norl_test::readFile(one.path() + file + ".rng"));
    }
    // The one-process checkpoint of sweep 2, resumed here for sweep 3.
    TempDir resumed;
    const ChildRun rest = mpirun(l.np, "Norl_heatbath",
                                 {"--beta", "5.8", "--size", "4.4.4.8", "--start", one.path() + "/cfg.2", "--sweeps",
                                  "1", "--prefix", resumed.path() + "/cfg", "--mpi", l.mpi, "--omp", threads});
    ASSERT_TRUE(rest.succeeded()) << rest.err;
    EXPECT_EQ(sweeps(rest.out), std::vector<std::string>{sweeps(alone_run.out)[2]});
    EXPECT_EQ(undated(resumed.path() + "/cfg.3"), undated(one.path() + "/cfg.3"));
    EXPECT_EQ(norl_test::readFile(resumed.path() + "/cfg.3.rng"), norl_test::readFile(one.path() + "/cfg.3.rng"));
  }
}

// An HMC chain with clover quarks is the same bits on every process layout
// and thread count, and a checkpoint written on one layout resumes on
// another: the trajectory lines, the history, the configurations (apart from
// their dates) and the generator states are those of one process.
TEST(MpiPrograms, HmcChainIsTheOneProcessChainOnEveryLayout) {
  auto trajectories = [](const std::string& out) {
    std::vector<std::string> kept;
    for (const std::string& line : lines(out))
      if (line.rfind("trajectory ", 0) == 0) kept.push_back(line.substr(0, line.find(" seconds ")));
    return kept;
  };
  auto undated = [](const std::string& file) {
    std::string text = norl_test::readFile(file);
    for (const char* key : {"CREATION_DATE = ", "ARCHIVE_DATE = "}) {
      const size_t at = text.find(key);
      if (at != std::string::npos) text.erase(at, text.find('\n', at) - at);
    }
    return text;
  };
  auto history = [](const std::string& file) {
    std::string kept;
    for (const std::string& line : lines(norl_test::readFile(file))) kept += line.substr(0, line.rfind(',')) + "\n";
    return kept;
  };
  // Two levels, a clover quark pair outside, from a cold start.
  auto card = [](const std::string& dir, const std::string& from, int trajectories) {
    const std::string file = dir + "/card.toml";
    norl_test::writeFile(file, "[lattice]\nsize = [4, 4, 4, 8]\n[start]\nfrom = \"" + from +
                                   "\"\n[run]\ntrajectories = " + std::to_string(trajectories) +
                                   "\nseed = 5\nsave_every = 2\nprefix = \"" + dir +
                                   "/cfg\"\n[integrator]\nscheme = \"omelyan\"\ntau = 1.0\nsteps = [2, 1]\n"
                                   "[[monomial]]\nkind = \"gauge\"\nbeta = 4.0\n"
                                   "[[monomial]]\nkind = \"gauge\"\nbeta = 1.7\nc1 = -0.05\nlevel = 1\n"
                                   "[[monomial]]\nkind = \"fermion\"\nkappa = 0.12\ncsw = 1.0\n");
    return file;
  };
  TempDir one;
  const ChildRun alone_run = alone("Norl_hmc", {card(one.path(), "cold", 4)});
  ASSERT_TRUE(alone_run.succeeded()) << alone_run.err;
  const std::vector<std::string> chain = trajectories(alone_run.out);
  ASSERT_EQ(chain.size(), 4u);
  const std::vector<std::pair<Layout, std::string>> layouts = {
      {{1, "1.1.1.1"}, "3"}, {{4, "1.1.2.2"}, "3"}, {{4, "2.2.1.1"}, "1"}};
  for (const auto& [l, threads] : layouts) {
    SCOPED_TRACE(l.mpi + " --omp " + threads);
    TempDir dir;
    const ChildRun run = mpirun(l.np, "Norl_hmc", {card(dir.path(), "cold", 4), "--mpi", l.mpi, "--omp", threads});
    ASSERT_TRUE(run.succeeded()) << run.err;
    EXPECT_EQ(trajectories(run.out), chain);
    EXPECT_EQ(history(dir.path() + "/cfg.csv"), history(one.path() + "/cfg.csv"));
    for (const char* file : {"/cfg.2", "/cfg.4"}) {
      EXPECT_EQ(undated(dir.path() + file), undated(one.path() + file)) << file;
      EXPECT_EQ(norl_test::readFile(dir.path() + file + ".rng"), norl_test::readFile(one.path() + file + ".rng"));
    }
    // The one-process checkpoint of trajectory 2, resumed here for 3 and 4.
    TempDir resumed;
    const ChildRun rest = mpirun(l.np, "Norl_hmc", {card(resumed.path(), one.path() + "/cfg.2", 2), "--mpi", l.mpi, "--omp", threads});
    ASSERT_TRUE(rest.succeeded()) << rest.err;
    EXPECT_EQ(trajectories(rest.out), std::vector<std::string>(chain.begin() + 2, chain.end()));
    EXPECT_EQ(undated(resumed.path() + "/cfg.4"), undated(one.path() + "/cfg.4"));
    EXPECT_EQ(norl_test::readFile(resumed.path() + "/cfg.4.rng"), norl_test::readFile(one.path() + "/cfg.4.rng"));
  }
}
