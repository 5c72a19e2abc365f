// Bad NERSC input stops the program with a message naming the file and the
// problem, then the assertion report: each case runs in a child process with
// a time limit (a reader that loops fails the case instead of hanging).
#include <Norl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "norl_test_support.h"

using namespace Norl;
using namespace Norl::QCD;
using norl_test::nerscFixture;
using norl_test::readFile;
using norl_test::thisProgram;
using norl_test::writeFile;

namespace {


// The 4^4 single-precision file from another program, with its header edited.
const std::string kSmall = "su3_3x2_ieee32big_4x4x4x4.nersc";
// Only the first match is replaced. If from is absent, the failure is recorded and the bytes come
// back unchanged, because replace at npos would throw. EXPECT is used since a gtest ASSERT can't
// stand in a function that returns a value. The new text may change the length: DIMENSION_2 = x4
// for DIMENSION_2 = 4 moves the payload on by one byte.
std::string edited(std::string bytes, const std::string& from, const std::string& to) {
  const size_t at = bytes.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) bytes.replace(at, from.size(), to);
  return bytes;
}
// Reads the fixture afresh for each call, so one case's edit never reaches another case.
std::string editedSmall(const std::string& from, const std::string& to) {
  return edited(readFile(nerscFixture(kSmall)), from, to);
}

// To be called in a child process, since bad input ends the process. The layout is fixed at 4 in
// every direction before the file is looked at, so a header with other extents must be stopped by
// the reader's comparison with the layout.
void read4444(const std::string& path) {
  std::vector<int> latt({4, 4, 4, 4}), simd({1, 1, 1, 2}), mpi({1, 1, 1, 1});
  NorlCartesian layout(latt, simd, mpi);
  LatticeGaugeField U(&layout);
  NerscField header;
  readNerscConfiguration(U, header, path);
}

// Compared as text with the assertion report, so this must be the path as the report prints it,
// not a path the test opens.
const std::string kSource = "../lib/parallelIO/NorlNerscIO";
// Also compared as text: a change to the reader's signature has to be repeated here.
const std::string kHeaderFunction = "int Norl::readNerscHeader(std::string, Norl::NorlBase *, Norl::NerscField &)";

// The report of a failed check of the header reader, from program.
std::string headerReport(int line, const std::string& condition, const std::string& program = thisProgram()) {
  // The numbers the tests pass (146, 176, 178) are the places of the checks in the reader's
  // source, so they must follow when code above those checks moves. The program name differs
  // between a child of this test and a run of Norl_nersc_io.
  return norl_test::report(kSource, line, kHeaderFunction, condition, program);
}

// One row of the table below: bytes go to a file unchanged, read4444 reads it in a child, and the
// child's standard error is searched for expected.
struct BadInput {
  const char* name;
  std::string bytes;                  // the file's content
  std::vector<std::string> expected;  // texts standard error must contain, in order
};

using norl_test::expectInOrder;

}  // namespace

