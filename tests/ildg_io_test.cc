// ILDG and SciDAC gauge configurations: the fixtures read with their
// verified plaquettes, checksums and every link as stored; the checksum
// catching what the plaquette cannot; the forms other writers give the same
// configuration; the records the writer writes, checked against the tests'
// own reading of them; round trips in both precisions; NERSC -> ILDG -> NERSC
// bit for bit; and the format-detecting entry point.
#include <Norl.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "norl_lime_files.h"
#include "norl_random_fill.h"
#include "norl_test_support.h"

using namespace Norl;
using namespace Norl::QCD;
using norl_test::limeFileOf;
using norl_test::limeFixture;
using norl_test::limeRecordsOf;
using norl_test::readFile;
using norl_test::recordOf;
using norl_test::sameBits;
using norl_test::TestRecord;
using norl_test::writeFile;
using norl_test::xmlText;

namespace {

// A gauge field on one process, double precision (SIMD layout {1,1,1,1}) or
// single (two lanes along t).
template <class Field>
struct Laid {
  explicit Laid(const std::vector<int>& extents)
      : dims(extents),
        simd(std::is_same<Field, LatticeGaugeFieldD>::value ? std::vector<int>{1, 1, 1, 1}
                                                            : std::vector<int>{1, 1, 1, 2}),
        mpi{1, 1, 1, 1},
        layout(dims, simd, mpi),
        U(&layout) {}
  Laid(const Laid&) = delete;
  Laid& operator=(const Laid&) = delete;
  std::vector<int> dims, simd, mpi;
  NorlCartesian layout;
  Field U;
};
typedef Laid<LatticeGaugeFieldD> LaidD;
typedef Laid<LatticeGaugeField> LaidF;

const std::vector<int> kWeakDims{4, 4, 4, 8};
const std::string kDate = "Mon Jan  4 12:00:00 2027 UTC";

// Every number of U against the binary data of a file (64- or 32-bit,
// starting at offset), site by site in file order: equal to the stored
// number converted to U's precision.
template <class Field>
void expectLinksAsStored(const Field& U, const std::string& bytes, size_t offset, int number_bytes) {
  typename Field::vector_object::scalar_object value;
  typedef typename Field::vector_object::scalar_type::value_type Real;
  std::vector<int> x;
  int wrong = 0;
  for (int n = 0; n < U._norl->_global_sites; n++) {
    IndexToCoor(n, U._norl->_fdimensions, x);
    peekSite(value, U, x);
    for (int mu = 0; mu < 4; mu++)
      for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) {
          const size_t at = offset + (size_t)number_bytes * (((n * 4 + mu) * 3 + i) * 3 + j) * 2;
          const Real re = (Real)norl_test::bigEndianNumber(bytes, at, number_bytes);
          const Real im = (Real)norl_test::bigEndianNumber(bytes, at + number_bytes, number_bytes);
          if (value(mu)()(i, j).real() != re || value(mu)()(i, j).imag() != im) wrong++;
        }
  }
  EXPECT_EQ(wrong, 0) << "numbers not as stored";
}

struct FixtureValues {
  const char* name;
  std::vector<int> dims;
  size_t data_offset;
  bool has_sequence_number;
  uint32_t suma, sumb;
  double plaquette, link_trace;
};
const FixtureValues kFixtures[] = {
    {"weak_field.lime",
     {4, 4, 4, 8},
     1608 + 144,
     false,
     0xa2c41090u,
     0x11193c39u,
     0.994804132266700,
     0.379449348715193},
    {"unity.lime", {4, 4, 4, 4}, 920 + 144, true, 0x35b49a1bu, 0xb49a1b35u, 1.0, 1.0},
};

// The records of weak_field.lime with the data of one record replaced.
std::vector<TestRecord> weakRecords() { return limeRecordsOf(readFile(limeFixture("weak_field.lime"))); }

// A file of weak_field.lime's extents, read into a double-precision field.
struct ReadWeak : LaidD {
  ReadWeak(const std::string& path, IldgField& field) : LaidD(kWeakDims) { readIldgConfiguration(U, field, path); }
};

}  // namespace

