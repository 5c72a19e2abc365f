// nersc_info run as a child process: the files of other programs pass at
// their own sizes, damaged copies fail on the check that sees the damage, and
// with several files every file is reported whatever the others do.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "norl_test_support.h"

namespace {

const std::string kTool = norl_test::toolPath("nersc_info");

using norl_test::readFile;
using norl_test::writeFile;

// The report of one file: its name line and the indented lines after it.
struct FileReport {
  std::string name;
  std::vector<std::string> lines;
  bool has(const std::string& line) const {
    for (const auto& l : lines)
      if (l == line) return true;
    return false;
  }
  // The line that starts with prefix, or empty.
  std::string startingWith(const std::string& prefix) const {
    for (const auto& l : lines)
      if (l.compare(0, prefix.size(), prefix) == 0) return l;
    return "";
  }
  std::string last() const { return lines.empty() ? "" : lines.back(); }
};

std::vector<FileReport> reports(const norl_test::ChildRun& run) {
  std::vector<FileReport> result;
  for (const auto& line : run.outLines()) {
    if (line.compare(0, 2, "  ") != 0)
      result.push_back({line, {}});
    else if (!result.empty())
      result.back().lines.push_back(line);
  }
  return result;
}

norl_test::ChildRun info(const std::vector<std::string>& files) { return norl_test::runExecutable(kTool, files); }

// The header's value of key as the reader sees it (white space removed).
std::string headerKey(const std::string& bytes, const std::string& key) {
  for (std::string line : norl_test::lines(bytes.substr(0, bytes.find("END_HEADER")))) {
    std::string stripped;
    for (char c : line)
      if (c != ' ' && c != '\t' && c != '\r') stripped += c;
    if (stripped.compare(0, key.size() + 1, key + "=") == 0) return stripped.substr(key.size() + 1);
  }
  ADD_FAILURE() << key << " missing";
  return "";
}

size_t payloadOffset(const std::string& bytes) {
  const size_t end = bytes.find("END_HEADER");
  EXPECT_NE(end, std::string::npos);
  return bytes.find('\n', end) + 1;
}

struct Fixture {
  const char* name;
  std::vector<int> dims;
  const char* format;  // DATATYPE FLOATING_POINT
};

const std::vector<Fixture> kFixtures = {
    {"su3_3x3_ieee64big_8x8x8x4.nersc", {8, 8, 8, 4}, "4D_SU3_GAUGE_3x3 IEEE64BIG"},
    {"su3_3x2_ieee64big_4x4x4x8.nersc", {4, 4, 4, 8}, "4D_SU3_GAUGE IEEE64BIG"},
    {"su3_3x2_ieee64little_4x4x4x8.nersc", {4, 4, 4, 8}, "4D_SU3_GAUGE IEEE64LITTLE"},
    {"su3_3x2_ieee32_6x6x6x6.nersc", {6, 6, 6, 6}, "4D_SU3_GAUGE IEEE32"},
    {"su3_3x2_ieee32big_4x4x4x4.nersc", {4, 4, 4, 4}, "4D_SU3_GAUGE IEEE32BIG"},
};

std::string dimensionsLine(const std::vector<int>& d) {
  return "  dimensions " + std::to_string(d[0]) + " " + std::to_string(d[1]) + " " + std::to_string(d[2]) + " " +
         std::to_string(d[3]);
}

long sites(const std::vector<int>& d) { return (long)d[0] * d[1] * d[2] * d[3]; }

// A copy of a fixture in dir, changed by edit.
std::string damagedCopy(const norl_test::TempDir& dir, const Fixture& f, const std::string& name,
                        void (*edit)(std::string& bytes, const Fixture& f)) {
  std::string bytes = readFile(norl_test::nerscFixture(f.name));
  edit(bytes, f);
  const std::string path = dir.file(name);
  writeFile(path, bytes);
  return path;
}

// The lowest bit of a number in the middle of the payload flipped: the links
// stay finite numbers, the checksum changes.
void flipBit(std::string& bytes, const Fixture&) {
  const size_t offset = payloadOffset(bytes);
  bytes[offset + (bytes.size() - offset) / 2 / 8 * 8 + 7] ^= 1;
}

// The first record exchanged with the one half the lattice away: the same
// words, so the same checksum, but other plaquettes.
void swapRecords(std::string& bytes, const Fixture& f) {
  const size_t offset = payloadOffset(bytes);
  const size_t record = (bytes.size() - offset) / sites(f.dims);
  const size_t other = offset + sites(f.dims) / 2 * record;
  const std::string first = bytes.substr(offset, record);
  bytes.replace(offset, record, bytes.substr(other, record));
  bytes.replace(other, record, first);
}

// The first eight bytes of the payload all ones: a NaN in U_0 at the origin
// whatever the number format.
void notANumber(std::string& bytes, const Fixture&) { bytes.replace(payloadOffset(bytes), 8, std::string(8, '\xff')); }

// The last record cut off.
void truncate(std::string& bytes, const Fixture& f) {
  const size_t offset = payloadOffset(bytes);
  bytes.resize(bytes.size() - (bytes.size() - offset) / sites(f.dims));
}

}  // namespace

