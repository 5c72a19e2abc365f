// Norl_hmc run as a child process: its lines, history and checkpoints, a run
// resumed from a checkpoint writing what the uninterrupted run wrote, the
// same chain on 1 and 3 threads, the reversibility line, and its refusals of
// bad command lines and run cards.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "norl_test_support.h"

using norl_test::lines;
using norl_test::readFile;
using norl_test::runProgram;
using norl_test::TempDir;

namespace {

// Two gauge monomials on two levels (together the Wilson action at beta 5.7
// plus a rectangle term), from a cold start, with steps that accept the
// first two trajectories and reject the next ones. Line numbers matter to
// the refusals below.
std::string baseCard(const std::string& prefix, const std::string& from = "cold", int trajectories = 4) {
  return "[lattice]\n"                                     // 1
         "size = [4, 4, 4, 4]\n"                           // 2
         "[start]\n"                                       // 3
         "from = \"" + from + "\"\n"                       // 4
         "[run]\n"                                         // 5
         "trajectories = " + std::to_string(trajectories) + "\n"  // 6
         "seed = 7\n"                                      // 7
         "save_every = 2\n"                                // 8
         "prefix = \"" + prefix + "\"\n"                   // 9
         "[integrator]\n"                                  // 10
         "scheme = \"omelyan\"\n"                          // 11
         "tau = 1.0\n"                                     // 12
         "steps = [2, 1]\n"                                // 13
         "[[monomial]]\n"                                  // 14
         "kind = \"gauge\"\n"                              // 15
         "beta = 4.0\n"                                    // 16
         "level = 0\n"                                     // 17
         "[[monomial]]\n"                                  // 18
         "kind = \"gauge\"\n"                              // 19
         "beta = 1.7\n"                                    // 20
         "c1 = -0.05\n"                                    // 21
         "level = 1\n";                                    // 22
}

// The card with line n (from 1) replaced by text.
std::string withLine(const std::string& card, int n, const std::string& text) {
  std::vector<std::string> all = lines(card);
  all.at(n - 1) = text;
  std::string out;
  for (const std::string& line : all) out += line + "\n";
  return out;
}

std::string writeCard(const TempDir& dir, const std::string& text, const std::string& name = "card.toml") {
  const std::string file = dir.path() + "/" + name;
  norl_test::writeFile(file, text);
  return file;
}

// The trajectory lines without their seconds.
std::vector<std::string> trajectoryLines(const std::string& out) {
  std::vector<std::string> kept;
  const std::regex line("(trajectory [0-9]+ dH -?[0-9]\\.[0-9]{6}e[-+][0-9]{2} accept [01] plaquette "
                        "0\\.[0-9]{12}) seconds [0-9]+\\.[0-9]{3}");
  for (const std::string& text : lines(out)) {
    std::smatch m;
    if (std::regex_match(text, m, line)) kept.push_back(m[1]);
  }
  return kept;
}

// The history less its seconds column.
std::string historyWithoutSeconds(const std::string& file) {
  return std::regex_replace(readFile(file), std::regex(",[0-9.]+\n"), "\n");
}

std::string withoutDates(const std::string& bytes) {
  return std::regex_replace(bytes, std::regex("(CREATION|ARCHIVE)_DATE = [^\n]*\n"), "");
}

}  // namespace

