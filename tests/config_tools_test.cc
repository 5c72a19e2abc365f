// config_info and config_convert run as child processes: config_info's report
// of both fixtures, of NERSC files and of damaged copies, with its exit
// statuses; config_convert between the formats and precisions, its defaults,
// and its refusals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "norl_lime_files.h"
#include "norl_test_support.h"

namespace {

using norl_test::ChildRun;
using norl_test::limeFixture;
using norl_test::nerscFixture;
using norl_test::readFile;
using norl_test::writeFile;

ChildRun info(const std::string& file) { return norl_test::runExecutable(norl_test::toolPath("config_info"), {file}); }
ChildRun convert(const std::vector<std::string>& args) {
  return norl_test::runExecutable(norl_test::toolPath("config_convert"), args);
}

const std::string kWeakRecords =
    "record 0 type scidac-private-file-xml bytes 149 flags MB\n"
    "record 1 type scidac-file-xml bytes 56 flags ME\n"
    "record 2 type scidac-private-record-xml bytes 302 flags MB\n"
    "record 3 type scidac-record-xml bytes 53 flags -\n"
    "record 4 type ildg-format bytes 319 flags -\n"
    "record 5 type ildg-binary-data bytes 294912 flags -\n"
    "record 6 type scidac-checksum bytes 136 flags ME\n";

// The payload of a NERSC file: the bytes after its END_HEADER line.
std::string nerscPayload(const std::string& path) {
  const std::string bytes = readFile(path);
  const size_t end = bytes.find("END_HEADER\n");
  return end == std::string::npos ? "" : bytes.substr(end + 11);
}

}  // namespace

TEST(ConfigInfo, ReportsFilesOfEitherFormat) {
  struct Case {
    std::string file, out;
  };
  const std::vector<Case> cases = {
      {limeFixture("weak_field.lime"),
       "format ildg\nsize 4.4.4.8\nprecision 64\nchecksum ok\nplaquette 0.9948041323\n" + kWeakRecords},
      {limeFixture("unity.lime"),
       "format ildg\nsize 4.4.4.4\nprecision 64\nchecksum ok\nplaquette 1.0000000000\n"
       "record 0 type xlf-info bytes 258 flags MB+ME\n"
       "record 1 type ildg-format bytes 365 flags MB\n"
       "record 2 type ildg-binary-data bytes 147456 flags -\n"
       "record 3 type scidac-checksum bytes 146 flags ME\n"},
      {nerscFixture("su3_3x2_ieee32big_4x4x4x4.nersc"),
       "format nersc\nsize 4.4.4.4\nprecision 32\nchecksum ok\nplaquette 0.0382422893\n"},
      {nerscFixture("su3_3x3_ieee64big_8x8x8x4.nersc"),
       "format nersc\nsize 8.8.8.4\nprecision 64\nchecksum ok\nplaquette 0.5038664469\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const ChildRun run = info(c.file);
    EXPECT_TRUE(run.succeeded()) << run.err;
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, "");
  }
}

