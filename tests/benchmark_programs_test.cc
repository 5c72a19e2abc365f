// The three benchmark programs, run as a user runs them: exact headers, column
// lines, separators, row counts and number formats. Norl_comms's tables are
// checked in full; the rows of Norl_su3 and Norl_memory_bandwidth carry
// timings, so their fixed columns are checked exactly and the rate columns by
// their ratio, which the formulas fix. Those two full runs take a minute or
// two and are skipped in sanitizer builds.
#include <gtest/gtest.h>

#include <csignal>
#include <iomanip>
#include <regex>
#include <sstream>

#include "norl_test_support.h"

using norl_test::lines;
using norl_test::runProgram;

namespace {

// The full-size timing runs on a busy machine.
constexpr int kFullRunSeconds = 600;

const std::string kEquals(100, '=');
const std::string kDashes(58, '-');

std::string number(double value) {
  std::ostringstream s;
  s << std::setprecision(3) << value;
  return s.str();
}

TEST(ProgramComms, BothTablesInFull) {
  auto run = runProgram("Norl_comms", {"--norl", "4.4.4.4", "--debug-stdout"});
  ASSERT_TRUE(run.exitedWith(0)) << run.err;
  EXPECT_EQ(run.err, "");
  std::string expect;
  for (std::string mode : {"concurrent", "sequential"}) {
    expect += kEquals + "\n= Benchmarking " + mode + " halo exchange in 0 dimensions\n" + kEquals + "\n";
    expect += "  L  \t\t Ls  \t\tbytes\t\tMB/s uni\t\tMB/s bidi\n";
    for (int L = 4; L <= 16; L += 4)
      for (int Ls = 1; Ls <= 16; Ls *= 2)
        expect += std::to_string(L) + "\t\t" + std::to_string(Ls) + "\t\t" + std::to_string(L * L * L * Ls * 96) +
                  "\t\t0\t\t0\n";
  }
  EXPECT_EQ(run.out, expect);
}

// More than one process, or a process list that is too short, stops each
// program at its first layout, before any row.
TEST(ProgramLayouts, BadProcessLayoutsStopBeforeTheFirstRow) {
  auto one_process = [](const std::string& program) {
    return norl_test::report("communicator/Norl_communicator_none", 14,
                             "Norl::CartesianCommunicator::CartesianCommunicator(std::vector<int> &)",
                             "_processors[d]==1", program);
  };
  for (std::string program : {"Norl_comms", "Norl_su3", "Norl_memory_bandwidth"}) {
    auto run = runProgram(program, {"--mpi", "1.2.1.1"});
    EXPECT_TRUE(run.killedBy(SIGABRT)) << program;
    EXPECT_EQ(run.err, one_process(program));
    EXPECT_EQ(lines(run.out).size(), program == "Norl_comms" ? 4u : 5u) << "the first header only:\n" << run.out;

    auto short_list = runProgram(program, {"--mpi", "1"});
    EXPECT_TRUE(short_list.killedBy(SIGABRT)) << program;
    EXPECT_NE(short_list.err.find("Assertion `_processors.size() == _ndimension' failed."), std::string::npos)
        << short_list.err;
  }
}

struct Section {
  std::string title;
  bool dashes;
  std::string separator;
  double bytes_per_site;  // the bytes column
  double flops_per_gb;    // GFlop/s divided by GB/s
};

// Checks the sections of a timing program's output: the header lines, then
// one row per L with the bytes column exact and the two rates in the ratio the
// formulas give.
void checkTables(const std::string& out, const std::string& columns, const std::vector<Section>& sections,
                 const std::vector<int>& sizes) {
  auto text = lines(out);
  ASSERT_EQ(text.size(), sections.size() * (3 + 1 + sizes.size()) +
                             std::count_if(sections.begin(), sections.end(), [](auto& s) { return s.dashes; }));
  size_t at = 0;
  const std::regex row("^([0-9]+)\t\t([^ \t]+)( +\t\t)([^ \t]+)\t\t([^ \t]+)$");
  for (const auto& s : sections) {
    EXPECT_EQ(text[at++], kEquals);
    EXPECT_EQ(text[at++], s.title);
    EXPECT_EQ(text[at++], kEquals);
    EXPECT_EQ(text[at++], columns);
    if (s.dashes) EXPECT_EQ(text[at++], kDashes) << s.title;
    for (int L : sizes) {
      std::smatch m;
      ASSERT_TRUE(std::regex_match(text[at], m, row)) << text[at];
      EXPECT_EQ(m[1], std::to_string(L));
      EXPECT_EQ(m[2], number(s.bytes_per_site * L * L * L * L)) << s.title << " L=" << L;
      EXPECT_EQ(m[3], s.separator) << s.title;
      double gbs = std::stod(m[4]), gflops = std::stod(m[5]);
      EXPECT_GT(gbs, 0);
      EXPECT_NEAR(gflops / gbs, s.flops_per_gb, 0.012 * s.flops_per_gb) << text[at];
      at++;
    }
  }
}

TEST(ProgramSu3, FourTablesOfTwelveRows) {
  if (norl_test::kSanitized) GTEST_SKIP() << "full-size timing run skipped in sanitizer builds";
  auto run = runProgram("Norl_su3", {"--norl", "4.4.4.4"}, "", kFullRunSeconds);
  ASSERT_TRUE(run.exitedWith(0)) << run.err;
  EXPECT_EQ(run.err, "");
  const std::string four = "    \t\t", three = "   \t\t";
  checkTables(run.out, "  L  \t\tbytes\t\t\tGB/s\t\t GFlop/s",
              {{"= Benchmarking SU3xSU3  x= x*y", true, four, 144, 198.0 / 216},
               {"= Benchmarking SU3xSU3  z= x*y", true, four, 216, 198.0 / 216},
               {"= Benchmarking SU3xSU3  mult(z,x,y)", true, four, 216, 198.0 / 216},
               {"= Benchmarking SU3xSU3  mac(z,x,y)", true, three, 216, 1.0}},
              {2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24});
  // The documented corner values of the bytes column.
  EXPECT_NE(run.out.find("\n2\t\t2.3e+03    \t\t"), std::string::npos);
  EXPECT_NE(run.out.find("\n2\t\t3.46e+03    \t\t"), std::string::npos);
  EXPECT_NE(run.out.find("\n24\t\t7.17e+07   \t\t"), std::string::npos);
}

TEST(ProgramMemoryBandwidth, FourTablesOfEightRows) {
  if (norl_test::kSanitized) GTEST_SKIP() << "full-size timing run skipped in sanitizer builds";
  auto run = runProgram("Norl_memory_bandwidth", {"--norl", "4.4.4.4"}, "", kFullRunSeconds);
  ASSERT_TRUE(run.exitedWith(0)) << run.err;
  EXPECT_EQ(run.err, "");
  const std::string three = "   \t\t", two = "  \t\t";
  checkTables(run.out, "  L  \t\tbytes\t\t\tGB/s\t\tGflop/s",
              {{"= Benchmarking fused AXPY bandwidth", true, three, 96, 16.0 / 96},
               {"= Benchmarking a*x + y bandwidth", true, three, 96, 16.0 / 96},
               {"= Benchmarking SCALE bandwidth", false, three, 64, 8.0 / 64},
               {"= Benchmarking READ bandwidth", true, two, 32, 16.0 / 32}},
              {4, 8, 12, 16, 20, 24, 28, 32});
  EXPECT_NE(run.out.find("\n4\t\t2.46e+04   \t\t"), std::string::npos);
  EXPECT_NE(run.out.find("\n4\t\t1.64e+04   \t\t"), std::string::npos);
  EXPECT_NE(run.out.find("\n4\t\t8.19e+03  \t\t"), std::string::npos);
  EXPECT_NE(run.out.find("\n32\t\t1.01e+08   \t\t"), std::string::npos);
}

}  // namespace