TEST(IldgIo, FixturesReadWithTheirPlaquettesChecksumsAndLinks) {
  for (const FixtureValues& f : kFixtures) {
    SCOPED_TRACE(f.name);
    const std::string path = limeFixture(f.name);
    const std::string bytes = readFile(path);
    LaidD d(f.dims);
    IldgField field;
    readIldgConfiguration(d.U, field, path);
    EXPECT_EQ(field.format, "ildg");
    EXPECT_EQ(std::vector<int>(field.dimension, field.dimension + 4), f.dims);
    EXPECT_EQ(field.precision, 64);
    EXPECT_EQ(field.binary_type, "ildg-binary-data");
    EXPECT_EQ(field.data_offset, (long long)f.data_offset);
    EXPECT_TRUE(field.has_checksum);
    EXPECT_EQ(field.checksum.suma, f.suma);
    EXPECT_EQ(field.checksum.sumb, f.sumb);
    EXPECT_EQ(field.has_sequence_number, f.has_sequence_number);
    EXPECT_EQ(field.sequence_number, 0);
    EXPECT_NEAR(averagePlaquette(d.U), f.plaquette, 1e-14);
    EXPECT_NEAR(averageLinkTrace(d.U), f.link_trace, 1e-14);
    expectLinksAsStored(d.U, bytes, f.data_offset, 8);

    LaidF s(f.dims);
    readIldgConfiguration(s.U, field, path);
    expectLinksAsStored(s.U, bytes, f.data_offset, 8);
    EXPECT_NEAR(averagePlaquette(s.U), f.plaquette, 1e-7);
  }
  // The first stored row of U_x(0, 0, 0, 0), as the file's README prints it.
  LaidD d(kWeakDims);
  IldgField field;
  readIldgConfiguration(d.U, field, limeFixture("weak_field.lime"));
  LatticeGaugeFieldD::vector_object::scalar_object site;
  std::vector<int> origin{0, 0, 0, 0};
  peekSite(site, d.U, origin);
  const double row[3][2] = {{0.139437779, 0.114688935}, {0.495505181, 0.0573895429}, {0.841870095, 0.0991935111}};
  for (int j = 0; j < 3; j++) {
    EXPECT_NEAR(site(0)()(0, j).real(), row[j][0], 1e-9);
    EXPECT_NEAR(site(0)()(0, j).imag(), row[j][1], 1e-9);
  }
}

// One bit of one number: the plaquette does not see it, the checksum does.
TEST(IldgIo, ChecksumCatchesWhatThePlaquetteDoesNot) {
  std::string bytes = readFile(limeFixture("weak_field.lime"));
  bytes[100063] ^= 1;
  norl_test::TempDir dir;
  const std::string path = dir.file("flipped.lime");
  writeFile(path, bytes);
  IldgField field;
  ASSERT_EQ(describeIldgFile(path, field), "");
  LaidD d(kWeakDims);
  const IldgPayloadCheck check = checkIldgPayload(d.U, field, path);
  EXPECT_EQ(check.checksum.suma, 0xe5fe5fb6u);
  EXPECT_EQ(check.checksum.sumb, 0xd888f2aau);
  EXPECT_EQ(
      check.checksum_problem,
      "scidac-checksum mismatch: the record's suma a2c41090 sumb 11193c39, the data's suma e5fe5fb6 sumb d888f2aa");
  EXPECT_EQ(check.finite_problem, "");
  EXPECT_NEAR(averagePlaquette(d.U), 0.994804132266700, 1e-14);
}