// A SciDAC file and a file without checksum pass; a mismatch and damage fail
// with their problem on standard error.
TEST(ConfigInfo, ChecksumsAndDamage) {
  norl_test::TempDir dir;
  const std::string weak = readFile(limeFixture("weak_field.lime"));
  const auto records = norl_test::limeRecordsOf(weak);
  std::string flipped = weak, bad_magic = weak,
              nersc_flipped = readFile(nerscFixture("su3_3x2_ieee32big_4x4x4x4.nersc"));
  flipped[100063] ^= 1;
  bad_magic[944] = 0;
  nersc_flipped[586 + 1000] ^= 1;
  struct Case {
    const char* name;
    std::string bytes;
    int status;
    std::string out;
    std::vector<std::string> err;  // the problems, one line each
  };
  const std::string summary = "size 4.4.4.8\nprecision 64\n";
  const std::vector<Case> cases = {
      {"scidac",
       limeFileOf(norl_test::renamed(norl_test::withoutType(records, "ildg-format"), "ildg-binary-data",
                                     "scidac-binary-data")),
       0,
       "format scidac\n" + summary +
           "checksum ok\nplaquette 0.9948041323\n"
           "record 0 type scidac-private-file-xml bytes 149 flags MB\n"
           "record 1 type scidac-file-xml bytes 56 flags ME\n"
           "record 2 type scidac-private-record-xml bytes 302 flags MB\n"
           "record 3 type scidac-record-xml bytes 53 flags -\n"
           "record 4 type scidac-binary-data bytes 294912 flags -\n"
           "record 5 type scidac-checksum bytes 136 flags ME\n",
       {}},
      {"no checksum",
       limeFileOf(norl_test::withoutType(records, "scidac-checksum")),
       0,
       "format ildg\n" + summary + "checksum missing\nplaquette 0.9948041323\n" +
           kWeakRecords.substr(0, kWeakRecords.rfind("record 6")),
       {}},
      {"checksum mismatch",
       flipped,
       1,
       "format ildg\n" + summary + "checksum mismatch\nplaquette 0.9948041323\n" + kWeakRecords,
       {"scidac-checksum mismatch: the record's suma a2c41090 sumb 11193c39, the data's suma e5fe5fb6 sumb d888f2aa"}},
      {"damaged record",
       bad_magic,
       1,
       kWeakRecords.substr(0, kWeakRecords.find("record 3")),
       {"LIME record 3 at byte 944: magic 0x006789ab, not 0x456789ab"}},
      {"no binary record",
       limeFileOf(norl_test::withoutType(records, "ildg-binary-data")),
       1,
       kWeakRecords.substr(0, kWeakRecords.find("record 5")) + "record 5 type scidac-checksum bytes 136 flags ME\n",
       {"no ildg-binary-data or scidac-binary-data record"}},
      {"NERSC checksum mismatch",
       nersc_flipped,
       1,
       "format nersc\nsize 4.4.4.4\nprecision 32\nchecksum mismatch\nplaquette 0.0381134929\n",
       {"checksum mismatch: header CHECKSUM 717938df, data 727938df",
        "plaquette of the data 0.03811349292 differs from the header's PLAQUETTE 0.0382422893 by more than 1e-05"}},
      {"NERSC without header", "no header\n", 1, "", {"not a NERSC file: the first line is not BEGIN_HEADER"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file("config");
    writeFile(path, c.bytes);
    const ChildRun run = info(path);
    EXPECT_TRUE(run.exitedWith(c.status)) << run.err;
    EXPECT_EQ(run.out, c.out);
    std::string err;
    for (const std::string& problem : c.err) err += "config_info: " + path + ": " + problem + "\n";
    EXPECT_EQ(run.err, err);
  }
  const ChildRun usage = norl_test::runExecutable(norl_test::toolPath("config_info"), {});
  EXPECT_TRUE(usage.exitedWith(2));
  EXPECT_EQ(usage.err, "usage: config_info FILE\n");
}

// NERSC -> ILDG -> NERSC with the defaults: the other format, the input's
// precision, the payload of the original bit for bit.
TEST(ConfigConvert, RoundTripWithTheDefaults) {
  norl_test::TempDir dir;
  const std::string original = nerscFixture("su3_3x3_ieee64big_8x8x8x4.nersc");
  const ChildRun to_ildg = convert({original, dir.file("a.lime")});
  ASSERT_TRUE(to_ildg.succeeded()) << to_ildg.err;
  EXPECT_EQ(to_ildg.out, "read " + original + ": format nersc size 8.8.8.4 precision 64 plaquette 0.5038664469\n" +
                             "wrote " + dir.file("a.lime") + ": format ildg precision 64\n");
  const ChildRun to_nersc = convert({dir.file("a.lime"), dir.file("b.nersc")});
  ASSERT_TRUE(to_nersc.succeeded()) << to_nersc.err;
  EXPECT_EQ(to_nersc.out, "read " + dir.file("a.lime") +
                              ": format ildg size 8.8.8.4 precision 64 plaquette 0.5038664469\n" + "wrote " +
                              dir.file("b.nersc") + ": format nersc precision 64\n");
  EXPECT_TRUE(nerscPayload(dir.file("b.nersc")) == nerscPayload(original)) << "payloads differ";
  EXPECT_NE(readFile(dir.file("b.nersc")).find("DATATYPE = 4D_SU3_GAUGE_3x3\nSTORAGE_FORMAT"), std::string::npos);
}

// The format and the precision asked for, and the file written the same on
// any thread count.
TEST(ConfigConvert, FormatAndPrecisionAsAsked) {
  norl_test::TempDir dir;
  const std::string weak = limeFixture("weak_field.lime");
  struct Case {
    std::vector<std::string> options;
    std::string format, precision, floating_point;
  };
  const std::vector<Case> cases = {
      {{}, "nersc", "64", "IEEE64BIG"},
      {{"--precision", "32"}, "nersc", "32", "IEEE32BIG"},
      {{"--format", "nersc", "--precision", "64"}, "nersc", "64", "IEEE64BIG"},
      {{"--format", "ildg", "--precision", "32"}, "ildg", "32", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format + " " + c.precision);
    const std::string out = dir.file("out");
    std::vector<std::string> args = {weak, out};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const ChildRun run = convert(args);
    ASSERT_TRUE(run.succeeded()) << run.err;
    EXPECT_EQ(norl_test::lines(run.out).back(), "wrote " + out + ": format " + c.format + " precision " + c.precision);
    const ChildRun check = info(out);
    EXPECT_TRUE(check.succeeded()) << check.err;
    norl_test::expectInOrder(check.out,
                             {"format " + c.format + "\n", "precision " + c.precision + "\n", "checksum ok\n",
                              c.precision == "64" ? "plaquette 0.9948041323\n" : "plaquette 0.9948041316\n"});
    if (!c.floating_point.empty())
      EXPECT_NE(readFile(out).find("FLOATING_POINT = " + c.floating_point + "\n"), std::string::npos);
  }
  if (norl_test::kThreadedBuild) {
    const ChildRun one = convert({weak, dir.file("one.nersc"), "--omp", "1"});
    const ChildRun three = convert({weak, dir.file("three.nersc"), "--omp", "3"});
    ASSERT_TRUE(one.succeeded() && three.succeeded()) << one.err << three.err;
    EXPECT_TRUE(nerscPayload(dir.file("one.nersc")) == nerscPayload(dir.file("three.nersc")));
  }
}

TEST(ConfigConvert, RefusesBadOptionsAndBadInput) {
  norl_test::TempDir dir;
  const std::string weak = limeFixture("weak_field.lime"), out = dir.file("out");
  struct Case {
    std::vector<std::string> args;
    std::string problem;
  };
  const std::vector<Case> cases = {
      {{weak}, "missing IN or OUT"},
      {{weak, out, "--format", "scidac"}, "--format is nersc or ildg"},
      {{weak, out, "--precision", "16"}, "--precision is 32 or 64"},
      {{weak, out, "--precision"}, "missing value after --precision"},
      {{weak, out, "--size", "4.4.4.4"}, "unknown option --size"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.problem);
    const ChildRun run = convert(c.args);
    EXPECT_TRUE(run.exitedWith(2));
    EXPECT_EQ(run.err.rfind("config_convert: " + c.problem + "\nusage: config_convert IN OUT", 0), 0u) << run.err;
    EXPECT_FALSE(std::ifstream(out).good());
  }
  const ChildRun missing = convert({dir.file("missing"), out});
  EXPECT_TRUE(missing.failed());
  EXPECT_EQ(missing.err.rfind("config_convert: " + dir.file("missing") + ": cannot open NERSC file", 0), 0u)
      << missing.err;
  EXPECT_FALSE(std::ifstream(out).good());
}
