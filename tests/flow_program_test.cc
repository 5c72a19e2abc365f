// Norl_flow and Norl_smear run as child processes: their output against the
// library's flow, scales and smearing of the same links computed here, the
// flow of MILC's sample lattice against MILC's printed charge and energy,
// the smeared file read back, and their failures (bad options, bad values,
// bad files).
#include <gtest/gtest.h>
#include <parallelIO/NorlNerscHeader.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "norl_milc_lattice.h"
#include "norl_test_support.h"

using namespace Norl;
using namespace Norl::QCD;
using norl_test::lines;
using norl_test::runProgram;

namespace {

const std::string kRandom = norl_test::nerscFixture("su3_3x2_ieee64big_4x4x4x8.nersc");

std::string format(const char* f, double x) {
  char text[64];
  std::snprintf(text, sizeof text, f, x);
  return text;
}

// The links of a NERSC file in double precision, on a one-process layout.
struct Configuration {
  std::vector<int> dims, simd{1, 1, 1, 1}, mpi{1, 1, 1, 1};
  std::unique_ptr<NorlCartesian> layout;
  GaugeLinksD links;
  explicit Configuration(const std::string& file) {
    EXPECT_TRUE(nerscFileDimensions(file, dims)) << file;
    layout.reset(new NorlCartesian(dims, simd, mpi));
    LatticeGaugeFieldD U(layout.get());
    NerscField header;
    readNerscConfiguration(U, header, file);
    links = gaugeLinks(U);
  }
};

// What Norl_flow prints for these links, from the library's calls.
std::vector<std::string> expectedFlow(GaugeLinksD V, double eps, long steps, long every, FlowAction action) {
  LatticeGaugeFieldD U(V[0]._norl);
  setGaugeField(U, V);
  std::vector<std::string> out{"plaquette " + format("%.12f", averagePlaquette(U))};
  std::vector<double> t, E;
  double worst = 0;
  for (long n = 0; n <= steps; n++) {
    if (n > 0) worst = std::max(worst, gradientFlowStep(V, eps, action).max_error);
    const CloverObservables c = cloverObservables(V);
    t.push_back(n * eps), E.push_back(c.energy);
    if (n % every == 0)
      out.push_back("flow " + format("%.6f", t.back()) + " " + format("%.12e", energyDensityPlaquette(V)) + " " +
                    format("%.12e", c.energy) + " " + format("%.12e", t.back() * t.back() * c.energy) + " " +
                    format("%.12e", c.charge));
  }
  const FlowScales s = flowScales(t, E);
  const std::string last = format("%.6f", t.back());
  out.push_back(s.t0 ? "t0 " + format("%.8f", *s.t0) : "t0 not reached by t = " + last);
  out.push_back(s.w0_squared ? "w0 " + format("%.8f", std::sqrt(*s.w0_squared)) : "w0 not reached by t = " + last);
  out.push_back("max step error " + format("%.3e", worst));
  return out;
}

}  // namespace

TEST(FlowProgram, PrintsTheLibrarysFlowAndScales) {
  const Configuration config(kRandom);
  struct Case {
    std::vector<std::string> args;
    double eps;
    long steps, every;
    FlowAction action;
  };
  // The defaults: eps 0.01 to t = 4^2 / 32 = 0.5, every 10th step, Wilson;
  // t0 and w0 are reached on this rough field. A step count rounded from
  // T / eps (0.37 / 0.05 = 7.4), and a history too short for either scale.
  const Case cases[] = {
      {{}, 0.01, 50, 10, FlowAction::Wilson},
      {{"--epsilon", "0.05", "--tmax", "0.37", "--every", "3", "--flow", "symanzik"}, 0.05, 7, 3, FlowAction::Symanzik},
      {{"--epsilon", "0.02", "--tmax", "0.1", "--every", "1", "--flow", "wilson"}, 0.02, 5, 1, FlowAction::Wilson},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{kRandom};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const norl_test::ChildRun run = runProgram("Norl_flow", args);
    ASSERT_TRUE(run.succeeded()) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(lines(run.out), expectedFlow(config.links, c.eps, c.steps, c.every, c.action));
  }
  EXPECT_EQ(lines(runProgram("Norl_flow", {kRandom}).out).at(7).rfind("t0 0.3297", 0), 0u);
}