// The same configuration in the forms other writers give it: each reads to
// the links of weak_field.lime, as ildg or scidac.
TEST(IldgIo, FormsOfOtherWritersReadAlike) {
  IldgField reference_field;
  const ReadWeak reference(limeFixture("weak_field.lime"), reference_field);

  auto withData = [](std::vector<TestRecord> records, const std::string& type, const std::string& data) {
    recordOf(records, type).data = data;
    return records;
  };
  auto scidacOnly = [](std::vector<TestRecord> records) {
    return norl_test::renamed(norl_test::withoutType(records, "ildg-format"), "ildg-binary-data", "scidac-binary-data");
  };
  const std::string private_record =
      "<scidacRecord><version>1.1</version><date>Thu Apr 14 17:20:32 2022 UTC</date><recordtype>0</recordtype>"
      "<datatype>USQCD_D3_ColorMatrix</datatype><precision>D</precision><colors>3</colors><spins>1</spins>"
      "<typesize>144</typesize><datacount>4</datacount></scidacRecord>";
  struct Case {
    const char* name;
    std::vector<TestRecord> records;
    const char* format;
  };
  const std::vector<Case> cases = {
      {"sums with white space, 0x, upper case and leading zeros",
       withData(weakRecords(), "scidac-checksum",
                xmlText("<scidacChecksum>\n  <version>1.0</version>\n  <suma>\n    0XA2C41090 </suma>\n"
                        "  <sumb>0000000011193c39</sumb>\n</scidacChecksum>\n")),
       "ildg"},
      {"ildg-format without a NUL, with blanks and attributes",
       withData(weakRecords(), "ildg-format",
                "<ildgFormat>\n <version>1.0</version>\n <field> su3gauge </field>\n <precision>64</precision>\n"
                " <lx unit=\"site\">4</lx> <ly>4</ly> <lz>\n4</lz> <lt>8 </lt>\n</ildgFormat>"),
       "ildg"},
      {"ILDG records only",
       norl_test::withoutType(norl_test::withoutType(weakRecords(), "scidac-private-file-xml"),
                              "scidac-private-record-xml"),
       "ildg"},
      {"SciDAC records only, QDP_D3_ColorMatrix", scidacOnly(weakRecords()), "scidac"},
      {"SciDAC records only, USQCD_D3_ColorMatrix",
       scidacOnly(withData(weakRecords(), "scidac-private-record-xml", xmlText(private_record))), "scidac"},
  };
  norl_test::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file("form.lime");
    writeFile(path, limeFileOf(c.records));
    IldgField field;
    const ReadWeak read(path, field);
    EXPECT_EQ(field.format, c.format);
    EXPECT_EQ(field.checksum, reference_field.checksum);
    EXPECT_TRUE(sameBits(read.U, reference.U));
  }
}

// A 32-bit configuration as a SciDAC file without ILDG records: precision F
// from the private record, the numbers of the ILDG file that holds them.
TEST(IldgIo, SingleScidacFileReadsAsItsIldgForm) {
  LaidD source(kWeakDims);
  norl_test::randomFill(source.U, {3, 1, 4, 1}, norl_test::Draw::Normal);
  norl_test::TempDir dir;
  IldgField written;
  written.precision = 32;
  writeIldgConfiguration(source.U, written, dir.file("single.lime"));
  IldgField ildg_field;
  const ReadWeak ildg(dir.file("single.lime"), ildg_field);
  EXPECT_EQ(ildg_field.precision, 32);

  for (const char* datatype : {"USQCD_F3_ColorMatrix", "QDP_F3_ColorMatrix"}) {
    SCOPED_TRACE(datatype);
    std::vector<TestRecord> records = limeRecordsOf(readFile(dir.file("single.lime")));
    records =
        norl_test::renamed(norl_test::withoutType(records, "ildg-format"), "ildg-binary-data", "scidac-binary-data");
    std::string& xml = recordOf(records, "scidac-private-record-xml").data;
    const size_t at = xml.find("USQCD_F3_ColorMatrix");
    ASSERT_NE(at, std::string::npos);
    xml.replace(at, 20, datatype);
    writeFile(dir.file("scidac.lime"), limeFileOf(records));
    IldgField field;
    const ReadWeak scidac(dir.file("scidac.lime"), field);
    EXPECT_EQ(field.format, "scidac");
    EXPECT_EQ(field.precision, 32);
    EXPECT_EQ(field.checksum, written.checksum);
    EXPECT_TRUE(sameBits(scidac.U, ildg.U));
  }
}

