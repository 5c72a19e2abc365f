// The programs Norl_simd, Norl_cshift, Norl_rng and Norl_main run end to end:
// their fixed lines, counts and exit status.
#include <gtest/gtest.h>

#include <regex>

#include "norl_test_support.h"

using namespace norl_test;

namespace {

// Copies the half-open range [begin, end), so slice(v, 6, 12) holds v[6] to v[11]. Nothing checks
// the bounds: end must not exceed v.size(), which the tests establish by asserting the line count
// first.
std::vector<std::string> slice(const std::vector<std::string>& v, size_t begin, size_t end) {
  return std::vector<std::string>(v.begin() + begin, v.begin() + end);
}

// Every number in the text.
std::vector<double> numbers(const std::string& text) {
  std::vector<double> result;
  // Matches an optional minus sign, digits, an optional fraction and an optional exponent, so
  // "(0.5,-1.2e-05)" yields 0.5 and -1.2e-05. Digits inside a name match as well, so callers cut
  // such text off beforehand.
  static const std::regex number("-?[0-9]+(\\.[0-9]+)?(e-?[0-9]+)?");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), number); it != std::sregex_iterator(); ++it)
    result.push_back(std::stod(it->str()));
  return result;
}

}  // namespace

TEST(Programs, SimdSelfTestPassesEveryLane) {
  ChildRun run = runProgram("Norl_simd");
  EXPECT_TRUE(run.exitedWith(0));
  EXPECT_EQ(run.err, "");
  std::vector<std::string> expect;
  const std::string bar(35, '=');
  const std::vector<std::string> complex_ops = {"timesI", "timesMinusI", "Plus", "Minus", "Times", "Conj", "Adj"};
  const std::vector<std::string> real_ops = {"Plus", "Minus", "Times", "Adj"};
  for (const std::string type : {"vComplexF", "vComplexD", "vRealF", "vRealD"}) {
    expect.insert(expect.end(), {bar, "Testing " + type + " ", bar});
    // Index 1 is the letter after the leading v: 'C' picks the seven complex operations, 'R' the
    // four real ones.
    for (const std::string& op : type[1] == 'C' ? complex_ops : real_ops)
      expect.insert(expect.end(), {" " + op, " OK!"});
  }
  // Four banners of 3 lines, two complex types with 7 operations and two real types with 4, at 2
  // lines an operation: 12 + 28 + 16 = 56. This checks the expectation itself before the output is
  // compared with it.
  ASSERT_EQ(expect.size(), 56u);
  EXPECT_EQ(run.outLines(), expect);
}

TEST(Programs, CshiftSelfTestReportsNoWrongSite) {
  for (const auto& [args, extents] : std::vector<std::pair<std::vector<std::string>, std::vector<int>>>(
           {{{}, {8, 8, 8, 8}}, {{"--norl", "4.4.4.8"}, {4, 4, 4, 8}}})) {
    SCOPED_TRACE(args.empty() ? "" : args[1]);
    ChildRun run = runProgram("Norl_cshift", args);
    EXPECT_TRUE(run.exitedWith(0));
    EXPECT_EQ(run.err, "");
    std::vector<std::string> expect;
    for (int dir = 0; dir < 4; dir++)
      for (int s = 0; s < extents[dir]; s++)
        expect.push_back("Shifting by " + std::to_string(s) + " in direction" + std::to_string(dir));
    EXPECT_EQ(run.outLines(), expect);
  }
}