TEST(HmcProgram, LinesHistoryAndCheckpoints) {
  TempDir dir;
  const auto run = runProgram("Norl_hmc", {writeCard(dir, baseCard(dir.path() + "/cfg", "cold", 5))});
  ASSERT_TRUE(run.succeeded()) << run.err;
  const std::vector<std::string> out = lines(run.out);
  ASSERT_EQ(out.size(), 7u) << run.out;
  const std::vector<std::string> trajectories = trajectoryLines(run.out);
  ASSERT_EQ(trajectories.size(), 5u) << run.out;
  // acceptance and exp(-dH) from the trajectory lines
  int accepted = 0;
  double sum = 0, squares = 0;
  std::vector<std::string> rows;
  for (int n = 0; n < 5; n++) {
    int number, accept;
    char dH[32], plaquette[32];
    ASSERT_EQ(std::sscanf(trajectories[n].c_str(), "trajectory %d dH %31s accept %d plaquette %31s", &number, dH,
                          &accept, plaquette), 4);
    EXPECT_EQ(number, n + 1);
    accepted += accept;
    const double b = std::exp(-std::stod(dH));
    sum += b, squares += b * b;
    rows.push_back(std::to_string(number) + "," + dH + "," + std::to_string(accept) + "," + plaquette + ",0,0");
  }
  EXPECT_GT(accepted, 0);
  EXPECT_LT(accepted, 5);
  char acceptance[64];
  std::snprintf(acceptance, sizeof acceptance, "acceptance %.4f", accepted / 5.0);
  EXPECT_EQ(out[5], acceptance);
  double mean, error;
  ASSERT_EQ(std::sscanf(out[6].c_str(), "exp(-dH) %lf +- %lf", &mean, &error), 2) << out[6];
  EXPECT_TRUE(std::regex_match(out[6], std::regex("exp\\(-dH\\) [0-9]+\\.[0-9]{6} \\+- [0-9]+\\.[0-9]{6}")));
  EXPECT_NEAR(mean, sum / 5, 1e-6 * sum);
  EXPECT_NEAR(error, std::sqrt((squares / 5 - sum * sum / 25) * 5 / 4 / 5), 1e-5 * sum);
  // The history: header, then one row per trajectory with the printed values.
  std::string expected = "trajectory,dH,accept,plaquette,iterations_1,iterations_2,seconds\n";
  for (const std::string& row : rows) expected += row + "\n";
  EXPECT_EQ(historyWithoutSeconds(dir.path() + "/cfg.csv"), expected);
  // Checkpoints every second trajectory and after the last.
  for (int n : {2, 4, 5}) {
    const std::string cfg = readFile(dir.path() + "/cfg." + std::to_string(n));
    EXPECT_NE(cfg.find("SEQUENCE_NUMBER = " + std::to_string(n) + "\n"), std::string::npos) << n;
    EXPECT_NE(cfg.find("DATATYPE = 4D_SU3_GAUGE_3x3"), std::string::npos);
    EXPECT_NE(cfg.find("FLOATING_POINT = IEEE64BIG"), std::string::npos);
    EXPECT_FALSE(readFile(dir.path() + "/cfg." + std::to_string(n) + ".rng").empty());
  }
  EXPECT_FALSE(std::filesystem::exists(dir.path() + "/cfg.1"));
  EXPECT_FALSE(std::filesystem::exists(dir.path() + "/cfg.3"));
}

TEST(HmcProgram, ResumedRunWritesWhatTheUninterruptedRunWrote) {
  TempDir dir, other;
  const std::string prefix = dir.path() + "/cfg";
  const auto all = runProgram("Norl_hmc", {writeCard(dir, baseCard(prefix))});
  ASSERT_TRUE(all.succeeded()) << all.err;
  const std::vector<std::string> whole = trajectoryLines(all.out);
  ASSERT_EQ(whole.size(), 4u);
  const std::string cfg4 = readFile(prefix + ".4"), rng4 = readFile(prefix + ".4.rng");
  const std::string history = historyWithoutSeconds(prefix + ".csv");

  // From trajectory 2 with the same prefix: trajectories 3 and 4, the same
  // lines, files and history (its first two rows kept, the last two made
  // again). The seed of a resumed run plays no part.
  const auto rest = runProgram("Norl_hmc", {writeCard(dir, withLine(baseCard(prefix, prefix + ".2", 2), 7, "seed = 99"), "rest.toml")});
  ASSERT_TRUE(rest.succeeded()) << rest.err;
  EXPECT_EQ(trajectoryLines(rest.out), std::vector<std::string>(whole.begin() + 2, whole.end()));
  EXPECT_EQ(withoutDates(readFile(prefix + ".4")), withoutDates(cfg4));
  EXPECT_EQ(readFile(prefix + ".4.rng"), rng4);
  EXPECT_EQ(historyWithoutSeconds(prefix + ".csv"), history);

  // Elsewhere, from an ILDG copy of the checkpoint: the same again, and a
  // history of its own.
  const std::string ildg = other.path() + "/start";
  const auto convert = norl_test::runExecutable(norl_test::toolPath("config_convert"), {prefix + ".2", ildg});
  ASSERT_TRUE(convert.succeeded()) << convert.err;
  std::filesystem::copy_file(prefix + ".2.rng", ildg + ".rng");
  const std::string moved = other.path() + "/cfg";
  const auto again = runProgram("Norl_hmc", {writeCard(other, baseCard(moved, ildg, 2))});
  ASSERT_TRUE(again.succeeded()) << again.err;
  EXPECT_EQ(trajectoryLines(again.out), std::vector<std::string>(whole.begin() + 2, whole.end()));
  EXPECT_EQ(withoutDates(readFile(moved + ".4")), withoutDates(cfg4));
  EXPECT_EQ(readFile(moved + ".4.rng"), rng4);
  const std::vector<std::string> rows = lines(historyWithoutSeconds(moved + ".csv"));
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[1].substr(0, 2), "3,");
}

