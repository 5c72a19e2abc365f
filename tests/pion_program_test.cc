// Norl_pion run as a child process: the free-field correlator against one
// computed here from the momentum-space propagator, periodic and
// antiperiodic in time, the four solvers giving one correlator on real
// configurations with Wilson and Wilson-clover fermions, --kappa as the mass
// it stands for, the same output for every split of the SIMD lanes, and its
// failures (a solve that cannot converge, a clover block that cannot be
// inverted, a bad file, bad options).
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "norl_test_support.h"

using norl_test::lines;

using norl_test::runExecutable;
using norl_test::runProgram;

namespace {

const std::string kTool = norl_test::toolPath("nersc_make_config");
const std::string kFixtures = norl_test::nerscFixture("");

struct Output {
  std::vector<std::string> head;  // the lines before the correlator
  std::vector<double> pion;       // C(0), C(1), ...
  double residual = -1;
};

Output parse(const norl_test::ChildRun& run) {
  Output o;
  for (const std::string& line : lines(run.out)) {
    int t;
    double c;
    char rest;
    if (std::sscanf(line.c_str(), "pion %d %lf%c", &t, &c, &rest) == 2) {
      EXPECT_EQ(t, (int)o.pion.size()) << line;
      o.pion.push_back(c);
    } else {
      EXPECT_TRUE(o.pion.empty()) << "header line after the correlator: " << line;
      o.head.push_back(line);
      std::sscanf(line.c_str(), "residual %lf", &o.residual);
    }
  }
  return o;
}

// C(t) of free Wilson fermions: with D(p) = a + i sum_mu b_mu gamma_mu,
// a = 4 + m - sum cos p_mu, b_mu = -sin p_mu, D(p)^-1 = (a - i b.gamma) /
// (a^2 + b^2), and by Parseval over the spatial momenta
//   C(t) = Nc / L^3 sum_p 4 (|A(p, t)|^2 + sum_mu |B_mu(p, t)|^2),
// A, B_mu the 1/T sums over p_4 of e^{i p_4 t} times the scalar and gamma_mu
// parts of D(p)^-1; p_4 = (2 pi k_4 + pi) / T when antiperiodic in time.
std::vector<double> freeCorrelator(const int L[4], double mass, bool antiperiodic = false) {
  typedef std::complex<double> C;
  std::vector<double> result(L[3], 0.0);
  const int spatial = L[0] * L[1] * L[2];
  for (int n = 0; n < spatial; n++) {
    const int k[3] = {n % L[0], (n / L[0]) % L[1], n / (L[0] * L[1])};
    for (int t = 0; t < L[3]; t++) {
      C A = 0, B[4] = {0, 0, 0, 0};
      for (int k4 = 0; k4 < L[3]; k4++) {
        double p[4];
        for (int mu = 0; mu < 3; mu++) p[mu] = 2 * M_PI * k[mu] / L[mu];
        p[3] = (2 * M_PI * k4 + (antiperiodic ? M_PI : 0)) / L[3];
        double a = 4 + mass, b2 = 0;
        for (int mu = 0; mu < 4; mu++) {
          a -= std::cos(p[mu]);
          b2 += std::sin(p[mu]) * std::sin(p[mu]);
        }
        const C phase = std::polar(1.0 / L[3], p[3] * t);
        A += phase * a / (a * a + b2);
        for (int mu = 0; mu < 4; mu++) B[mu] += phase * C(0, std::sin(p[mu])) / (a * a + b2);
      }
      double sum = std::norm(A);
      for (int mu = 0; mu < 4; mu++) sum += std::norm(B[mu]);
      result[t] += 3.0 * 4.0 * sum / spatial;
    }
  }
  return result;
}

TEST(PionProgram, FreeFieldCorrelatorMatchesTheMomentumSpacePropagator) {
  norl_test::TempDir dir;
  const std::string file = dir.file("unit.nersc");
  ASSERT_FALSE(runExecutable(kTool, {"--links", "unit", "--size", "4.4.4.8", "--output", file}).failed());
  const int L[4] = {4, 4, 4, 8};
  struct Case {
    double mass;
    const char* source;
    const char* solver;
  };
  const Case cases[] = {{0.1, "0.0.0.0", "mixed"}, {0.1, "1.2.3.5", "eo-cg"}, {0.2, "3.0.1.2", "bicgstab"},
                        {-0.5, "0.1.0.7", "cg"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.solver) + " source " + c.source);
    char mass[32];
    std::snprintf(mass, sizeof mass, "%g", c.mass);
    const norl_test::ChildRun run = runProgram("Norl_pion", {file, "--mass", mass, "--source", c.source, "--solver", c.solver});
    ASSERT_TRUE(run.exitedWith(0)) << run.err;
    const Output o = parse(run);
    ASSERT_EQ(o.head.size(), 6u);
    EXPECT_EQ(o.head[0], "plaquette 1.0000000000");
    EXPECT_EQ(o.head[1], std::string("solver ") + c.solver);
    EXPECT_LE(o.residual, 1e-10);
    const std::vector<double> expect = freeCorrelator(L, c.mass);
    ASSERT_EQ(o.pion.size(), expect.size());
    for (size_t t = 0; t < expect.size(); t++) EXPECT_NEAR(o.pion[t], expect[t], 1e-9 * expect[t]) << "t " << t;
  }
}

