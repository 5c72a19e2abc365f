// Damaged ILDG and SciDAC files stop the reader, and bad requests the
// writer, with one line naming the file and the problem, then the assertion
// report: each case runs in a child process with a time limit.
#include <Norl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "norl_lime_files.h"
#include "norl_test_support.h"

using namespace Norl;
using namespace Norl::QCD;
using norl_test::limeFileOf;
using norl_test::limeFixture;
using norl_test::readFile;
using norl_test::recordOf;
using norl_test::TestRecord;
using norl_test::thisProgram;
using norl_test::writeFile;
using norl_test::xmlText;

namespace {

// Reads path through the entry point on one process at extents dims.
void readAt(const std::string& path, std::vector<int> dims) {
  std::vector<int> simd{1, 1, 1, 1}, mpi{1, 1, 1, 1};
  NorlCartesian layout(dims, simd, mpi);
  LatticeGaugeFieldD U(&layout);
  readGaugeConfiguration(U, path);
}

// The first line of standard error, then the report, of a run that stops.
void expectStop(const norl_test::ChildRun& run, const std::string& path, const std::string& problem) {
  EXPECT_FALSE(run.timed_out);
  EXPECT_TRUE(run.failed());
  const std::vector<std::string> lines = norl_test::lines(run.err);
  ASSERT_FALSE(lines.empty()) << run.err;
  EXPECT_EQ(lines[0], thisProgram() + ": " + path + ": " + problem);
  ASSERT_EQ(lines.size(), 2u) << run.err;
  EXPECT_NE(lines[1].find(": Assertion `"), std::string::npos) << run.err;
}

std::vector<TestRecord> weak() { return norl_test::limeRecordsOf(readFile(limeFixture("weak_field.lime"))); }

std::vector<TestRecord> withData(std::vector<TestRecord> records, const std::string& type, const std::string& data) {
  recordOf(records, type).data = data;
  return records;
}

// weak_field.lime's records with a text of one record replaced.
std::vector<TestRecord> edited(std::vector<TestRecord> records, const std::string& type, const std::string& from,
                               const std::string& to) {
  std::string& data = recordOf(records, type).data;
  const size_t at = data.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) data.replace(at, from.size(), to);
  return records;
}

std::vector<TestRecord> scidacOnly(const std::vector<TestRecord>& records) {
  return norl_test::renamed(norl_test::withoutType(records, "ildg-format"), "ildg-binary-data", "scidac-binary-data");
}

std::string bytesEdited(size_t at, const std::string& with) {
  std::string bytes = readFile(limeFixture("weak_field.lime"));
  bytes.replace(at, with.size(), with);
  return bytes;
}

}  // namespace