// MILC's sample lattice, stored as a NERSC file of its single-precision
// links in double, flowed by the program with MILC's step: from t = 0.4 on,
// where the trace of F (which the library keeps and MILC removes) has faded,
// Q lies within 1e-5 of MILC's charge and E_clov within 3e-4 of Et + Es
// (tests/milc_flow_test.cc compares every row, trace removed).
TEST(FlowProgram, FollowsMilcsPrintedFlow) {
  norl_test::TempDir dir;
  norl_test::MilcLattice lattice;
  std::string problem;
  ASSERT_TRUE(norl_test::readMilcLattice(std::string(NORL_FIXTURE_DIR) + "/milc/lat.sample.l4448", lattice, problem));
  std::vector<int> dims = lattice.dims, simd{1, 1, 1, 1}, mpi{1, 1, 1, 1};
  NorlCartesian layout(dims, simd, mpi);
  LatticeGaugeFieldD U(&layout);
  setGaugeField(U, norl_test::milcLinks(lattice, &layout));
  NerscField header;
  header.datatype = "4D_SU3_GAUGE_3x3";
  header.floating_point = "IEEE64BIG";
  const std::string file = dir.file("milc.nersc");
  writeNerscConfiguration(U, header, file);
  for (auto [flow, sample] : {std::pair<std::string, std::string>{"wilson", "wilson_flow.1.sample-out"},
                              {"symanzik", "wilson_flow.2.sample-out"}}) {
    SCOPED_TRACE(flow);
    const norl_test::ChildRun run =
        runProgram("Norl_flow", {file, "--epsilon", "0.1", "--tmax", "0.9", "--every", "1", "--flow", flow});
    ASSERT_TRUE(run.succeeded()) << run.err;
    const std::vector<std::string> out = lines(run.out);
    double plaquette = 0;
    ASSERT_EQ(std::sscanf(out.at(0).c_str(), "plaquette %lf", &plaquette), 1);
    EXPECT_NEAR(plaquette, 0.5690557, 5e-8);
    std::ifstream printed(std::string(NORL_FIXTURE_DIR) + "/milc/" + sample);
    int row = 0;
    for (std::string line; std::getline(printed, line);) {
      double t, Et, Es, charge, t_, E_plaq, E_clov, t2E, Q;
      if (std::sscanf(line.c_str(), "WFLOW %lf %lf %lf %lf", &t, &Et, &Es, &charge) != 4 || t > 0.95) continue;
      ASSERT_EQ(std::sscanf(out.at(1 + row).c_str(), "flow %lf %lf %lf %lf %lf", &t_, &E_plaq, &E_clov, &t2E, &Q), 5);
      EXPECT_NEAR(t_, t, 1e-9);
      if (t > 0.35) {
        EXPECT_NEAR(Q, charge, 1e-5) << line;
        EXPECT_NEAR(E_clov / (Et + Es), 1.0, 3e-4) << line;
      }
      row++;
    }
    EXPECT_EQ(row, 10);
    EXPECT_EQ(out.at(11), "t0 not reached by t = 0.900000");
    EXPECT_EQ(out.at(12), "w0 not reached by t = 0.900000");
  }
}

