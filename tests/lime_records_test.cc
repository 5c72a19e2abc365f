// LIME records: the fixtures walked record by record with the tables their
// README gives, the headers the writer makes byte for byte the fixtures'
// own, and every kind of damage stopping the walk at the record it is in,
// named with the record's number and the offset of its header.
#include <Norl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "norl_test_support.h"

using namespace Norl;
using norl_test::limeFixture;
using norl_test::readFile;
using norl_test::writeFile;

namespace {

struct ExpectedRecord {
  long long offset;
  const char* type;
  long long bytes;
  const char* flags;
};

const std::vector<ExpectedRecord> kWeakField = {{0, "scidac-private-file-xml", 149, "MB"},
                                                {296, "scidac-file-xml", 56, "ME"},
                                                {496, "scidac-private-record-xml", 302, "MB"},
                                                {944, "scidac-record-xml", 53, "-"},
                                                {1144, "ildg-format", 319, "-"},
                                                {1608, "ildg-binary-data", 294912, "-"},
                                                {296664, "scidac-checksum", 136, "ME"}};
const std::vector<ExpectedRecord> kUnity = {{0, "xlf-info", 258, "MB+ME"},
                                            {408, "ildg-format", 365, "MB"},
                                            {920, "ildg-binary-data", 147456, "-"},
                                            {148520, "scidac-checksum", 146, "ME"}};

void expectRecords(const std::vector<LimeRecord>& got, const std::vector<ExpectedRecord>& expected) {
  ASSERT_EQ(got.size(), expected.size());
  for (size_t i = 0; i < got.size(); i++) {
    SCOPED_TRACE("record " + std::to_string(i));
    EXPECT_EQ(got[i].index, (int)i);
    EXPECT_EQ(got[i].header_offset, expected[i].offset);
    EXPECT_EQ(got[i].data_offset, expected[i].offset + 144);
    EXPECT_EQ(got[i].type, expected[i].type);
    EXPECT_EQ(got[i].bytes, expected[i].bytes);
    EXPECT_EQ(got[i].flagsText(), expected[i].flags);
  }
}

}  // namespace

TEST(LimeRecords, FixturesWalkRecordByRecord) {
  for (const auto& fixture : {std::make_pair("weak_field.lime", &kWeakField), std::make_pair("unity.lime", &kUnity)}) {
    SCOPED_TRACE(fixture.first);
    const LimeWalk walk = walkLimeFile(limeFixture(fixture.first));
    EXPECT_EQ(walk.problem, "");
    expectRecords(walk.records, *fixture.second);
    EXPECT_TRUE(limeHasMagic(limeFixture(fixture.first)));
  }
  EXPECT_FALSE(limeHasMagic(norl_test::nerscFixture("su3_3x2_ieee32big_4x4x4x4.nersc")));
}

// XML texts: a NUL counted in the length ends the text; a text without one
// is read whole.
TEST(LimeRecords, RecordTextsEndAtTheirFirstNul) {
  const LimeWalk weak = walkLimeFile(limeFixture("weak_field.lime"));
  const LimeWalk unity = walkLimeFile(limeFixture("unity.lime"));
  ASSERT_EQ(weak.records.size(), 7u);
  ASSERT_EQ(unity.records.size(), 4u);
  std::string text;
  ASSERT_TRUE(limeRecordText(limeFixture("weak_field.lime"), weak.records[6], 1000, text));
  EXPECT_EQ(text,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><scidacChecksum><version>1.0</version><suma>a2c41090</suma>"
            "<sumb>11193c39</sumb></scidacChecksum>");
  ASSERT_TRUE(limeRecordText(limeFixture("unity.lime"), unity.records[3], 1000, text));
  EXPECT_EQ(text.size(), 146u);
  EXPECT_EQ(text.substr(text.size() - 17), "</scidacChecksum>");
  // Longer than the limit: not read.
  EXPECT_FALSE(limeRecordText(limeFixture("unity.lime"), unity.records[3], 145, text));
}