TEST(IldgIoDeathTest, DamagedFilesStopWithTheirProblem) {
  const std::string good = readFile(limeFixture("weak_field.lime"));
  const std::string fmt = "ildg-format";
  const std::string rec = "scidac-private-record-xml";
  struct Case {
    const char* name;
    std::string bytes;
    std::string problem;
  };
  const std::vector<Case> cases = {
      // The records.
      {"truncated", good.substr(0, 1608 + 144 + 1000),
       "LIME record 5 at byte 1608: type ildg-binary-data: data length 294912 runs past the end of the file (1000 "
       "bytes after the header)"},
      {"wrong magic", bytesEdited(944, "\x45\x67\x98\xab"),
       "LIME record 3 at byte 944: magic 0x456798ab, not 0x456789ab"},
      {"wrong version", bytesEdited(944 + 4, std::string("\x01\x00", 2)),
       "LIME record 3 at byte 944: version 256, not 1"},
      {"length past the end", bytesEdited(296664 + 8, std::string("\x00\x00\x00\x00\x00\x00\x01\x89", 8)),
       "LIME record 6 at byte 296664: type scidac-checksum: data length 393 runs past the end of the file (136 bytes "
       "after the header)"},
      {"type not NUL-terminated", bytesEdited(296 + 16, std::string(128, '-')),
       "LIME record 1 at byte 296: the record type is not NUL-terminated within its 128 bytes"},
      // The checksum.
      {"checksum changed", limeFileOf(edited(weak(), "scidac-checksum", "a2c41090", "a2c41091")),
       "scidac-checksum mismatch: the record's suma a2c41091 sumb 11193c39, the data's suma a2c41090 sumb 11193c39"},
      {"checksum not hexadecimal", limeFileOf(edited(weak(), "scidac-checksum", "11193c39", "11193c3z")),
       "scidac-checksum sumb \"11193c3z\" is not a 32-bit hexadecimal number"},
      {"checksum without sumb", limeFileOf(edited(weak(), "scidac-checksum", "<sumb>11193c39</sumb>", "")),
       "scidac-checksum has no <sumb> element"},
      // ildg-format.
      {"ildg-format size wrong", limeFileOf(edited(weak(), fmt, "<lt>8</lt>", "<lt>4</lt>")),
       "ildg-format: 4.4.4.4 sites of 64-bit links make 147456 bytes, ildg-binary-data holds 294912"},
      {"ildg-format precision of another size", limeFileOf(edited(weak(), fmt, ">64<", ">32<")),
       "ildg-format: 4.4.4.8 sites of 32-bit links make 147456 bytes, ildg-binary-data holds 294912"},
      {"ildg-format precision unknown", limeFileOf(edited(weak(), fmt, ">64<", ">48<")),
       "ildg-format precision \"48\" is not 32 or 64"},
      {"ildg-format of another field", limeFileOf(edited(weak(), fmt, "su3gauge", "u1gauge")),
       "ildg-format field \"u1gauge\" is not su3gauge"},
      {"ildg-format without lz", limeFileOf(edited(weak(), fmt, "<lz>4</lz>", "")), "ildg-format has no <lz> element"},
      {"ildg-format extent not a number", limeFileOf(edited(weak(), fmt, "<lx>4</lx>", "<lx>4a</lx>")),
       "ildg-format lx \"4a\" is not a positive integer"},
      {"ildg-format extent zero", limeFileOf(edited(weak(), fmt, "<ly>4</ly>", "<ly>0</ly>")),
       "ildg-format ly \"0\" is not a positive integer"},
      {"ildg-format missing", limeFileOf(norl_test::withoutType(weak(), fmt)),
       "ildg-binary-data without an ildg-format record"},
      {"ildg-format too long for XML", limeFileOf(withData(weak(), fmt, std::string(2 << 20, ' '))),
       "ildg-format record of 2097152 bytes is too long for XML"},
      // The binary record.
      {"binary record missing", limeFileOf(norl_test::withoutType(weak(), "ildg-binary-data")),
       "no ildg-binary-data or scidac-binary-data record"},
      // The SciDAC private records of a file without ILDG records.
      {"SciDAC datatype of another field",
       limeFileOf(scidacOnly(edited(weak(), rec, "QDP_D3_ColorMatrix", "QDP_D3_DiracFermion"))),
       "scidac-private-record-xml datatype \"QDP_D3_DiracFermion\" is not an SU(3) gauge field (QDP_ or USQCD_ "
       "F3_ColorMatrix or D3_ColorMatrix)"},
      {"SciDAC precision unknown", limeFileOf(scidacOnly(edited(weak(), rec, "<precision>D<", "<precision>Q<"))),
       "scidac-private-record-xml precision \"Q\" is not F or D"},
      {"SciDAC typesize of the other precision",
       limeFileOf(scidacOnly(edited(weak(), rec, "<typesize>144<", "<typesize>72<"))),
       "scidac-private-record-xml typesize 72 is not 144 for precision D"},
      {"SciDAC datacount not four", limeFileOf(scidacOnly(edited(weak(), rec, "<datacount>4<", "<datacount>1<"))),
       "scidac-private-record-xml datacount 1 is not 4 (one link a direction)"},
      {"SciDAC dims of three dimensions",
       limeFileOf(scidacOnly(edited(weak(), "scidac-private-file-xml", "4 4 4 8 ", "4 4 32"))),
       "scidac-private-file-xml dims \"4 4 32\" are not four positive extents"},
      {"SciDAC dims of another size",
       limeFileOf(scidacOnly(edited(weak(), "scidac-private-file-xml", "4 4 4 8 ", "4 4 4 4"))),
       "scidac private records: 4.4.4.4 sites of 64-bit links make 147456 bytes, scidac-binary-data holds 294912"},
      {"SciDAC private file record missing",
       limeFileOf(scidacOnly(norl_test::withoutType(weak(), "scidac-private-file-xml"))),
       "scidac-binary-data without a scidac-private-file-xml record"},
  };
  norl_test::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file("damaged.lime");
    writeFile(path, c.bytes);
    expectStop(norl_test::runChild([&] { readAt(path, {4, 4, 4, 8}); }, 30), path, c.problem);
  }
}