// Without a scidac-checksum record the file reads, with one warning line.
TEST(IldgIo, FileWithoutChecksumReadsWithAWarning) {
  norl_test::TempDir dir;
  const std::string path = dir.file("unchecked.lime");
  writeFile(path, limeFileOf(norl_test::withoutType(weakRecords(), "scidac-checksum")));
  IldgField reference_field;
  const ReadWeak reference(limeFixture("weak_field.lime"), reference_field);
  const auto run = norl_test::runChild([&] {
    LaidD d(kWeakDims);
    const GaugeFileInfo info = readGaugeConfiguration(d.U, path);
    std::printf("checksum_missing %d same %d\n", (int)info.checksum_missing, (int)sameBits(d.U, reference.U));
  });
  EXPECT_TRUE(run.succeeded()) << run.err;
  EXPECT_EQ(run.out, "checksum_missing 1 same 1\n");
  EXPECT_EQ(run.err, norl_test::thisProgram() + ": " + path +
                         ": warning: no scidac-checksum record, the data is read unchecked\n");
}

// The writer's file, taken apart by the test: the seven records in order
// with their flags, the XML, the numbers as stored and the sums computed
// here; written from a single-precision field it is the file of the same
// links in double precision.
TEST(IldgIo, WriterWritesTheSciDacRecords) {
  LaidD d(kWeakDims);
  norl_test::randomFill(d.U, {2, 7, 1, 8}, norl_test::Draw::Normal);
  norl_test::TempDir dir;
  for (int precision : {64, 32}) {
    SCOPED_TRACE(std::to_string(precision) + " bits");
    const std::string path = dir.file("written.lime");
    IldgField field;
    field.precision = precision;
    field.sequence_number = 1234;
    field.date = kDate;
    writeIldgConfiguration(d.U, field, path);
    const std::string bytes = readFile(path);
    std::vector<TestRecord> records = limeRecordsOf(bytes);
    EXPECT_TRUE(limeFileOf(records) == bytes);  // headers, padding and nothing else

    const std::vector<std::string> types = {"scidac-private-file-xml", "scidac-file-xml", "scidac-private-record-xml",
                                            "scidac-record-xml",       "ildg-format",     "ildg-binary-data",
                                            "scidac-checksum"};
    const std::vector<std::pair<bool, bool>> flags = {{true, false},  {false, true},  {true, false}, {false, false},
                                                      {false, false}, {false, false}, {false, true}};
    ASSERT_EQ(records.size(), types.size());
    for (size_t i = 0; i < records.size(); i++) {
      EXPECT_EQ(records[i].type, types[i]);
      EXPECT_EQ(std::make_pair(records[i].mb, records[i].me), flags[i]) << types[i];
      if (records[i].type != "ildg-binary-data") EXPECT_EQ(records[i].data.back(), '\0') << types[i];
    }
    const bool doubles = precision == 64;
    const std::string D = doubles ? "D" : "F";
    EXPECT_EQ(records[0].data, xmlText("<scidacFile><version>1.1</version><spacetime>4</spacetime>"
                                       "<dims>4 4 4 8 </dims><volfmt>0</volfmt></scidacFile>"));
    EXPECT_EQ(records[2].data,
              xmlText("<scidacRecord><version>1.1</version><date>" + kDate +
                      "</date><recordtype>0</recordtype><datatype>USQCD_" + D + "3_ColorMatrix</datatype><precision>" +
                      D + "</precision><colors>3</colors><spins>1</spins><typesize>" + (doubles ? "144" : "72") +
                      "</typesize><datacount>4</datacount></scidacRecord>"));
    EXPECT_NE(records[3].data.find("<sequence_number>1234</sequence_number>"), std::string::npos);
    EXPECT_NE(records[4].data.find("<version>1.0</version><field>su3gauge</field><precision>" +
                                   std::to_string(precision) + "</precision><lx>4</lx><ly>4</ly><lz>4</lz><lt>8</lt>"),
              std::string::npos);
    EXPECT_EQ(records[5].data.size(), 512u * 4 * 18 * (precision / 8));
    const size_t data_offset = bytes.find(records[5].data);
    EXPECT_EQ((long long)data_offset, field.data_offset);
    if (doubles) {
      expectLinksAsStored(d.U, bytes, data_offset, 8);
    } else {
      LaidF rounded(kWeakDims);
      precisionChange(rounded.U, d.U);
      expectLinksAsStored(rounded.U, bytes, data_offset, 4);
    }
    const auto sums = norl_test::referenceSums(records[5].data, 4 * 18 * (precision / 8));
    EXPECT_EQ(field.checksum.suma, sums.first);
    EXPECT_EQ(field.checksum.sumb, sums.second);
    EXPECT_EQ(records[6].data, xmlText("<scidacChecksum><version>1.0</version><suma>" + scidacSumText(sums.first) +
                                       "</suma><sumb>" + scidacSumText(sums.second) + "</sumb></scidacChecksum>"));
    // What the writer says it wrote is what the walk finds.
    const LimeWalk walk = walkLimeFile(path);
    ASSERT_EQ(walk.records.size(), field.records.size());
    for (size_t i = 0; i < walk.records.size(); i++) {
      EXPECT_EQ(walk.records[i].header_offset, field.records[i].header_offset);
      EXPECT_EQ(walk.records[i].bytes, field.records[i].bytes);
    }

    // The same links held in single precision write the same file.
    LaidF s(kWeakDims);
    precisionChange(s.U, d.U);
    LaidD widened(kWeakDims);
    precisionChange(widened.U, s.U);
    IldgField from_single, from_widened;
    from_single.precision = from_widened.precision = precision;
    from_single.sequence_number = from_widened.sequence_number = 1234;
    from_single.date = from_widened.date = kDate;
    writeIldgConfiguration(s.U, from_single, dir.file("single.lime"));
    writeIldgConfiguration(widened.U, from_widened, dir.file("widened.lime"));
    EXPECT_TRUE(readFile(dir.file("single.lime")) == readFile(dir.file("widened.lime")));
  }
}