TEST(NerscIoDeathTest, BadFilesStopWithAClearMessage) {
  const std::string small = readFile(nerscFixture(kSmall));
  // Where the payload of the fixture starts, which the "no payload" message repeats. Each of its
  // 256 sites has a record of 4 links of 2 x 3 complex floats, 4 * 6 * 2 * 4 = 192 bytes.
  const size_t offset = 586;
  std::string flipped = small;
  // 1000 is a multiple of 4, so this is the first byte of a 32-bit word. Setting the bit adds
  // 0x01000000 to the sum of words: 717938df in the header becomes 727938df in the data.
  flipped[offset + 1000] ^= 1;  // the lowest bit of the top byte of a big-endian word
  std::string header_only = small.substr(0, offset);

  // Cases aimed at the payload keep it intact up to the damage: "IEEE32   " is padded to the
  // length of IEEE32BIG, so the payload stays at byte 586. DIMENSION_3 = 4294967300 is 2^32 + 4,
  // which fits a 64-bit long but would become 4 if cut to 32 bits and then match the layout, so it
  // has to be refused as out of range. The next case is too large even for long. With one byte
  // missing, the last record is incomplete and 255 are counted.
  const std::vector<BadInput> cases = {
      {"first line is not BEGIN_HEADER", "HELLO\n" + small,
       {"the first line is not BEGIN_HEADER",
        headerReport(146, "line==std::string(\"BEGIN_HEADER\")")}},
      {"empty file", "",
       {"not a NERSC file: empty or unreadable", "Assertion `line==std::string(\"BEGIN_HEADER\")' failed."}},
      {"header ends without END_HEADER", small.substr(0, small.find("END_HEADER")),
       {"NERSC header ends after 23 lines without an END_HEADER line", "Assertion `text.ends' failed."}},
      {"header cut inside a line", small.substr(0, 100), {"without an END_HEADER line"}},
      {"unknown DATATYPE", editedSmall("DATATYPE = 4D_SU3_GAUGE\n", "DATATYPE = 4D_SU3_GAUGE_3x2\n"),
       {"unknown DATATYPE \"4D_SU3_GAUGE_3x2\"",
        norl_test::report(kSource, 544,
                          "void Norl::readNerscConfiguration(LatticeGaugeField &, Norl::NerscField &, std::string)",
                          "0")}},
      {"unknown FLOATING_POINT", editedSmall("IEEE32BIG", "IEEE16BIG"),
       {"unknown FLOATING_POINT \"IEEE16BIG\"", "Assertion `number.known' failed."}},
      {"FLOATING_POINT in lower case", editedSmall("IEEE32BIG", "ieee32big"),
       {"unknown FLOATING_POINT \"ieee32big\""}},
      {"no payload", header_only, {"payload too short after 0 of 256 records (192 bytes each, payload at byte 586)"}},
      {"payload one byte short", small.substr(0, small.size() - 1), {"payload too short after 255 of 256 records"}},
      {"one payload bit flipped", flipped,
       {"checksum mismatch: header CHECKSUM 717938df, data 727938df", "Assertion `checksum_matches' failed."}},
      {"plain IEEE32 matching neither byte order", edited(flipped, "IEEE32BIG", "IEEE32   "),
       {"checksum mismatch: header CHECKSUM 717938df, data ", "c350916e read little-endian, 727938df read big-endian"}},
      {"DIMENSION not a number", editedSmall("DIMENSION_2 = 4", "DIMENSION_2 = x4"),
       {"stol: header key DIMENSION_2 = \"x4\" is not a number"}},
      {"DIMENSION beyond int", editedSmall("DIMENSION_3 = 4", "DIMENSION_3 = 4294967300"),
       {"stol: header key DIMENSION_3 = \"4294967300\" is out of range"}},
      {"DIMENSION beyond long", editedSmall("DIMENSION_3 = 4", "DIMENSION_3 = 99999999999999999999"),
       {"stol: header key DIMENSION_3 = \"99999999999999999999\" is out of range"}},
      {"PLAQUETTE not a number", editedSmall("PLAQUETTE = 0.0382422893", "PLAQUETTE = .e1"),
       {"stod: header key PLAQUETTE = \".e1\" is not a number"}},
      {"LINK_TRACE missing", editedSmall("LINK_TRACE = 0.4630322094\n", ""), {"stod: header key LINK_TRACE is missing"}},
      {"LINK_TRACE out of range", editedSmall("LINK_TRACE = 0.4630322094", "LINK_TRACE = 1e999"),
       {"stod: header key LINK_TRACE = \"1e999\" is out of range"}},
      {"CHECKSUM not hexadecimal", editedSmall("CHECKSUM = 717938df", "CHECKSUM = zz"),
       {"stoul: header key CHECKSUM = \"zz\" is not a number"}},
      {"header of another lattice size", editedSmall("DIMENSION_4 = 4", "DIMENSION_4 = 8"),
       {"DIMENSION_4 is 8, the layout's extent is 4",
        headerReport(178, "norl->_fdimensions[d]==field.dimension[d]")}},
  };

  norl_test::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The same name serves every case, each write replacing the content of the one before.
    const std::string path = dir.file("bad.nersc");
    writeFile(path, c.bytes);
    const auto result = norl_test::runChild([&] { read4444(path); }, 30);
    // Checked apart from failed(), so that a reader that loops is told from one that stops with an
    // error.
    EXPECT_FALSE(result.timed_out);
    EXPECT_TRUE(result.failed());
    // One line naming the file comes first, then the report.
    EXPECT_EQ(result.err.find(thisProgram() + ": " + path + ": "), 0u) << result.err;
    // The order matters: the explanation has to come before the assertion report, not just appear
    // somewhere.
    expectInOrder(result.err, c.expected);
  }
}

