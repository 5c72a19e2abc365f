// NERSC header parsing: the key syntax, the conversions and the returned
// payload offset, on written headers, on the headers of files written by other
// programs, and on the inputs kept from fuzzing.
#include <Norl.h>
#include <parallelIO/NorlNerscHeader.h>
#include <gtest/gtest.h>

#include <dirent.h>

#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include "norl_test_support.h"

using namespace Norl;

namespace {

const std::vector<std::pair<std::string, std::string>> kStandardKeys = {
    {"HDR_VERSION", "1.0"},        {"DATATYPE", "4D_SU3_GAUGE"},  {"STORAGE_FORMAT", "1.0"},
    {"DIMENSION_1", "4"},          {"DIMENSION_2", "4"},          {"DIMENSION_3", "4"},
    {"DIMENSION_4", "8"},          {"LINK_TRACE", "0.125"},       {"PLAQUETTE", "0.5"},
    {"BOUNDARY_1", "PERIODIC"},    {"BOUNDARY_2", "PERIODIC"},    {"BOUNDARY_3", "PERIODIC"},
    {"BOUNDARY_4", "ANTIPERIODIC"}, {"CHECKSUM", "deadbeef"},     {"ENSEMBLE_ID", "id"},
    {"ENSEMBLE_LABEL", "label"},   {"SEQUENCE_NUMBER", "12"},     {"CREATOR", "me"},
    {"CREATOR_HARDWARE", "box"},   {"CREATION_DATE", "today"},    {"ARCHIVE_DATE", "later"},
    {"FLOATING_POINT", "IEEE64BIG"}};

// "KEY = value" lines for every standard key except those omitted.
std::vector<std::string> standardLines(const std::set<std::string>& omit = {}) {
  std::vector<std::string> lines;
  // The lines follow the table's order, not the set's, so FLOATING_POINT comes last when it is not
  // omitted. A name in omit that is not in the table has no effect, so a misspelt key leaves its
  // standard line in place.
  for (const auto& kv : kStandardKeys)
    if (!omit.count(kv.first)) lines.push_back(kv.first + " = " + kv.second);
  return lines;
}

// The end text is appended as given, with no newline added, which lets a case finish with CR LF,
// with a key on the END_HEADER line, or with no line break at all. The length of the result is the
// payload offset the tests expect.
std::string headerText(const std::vector<std::string>& lines, const std::string& end = "END_HEADER\n") {
  std::string text = "BEGIN_HEADER\n";
  for (const auto& l : lines) text += l + "\n";
  return text + end;
}

// The standard header without the lines of the keys replaced, and with the
// added lines after the standard ones.
std::string headerWith(const std::vector<std::string>& added, const std::set<std::string>& replaced = {}) {
  // A key that is added but not listed in replaced appears twice, the standard line first. The
  // repeated-key case depends on this: CREATOR = me is followed by CREATOR = second.
  auto lines = standardLines(replaced);
  lines.insert(lines.end(), added.begin(), added.end());
  return headerText(lines);
}

// One row of SyntaxTable: header is written to a file and parsed, and check then looks at the
// fields the row is about, after the offset and dimensions common to all rows have been compared.
struct HeaderCase {
  const char* name;
  std::string header;  // everything up to the payload
  std::function<void(const NerscField&)> check;
  // Must be false when the header lacks a final newline, because the first payload text would
  // otherwise join the END_HEADER line.
  bool payload = true;  // followed by payload bytes
};

// Built on the first call and shared by every row of SyntaxTable. The vectors are declared before
// the layout, so they are also destroyed after it.
NorlCartesian& layout4448() {
  static std::vector<int> latt({4, 4, 4, 8}), simd({1, 1, 1, 2}), mpi({1, 1, 1, 1});
  static NorlCartesian layout(latt, simd, mpi);
  return layout;
}

}  // namespace

TEST(NerscHeader, RemoveWhitespaceDeletesEverySpaceClassAndKeepsTheRest) {
  // Besides the six whitespace characters the string holds the byte 0x80, which is negative where
  // char is signed and must survive. The escape ends at the = sign; a hexadecimal digit in that
  // place would become part of it.
  std::string s = " \tA\nB\vC\fD\rE F\x80=G ";
  removeWhitespace(s);
  EXPECT_EQ(s, "ABCDEF\x80=G");
}