// Written and read back in every combination of field precision and file
// precision: exact wherever the numbers fit, rounded to nearest where they
// are narrowed.
TEST(IldgIo, RoundTripsInBothPrecisions) {
  LaidD d(kWeakDims);
  norl_test::randomFill(d.U, {9, 9, 8, 2}, norl_test::Draw::Normal);
  LaidF s(kWeakDims);
  precisionChange(s.U, d.U);
  LaidD s_widened(kWeakDims);
  precisionChange(s_widened.U, s.U);
  norl_test::TempDir dir;
  const std::string path = dir.file("round.lime");
  for (int precision : {64, 32}) {
    SCOPED_TRACE(std::to_string(precision) + " bits");
    IldgField field;
    field.precision = precision;
    writeIldgConfiguration(d.U, field, path);
    IldgField got;
    const ReadWeak back_d(path, got);
    EXPECT_TRUE(sameBits(back_d.U, precision == 64 ? d.U : s_widened.U));
    LaidF back_s(kWeakDims);
    readIldgConfiguration(back_s.U, got, path);
    EXPECT_TRUE(sameBits(back_s.U, s.U));

    writeIldgConfiguration(s.U, field, path);
    readIldgConfiguration(back_s.U, got, path);
    EXPECT_TRUE(sameBits(back_s.U, s.U));
    const ReadWeak widened(path, got);
    EXPECT_TRUE(sameBits(widened.U, s_widened.U));
  }
}