// A double-precision file labelled plain IEEE64 whose checksum fits neither
// byte order: both readings are named, and the program stops.
TEST(NerscIoDeathTest, PlainIeee64MatchingNeitherByteOrder) {
  // The same lattice as in read4444, so the file passes the comparison of extents and gets as far
  // as the checksum.
  std::vector<int> latt({4, 4, 4, 4}), simd({1, 1, 1, 2}), mpi({1, 1, 1, 1});
  NorlCartesian layout(latt, simd, mpi);
  LatticeGaugeField U(&layout);
  // With all links zero every word of the payload is zero, so the checksum is 0 in either byte
  // order and the sums after the damage can be worked out by hand.
  U = Zero();
  norl_test::TempDir dir;
  const std::string path = dir.file("plain64.nersc");
  NerscField written;
  written.datatype = "4D_SU3_GAUGE";
  written.floating_point = "IEEE64BIG";
  writeNerscConfiguration(U, written, path);
  // The texts expected below rest on this zero, so the test stops here if it doesn't hold.
  ASSERT_EQ(written.checksum, 0u);
  std::string bytes = readFile(path);
  bytes[written.payload_offset] ^= 1;  // the lowest bit of the top byte of the first big-endian double
  // Three blanks replace BIG to keep the header's length. The label now leaves the byte order
  // open, so the reader has to try both.
  writeFile(path, edited(bytes, "IEEE64BIG", "IEEE64   "));

  const auto result = norl_test::runChild([&] { read4444(path); }, 30);
  EXPECT_TRUE(result.failed());
  EXPECT_EQ(result.err.find(thisProgram() + ": " + path + ": "), 0u) << result.err;
  // The changed byte is the first of its 32-bit word. Read little-endian it is the lowest byte and
  // the sum is 00000001; read big-endian it is the highest and the sum is 01000000.
  expectInOrder(result.err, {"checksum mismatch: header CHECKSUM 00000000, data 00000001 read little-endian, "
                             "01000000 read big-endian",
                             "Assertion `checksum_matches' failed."});
}

TEST(NerscIoDeathTest, FileThatCannotBeOpened) {
  norl_test::TempDir dir;
  const std::string missing = dir.file("no_such_file.nersc");
  auto result = norl_test::runChild([&] { read4444(missing); }, 30);
  EXPECT_TRUE(result.failed());
  expectInOrder(result.err, {thisProgram() + ": " + missing + ": cannot open NERSC file: No such file or directory\n",
                             headerReport(146, "line==std::string(\"BEGIN_HEADER\")")});

  // A directory gets past the opening and fails on the first line, hence the same check as for an
  // empty file and not "cannot open".
  result = norl_test::runChild([&] { read4444(dir.path()); }, 30);
  EXPECT_TRUE(result.failed());
  expectInOrder(result.err, {dir.path() + ": not a NERSC file: empty or unreadable (a directory?)\n",
                             "Assertion `line==std::string(\"BEGIN_HEADER\")' failed.\n"});

  const std::string locked = dir.file("locked.nersc");
  writeFile(locked, readFile(nerscFixture(kSmall)));
  // Done after the write, which needs the permission that is taken away here.
  chmod(locked.c_str(), 0);
  if (access(locked.c_str(), R_OK) != 0) {  // root reads anyway
    result = norl_test::runChild([&] { read4444(locked); }, 30);
    EXPECT_TRUE(result.failed());
    expectInOrder(result.err, {locked + ": cannot open NERSC file: Permission denied"});
  }
}