// Antiperiodic in time on unit links, where the clover term vanishes: the
// correlator of the antiperiodic momenta, with c_sw 0 and 1.76 alike.
TEST(PionProgram, AntiperiodicFreeFieldCorrelatorWithAndWithoutClover) {
  norl_test::TempDir dir;
  const std::string file = dir.file("unit.nersc");
  ASSERT_FALSE(runExecutable(kTool, {"--links", "unit", "--size", "4.4.4.8", "--output", file}).failed());
  const int L[4] = {4, 4, 4, 8};
  const std::vector<double> expect = freeCorrelator(L, 0.1, true), periodic = freeCorrelator(L, 0.1);
  EXPECT_GT(std::abs(expect[4] - periodic[4]), 1e-3 * periodic[4]);
  for (const char* csw : {"0", "1.76"})
    for (const char* solver : {"eo-cg", "mixed", "bicgstab"}) {
      SCOPED_TRACE(std::string("csw ") + csw + " " + solver);
      const norl_test::ChildRun run = runProgram(
          "Norl_pion", {file, "--mass", "0.1", "--csw", csw, "--bc-t", "antiperiodic", "--solver", solver, "--source",
                        "1.2.3.5"});
      ASSERT_TRUE(run.exitedWith(0)) << run.err;
      const Output o = parse(run);
      EXPECT_LE(o.residual, 1e-10);
      ASSERT_EQ(o.pion.size(), expect.size());
      for (size_t t = 0; t < expect.size(); t++) EXPECT_NEAR(o.pion[t], expect[t], 1e-9 * expect[t]) << "t " << t;
    }
}

// --kappa K is the mass 1/(2K) - 4, to the bit: kappa 1/8 is mass 0.
TEST(PionProgram, KappaIsTheMassItStandsFor) {
  auto untimed = [](const std::string& out) { return norl_test::withoutLinesStarting(out, {"seconds ", "Gflop/s "}); };
  const std::string file = norl_test::fixture("ddalphaamg/ddalphaamg_b6.00_4x4x4x4.nersc");
  const norl_test::ChildRun mass = runProgram("Norl_pion", {file, "--mass", "0", "--csw", "1.76", "--solver", "eo-cg"});
  const norl_test::ChildRun kappa =
      runProgram("Norl_pion", {file, "--kappa", "0.125", "--csw", "1.76", "--solver", "eo-cg"});
  ASSERT_TRUE(mass.exitedWith(0)) << mass.err;
  ASSERT_TRUE(kappa.exitedWith(0)) << kappa.err;
  EXPECT_EQ(untimed(kappa.out), untimed(mass.out));
}