// A NERSC 3x3 IEEE64BIG file to ILDG and back through the entry point: the
// payload of the original bit for bit, the sequence number kept.
TEST(IldgIo, NerscToIldgToNerscIsBitIdentical) {
  const std::string original = norl_test::nerscFixture("su3_3x3_ieee64big_8x8x8x4.nersc");
  const std::vector<int> dims = gaugeFileExtents(original);
  ASSERT_EQ(dims, std::vector<int>({8, 8, 8, 4}));
  norl_test::TempDir dir;
  LaidD from_nersc(dims);
  const GaugeFileInfo read_nersc = readGaugeConfiguration(from_nersc.U, original);
  EXPECT_EQ(read_nersc.format, GaugeFileFormat::nersc);
  writeGaugeConfiguration(from_nersc.U, dir.file("a.lime"), GaugeFileFormat::ildg, 64, 4000);
  LaidD from_ildg(dims);
  const GaugeFileInfo read_ildg = readGaugeConfiguration(from_ildg.U, dir.file("a.lime"));
  EXPECT_EQ(read_ildg.format, GaugeFileFormat::ildg);
  EXPECT_EQ(read_ildg.sequence_number, 4000);
  EXPECT_TRUE(sameBits(from_ildg.U, from_nersc.U));
  writeGaugeConfiguration(from_ildg.U, dir.file("b.nersc"), GaugeFileFormat::nersc, 64, read_ildg.sequence_number);

  const std::string a = readFile(original), b = readFile(dir.file("b.nersc"));
  const size_t a_end = a.find("END_HEADER\n") + 11, b_end = b.find("END_HEADER\n") + 11;
  EXPECT_EQ(a.size() - a_end, 8u * 8 * 8 * 4 * 576);
  EXPECT_TRUE(a.substr(a_end) == b.substr(b_end)) << "payloads differ";
  EXPECT_NE(b.find("SEQUENCE_NUMBER = 4000\n"), std::string::npos);
  EXPECT_NE(b.find("DATATYPE = 4D_SU3_GAUGE_3x3\n"), std::string::npos);
  EXPECT_NE(b.find("CHECKSUM = b379560a\n"), std::string::npos);  // the original's
}

// The format is the file's content's, whatever the file's name says; the
// entry point reports what programs print.
TEST(GaugeFile, FormatIsToldByContent) {
  norl_test::TempDir dir;
  const std::string lime_named_nersc = dir.file("weak.nersc"), nersc_named_lime = dir.file("small.lime");
  writeFile(lime_named_nersc, readFile(limeFixture("weak_field.lime")));
  writeFile(nersc_named_lime, readFile(norl_test::nerscFixture("su3_3x2_ieee32big_4x4x4x4.nersc")));
  std::vector<int> dims;
  ASSERT_TRUE(gaugeFileDimensions(lime_named_nersc, dims));
  EXPECT_EQ(dims, kWeakDims);
  ASSERT_TRUE(gaugeFileDimensions(nersc_named_lime, dims));
  EXPECT_EQ(dims, std::vector<int>({4, 4, 4, 4}));
  EXPECT_FALSE(gaugeFileDimensions(dir.file("missing"), dims));
  writeFile(dir.file("cut.lime"), readFile(limeFixture("weak_field.lime")).substr(0, 2000));
  EXPECT_FALSE(gaugeFileDimensions(dir.file("cut.lime"), dims));

  LaidF weak(kWeakDims);
  const GaugeFileInfo lime = readGaugeConfiguration(weak.U, lime_named_nersc);
  EXPECT_EQ(lime.format, GaugeFileFormat::ildg);
  EXPECT_EQ(lime.dimensions, kWeakDims);
  EXPECT_EQ(lime.precision_bits, 64);
  EXPECT_FALSE(lime.checksum_missing);
  EXPECT_EQ(lime.plaquette, averagePlaquette(weak.U));

  LaidD small({4, 4, 4, 4});
  const GaugeFileInfo nersc = readGaugeConfiguration(small.U, nersc_named_lime);
  EXPECT_EQ(nersc.format, GaugeFileFormat::nersc);
  EXPECT_EQ(nersc.precision_bits, 32);
  EXPECT_NEAR(nersc.plaquette, 0.0382422893, 1e-9);

  // A SciDAC file is told from an ILDG one by its records.
  writeFile(dir.file("scidac"), limeFileOf(norl_test::renamed(norl_test::withoutType(weakRecords(), "ildg-format"),
                                                              "ildg-binary-data", "scidac-binary-data")));
  EXPECT_EQ(readGaugeConfiguration(weak.U, dir.file("scidac")).format, GaugeFileFormat::scidac);

  // The NERSC writer's form, in 32 bits from a double-precision field.
  writeGaugeConfiguration(small.U, dir.file("out"), GaugeFileFormat::nersc, 32, 17);
  const std::string written = readFile(dir.file("out"));
  EXPECT_NE(written.find("DATATYPE = 4D_SU3_GAUGE_3x3\n"), std::string::npos);
  EXPECT_NE(written.find("FLOATING_POINT = IEEE32BIG\n"), std::string::npos);
  EXPECT_NE(written.find("SEQUENCE_NUMBER = 17\n"), std::string::npos);
  const GaugeFileInfo back = readGaugeConfiguration(small.U, dir.file("out"));
  EXPECT_EQ(back.precision_bits, 32);
  EXPECT_EQ(back.sequence_number, 17);
}