// Every row goes through readNerscHeader on a real file. For numbers the expected value shows the
// conversion rule: 123456789a has more than 32 bits, and dropping the leading 12 leaves
// 0x3456789a.
TEST(NerscHeader, SyntaxTable) {
  std::vector<std::string> crlf;
  // headerText adds the newline, so each line ends in CR LF.
  for (const auto& l : standardLines()) crlf.push_back(l + "\r");
  const std::vector<HeaderCase> cases = {
      {"all standard keys", headerText(standardLines()),
       [](const NerscField& f) {
         EXPECT_EQ(f.hdr_version, "1.0");
         EXPECT_EQ(f.datatype, "4D_SU3_GAUGE");
         EXPECT_EQ(f.storage_format, "1.0");
         // The keys count dimensions and boundaries from 1, the arrays from 0: DIMENSION_4 is
         // dimension[3].
         EXPECT_EQ(f.dimension[3], 8);
         EXPECT_EQ(f.link_trace, 0.125);
         EXPECT_EQ(f.plaquette, 0.5);
         EXPECT_EQ(f.boundary[0], "PERIODIC");
         EXPECT_EQ(f.boundary[3], "ANTIPERIODIC");
         EXPECT_EQ(f.checksum, 0xdeadbeefu);
         EXPECT_EQ(f.ensemble_id, "id");
         EXPECT_EQ(f.ensemble_label, "label");
         EXPECT_EQ(f.sequence_number, 12);
         EXPECT_EQ(f.creator, "me");
         EXPECT_EQ(f.creator_hardware, "box");
         EXPECT_EQ(f.creation_date, "today");
         EXPECT_EQ(f.archive_date, "later");
         EXPECT_EQ(f.floating_point, "IEEE64BIG");
       }},
      {"blanks around = and after the number", headerWith({" DIMENSION_4 \t =   8  \t"}, {"DIMENSION_4"}),
       [](const NerscField& f) { EXPECT_EQ(f.dimension[3], 8); }},
      {"no blanks at all", headerWith({"DIMENSION_4=8"}, {"DIMENSION_4"}),
       [](const NerscField& f) { EXPECT_EQ(f.dimension[3], 8); }},
      {"checksum with 0x and mixed case", headerWith({"CHECKSUM = 0x1a2B"}, {"CHECKSUM"}),
       [](const NerscField& f) { EXPECT_EQ(f.checksum, 0x1a2bu); }},
      {"checksum 10 is sixteen", headerWith({"CHECKSUM = 10"}, {"CHECKSUM"}),
       [](const NerscField& f) { EXPECT_EQ(f.checksum, 16u); }},
      {"checksum longer than 32 bits keeps the low 32", headerWith({"CHECKSUM = 123456789a"}, {"CHECKSUM"}),
       [](const NerscField& f) { EXPECT_EQ(f.checksum, 0x3456789au); }},
      {"a line starting with = is ignored", headerWith({"= CREATOR = not me", "=SEQUENCE_NUMBER=7"}),
       [](const NerscField& f) {
         // The added lines come after the standard ones and a later value wins, so reading either
         // of them as a key would replace "me" or 12.
         EXPECT_EQ(f.creator, "me");
         EXPECT_EQ(f.sequence_number, 12);
       }},
      {"value keeps everything after the first =, the number reads its lead",
       headerWith({"PLAQUETTE = 0.25 = 0.75", "CREATOR_HARDWARE = (Tue Feb  4) Source=qcdi01 Release= Quarks=g"},
                  {"PLAQUETTE", "CREATOR_HARDWARE"}),
       [](const NerscField& f) {
         // The text after the first = is 0.25=0.75 once blanks are gone, and the conversion stops
         // at the second =.
         EXPECT_EQ(f.plaquette, 0.25);
         EXPECT_EQ(f.creator_hardware, "(TueFeb4)Source=qcdi01Release=Quarks=g");
       }},
      {"a repeated key: the later value wins", headerWith({"CREATOR = second", "DIMENSION_1 = 4"}),
       [](const NerscField& f) { EXPECT_EQ(f.creator, "second"); }},
      {"lines without = and unknown keys are ignored",
       headerText([] {
         auto l = standardLines();
         // The comment line stands directly after BEGIN_HEADER and the empty line directly before
         // END_HEADER, so neither position may end or upset the scan.
         l.insert(l.begin(), "a comment without an equals sign");
         l.push_back("BETA = 5.5");
         l.push_back("");
         return l;
       }()),
       [](const NerscField& f) { EXPECT_EQ(f.sequence_number, 12); }},
      {"numbers: leading text parsed, the rest ignored",
       headerWith({"DIMENSION_1 = 4abc", "SEQUENCE_NUMBER = -5", "LINK_TRACE = 1e-3xyz"},
                  {"DIMENSION_1", "SEQUENCE_NUMBER", "LINK_TRACE"}),
       [](const NerscField& f) {
         EXPECT_EQ(f.dimension[0], 4);
         EXPECT_EQ(f.sequence_number, -5);
         EXPECT_EQ(f.link_trace, 1e-3);
       }},
      {"CR LF line ends", headerText(crlf, "END_HEADER\r\n"),
       [](const NerscField& f) {
         // A string shows a carriage return left in the value; a number would not, since text
         // after its digits is ignored.
         EXPECT_EQ(f.floating_point, "IEEE64BIG");
         EXPECT_EQ(f.sequence_number, 12);
       }},
      {"the END_HEADER line is examined for a key first",
       headerText(standardLines({"ARCHIVE_DATE"}), "ARCHIVE_DATE = soon END_HEADER\n"),
       [](const NerscField& f) { EXPECT_EQ(f.archive_date, "soonEND_HEADER"); }},
      {"END_HEADER as the last bytes, without a newline", headerText(standardLines(), "END_HEADER"),
       [](const NerscField& f) { EXPECT_EQ(f.creator, "me"); }, false},
  };

  norl_test::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Key lines after the header belong to the payload and must not be read.
    const std::string path = dir.file("header.nersc");
    // The payload repeats two keys with values no header uses, so reading past END_HEADER would
    // show as 99 or "payload" in the checks of those fields.
    norl_test::writeFile(path, c.header + (c.payload ? "SEQUENCE_NUMBER = 99\nCREATOR = payload\n\x01\x02\x03" : ""));
    NerscField field;
    const int offset = readNerscHeader(path, &layout4448(), field);
    // The payload starts at the byte after the header, so the offset equals the header's length;
    // in the row without a payload that is also the file's size.
    EXPECT_EQ(offset, (int)c.header.size());
    EXPECT_EQ(field.payload_offset, offset);
    // Rows that rewrite a DIMENSION line must still give 4, 4, 4, 8, the extents of the shared
    // layout.
    EXPECT_EQ(field.dimension[0], 4);
    EXPECT_EQ(field.dimension[1], 4);
    EXPECT_EQ(field.dimension[2], 4);
    EXPECT_EQ(field.dimension[3], 8);
    c.check(field);
  }
}