// Wilson-clover fermions on a thermalised configuration, antiperiodic in
// time: the four solvers give one correlator, which the clover term and the
// boundary condition each change.
TEST(PionProgram, AllSolversGiveOneCloverCorrelatorOnAThermalisedConfiguration) {
  const std::string file = norl_test::fixture("ddalphaamg/ddalphaamg_b6.00_4x4x4x4.nersc");
  auto correlator = [&](std::vector<std::string> options) {
    options.insert(options.begin(), {file, "--kappa", "0.13", "--source", "2.1.0.3"});
    const norl_test::ChildRun run = runProgram("Norl_pion", options);
    EXPECT_TRUE(run.exitedWith(0)) << run.err;
    const Output o = parse(run);
    EXPECT_LE(o.residual, 1e-10);
    return o.pion;
  };
  const std::vector<double> reference = correlator({"--csw", "1.76", "--bc-t", "antiperiodic", "--solver", "cg"});
  ASSERT_EQ(reference.size(), 4u);
  for (const char* solver : {"eo-cg", "bicgstab", "mixed"}) {
    SCOPED_TRACE(solver);
    const std::vector<double> c = correlator({"--csw", "1.76", "--bc-t", "antiperiodic", "--solver", solver});
    ASSERT_EQ(c.size(), reference.size());
    for (size_t t = 0; t < c.size(); t++) EXPECT_NEAR(c[t], reference[t], 1e-8 * reference[t]) << "t " << t;
  }
  const std::vector<double> wilson = correlator({"--bc-t", "antiperiodic"}), periodic = correlator({"--csw", "1.76"});
  ASSERT_EQ(wilson.size(), reference.size());
  ASSERT_EQ(periodic.size(), reference.size());
  EXPECT_GT(std::abs(wilson[2] - reference[2]), 1e-3 * reference[2]);
  EXPECT_GT(std::abs(periodic[2] - reference[2]), 1e-3 * reference[2]);
}