// Calls the header reader directly, because read4444 always has a four-dimensional layout. The
// fixture is undamaged, so only the layout can be the cause of the stop.
TEST(NerscIoDeathTest, LayoutThatIsNotFourDimensional) {
  const auto result = norl_test::runChild(
      [&] {
        std::vector<int> latt({4, 4, 4}), simd({1, 1, 2}), mpi({1, 1, 1});
        NorlCartesian layout(latt, simd, mpi);
        NerscField header;
        readNerscHeader(nerscFixture(kSmall), &layout, header);
      },
      30);
  EXPECT_TRUE(result.failed());
  expectInOrder(result.err, {"a NERSC configuration is four-dimensional, the layout has 3 dimensions",
                             headerReport(176, "norl->_ndimension == 4")});
}

TEST(NerscIoDeathTest, WriterRefusesWhatItCannotStore) {
  norl_test::TempDir dir;
  // The calls below each spoil one argument and keep the others valid, so the message expected
  // belongs to that argument. The lattice is built inside the child, which is also where the
  // writer stops.
  auto write = [&](const std::string& path, const char* datatype, const char* format, const std::string& label) {
    return norl_test::runChild(
        [&] {
          std::vector<int> latt({4, 4, 4, 4}), simd({1, 1, 1, 2}), mpi({1, 1, 1, 1});
          NorlCartesian layout(latt, simd, mpi);
          LatticeGaugeField U(&layout);
          U = Zero();
          NerscField header;
          header.datatype = datatype;
          header.floating_point = format;
          header.ensemble_label = label;
          writeNerscConfiguration(U, header, path);
        },
        30);
  };
  auto result = write(dir.file("missing_dir/c.nersc"), "4D_SU3_GAUGE", "IEEE32BIG", "");
  EXPECT_TRUE(result.failed());
  expectInOrder(result.err, {dir.file("missing_dir/c.nersc") + ": cannot open for writing: No such file or directory"});

  // A label with END_HEADER in it would put the end marker in the middle of the header, where a
  // plain search for that text would stop too early.
  result = write(dir.file("c.nersc"), "4D_SU3_GAUGE", "IEEE32BIG", "run END_HEADER 2");
  EXPECT_TRUE(result.failed());
  expectInOrder(result.err, {"a header value contains a newline or END_HEADER"});

  result = write(dir.file("c.nersc"), "4D_SU3_GAUGE", "VAX", "");
  EXPECT_TRUE(result.failed());
  expectInOrder(result.err, {"cannot write FLOATING_POINT \"VAX\""});

  result = write(dir.file("c.nersc"), "SU2", "IEEE32BIG", "");
  EXPECT_TRUE(result.failed());
  expectInOrder(result.err, {"cannot write DATATYPE \"SU2\""});

  // A device is not replaced by a file (a full disk is tested with the other
  // failing writes).
  result = write("/dev/full", "4D_SU3_GAUGE", "IEEE64BIG", "");
  EXPECT_TRUE(result.failed());
  expectInOrder(result.err, {"/dev/full: not a regular file (a character device): will not replace it"});
}