// The writer's headers and padding are the bytes the fixtures' writers
// wrote.
TEST(LimeRecords, HeadersAreTheFixturesBytes) {
  for (const char* name : {"weak_field.lime", "unity.lime"}) {
    SCOPED_TRACE(name);
    const std::string bytes = readFile(limeFixture(name));
    for (const LimeRecord& r : walkLimeFile(limeFixture(name)).records) {
      SCOPED_TRACE(r.type);
      EXPECT_EQ(limeRecordHeader(r.type, r.bytes, r.message_begin, r.message_end), bytes.substr(r.header_offset, 144));
      const std::string padding = limePadding(r.bytes);
      EXPECT_EQ((r.bytes + padding.size()) % 8, 0u);
      EXPECT_LT(padding.size(), 8u);
      EXPECT_EQ(padding, bytes.substr(r.data_offset + r.bytes, padding.size()));
    }
  }
}

// Each damage of a copy of weak_field.lime stops the walk at its record,
// with the records before it walked.
TEST(LimeRecords, DamagedRecordsStopTheWalkWhereTheyAre) {
  const std::string good = readFile(limeFixture("weak_field.lime"));
  auto edited = [&](size_t at, const std::string& with) {
    std::string bytes = good;
    bytes.replace(at, with.size(), with);
    return bytes;
  };
  struct Case {
    const char* name;
    std::string bytes;
    size_t walked;
    std::string problem;
  };
  const std::vector<Case> cases = {
      {"header cut short", good.substr(0, 296664 + 100), 6,
       "LIME record 6 at byte 296664: header cut short: 100 of its 144 bytes before the end of the file"},
      {"wrong magic", edited(944, "\x45\x67\x89\xac"), 3,
       "LIME record 3 at byte 944: magic 0x456789ac, not 0x456789ab"},
      {"wrong version", edited(944 + 4, std::string("\x00\x02", 2)), 3, "LIME record 3 at byte 944: version 2, not 1"},
      {"type without a NUL", edited(1144 + 16, std::string(128, 'x')), 4,
       "LIME record 4 at byte 1144: the record type is not NUL-terminated within its 128 bytes"},
      {"length past the end", edited(1608 + 8, std::string("\x00\x00\x00\x00\x00\x14\x00\x00", 8)), 5,
       "LIME record 5 at byte 1608: type ildg-binary-data: data length 1310720 runs past the end of the file (295192 "
       "bytes after the header)"},
      {"cut inside the links", good.substr(0, 1608 + 144 + 1000), 5,
       "LIME record 5 at byte 1608: type ildg-binary-data: data length 294912 runs past the end of the file (1000 "
       "bytes after the header)"},
      {"a length of 2^63", edited(296 + 8, std::string("\x80\x00\x00\x00\x00\x00\x00\x00", 8)), 1,
       "LIME record 1 at byte 296: type scidac-file-xml: data length 9223372036854775808 runs past the end of the file "
       "(296504 bytes after the header)"},
  };
  norl_test::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(dir.file("damaged.lime"), c.bytes);
    const LimeWalk walk = walkLimeFile(dir.file("damaged.lime"));
    EXPECT_EQ(walk.problem, c.problem);
    EXPECT_EQ(walk.records.size(), c.walked);
  }
  const LimeWalk missing = walkLimeFile(dir.file("missing.lime"));
  EXPECT_EQ(missing.problem, "cannot open for reading: No such file or directory");
}

// The padding of the last record may be cut short by the end of the file.
TEST(LimeRecords, LastPaddingCutShortEndsTheWalk) {
  const std::string unity = readFile(limeFixture("unity.lime"));
  ASSERT_EQ(unity.size() - (148520 + 144 + 146), 6u);
  norl_test::TempDir dir;
  writeFile(dir.file("short.lime"), unity.substr(0, unity.size() - 3));
  const LimeWalk walk = walkLimeFile(dir.file("short.lime"));
  EXPECT_EQ(walk.problem, "");
  expectRecords(walk.records, kUnity);
}