TEST(HmcProgram, KilledRunLeavesItsCheckpointsAndResumes) {
  // A checkpoint every trajectory and a kill at a time no trajectory
  // chooses: every whole checkpoint before the kill reads back, and the run
  // resumed from the last one writes what an uninterrupted run writes.
  TempDir dir, whole;
  const std::string prefix = dir.path() + "/cfg";
  const std::string card = withLine(baseCard(prefix, "cold", 1000000), 8, "save_every = 1");
  const auto killed = norl_test::runExecutable(norl_test::programPath("Norl_hmc"), {writeCard(dir, card)}, "", 2);
  ASSERT_TRUE(killed.timed_out) << killed.err;
  int last = 0;
  while (std::filesystem::exists(prefix + "." + std::to_string(last + 1) + ".rng")) last++;
  ASSERT_GE(last, 2) << "too few trajectories before the kill";
  for (int n : {1, last / 2, last}) {
    const auto info = norl_test::runExecutable(norl_test::toolPath("config_info"), {prefix + "." + std::to_string(n)});
    EXPECT_TRUE(info.succeeded()) << n << ": " << info.err;
  }
  const std::string rest = withLine(baseCard(prefix, prefix + "." + std::to_string(last), 1), 8, "save_every = 1");
  ASSERT_TRUE(runProgram("Norl_hmc", {writeCard(dir, rest, "rest.toml")}).succeeded());
  const std::string next = "/cfg." + std::to_string(last + 1);
  const std::string uninterrupted =
      withLine(baseCard(whole.path() + "/cfg", "cold", last + 1), 8, "save_every = " + std::to_string(last + 1));
  ASSERT_TRUE(runProgram("Norl_hmc", {writeCard(whole, uninterrupted)}).succeeded());
  EXPECT_EQ(withoutDates(readFile(dir.path() + next)), withoutDates(readFile(whole.path() + next)));
  EXPECT_EQ(readFile(dir.path() + next + ".rng"), readFile(whole.path() + next + ".rng"));
  EXPECT_EQ(historyWithoutSeconds(prefix + ".csv"), historyWithoutSeconds(whole.path() + "/cfg.csv"));
}

TEST(HmcProgram, ChainDoesNotDependOnTheThreadCount) {
  if (!norl_test::kThreadedBuild) GTEST_SKIP() << "one thread in this build";
  // The gauge monomials and a clover quark pair, its force solves in mixed
  // precision and each from the last one's solution.
  TempDir one, three;
  const std::string quarks = "[[monomial]]\nkind = \"fermion\"\nkappa = 0.12\ncsw = 1.0\n"
                             "mixed_precision = true\nstart_from_last_force = true\n";
  const auto a = runProgram("Norl_hmc", {writeCard(one, baseCard(one.path() + "/cfg") + quarks), "--omp", "1"});
  const auto b = runProgram("Norl_hmc", {writeCard(three, baseCard(three.path() + "/cfg") + quarks), "--omp", "3"});
  ASSERT_TRUE(a.succeeded() && b.succeeded()) << a.err << b.err;
  EXPECT_EQ(trajectoryLines(a.out), trajectoryLines(b.out));
  EXPECT_EQ(historyWithoutSeconds(one.path() + "/cfg.csv"), historyWithoutSeconds(three.path() + "/cfg.csv"));
  EXPECT_EQ(withoutDates(readFile(one.path() + "/cfg.4")), withoutDates(readFile(three.path() + "/cfg.4")));
  EXPECT_EQ(readFile(one.path() + "/cfg.4.rng"), readFile(three.path() + "/cfg.4.rng"));
}