TEST(IldgIoDeathTest, FileOfAnotherLatticeStops) {
  const std::string path = limeFixture("unity.lime");
  expectStop(norl_test::runChild(
                 [&] {
                   readAt(path, {4, 4, 4, 8});
                 },
                 30),
             path, "the file's lattice is 4.4.4.4, the layout's 4.4.4.8");
  // A program laying out its lattice from a damaged file stops there.
  norl_test::TempDir dir;
  writeFile(dir.file("cut.lime"), readFile(limeFixture("unity.lime")).substr(0, 1000));
  expectStop(norl_test::runChild([&] { gaugeFileExtents(dir.file("cut.lime")); }, 30), dir.file("cut.lime"),
             "LIME record 2 at byte 920: header cut short: 80 of its 144 bytes before the end of the file");
}

// A link that is not a number, stored with a checksum that fits it.
TEST(IldgIoDeathTest, LinkThatIsNotFiniteStops) {
  norl_test::TempDir dir;
  const std::string path = dir.file("nan.lime");
  std::vector<int> dims{4, 4, 4, 8}, simd{1, 1, 1, 1}, mpi{1, 1, 1, 1};
  NorlCartesian layout(dims, simd, mpi);
  LatticeGaugeFieldD U(&layout);
  U = Zero();
  LatticeGaugeFieldD::vector_object::scalar_object site;
  zeroit(site);
  site(2)()(1, 0) = ComplexD(0, std::numeric_limits<double>::infinity());
  std::vector<int> at{3, 1, 0, 2};
  pokeSite(site, U, at);
  IldgField field;
  writeIldgConfiguration(U, field, path);
  expectStop(norl_test::runChild([&] { readAt(path, dims); }, 30), path,
             "link U_2 at site (3, 1, 0, 2) holds an element that is not a finite number");
}

TEST(IldgIoDeathTest, WritesThatCannotBeMadeStop) {
  norl_test::TempDir dir;
  std::vector<int> dims{4, 4, 4, 4}, simd{1, 1, 1, 1}, mpi{1, 1, 1, 1};
  NorlCartesian layout(dims, simd, mpi);
  LatticeGaugeFieldD U(&layout);
  U = Zero();
  const std::string path = dir.file("out.lime");
  expectStop(norl_test::runChild([&] {
               IldgField field;
               field.precision = 16;
               writeIldgConfiguration(U, field, path);
             }),
             path, "cannot write precision 16 (use 32 or 64)");
  expectStop(norl_test::runChild([&] { writeGaugeConfiguration(U, path, GaugeFileFormat::ildg, 128, 0); }), path,
             "cannot write precision 128 (use 32 or 64)");
  expectStop(norl_test::runChild([&] { writeGaugeConfiguration(U, path, GaugeFileFormat::scidac, 64, 0); }), path,
             "gauge configurations are written as nersc or ildg files");
  expectStop(norl_test::runChild([&] {
               IldgField field;
               field.date = "<now>";
               writeIldgConfiguration(U, field, path);
             }),
             path, "a date with '<', '&' or a NUL does not fit in XML");
  expectStop(norl_test::runChild([&] { writeGaugeConfiguration(U, dir.path(), GaugeFileFormat::ildg, 64, 0); }),
             dir.path(), "not a regular file (a directory): will not replace it");
}