TEST(FlowProgram, BadOptionsValuesAndFiles) {
  norl_test::TempDir dir;
  const std::string garbage = dir.file("garbage"), damaged = dir.file("damaged.nersc");
  norl_test::writeFile(garbage, "not a configuration\n");
  std::string bytes = norl_test::readFile(kRandom);
  bytes[bytes.size() - 5] ^= 0x40;
  norl_test::writeFile(damaged, bytes);
  const std::string missing = dir.file("missing.nersc");
  const struct {
    std::vector<std::string> args;
    int status;
    std::string first_line;
  } cases[] = {
      {{}, 2, "missing FILE"},
      {{"--epsilon", "0.1"}, 2, "missing FILE"},
      {{kRandom, "--epsilon"}, 2, "missing value after --epsilon"},
      {{kRandom, "--steps", "3"}, 2, "unknown option --steps"},
      {{kRandom, "--epsilon", "0"}, 1, "--epsilon needs a positive number, not \"0\""},
      {{kRandom, "--epsilon", "x"}, 1, "--epsilon needs a positive number, not \"x\""},
      {{kRandom, "--tmax", "-1"}, 1, "--tmax needs a number >= 0, not \"-1\""},
      {{kRandom, "--every", "0"}, 1, "--every needs a positive integer, not \"0\""},
      {{kRandom, "--every", "2.5"}, 1, "--every needs a positive integer, not \"2.5\""},
      {{kRandom, "--flow", "iwasaki"}, 1, "--flow is wilson or symanzik, not \"iwasaki\""},
      {{missing}, 1, missing + ": cannot open: No such file or directory"},
      {{dir.path()}, 1, dir.path() + ": not a regular file"},
      {{garbage}, 1, garbage + ": no NERSC or ILDG header with four positive extents"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first_line);
    const norl_test::ChildRun run = runProgram("Norl_flow", c.args);
    EXPECT_TRUE(run.exitedWith(c.status)) << run.err;
    EXPECT_EQ(lines(run.err).at(0), "Norl_flow: " + c.first_line);
    EXPECT_EQ(run.out, "");
    if (c.status == 2) EXPECT_EQ(lines(run.err).at(1).rfind("usage: Norl_flow FILE", 0), 0u) << run.err;
  }
  // Damaged data: the checksum's message, naming the file.
  const norl_test::ChildRun run = runProgram("Norl_flow", {damaged});
  EXPECT_TRUE(run.exitedWith(1)) << run.err;
  EXPECT_EQ(lines(run.err).at(0).rfind("Norl_flow: " + damaged + ": ", 0), 0u) << run.err;
  EXPECT_NE(run.err.find("checksum"), std::string::npos) << run.err;
}

TEST(SmearProgram, WritesTheLibrarysSmearedLinks) {
  norl_test::TempDir dir;
  const Configuration config(kRandom);
  const std::string out = dir.file("smeared.nersc");
  const norl_test::ChildRun run = runProgram("Norl_smear", {kRandom, "--stout", "0.12", "--steps", "4", "--output", out});
  ASSERT_TRUE(run.succeeded()) << run.err;
  // Read back, the links are the library's smearing bit for bit (IEEE64).
  LatticeGaugeFieldD expected(config.layout.get()), written(config.layout.get());
  setGaugeField(expected, stoutSmeared(config.links, 0.12, 4));
  NerscField header;
  readNerscConfiguration(written, header, out);
  EXPECT_TRUE(norl_test::sameBits(written, expected));
  EXPECT_EQ(header.datatype, "4D_SU3_GAUGE_3x3");
  EXPECT_EQ(header.floating_point, "IEEE64BIG");
  LatticeGaugeFieldD input(config.layout.get());
  setGaugeField(input, config.links);
  EXPECT_EQ(lines(run.out), (std::vector<std::string>{"plaquette " + format("%.12f", averagePlaquette(input)),
                                                       "smeared " + format("%.12f", averagePlaquette(expected)),
                                                       "wrote " + out}));
  EXPECT_GT(averagePlaquette(expected), averagePlaquette(input) + 0.3);
}