// The program stops on the reader's reports: no file, and a file of another size.
TEST(NerscIoDeathTest, ProgramWithoutAReadableConfiguration) {
  // The program opens ./ckpoint_lat.4000 relative to its working directory, so it is started in
  // dir. The run without the file must come before the fixture is copied there.
  norl_test::TempDir dir;
  auto result = norl_test::runProgram("Norl_nersc_io", {}, dir.path(), 60);
  EXPECT_TRUE(result.failed());
  EXPECT_EQ(result.out, "");
  // The whole of standard error is compared here, so one additional line of output fails the test.
  EXPECT_EQ(result.err,
            "Norl_nersc_io: ./ckpoint_lat.4000: cannot open NERSC file: No such file or directory\n" +
                headerReport(146, "line==std::string(\"BEGIN_HEADER\")", "Norl_nersc_io"));

  // A valid 4^4 file, but the program's lattice has extent 16 in the first direction. The first
  // mismatch ends the run, so only DIMENSION_1 is named.
  writeFile(dir.file("ckpoint_lat.4000"), readFile(nerscFixture(kSmall)));
  result = norl_test::runProgram("Norl_nersc_io", {}, dir.path(), 60);
  EXPECT_TRUE(result.failed());
  EXPECT_EQ(result.err,
            "Norl_nersc_io: ./ckpoint_lat.4000: DIMENSION_1 is 4, the layout's extent is 16\n" +
                headerReport(178, "norl->_fdimensions[d]==field.dimension[d]", "Norl_nersc_io"));
}

// A double-precision field stops on the same problems with the same messages;
// the reports name its own entry points.
TEST(NerscIoDeathTest, DoublePrecisionReportsNameTheirEntryPoints) {
  const std::string small = readFile(nerscFixture(kSmall));
  std::string swapped = small;  // records 0 and 5 exchanged: the checksum still fits
  const size_t offset = 586, record = 192;
  swapped.replace(offset, record, small.substr(offset + 5 * record, record));
  swapped.replace(offset + 5 * record, record, small.substr(offset, record));
  const std::string read_text = "void Norl::readNerscConfiguration(QCD::LatticeGaugeFieldD&, NerscField&, std::string)";
  const std::string write_text =
      "void Norl::writeNerscConfiguration(const QCD::LatticeGaugeFieldD&, NerscField&, std::string)";
  struct Case {
    const char* name;
    std::string bytes;  // the file read; empty: a write into a missing directory
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"unknown DATATYPE", editedSmall("DATATYPE = 4D_SU3_GAUGE\n", "DATATYPE = 4D_SU3_GAUGE_3x2\n"),
       {"unknown DATATYPE \"4D_SU3_GAUGE_3x2\"",
        norl_test::report(kSource, 544,
                          "void Norl::readNerscConfiguration(LatticeGaugeFieldD &, Norl::NerscField &, std::string)",
                          "0")}},
      {"checksum mismatch", editedSmall("CHECKSUM = 717938df", "CHECKSUM = 727938df"),
       {"checksum mismatch: header CHECKSUM 727938df, data 717938df",
        norl_test::report(kSource, 588, read_text, "checksum_matches")}},
      {"two records exchanged", swapped,
       {"plaquette of the data 0.03891117", "differs from the header's PLAQUETTE 0.0382422893 by more than 1e-05",
        norl_test::report("parallelIO/NorlNerscIO", 267, read_text, "plaquette_agrees")}},
      {"write into a missing directory", "",
       {": cannot open for writing: No such file or directory",
        norl_test::report(kSource, 785, write_text, "out.is_open()")}},
  };
  norl_test::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = c.bytes.empty() ? dir.file("missing_dir/c.nersc") : dir.file("bad.nersc");
    if (!c.bytes.empty()) writeFile(path, c.bytes);
    const auto result = norl_test::runChild(
        [&] {
          std::vector<int> latt({4, 4, 4, 4}), simd({1, 1, 1, 1}), mpi({1, 1, 1, 1});
          NorlCartesian layout(latt, simd, mpi);
          LatticeGaugeFieldD U(&layout);
          NerscField header;
          if (!c.bytes.empty()) return readNerscConfiguration(U, header, path);
          U = Zero();
          header.datatype = "4D_SU3_GAUGE";
          header.floating_point = "IEEE64BIG";
          writeNerscConfiguration(U, header, path);
        },
        30);
    EXPECT_TRUE(result.failed());
    EXPECT_EQ(result.err.find(thisProgram() + ": " + path + ": "), 0u) << result.err;
    expectInOrder(result.err, c.expected);
  }
}