// The reading that returns its problem: the reader's problems, nothing
// read into the field on a bad header, and on success the info and the links
// of the stopping reader.
TEST(GaugeFile, CheckedReadingReturnsTheProblem) {
  norl_test::TempDir dir;
  std::string flipped = readFile(limeFixture("weak_field.lime"));
  flipped[100063] ^= 1;
  writeFile(dir.file("flipped.lime"), flipped);
  std::string nersc = readFile(norl_test::nerscFixture("su3_3x2_ieee64big_4x4x4x8.nersc"));
  writeFile(dir.file("cut.nersc"), nersc.substr(0, nersc.size() - 1));
  nersc[nersc.size() - 5] ^= 0x10;
  writeFile(dir.file("damaged.nersc"), nersc);
  struct Case {
    std::string file, problem;
  };
  const std::vector<Case> cases = {
      {limeFixture("weak_field.lime"), ""},
      {norl_test::nerscFixture("su3_3x2_ieee64big_4x4x4x8.nersc"), ""},
      {dir.file("flipped.lime"),
       "scidac-checksum mismatch: the record's suma a2c41090 sumb 11193c39, the data's suma e5fe5fb6 sumb d888f2aa"},
      {limeFixture("unity.lime"), "the file's lattice is 4.4.4.4, the layout's 4.4.4.8"},
      {norl_test::nerscFixture("su3_3x2_ieee32big_4x4x4x4.nersc"), "DIMENSION_4 is 4, the layout's extent is 8"},
      {dir.file("cut.nersc"), "payload too short: 196607 bytes, 196608 expected"},
      {dir.file("missing"), "cannot open NERSC file: No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    LaidD checked(kWeakDims);
    GaugeFileInfo info;
    EXPECT_EQ(checkGaugeConfiguration(checked.U, c.file, info), c.problem);
    if (!c.problem.empty()) continue;
    LaidD read(kWeakDims);
    const GaugeFileInfo expected = readGaugeConfiguration(read.U, c.file);
    EXPECT_TRUE(sameBits(checked.U, read.U));
    EXPECT_EQ(info.format, expected.format);
    EXPECT_EQ(info.dimensions, expected.dimensions);
    EXPECT_EQ(info.precision_bits, expected.precision_bits);
    EXPECT_EQ(info.plaquette, expected.plaquette);
  }
  // A NERSC payload whose checksum matches neither byte order of its data.
  LaidD checked(kWeakDims);
  GaugeFileInfo info;
  EXPECT_EQ(checkGaugeConfiguration(checked.U, dir.file("damaged.nersc"), info).rfind("checksum mismatch: ", 0), 0u);
}

TEST(GaugeFile, FormatNames) {
  GaugeFileFormat format = GaugeFileFormat::scidac;
  EXPECT_TRUE(gaugeFileWriteFormat("nersc", format));
  EXPECT_EQ(format, GaugeFileFormat::nersc);
  EXPECT_TRUE(gaugeFileWriteFormat("ildg", format));
  EXPECT_EQ(format, GaugeFileFormat::ildg);
  for (const char* name : {"scidac", "ILDG", "lime", ""}) EXPECT_FALSE(gaugeFileWriteFormat(name, format)) << name;
  EXPECT_EQ(gaugeFileFormatName(GaugeFileFormat::nersc), "nersc");
  EXPECT_EQ(gaugeFileFormatName(GaugeFileFormat::ildg), "ildg");
  EXPECT_EQ(gaugeFileFormatName(GaugeFileFormat::scidac), "scidac");
}