// The headers of the real files: offsets, and the values as stored.
TEST(NerscHeader, HeadersOfFilesFromOtherPrograms) {
  // What one fixture's header must yield; offset counts the bytes up to and including the
  // END_HEADER line. The real values are compared exactly, so the literals need enough digits to
  // give the same double as the header's text.
  struct FixtureHeader {
    const char* file;
    long offset;
    std::vector<int> dims;
    const char* datatype;
    const char* floating_point;
    uint32_t checksum;
    double plaquette;
    double link_trace;
  };
  const std::vector<FixtureHeader> files = {
      {"su3_3x3_ieee64big_8x8x8x4.nersc", 216, {8, 8, 8, 4}, "4D_SU3_GAUGE_3x3", "IEEE64BIG", 0xb379560a,
       0.5038664469, 0.005406083858},
      {"su3_3x2_ieee64big_4x4x4x8.nersc", 591, {4, 4, 4, 8}, "4D_SU3_GAUGE", "IEEE64BIG", 0x2774f1e8,
       0.00045223536007342, -0.0073160529718953},
      {"su3_3x2_ieee64little_4x4x4x8.nersc", 571, {4, 4, 4, 8}, "4D_SU3_GAUGE", "IEEE64LITTLE", 0xf2ee7c36,
       0.5985455591, -0.0007741846376},
      {"su3_3x2_ieee32_6x6x6x6.nersc", 431, {6, 6, 6, 6}, "4D_SU3_GAUGE", "IEEE32", 0xbcf2ae1f, 0.5017457343,
       0.7322858198},
      {"su3_3x2_ieee32big_4x4x4x4.nersc", 586, {4, 4, 4, 4}, "4D_SU3_GAUGE", "IEEE32BIG", 0x717938df, 0.0382422893,
       0.4630322094},
  };
  for (const auto& f : files) {
    SCOPED_TRACE(f.file);
    const std::string path = norl_test::nerscFixture(f.file);
    std::ifstream in(path);
    // The scan and the two fill steps are called separately first, so a failure points to the step
    // at fault; readNerscHeader then repeats the work as a whole.
    const auto text = scanNerscHeader(in);
    ASSERT_TRUE(text.begins);
    ASSERT_TRUE(text.ends);
    EXPECT_EQ(text.payload_offset, f.offset);
    NerscField field;
    NerscConversionFailure failure;
    // The dimensions and the datatype must be set by this first step alone, as they are checked
    // before the trailing keys are filled.
    ASSERT_TRUE(fillNerscLeadingKeys(text.keys, field, failure));
    for (int d = 0; d < 4; d++) EXPECT_EQ(field.dimension[d], f.dims[d]);
    EXPECT_EQ(field.datatype, f.datatype);
    // A file without SEQUENCE_NUMBER reads it as 0.
    field.sequence_number = -1;
    ASSERT_TRUE(fillNerscTrailingKeys(text.keys, field, failure));
    // The -1 stored beforehand makes this meaningful: 0 can only appear if the fill writes it for
    // the missing key.
    if (!text.keys.count("SEQUENCE_NUMBER")) EXPECT_EQ(field.sequence_number, 0);
    EXPECT_EQ(field.floating_point, f.floating_point);
    EXPECT_EQ(field.checksum, f.checksum);
    EXPECT_EQ(field.plaquette, f.plaquette);
    EXPECT_EQ(field.link_trace, f.link_trace);

    // Through the checked entry point on a layout of the file's size.
    std::vector<int> latt = f.dims, simd({1, 1, 1, 2}), mpi({1, 1, 1, 1});
    NorlCartesian layout(latt, simd, mpi);
    // A new field, so that nothing filled by the separate steps can satisfy the check.
    NerscField checked;
    EXPECT_EQ(readNerscHeader(path, &layout, checked), f.offset);
    EXPECT_EQ(checked.checksum, f.checksum);
  }
}