TEST(NerscInfo, EveryFixturePassesAtItsOwnSize) {
  for (const auto& f : kFixtures) {
    SCOPED_TRACE(f.name);
    const std::string path = norl_test::nerscFixture(f.name);
    const std::string bytes = readFile(path);
    const auto run = info({path});
    EXPECT_TRUE(run.succeeded()) << run.out << run.err;
    const auto files = reports(run);
    ASSERT_EQ(files.size(), 1u) << run.out;
    const FileReport& r = files[0];
    EXPECT_EQ(r.name, path);
    EXPECT_TRUE(r.has(dimensionsLine(f.dims))) << run.out;
    EXPECT_TRUE(r.has(std::string("  format ") + f.format)) << run.out;
    const std::string checksum = headerKey(bytes, "CHECKSUM");
    EXPECT_TRUE(r.has("  CHECKSUM = " + checksum)) << run.out;
    EXPECT_TRUE(r.has("  checksum " + checksum + ": agrees")) << run.out;
    // The averages as the data gives them, within the reader's tolerance of
    // the header's.
    for (const auto& [label, key] : std::vector<std::pair<std::string, std::string>>{
             {"  plaquette ", "PLAQUETTE"}, {"  link trace ", "LINK_TRACE"}}) {
      const std::string line = r.startingWith(label);
      ASSERT_NE(line, "") << run.out;
      ASSERT_EQ(line.substr(line.size() - 8), ": agrees") << line;
      const double data = std::stod(line.substr(label.size()));
      EXPECT_NEAR(data, std::stod(headerKey(bytes, key)), 1e-5) << line;
    }
    EXPECT_EQ(r.last(), "  passes");
    EXPECT_EQ(run.err, "");
  }
}

TEST(NerscInfo, PlainIeee32DataReadBigEndianIsSaid) {
  const auto run = info({norl_test::nerscFixture("su3_3x2_ieee32_6x6x6x6.nersc")});
  ASSERT_EQ(reports(run).size(), 1u) << run.out;
  EXPECT_TRUE(reports(run)[0].has("  FLOATING_POINT IEEE32 data is big-endian (its checksum matches)")) << run.out;
}

TEST(NerscInfo, DamagedCopiesFailOnTheCheckThatSeesTheDamage) {
  struct Case {
    const char* what;
    void (*edit)(std::string&, const Fixture&);
    const char* failing_line;  // the start of the line that reports it
    const char* agreeing;      // a check that still agrees, or nullptr
  };
  const std::vector<Case> cases = {
      {"one bit flipped", flipBit, "  checksum: checksum mismatch: header CHECKSUM ", nullptr},
      {"two records exchanged", swapRecords, "  plaquette: plaquette of the data ", "  checksum "},
      {"the last record cut off", truncate, "  fails: payload too short: ", nullptr},
      {"a NaN", notANumber, "  links: link U_0 at site (0, 0, 0, 0) holds an element that is not a finite number",
       nullptr},
  };
  norl_test::TempDir dir;
  for (const auto& c : cases)
    for (const auto& f : kFixtures) {
      SCOPED_TRACE(std::string(c.what) + " in " + f.name);
      const std::string path = damagedCopy(dir, f, f.name, c.edit);
      const auto run = info({path});
      EXPECT_TRUE(run.exitedWith(1)) << run.out << run.err;
      const auto files = reports(run);
      ASSERT_EQ(files.size(), 1u) << run.out;
      EXPECT_NE(files[0].startingWith(c.failing_line), "") << run.out;
      if (c.agreeing) {
        const std::string line = files[0].startingWith(c.agreeing);
        EXPECT_EQ(line, std::string(c.agreeing) + headerKey(readFile(path), "CHECKSUM") + ": agrees") << run.out;
      }
      EXPECT_EQ(files[0].last().compare(0, 7, "  fails"), 0) << run.out;
    }
}

TEST(NerscInfo, SeveralFilesAreAllReportedAndAnyFailureFails) {
  norl_test::TempDir dir;
  const Fixture& small = kFixtures[4];
  const std::string good = norl_test::nerscFixture(small.name);
  const std::string flipped = damagedCopy(dir, small, "flipped", flipBit);
  const std::string swapped = damagedCopy(dir, small, "swapped", swapRecords);
  const std::string cut = damagedCopy(dir, small, "cut", truncate);
  const std::string text = dir.file("text");
  writeFile(text, "not a configuration\n");
  const std::string bad_key = dir.file("bad_key");
  {
    std::string bytes = readFile(good);
    bytes.replace(bytes.find("DIMENSION_2 = 4"), 15, "DIMENSION_2 = x");
    writeFile(bad_key, bytes);
  }
  const std::string missing = dir.file("missing");
  const std::string other_good = norl_test::nerscFixture(kFixtures[0].name);

  struct Expected {
    std::string file;
    std::string last;  // the start of the file's last line
  };
  const std::vector<Expected> expected = {
      {good, "  passes"},
      {flipped, "  fails"},
      {missing, "  fails: cannot open: No such file or directory"},
      {text, "  fails: not a NERSC file: the first line is not BEGIN_HEADER"},
      {bad_key, "  fails: stol: header key DIMENSION_2 = \"x\" is not a number"},
      {cut, "  fails: payload too short"},
      {swapped, "  fails"},
      {other_good, "  passes"},
  };
  std::vector<std::string> files;
  for (const auto& e : expected) files.push_back(e.file);

  const auto run = info(files);
  EXPECT_TRUE(run.exitedWith(1)) << run.out << run.err;
  const auto got = reports(run);
  ASSERT_EQ(got.size(), expected.size()) << run.out;
  for (size_t i = 0; i < expected.size(); i++) {
    EXPECT_EQ(got[i].name, expected[i].file);
    EXPECT_EQ(got[i].last().compare(0, expected[i].last.size(), expected[i].last), 0)
        << expected[i].file << ":\n" << run.out;
  }

  // The good files alone pass.
  EXPECT_TRUE(info({good, other_good}).succeeded());
}

TEST(NerscInfo, WithoutFilesItSaysHowToUseIt) {
  const auto run = info({});
  EXPECT_TRUE(run.exitedWith(2));
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "usage: nersc_info FILE...\n");
}