TEST(HmcProgram, ReversibilityLine) {
  // From an equilibrated checkpoint, every scheme: one line, no files.
  TempDir dir;
  const std::string prefix = dir.path() + "/cfg";
  ASSERT_TRUE(runProgram("Norl_hmc", {writeCard(dir, withLine(baseCard(prefix, "hot", 20), 8, "save_every = 20"))}).succeeded());
  for (const char* scheme : {"leapfrog", "omelyan", "omf4"}) {
    SCOPED_TRACE(scheme);
    TempDir check;
    const std::string card = withLine(baseCard(check.path() + "/cfg", prefix + ".20"), 11, std::string("scheme = \"") + scheme + "\"");
    const auto run = runProgram("Norl_hmc", {writeCard(check, card), "--reversibility"});
    ASSERT_TRUE(run.succeeded()) << run.err;
    double dH = 1, dU = 1;
    ASSERT_EQ(lines(run.out).size(), 1u) << run.out;
    EXPECT_TRUE(std::regex_match(lines(run.out)[0], std::regex("reversibility dH [0-9]\\.[0-9]{6}e[-+][0-9]{2} dU [0-9]\\.[0-9]{6}e[-+][0-9]{2}")));
    ASSERT_EQ(std::sscanf(run.out.c_str(), "reversibility dH %lf dU %lf", &dH, &dU), 2);
    EXPECT_LE(dH, 1e-9);
    EXPECT_LE(dU, 1e-11);
    EXPECT_GT(dU, 0);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(check.path()), {}), 1);  // the card alone
  }
}