// Inputs kept from fuzzing the header parser: each must scan and convert
// without crashing, and an accepted header must end inside the input, right
// after a line break or at the end.
TEST(NerscHeader, FuzzRegressionInputs) {
  const std::string directory = norl_test::nerscFixture("fuzz");
  DIR* dir = opendir(directory.c_str());
  ASSERT_NE(dir, nullptr) << directory;
  int inputs = 0;
  // readdir gives no fixed order, so the trace with the file name is what identifies a failing
  // input.
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name[0] == '.' || name == "README.md") continue;
    SCOPED_TRACE(name);
    const std::string data = norl_test::readFile(directory + "/" + name);
    std::istringstream in(data);
    const auto text = scanNerscHeader(in);
    if (text.ends) {
      // This bound has to hold before data is indexed with the offset below. For BEGIN_HEADER and
      // END_HEADER lines alone the offset is 13 + 11 = 24, and data[23] is the last newline.
      ASSERT_LE(text.payload_offset, (long long)data.size());
      EXPECT_TRUE(text.payload_offset == (long long)data.size() || data[text.payload_offset - 1] == '\n');
    }
    NerscField field;
    NerscConversionFailure failure;
    // The results are not checked, since an input may be refused; the calls only have to return.
    // Keys are converted even when no END_HEADER was found, so incomplete headers exercise the
    // conversions too.
    if (fillNerscLeadingKeys(text.keys, field, failure)) fillNerscTrailingKeys(text.keys, field, failure);
    inputs++;
  }
  closedir(dir);
  // Without this, a directory holding no inputs would let the test pass having tried nothing.
  EXPECT_GT(inputs, 0);
}