// --solver mg: one more line, "setup seconds S", just before "seconds"; the
// correlator of the even-odd CG to the tolerance, Wilson and clover, on the
// 4^4 fixture (default aggregates: one coarse site) and the 8^4 one (2^4
// aggregates: a 4^4 coarse lattice); the same lines on 1 and 3 threads (in
// the threaded build). Bad multigrid options exit with the usage text.
TEST(PionProgram, MultigridGivesTheCorrelatorOfTheOtherSolvers) {
  auto untimed = [](const std::string& out) {
    return norl_test::withoutLinesStarting(out, {"setup seconds ", "seconds ", "Gflop/s "});
  };
  struct Case {
    const char* config;
    std::vector<std::string> options;
  };
  const Case cases[] = {
      {"ddalphaamg/ddalphaamg_b6.00_4x4x4x4.nersc", {"--kappa", "0.15"}},
      {"ddalphaamg/ddalphaamg_b6.00_4x4x4x4.nersc", {"--kappa", "0.135", "--csw", "1.769", "--mg-vectors", "6"}},
      {"ddalphaamg/ddalphaamg_b6.00_8x8x8x8.nersc",
       {"--kappa", "0.155", "--csw", "0", "--mg-block", "2.2.2.2", "--mg-vectors", "8", "--mg-levels", "2"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {norl_test::fixture(c.config), "--bc-t", "antiperiodic", "--source", "1.2.3.1"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    SCOPED_TRACE(args[0] + " " + c.options[1]);
    std::vector<std::string> cg = args, mg = args;
    cg.insert(cg.end(), {"--solver", "eo-cg"});
    mg.insert(mg.end(), {"--solver", "mg"});
    const norl_test::ChildRun reference = runProgram("Norl_pion", cg), run = runProgram("Norl_pion", mg);
    ASSERT_TRUE(reference.exitedWith(0)) << reference.err;
    ASSERT_TRUE(run.exitedWith(0)) << run.err;
    const std::vector<std::string> out = lines(run.out);
    ASSERT_GE(out.size(), 7u);
    EXPECT_EQ(out[1], "solver mg");
    EXPECT_TRUE(std::regex_match(out[4], std::regex("setup seconds [0-9]+\\.[0-9]{3}"))) << out[4];
    EXPECT_EQ(out[5].rfind("seconds ", 0), 0u) << out[5];
    const Output o = parse(run), r = parse(reference);
    EXPECT_LE(o.residual, 1e-10);
    ASSERT_EQ(o.pion.size(), r.pion.size());
    for (size_t t = 0; t < r.pion.size(); t++) EXPECT_NEAR(o.pion[t], r.pion[t], 1e-8 * r.pion[t]) << "t " << t;
    std::vector<std::string> threads = mg;
    threads.insert(threads.end(), {"--omp", "3"});
    const norl_test::ChildRun three = runProgram("Norl_pion", threads);
    ASSERT_TRUE(three.exitedWith(0)) << three.err;
    EXPECT_EQ(untimed(three.out), untimed(run.out));
  }
  const std::string file = norl_test::fixture("ddalphaamg/ddalphaamg_b6.00_4x4x4x4.nersc");
  const std::pair<std::vector<std::string>, std::string> bad[] = {
      {{"--mg-levels", "3"}, "--mg-levels is 2"},
      {{"--mg-block", "3.4.4.4"}, "--mg-block 3.4.4.4 does not divide the 4.4.4.4 lattice"},
      {{"--mg-block", "1.4.4.4"}, "--mg-block needs four extents of at least 2"},
      {{"--mg-vectors", "0"}, "--mg-vectors needs an integer from 1 to 64"},
  };
  for (const auto& b : bad) {
    std::vector<std::string> args = {file, "--solver", "mg"};
    args.insert(args.end(), b.first.begin(), b.first.end());
    const norl_test::ChildRun run = runProgram("Norl_pion", args);
    EXPECT_TRUE(run.exitedWith(2)) << b.second;
    EXPECT_NE(run.err.find(b.second), std::string::npos) << run.err;
  }
}

TEST(PionProgram, AllSolversGiveOneCorrelatorOnRealConfigurations) {
  for (const char* name : {"su3_3x2_ieee64little_4x4x4x8.nersc", "su3_3x2_ieee32big_4x4x4x4.nersc"}) {
    std::vector<double> reference;
    for (const char* solver : {"cg", "eo-cg", "bicgstab", "mixed"}) {
      SCOPED_TRACE(std::string(name) + " " + solver);
      const norl_test::ChildRun run = runProgram("Norl_pion", {kFixtures + name, "--solver", solver, "--source", "1.0.3.2"});
      ASSERT_TRUE(run.exitedWith(0)) << run.err;
      const Output o = parse(run);
      EXPECT_LE(o.residual, 1e-10);
      if (reference.empty()) {
        reference = o.pion;
        continue;
      }
      ASSERT_EQ(o.pion.size(), reference.size());
      for (size_t t = 0; t < reference.size(); t++) EXPECT_NEAR(o.pion[t], reference[t], 1e-8 * reference[t]);
    }
  }
}

// Every sum is exact, so splitting the single-precision lanes along another
// dimension changes no byte outside the timing lines. The 6^4 lattice has no
// extent divisible by four: its lanes hold three planes each and mixed runs
// CG on Mdag M inside. Wilson-clover fermions, antiperiodic in time, too.
TEST(PionProgram, EverySimdSplitPrintsTheSameLines) {
  auto untimed = [](const std::string& out) { return norl_test::withoutLinesStarting(out, {"seconds ", "Gflop/s "}); };
  const std::vector<std::string> clover = {"--csw", "1.76", "--bc-t", "antiperiodic"};
  for (const char* name : {"su3_3x2_ieee64little_4x4x4x8.nersc", "su3_3x2_ieee32_6x6x6x6.nersc", "clover"})
    for (const char* solver : {"cg", "eo-cg", "bicgstab", "mixed"}) {
      SCOPED_TRACE(std::string(name) + " " + solver);
      const bool with_clover = std::string(name) == "clover";
      std::vector<std::string> args = {with_clover ? kFixtures + "su3_3x2_ieee64little_4x4x4x8.nersc" : kFixtures + name,
                                       "--solver", solver, "--source", "1.0.3.2"};
      if (with_clover) args.insert(args.end(), clover.begin(), clover.end());
      const norl_test::ChildRun first = runProgram("Norl_pion", args);
      ASSERT_TRUE(first.exitedWith(0)) << first.err;
      const std::string expect = untimed(first.out);
      ASSERT_EQ(lines(first.out).size(), lines(expect).size() + 2) << first.out;
      for (const char* dim : {"0", "1", "2", "3"}) {
        std::vector<std::string> split = args;
        split.insert(split.end(), {"--simd-dim", dim});
        const norl_test::ChildRun run = runProgram("Norl_pion", split);
        ASSERT_TRUE(run.exitedWith(0)) << dim << "\n" << run.err;
        EXPECT_EQ(untimed(run.out), expect) << "--simd-dim " << dim;
      }
    }
}

// The format is the file's: an ILDG file and its NERSC conversion give the
// same lines; a damaged ILDG file stops with the reader's message.
TEST(PionProgram, ReadsIldgAndNerscFilesAlike) {
  auto untimed = [](const std::string& out) { return norl_test::withoutLinesStarting(out, {"seconds ", "Gflop/s "}); };
  norl_test::TempDir dir;
  const std::string lime = norl_test::limeFixture("weak_field.lime"), nersc = dir.file("weak.nersc");
  ASSERT_TRUE(runExecutable(norl_test::toolPath("config_convert"), {lime, nersc}).succeeded());
  const std::vector<std::string> options = {"--source", "1.2.0.5", "--mass", "0.2"};
  std::vector<std::string> args = {lime};
  args.insert(args.end(), options.begin(), options.end());
  const norl_test::ChildRun from_lime = runProgram("Norl_pion", args);
  ASSERT_TRUE(from_lime.exitedWith(0)) << from_lime.err;
  args[0] = nersc;
  const norl_test::ChildRun from_nersc = runProgram("Norl_pion", args);
  ASSERT_TRUE(from_nersc.exitedWith(0)) << from_nersc.err;
  EXPECT_EQ(untimed(from_lime.out), untimed(from_nersc.out));
  const Output o = parse(from_lime);
  ASSERT_FALSE(o.head.empty());
  double plaquette = 0;
  ASSERT_EQ(std::sscanf(o.head[0].c_str(), "plaquette %lf", &plaquette), 1) << o.head[0];
  EXPECT_NEAR(plaquette, 0.994804132266700, 1e-7);  // read in single precision
  EXPECT_EQ(o.pion.size(), 8u);

  const std::string cut = dir.file("cut.lime");
  norl_test::writeFile(cut, norl_test::readFile(lime).substr(0, 5000));
  const norl_test::ChildRun damaged = runProgram("Norl_pion", {cut});
  EXPECT_TRUE(damaged.failed());
  EXPECT_EQ(lines(damaged.err).at(0), "Norl_pion: " + cut +
                                          ": LIME record 5 at byte 1608: type ildg-binary-data: data length 294912 "
                                          "runs past the end of the file (3248 bytes after the header)");
}

TEST(PionProgram, FailuresStopWithTheirMessageAndStatus) {
  // D is singular on unit links at mass -4.
  norl_test::TempDir dir;
  const std::string file = dir.file("unit.nersc");
  ASSERT_FALSE(runExecutable(kTool, {"--links", "unit", "--size", "4.4.4.4", "--output", file}).failed());
  // CG runs out of iterations (the residual it ends on, of order one, depends
  // on the rounding of a diverging iteration); BiCGStab breaks down at once on
  // a point source (<b, Dhop b> = 0); the even-odd forms have no inverse block.
  const struct {
    const char* solver;
    std::string first_line;  // a regular expression for the cg case
  } singular[] = {
      {"cg",
       "Norl: conjugate gradient on Mdag M did not converge: true residual [0-9]\\.[0-9]{3}e\\+0[0-9] > tolerance "
       "1\\.000e-10 after 60 iterations \\(at most 60\\)"},
      {"bicgstab",
       "Norl: BiCGStab did not converge: true residual 1.000e+00 > tolerance 1.000e-10 after 0 iterations (at most "
       "60; no progress)"},
      {"eo-cg",
       "Norl: mass -4 makes the diagonal block 4 + mass of the Wilson-Dirac operator zero: it has no inverse and the "
       "even-odd form does not exist"},
      {"mixed",
       "Norl: mass -4 makes the diagonal block 4 + mass of the Wilson-Dirac operator zero: it has no inverse and the "
       "even-odd form does not exist"},
  };
  norl_test::ChildRun run;
  // With c_sw != 0 the clover blocks are zero: the even-odd forms stop when
  // their operator is built; CG needs no inverse and runs out of iterations.
  for (const char* solver : {"eo-cg", "mixed"}) {
    run = runProgram("Norl_pion", {file, "--mass", "-4", "--csw", "1", "--solver", solver});
    EXPECT_TRUE(run.failed()) << solver;
    EXPECT_TRUE(run.out.empty()) << run.out;
    EXPECT_EQ(lines(run.err).at(0),
              "Norl: clover block at site 0.0.0.0 cannot be inverted (condition estimate inf)");
    EXPECT_EQ(lines(run.err).size(), 2u) << run.err;
  }
  run = runProgram("Norl_pion", {file, "--mass", "-4", "--csw", "1", "--solver", "cg", "--max-iterations", "60"});
  EXPECT_TRUE(run.failed());
  EXPECT_TRUE(std::regex_match(lines(run.err).at(0), std::regex(singular[0].first_line))) << run.err;
  for (const auto& c : singular) {
    run = runProgram("Norl_pion", {file, "--mass", "-4", "--solver", c.solver, "--max-iterations", "60"});
    EXPECT_TRUE(run.failed()) << c.solver;
    EXPECT_TRUE(run.out.empty()) << run.out;
    if (std::string(c.solver) == "cg")
      EXPECT_TRUE(std::regex_match(lines(run.err).at(0), std::regex(c.first_line))) << run.err;
    else
      EXPECT_EQ(lines(run.err).at(0), c.first_line);
    EXPECT_EQ(lines(run.err).size(), 2u) << run.err;  // and the assertion report
  }

  // Even-odd in single precision needs the lanes split along an extent
  // divisible by four, which dimension 2 of this lattice is not.
  const std::string uneven = dir.file("uneven.nersc");
  ASSERT_FALSE(runExecutable(kTool, {"--links", "unit", "--size", "4.4.6.4", "--output", uneven}).failed());
  const std::string missing = dir.file("missing.nersc");
  run = runProgram("Norl_pion", {missing});
  EXPECT_TRUE(run.failed());
  EXPECT_EQ(run.err.rfind("Norl_pion: " + missing + ": cannot open NERSC file", 0), 0u) << run.err;

  const struct {
    std::vector<std::string> args;
    std::string problem;
  } bad[] = {
      {{}, "missing FILE"},
      {{file, "--solver", "gmres"}, "--solver is cg, eo-cg, mixed, bicgstab or mg"},
      {{file, "--mass"}, "missing value after --mass"},
      {{file, "--tol", "-1"}, "--tol needs a positive number"},
      {{file, "--source", "0.0.4.0"}, "--source lies outside the 4.4.4.4 lattice of " + file},
      {{file, "--max-iterations", "0"}, "--max-iterations needs a positive integer"},
      {{file, "--simd-dim", "4"}, "--simd-dim is 0, 1, 2 or 3"},
      {{file, "--simd-dim", "x"}, "--simd-dim is 0, 1, 2 or 3"},
      {{file, "--mass", "0.1", "--kappa", "0.12"}, "--mass and --kappa are alternatives: give one"},
      {{file, "--kappa", "0.12", "--mass", "0.1"}, "--mass and --kappa are alternatives: give one"},
      {{file, "--kappa", "0"}, "--kappa needs a positive number"},
      {{file, "--kappa", "-0.1"}, "--kappa needs a positive number"},
      {{file, "--kappa", "inf"}, "--kappa needs a positive number"},
      {{file, "--csw", "nan"}, "--csw needs a number"},
      {{file, "--csw", "1.76x"}, "--csw needs a number"},
      {{file, "--bc-t", "open"}, "--bc-t is periodic or antiperiodic"},
      {{uneven, "--simd-dim", "2"},
       "--simd-dim 2 needs a local extent divisible by 4 to split across the SIMD lanes (the local lattice is "
       "4.4.6.4)"},
  };
  for (const auto& b : bad) {
    run = runProgram("Norl_pion", b.args);
    EXPECT_TRUE(run.exitedWith(2)) << b.problem;
    EXPECT_EQ(lines(run.err).at(0), "Norl_pion: " + b.problem);
    EXPECT_EQ(lines(run.err).at(1).rfind("usage: Norl_pion FILE", 0), 0u) << run.err;
  }
}

}  // namespace