TEST(Programs, RngDemonstrationRepeatsItsFixedSeedBlocks) {
  ChildRun first = runProgram("Norl_rng"), second = runProgram("Norl_rng");
  EXPECT_TRUE(first.exitedWith(0));
  EXPECT_EQ(first.err, "");
  const std::vector<std::string> a = first.outLines(), b = second.outLines();
  // The fixed indices below rely on this length. Each lattice block is a heading, 4096 site lines
  // and an empty line: headings at 18 and 4116, sites from 19 and 4117, empty lines at 4115 and
  // 8213.
  ASSERT_EQ(a.size(), 8214u);
  ASSERT_EQ(b.size(), 8214u);
  const std::vector<std::pair<size_t, std::string>> headings = {
      {0, "Random Spin Matrix (random_device)"},          {6, "Random Spin Matrix (fixed seed)"},
      {12, "Random Spin Vector (random device)"},         {14, "Random Spin Vector (fixed seed)"},
      {16, "Gaussian Spin Vector (fixed seed)"},          {18, "Random Lattice Colour Vector (random device)"},
      {4116, "Random Lattice Colour Vector (fixed seed)"}};
  for (const auto& [line, text] : headings) EXPECT_EQ(a[line], text);
  EXPECT_EQ(a[4115], "");
  EXPECT_EQ(a[8213], "");
  EXPECT_EQ(a[1].substr(0, 10), "S {M<4>{{S");
  EXPECT_EQ(a[13].substr(0, 8), "S {V<4>{");

  // Fixed seed blocks repeat, random device blocks do not.
  EXPECT_EQ(slice(a, 6, 12), slice(b, 6, 12));
  EXPECT_EQ(slice(a, 14, 18), slice(b, 14, 18));
  EXPECT_EQ(slice(a, 4116, 8214), slice(b, 4116, 8214));
  // The ranges for the random device start after the headings, and one differing line is enough to
  // pass.
  EXPECT_NE(slice(a, 1, 6), slice(b, 1, 6));
  EXPECT_NE(a[13], b[13]);
  EXPECT_NE(slice(a, 19, 4115), slice(b, 19, 4115));

  // One line per site, first coordinate fastest.
  std::vector<int> x;
  for (int n = 0; n < 4096; n++) {
    // For n = 9 the coordinates are 1,1,0,0, expected in a[28] and a[4126].
    Norl::IndexToCoor(n, {8, 8, 8, 8}, x);
    const std::string prefix = "[" + std::to_string(x[0]) + "," + std::to_string(x[1]) + "," + std::to_string(x[2]) +
                               "," + std::to_string(x[3]) + "]\tS {S {V<3>{";
    ASSERT_EQ(a[19 + n].substr(0, prefix.size()), prefix);
    ASSERT_EQ(a[4117 + n].substr(0, prefix.size()), prefix);
  }

  // Uniform parts lie in [0,1) (the coordinates and the 4 of the type names
  // aside); the Gaussian vector has parts of both signs.
  auto values = [&](size_t begin, size_t end) {
    std::string text;
    for (size_t i = begin; i < end; i++) {
      const std::string& line = a[i];
      // Keeps a line from its first parenthesis on, which drops the coordinates and the digits in
      // V<3>; a line without one adds no numbers.
      text += line.substr(line.find('(') == std::string::npos ? line.size() : line.find('(')) + " ";
    }
    return numbers(text);
  };
  // Counts are real and imaginary parts: 4 x 4 x 2 = 32 for a spin matrix, 4 x 2 = 8 for a spin
  // vector, 3 x 2 = 6 per site for a colour vector. Checking them keeps an empty parse from
  // passing the range test.
  for (const auto& [begin, end, count] : std::vector<std::tuple<size_t, size_t, size_t>>(
           {{1, 6, 32}, {7, 12, 32}, {13, 14, 8}, {15, 16, 8}, {19, 4115, 4096 * 6}, {4117, 8213, 4096 * 6}})) {
    const std::vector<double> v = values(begin, end);
    EXPECT_EQ(v.size(), count) << begin;
    for (double d : v) EXPECT_TRUE(d >= 0 && d < 1) << begin << " " << d;
  }
  const std::vector<double> gauss = values(17, 18);
  // Must be an assertion that stops the test, since the minimum and maximum of an empty vector
  // cannot be dereferenced.
  ASSERT_EQ(gauss.size(), 8u);
  EXPECT_TRUE(*std::min_element(gauss.begin(), gauss.end()) < 0 && *std::max_element(gauss.begin(), gauss.end()) > 0);
}

// The lattice is 8^4 whatever the command line asks for.
TEST(Programs, MainSelfTestPrintsNoFailLineAndZeroNorms) {
  ChildRun run = runProgram("Norl_main", {"--norl", "4.4.4.4"});
  EXPECT_TRUE(run.exitedWith(0));
  EXPECT_EQ(run.err, "");
  const std::vector<std::string> lines = run.outLines();
  // 4 fixed lines, 5 timing lines and 4 directions x 8 shifts x 2 lines make 73, which keeps the
  // indexing below in range.
  ASSERT_EQ(lines.size(), 73u);
  EXPECT_EQ(slice(lines, 0, 4), std::vector<std::string>({"c. Level 3", "c. Level 2", "c. Level 1",
                                                          "88473600.000000 flop and 884736.000000 bytes"}));
  // Timings vary from run to run, so just their format is matched: digits, a point and six
  // decimals.
  const std::string figure = " , Lattice size 8 , [0-9]+\\.[0-9]{6} ";
  const std::vector<std::string> timing = {
      "mult NumThread 1" + figure + "Mflop/s", "mult NumThread 1" + figure + "MB/s",
      "Cshift Mult: NumThread 1" + figure + "us per call", "Cshift Mult: NumThread 1" + figure + "Mflop/s",
      "Cshift Mult: NumThread 1" + figure + "MB/s"};
  for (size_t i = 0; i < timing.size(); i++)
    EXPECT_TRUE(std::regex_match(lines[4 + i], std::regex(timing[i]))) << lines[4 + i];
  size_t line = 9;
  for (int dir = 0; dir < 4; dir++)
    for (int s = 0; s < 8; s++) {
      EXPECT_EQ(lines[line++], "Shifting both parities by " + std::to_string(s) + " direction " + std::to_string(dir));
      // The norm is compared as text, so even a tiny rounding difference, printed as something
      // other than 0, fails.
      EXPECT_EQ(lines[line++], "LatticeColorMatrix * LatticeColorMatrix nrm diff = 0");
    }
  EXPECT_EQ(run.out.find("fail"), std::string::npos);
}