TEST(HmcProgram, RefusesBadCommandLinesAndRunCards) {
  TempDir dir;
  const std::string prefix = dir.path() + "/cfg";
  const std::string base = baseCard(prefix);
  const std::string fermion = "[[monomial]]\nkind = \"fermion\"\nkappa = 0.125\n";  // lines 23 .. 25
  const std::string ratio = "[[monomial]]\nkind = \"ratio\"\nkappa = 0.13\n";
  struct Case {
    std::string card;
    std::string message;
  };
  const std::vector<Case> cases = {
      {withLine(base, 6, "trajectory = 4"), ":6: unknown key run.trajectory"},
      {withLine(base, 1, "[lattices]"), ":1: unknown key lattices"},
      {withLine(base, 16, "kappa = 0.1"), ":16: unknown key monomial[1].kappa"},
      {withLine(base, 6, ""), ":5: missing run.trajectories"},
      {withLine(base, 16, ""), ":14: missing monomial[1].beta"},
      {withLine(withLine(withLine(withLine(base, 10, ""), 11, ""), 12, ""), 13, ""), ": missing table [integrator]"},
      {withLine(base, 6, "trajectories = 0"), ":6: run.trajectories = 0 is out of range (an integer from 1 to 1000000000)"},
      {withLine(base, 6, "trajectories = \"ten\""), ":6: run.trajectories is not an integer"},
      {withLine(base, 8, "save_every = -1"), ":8: run.save_every = -1 is out of range"},
      {withLine(base, 12, "tau = -1"), ":12: integrator.tau = -1 is out of range (a positive number)"},
      {withLine(base, 13, "steps = [3, 0]"), ":13: integrator.steps entry = 0 is out of range"},
      {withLine(base, 11, "scheme = \"rk4\""), ":11: integrator.scheme = \"rk4\" is not \"leapfrog\", \"omelyan\" or \"omf4\""},
      {withLine(base, 22, "level = 2"), ":22: monomial[2].level = 2 is out of range (an integer from 0 to 1)"},
      {withLine(base, 16, "beta = 0"), ":16: monomial[1].beta = 0 is out of range (a positive number)"},
      {withLine(base, 15, "kind = \"wilson\""), ":15: monomial[1].kind = \"wilson\" is not \"gauge\", \"fermion\" or \"ratio\""},
      {withLine(base, 2, "size = [4, 4, 4]"), ":2: lattice.size has 3 entries, not 4"},
      {withLine(base, 2, "size = [4, 4, 3, 4]"), ":2: lattice.size 4.4.3.4: every local extent must be even and at least 2"},
      {withLine(base, 7, "seed = = 7"), ":7: "},
      {withLine(base, 4, "from = \"" + dir.path() + "/none\""), ":4: start.from " + dir.path() + "/none: cannot open"},
      {base + fermion + "mass = 0.1\n", ":26: monomial[3]: kappa and mass are both given; give one"},
      {base + "[[monomial]]\nkind = \"fermion\"\ncsw = 1.0\n", ":23: missing monomial[3].kappa or monomial[3].mass"},
      {base + fermion + "boundary = [\"periodic\", \"periodic\", \"twisted\", \"antiperiodic\"]\n",
       ":26: monomial[3].boundary entry 3 is not \"periodic\" or \"antiperiodic\""},
      {base + fermion + "boundary = [\"periodic\", \"antiperiodic\"]\n", ":26: monomial[3].boundary has 2 entries, not 4"},
      {base + fermion + "force_tolerance = 2\n", ":26: monomial[3].force_tolerance = 2 is out of range (a number in (0, 1))"},
      {base + fermion + "kappa = 0.13\n", ":26: "},  // a key twice: a TOML error
      {base + fermion + "mixed_precision = 1\n", ":26: monomial[3].mixed_precision is not true or false"},
      {base + ratio + "kappa2 = 0.135\n", ":23: monomial[3]: the second quark (kappa2 or mass2) must be the heavier"},
      {base + ratio + "kappa2 = 0.12\nmass2 = 0.1\n", ":27: monomial[3]: kappa2 and mass2 are both given; give one"},
      {base + ratio + "kappa2 = 0.12\nmass = 0.2\n", ":27: monomial[3]: kappa and mass are both given; give one"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const auto run = runProgram("Norl_hmc", {writeCard(dir, c.card)});
    EXPECT_TRUE(run.exitedWith(1)) << run.err;
    EXPECT_NE(run.err.find("Norl_hmc: " + dir.path() + "/card.toml" + c.message), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(std::filesystem::exists(prefix + ".csv"));
  }
  // A card of the wrong lattice for its start file, and a start without its
  // generator state.
  ASSERT_TRUE(runProgram("Norl_hmc", {writeCard(dir, base)}).succeeded());
  const std::string wrong = withLine(baseCard(dir.path() + "/other", prefix + ".2"), 2, "size = [4, 4, 4, 8]");
  const auto size = runProgram("Norl_hmc", {writeCard(dir, wrong)});
  EXPECT_TRUE(size.exitedWith(1)) << size.err;
  EXPECT_NE(size.err.find(":4: start.from " + prefix + ".2 has the lattice 4.4.4.4, not lattice.size 4.4.4.8"), std::string::npos) << size.err;
  std::remove((prefix + ".2.rng").c_str());
  const auto missing = runProgram("Norl_hmc", {writeCard(dir, baseCard(dir.path() + "/other", prefix + ".2"))});
  EXPECT_FALSE(missing.succeeded());
  EXPECT_NE(missing.err.find(".2.rng"), std::string::npos) << missing.err;
  EXPECT_EQ(missing.out, "");

  // The command line: usage and status 2.
  const std::string card = writeCard(dir, base);
  for (const auto& [args, message] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{}, "missing RUNCARD"},
           {{card, "--reverse"}, "unknown option --reverse"},
           {{card, card}, "unexpected " + card},
           {{card, "--omp"}, "missing value after --omp"}}) {
    const auto run = runProgram("Norl_hmc", args);
    EXPECT_TRUE(run.exitedWith(2)) << run.err;
    EXPECT_NE(run.err.find("Norl_hmc: " + message + "\nusage: Norl_hmc RUNCARD [--reversibility]"), std::string::npos) << run.err;
  }
  const auto absent = runProgram("Norl_hmc", {dir.path() + "/absent.toml"});
  EXPECT_TRUE(absent.exitedWith(1)) << absent.err;
  EXPECT_NE(absent.err.find("Norl_hmc: " + dir.path() + "/absent.toml: "), std::string::npos) << absent.err;
}