TEST(SmearProgram, BadOptionsValuesAndFiles) {
  norl_test::TempDir dir;
  const std::string out = dir.file("out.nersc"), missing = dir.file("missing.nersc");
  const std::vector<std::string> rest{"--stout", "0.1", "--steps", "2", "--output", out};
  auto with = [&](std::vector<std::string> head, std::vector<std::string> tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  };
  const struct {
    std::vector<std::string> args;
    int status;
    std::string first_line;
  } cases[] = {
      {{}, 2, "missing FILE"},
      {{kRandom, "--steps", "2", "--output", out}, 2, "missing --stout RHO"},
      {{kRandom, "--stout", "0.1", "--output", out}, 2, "missing --steps N"},
      {{kRandom, "--stout", "0.1", "--steps", "2"}, 2, "missing --output OUT"},
      {with({kRandom}, {"--stout", "0.1", "--steps"}), 2, "missing value after --steps"},
      {with({kRandom, "--rho", "1"}, rest), 2, "unknown option --rho"},
      {with({kRandom, "--stout", "small"}, {"--steps", "2", "--output", out}), 1,
       "--stout needs a number, not \"small\""},
      {with({kRandom, "--steps", "-1"}, {"--stout", "0.1", "--output", out}), 1,
       "--steps needs an integer >= 0, not \"-1\""},
      {with({kRandom}, {"--stout", "0.1", "--steps", "2", "--output", dir.file("no/such/dir/out")}), 1,
       dir.file("no/such/dir/out") + ": cannot write into " + dir.file("no/such/dir") + ": No such file or directory"},
      {with({missing}, rest), 1, missing + ": cannot open: No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first_line);
    const norl_test::ChildRun run = runProgram("Norl_smear", c.args);
    EXPECT_TRUE(run.exitedWith(c.status)) << run.err;
    EXPECT_EQ(lines(run.err).at(0), "Norl_smear: " + c.first_line);
    if (c.status == 2) EXPECT_EQ(lines(run.err).at(1).rfind("usage: Norl_smear FILE", 0), 0u) << run.err;
  }
  EXPECT_FALSE(std::ifstream(out).good()) << "a failed run wrote its output";
}

// Either format, told by the content: the flow reads another program's ILDG
// file (its verified plaquette 0.994804132266700), and a smeared copy
// written as ILDG flows from the smeared plaquette.
TEST(FlowProgram, ReadsIldgFilesAndSmearWritesThem) {
  const std::string lime = norl_test::limeFixture("weak_field.lime");
  const norl_test::ChildRun flow = runProgram("Norl_flow", {lime, "--tmax", "0.02"});
  ASSERT_TRUE(flow.succeeded()) << flow.err;
  EXPECT_EQ(lines(flow.out).at(0), "plaquette 0.994804132267");
  norl_test::TempDir dir;
  const std::string out = dir.file("smeared.lime");
  const norl_test::ChildRun smear =
      runProgram("Norl_smear", {lime, "--stout", "0.1", "--steps", "2", "--output", out, "--format", "ildg"});
  ASSERT_TRUE(smear.succeeded()) << smear.err;
  EXPECT_EQ(norl_test::readFile(out).substr(0, 4), std::string("\x45\x67\x89\xab"));
  const std::string smeared = lines(smear.out).at(1);
  ASSERT_EQ(smeared.rfind("smeared ", 0), 0u) << smear.out;
  const norl_test::ChildRun again = runProgram("Norl_flow", {out, "--tmax", "0.02"});
  ASSERT_TRUE(again.succeeded()) << again.err;
  EXPECT_EQ(lines(again.out).at(0), "plaquette " + smeared.substr(8));
  const norl_test::ChildRun bad = runProgram("Norl_smear", {lime, "--stout", "0.1", "--steps", "2", "--output", out, "--format", "milc"});
  EXPECT_TRUE(bad.exitedWith(1)) << bad.err;
  EXPECT_NE(bad.err.find("--format is nersc or ildg"), std::string::npos) << bad.err;
}