TEST(HmcProgram, CloverQuarksWithMassPreconditioning) {
  // Three time scales: the ratio kappa 0.125 / 0.12 outside, the pair at
  // 0.12 in the middle, the gauge action inside; solves to 1e-14. The
  // history counts each quark monomial's iterations; a resumed run and the
  // reversibility line as for the gauge action alone.
  auto card = [](const std::string& prefix, const std::string& from, int trajectories) {
    return "[lattice]\nsize = [4, 4, 4, 4]\n[start]\nfrom = \"" + from + "\"\n[run]\ntrajectories = " +
           std::to_string(trajectories) + "\nsave_every = 2\nprefix = \"" + prefix +
           "\"\n[integrator]\nscheme = \"omelyan\"\ntau = 0.5\nsteps = [2, 2, 1]\n"
           "[[monomial]]\nkind = \"gauge\"\nbeta = 5.6\nlevel = 2\n"
           "[[monomial]]\nkind = \"fermion\"\nkappa = 0.12\ncsw = 1.0\nlevel = 1\n"
           "action_tolerance = 1e-14\nforce_tolerance = 1e-14\n"
           "[[monomial]]\nkind = \"ratio\"\nkappa = 0.125\nkappa2 = 0.12\ncsw = 1.0\nlevel = 0\n"
           "boundary = [\"periodic\", \"periodic\", \"periodic\", \"antiperiodic\"]\n"
           "action_tolerance = 1e-14\nforce_tolerance = 1e-14\n";
  };
  TempDir dir, resumed, check;
  const std::string prefix = dir.path() + "/cfg";
  const auto run = runProgram("Norl_hmc", {writeCard(dir, card(prefix, "hot", 4))});
  ASSERT_TRUE(run.succeeded()) << run.err;
  const std::vector<std::string> chain = trajectoryLines(run.out);
  ASSERT_EQ(chain.size(), 4u) << run.out;
  const std::vector<std::string> rows = lines(readFile(prefix + ".csv"));
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[0], "trajectory,dH,accept,plaquette,iterations_1,iterations_2,iterations_3,seconds");
  for (int n = 1; n <= 4; n++) {
    long gauge = -1, pair = 0, ratio = 0;
    ASSERT_EQ(std::sscanf(rows[n].c_str(), "%*d,%*[^,],%*d,%*[^,],%ld,%ld,%ld", &gauge, &pair, &ratio), 3) << rows[n];
    EXPECT_EQ(gauge, 0);
    EXPECT_GT(pair, 10);
    EXPECT_GT(ratio, 10);
  }
  const auto rest = runProgram("Norl_hmc", {writeCard(resumed, card(resumed.path() + "/cfg", prefix + ".2", 2))});
  ASSERT_TRUE(rest.succeeded()) << rest.err;
  EXPECT_EQ(trajectoryLines(rest.out), std::vector<std::string>(chain.begin() + 2, chain.end()));
  EXPECT_EQ(withoutDates(readFile(resumed.path() + "/cfg.4")), withoutDates(readFile(prefix + ".4")));
  EXPECT_EQ(readFile(resumed.path() + "/cfg.4.rng"), readFile(prefix + ".4.rng"));
  const auto back = runProgram("Norl_hmc", {writeCard(check, card(check.path() + "/cfg", prefix + ".4", 1)), "--reversibility"});
  ASSERT_TRUE(back.succeeded()) << back.err;
  double dH = 1, dU = 1;
  ASSERT_EQ(std::sscanf(back.out.c_str(), "reversibility dH %lf dU %lf", &dH, &dU), 2) << back.out;
  EXPECT_LE(dH, 1e-9);
  EXPECT_LE(dU, 1e-11);
}
