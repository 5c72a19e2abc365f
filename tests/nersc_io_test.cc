// NERSC payload: writing and reading back in every format, the byte order on
// disk, and files written by other programs read with their plaquette, link
// trace and checksum reproduced.
#include <Norl.h>
#include <parallelIO/NorlNerscHeader.h>
#include <parallelIO/NorlNerscRecords.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <random>

#include "norl_test_support.h"

using namespace Norl;
using namespace Norl::QCD;
using norl_test::nerscFixture;
using norl_test::readFile;
using norl_test::sameBits;

namespace {

// Builds random gauge fields, writes them out and reads them back, reads stored files too, and
// judges the results by a second route that does not use the library's field operations. That
// route runs through gather, which flattens a field into one array in file order; the reference
// averages and the largest-difference helper both rest on it. Some tests go through the whole
// configuration reader, while others call the payload readers directly and choose the record type
// and munger themselves, which separates payload handling from header handling.
typedef std::complex<double> Cd;

// Random SU(3) links: Gaussian rows 0 and 1 projected to SU(3).
void randomGauge(LatticeGaugeField& U, unsigned seed) {
  // Sites are visited in global index order and all numbers come from this one engine, so the
  // field depends on the seed and the lattice extents but not on the SIMD layout.
  std::mt19937_64 engine(seed);
  std::normal_distribution<double> normal;
  std::vector<int> coor;
  NerscSiteValue value;
  for (int n = 0; n < U._norl->_global_sites; n++) {
    IndexToCoor(n, U._norl->_fdimensions, coor);
    for (int mu = 0; mu < 4; mu++) {
      iMatrix<Cd, 3> m;
      // Only two rows are drawn, because two rows fix an SU(3) matrix; row 2 has to come out of
      // the projection.
      for (int i = 0; i < 2; i++)
        for (int j = 0; j < 3; j++) m(i, j) = Cd(normal(engine), normal(engine));
      projectToSU3(m);
      // Narrowing to single precision comes after the projection, so the stored links are unitary
      // only to float rounding. This is why a third row rebuilt from the other two is compared
      // with a tolerance and not exactly.
      for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) value(mu)()(i, j) = ComplexF(m(i, j));
    }
    // One value object serves all sites; all four links are overwritten before each poke, so
    // nothing carries over from the previous site.
    pokeSite(value, U, coor);
  }
}

// Every site in file order (x fastest), as doubles.
struct SiteLinks {
  Cd u[4][3][3];
};
// The result no longer depends on how the field is split into SIMD lanes, so index n means the
// same site for any layout of the same extents.
std::vector<SiteLinks> gather(const LatticeGaugeField& U) {
  std::vector<SiteLinks> sites(U._norl->_global_sites);
  std::vector<int> coor;
  NerscSiteValue value;
  for (size_t n = 0; n < sites.size(); n++) {
    IndexToCoor(n, U._norl->_fdimensions, coor);
    peekSite(value, U, coor);
    for (int mu = 0; mu < 4; mu++)
      for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) sites[n].u[mu][i][j] = Cd(value(mu)()(i, j));
  }
  return sites;
}

// Plaquette and link trace averages, Re tr / 3, site by site in double
// precision: a reference independent of the field operations.
void referenceAverages(const LatticeGaugeField& U, double& plaquette, double& link_trace) {
  const auto sites = gather(U);
  const std::vector<int>& L = U._norl->_fdimensions;
  // Steps one site forward in direction mu with periodic wrap-around, then inverts IndexToCoor.
  // With extents 4,4,4,8, site 3 is (3,0,0,0): its neighbour in direction 0 wraps to index 0, and
  // in direction 1 it is (3,1,0,0), index 3 + 4 * 1 = 7.
  auto neighbour = [&](int n, int mu) {
    std::vector<int> x;
    IndexToCoor(n, L, x);
    x[mu] = (x[mu] + 1) % L[mu];
    return x[0] + L[0] * (x[1] + L[1] * (x[2] + L[2] * x[3]));
  };
  // The output must be a different array from both inputs, since each element of c is cleared and
  // summed while a and b are still being read.
  auto mul = [](const Cd a[3][3], const Cd b[3][3], Cd c[3][3], bool dagger_b) {
    for (int i = 0; i < 3; i++)
      for (int j = 0; j < 3; j++) {
        c[i][j] = 0;
        for (int k = 0; k < 3; k++) c[i][j] += a[i][k] * (dagger_b ? std::conj(b[j][k]) : b[k][j]);
      }
  };
  double plaq = 0, trace = 0;
  for (size_t n = 0; n < sites.size(); n++) {
    for (int mu = 0; mu < 4; mu++)
      for (int i = 0; i < 3; i++) trace += sites[n].u[mu][i][i].real();
    // Taking nu below mu counts each plane once: (1,0), (2,0), (2,1), (3,0), (3,1), (3,2), the six
    // that the average divides by.
    for (int mu = 1; mu < 4; mu++)
      for (int nu = 0; nu < mu; nu++) {
        Cd a[3][3], b[3][3], c[3][3];
        // The three products walk round the square: U_mu(x), U_nu(x+mu), then the daggers of
        // U_mu(x+nu) and U_nu(x). The order matters because the matrices do not commute.
        mul(sites[n].u[mu], sites[neighbour(n, mu)].u[nu], a, false);
        mul(a, sites[neighbour(n, nu)].u[mu], b, true);
        mul(b, sites[n].u[nu], c, true);
        for (int i = 0; i < 3; i++) plaq += c[i][i].real();
      }
  }
  // The divisors make both averages 1 for unit links: each site then adds 6 * 3 = 18 to the
  // plaquette sum and 4 * 3 = 12 to the trace sum.
  plaquette = plaq / sites.size() / 6.0 / 3.0;
  link_trace = trace / sites.size() / 4.0 / 3.0;
}

// Returns the largest modulus of an element difference, so 0.0 means equal values throughout. Both
// fields need the same global extents, because b is indexed by the site count of a. With
// rows01_only the third row is left out, for records that do not store it.
double maxDifference(const LatticeGaugeField& a, const LatticeGaugeField& b, bool rows01_only = false) {
  const auto sa = gather(a), sb = gather(b);
  double worst = 0;
  for (size_t n = 0; n < sa.size(); n++)
    for (int mu = 0; mu < 4; mu++)
      for (int i = 0; i < (rows01_only ? 2 : 3); i++)
        for (int j = 0; j < 3; j++) worst = std::max(worst, std::abs(sa[n].u[mu][i][j] - sb[n].u[mu][i][j]));
  return worst;
}

}  // namespace

// Every record layout and number format: write, read back, compare, and check
// the header the reader saw.
TEST(NerscIo, RoundTripEveryFormatAndRecordType) {
  std::vector<int> latt({4, 4, 4, 8}), simd({1, 1, 1, 2}), mpi({1, 1, 1, 1});
  NorlCartesian layout(latt, simd, mpi);
  LatticeGaugeField U(&layout);
  randomGauge(U, 7);

  norl_test::TempDir dir;
  for (const char* datatype : {"4D_SU3_GAUGE", "4D_SU3_GAUGE_3x3", "4D_SU3_GAUGE_3X3"})
    for (const char* format : {"IEEE32BIG", "IEEE32", "IEEE32LITTLE", "IEEE64BIG", "IEEE64", "IEEE64LITTLE"}) {
      SCOPED_TRACE(std::string(datatype) + " " + format);
      // All 18 combinations reuse this file name, so the size check below would also notice bytes
      // left over from a longer earlier file.
      const std::string path = dir.file("config.nersc");
      NerscField written;
      written.datatype = datatype;
      written.floating_point = format;
      written.sequence_number = 77;
      // The writer also fills in the checksum and payload offset of the header passed to it; the
      // checks below compare them with what the reader finds.
      writeNerscConfiguration(U, written, path);

      const bool doubles = std::string(format).find("64") != std::string::npos;
      const int rows = std::string(datatype) == "4D_SU3_GAUGE" ? 2 : 3;
      const std::string bytes = readFile(path);
      // With 4 * 4 * 4 * 8 = 512 sites, a two-row single-precision payload is 512 * 4 * 2 * 3 * 2
      // * 4 = 98304 bytes, and a three-row double-precision one is 294912.
      EXPECT_EQ(bytes.size(), written.payload_offset + (size_t)layout._global_sites * 4 * rows * 3 * 2 * (doubles ? 8 : 4));

      LatticeGaugeField V(&layout);
      NerscField header;
      readNerscConfiguration(V, header, path);
      EXPECT_EQ(header.datatype, datatype);
      EXPECT_EQ(header.floating_point, format);
      // The number written is not 0, the value read when the key is absent, so a lost key would
      // show here.
      EXPECT_EQ(header.sequence_number, 77);
      EXPECT_EQ(header.checksum, written.checksum);
      EXPECT_EQ(header.payload_offset, written.payload_offset);
      for (int d = 0; d < 4; d++) EXPECT_EQ(header.dimension[d], latt[d]);
      EXPECT_EQ(header.boundary[2], "PERIODIC");
      EXPECT_EQ(header.creator, "Norl");

      // Stored rows come back exactly; a rebuilt third row to rounding.
      EXPECT_EQ(maxDifference(U, V, rows == 2), 0.0);
      EXPECT_LT(maxDifference(U, V), 2e-6);

      double plaquette, link_trace;
      // The averages are taken from V, the field as read, so they cover the rebuilt third rows as
      // well as the stored numbers.
      referenceAverages(V, plaquette, link_trace);
      EXPECT_NEAR(header.plaquette, plaquette, 1e-6);
      EXPECT_NEAR(header.link_trace, link_trace, 1e-6);
    }
}

// The bytes on disk: the first number of the payload is Re U_0(0,0,0,0)(0,0)
// in the format's size and byte order, and the second record is site (1,0,0,0).
TEST(NerscIo, PayloadByteOrderAndSiteOrderOnDisk) {
  std::vector<int> latt({4, 4, 4, 4}), simd({1, 1, 1, 2}), mpi({1, 1, 1, 1});
  NorlCartesian layout(latt, simd, mpi);
  LatticeGaugeField U(&layout);
  randomGauge(U, 3);
  NerscSiteValue s0, s1;
  std::vector<int> origin({0, 0, 0, 0}), next({1, 0, 0, 0});
  peekSite(s0, U, origin);
  peekSite(s1, U, next);

  norl_test::TempDir dir;
  // Only labels that name their byte order are listed, because the expected order is taken from
  // the label text.
  for (const char* format : {"IEEE32BIG", "IEEE32LITTLE", "IEEE64BIG", "IEEE64LITTLE"}) {
    SCOPED_TRACE(format);
    const std::string path = dir.file("order.nersc");
    NerscField h;
    h.datatype = "4D_SU3_GAUGE_3x3";
    h.floating_point = format;
    writeNerscConfiguration(U, h, path);
    std::string bytes = readFile(path);
    const bool big = std::string(format).find("BIG") != std::string::npos;
    const bool doubles = std::string(format).find("64") != std::string::npos;
    const size_t number = doubles ? 8 : 4;
    // One record is 288 bytes in single precision and 576 in double. Row 1, column 2 of link 3
    // starts (3 * 9 + 1 * 3 + 2) * 2 = 64 numbers into its record, so in the second
    // single-precision record it lies 288 + 256 = 544 bytes after the payload start.
    const size_t record = 4 * 9 * 2 * number;
    // Decodes one number without the library's own byte swapping. Reversing the big-endian bytes
    // gives the native order on a little-endian host, which this helper assumes.
    auto numberAt = [&](size_t at) {
      std::string word = bytes.substr(at, number);
      if (big) std::reverse(word.begin(), word.end());
      if (doubles) {
        double d;
        // Copying the bytes avoids reading a double through a char pointer, which would break the
        // aliasing and alignment rules.
        std::memcpy(&d, word.data(), 8);
        return d;
      }
      float f;
      std::memcpy(&f, word.data(), 4);
      // The cast is needed: both return statements of the lambda must have the same type for its
      // return type to be deduced.
      return (double)f;
    };
    const size_t payload = h.payload_offset;
    EXPECT_EQ(numberAt(payload), (double)s0(0)()(0, 0).real());
    EXPECT_EQ(numberAt(payload + number), (double)s0(0)()(0, 0).imag());
    // Row 1, column 2 of link mu = 3 in the second record.
    EXPECT_EQ(numberAt(payload + record + ((3 * 9 + 1 * 3 + 2) * 2) * number), (double)s1(3)()(1, 2).real());
  }
}

// A field read on one SIMD layout equals the field read on another.
TEST(NerscIo, SameConfigurationOnEverySimdLayout) {
  std::vector<int> latt({4, 4, 4, 8}), simd_t({1, 1, 1, 2}), simd_x({2, 1, 1, 1}), mpi({1, 1, 1, 1});
  NorlCartesian layout_t(latt, simd_t, mpi), layout_x(latt, simd_x, mpi);
  LatticeGaugeField U(&layout_t);
  randomGauge(U, 11);
  norl_test::TempDir dir;
  NerscField h;
  // Two-row records make the reader rebuild the third row on both layouts, so the comparison also
  // covers that arithmetic in different lane arrangements.
  h.datatype = "4D_SU3_GAUGE";
  h.floating_point = "IEEE64BIG";
  writeNerscConfiguration(U, h, dir.file("c.nersc"));
  LatticeGaugeField A(&layout_t), B(&layout_x);
  NerscField ha, hb;
  readNerscConfiguration(A, ha, dir.file("c.nersc"));
  readNerscConfiguration(B, hb, dir.file("c.nersc"));
  // The two fields store their sites in different lane orders, so their raw memory cannot be
  // compared directly; gather first puts both in file order.
  const auto sa = gather(A), sb = gather(B);
  ASSERT_EQ(sa.size(), sb.size());
  EXPECT_TRUE(sameBits(sa, sb));
}

namespace {
// Expected values for one stored file. The table below fills the members by position, so their
// order here must match the order of its entries.
struct Fixture {
  const char* file;
  std::vector<int> dims;
  double plaquette;
  double link_trace;
  ComplexD first_row[3];  // stored row 0 of U_0(0,0,0,0)
};
const std::vector<Fixture> kReadable = {
    {"su3_3x2_ieee64big_4x4x4x8.nersc",
     {4, 4, 4, 8},
     0.00045223536007342,
     -0.0073160529718953,
     {{-0.0250898448, 0.0397366889}, {-0.388995544, -0.188797486}, {0.76849208, 0.469307355}}},
    {"su3_3x2_ieee64little_4x4x4x8.nersc",
     {4, 4, 4, 8},
     0.5985455591,
     -0.0007741846376,
     {{0.568777616, 0.0655840532}, {0.00914461444, -0.596001114}, {-0.535166934, 0.174602852}}},
    {"su3_3x2_ieee32_6x6x6x6.nersc",
     {6, 6, 6, 6},
     0.5017457343,
     0.7322858198,
     {{0.851011157, 0.453577548}, {0.00533649838, 0.00770548126}, {-0.176251069, -0.197219431}}},
    {"su3_3x2_ieee32big_4x4x4x4.nersc",
     {4, 4, 4, 4},
     0.0382422893,
     0.4630322094,
     {{0.680450737, 0.10720171}, {-0.050828319, 0.00458785379}, {0.371140301, 0.620600522}}},
};
}  // namespace

// Files written by other programs: the header's plaquette and link trace are
// reproduced from the read field, computed site by site in double precision
// and by the library's field operations.
TEST(NerscIo, FilesFromOtherProgramsReproduceTheirHeaderValues) {
  for (const auto& f : kReadable) {
    SCOPED_TRACE(f.file);
    std::vector<int> latt = f.dims, simd({1, 1, 1, 2}), mpi({1, 1, 1, 1});
    NorlCartesian layout(latt, simd, mpi);
    LatticeGaugeField U(&layout);
    NerscField header;
    readNerscConfiguration(U, header, nerscFixture(f.file));
    // Exact equality works here because this compares the parsed header number with the same
    // decimal value in the table; the averages computed from the field get a tolerance.
    EXPECT_EQ(header.plaquette, f.plaquette);
    EXPECT_EQ(header.link_trace, f.link_trace);

    double plaquette, link_trace;
    referenceAverages(U, plaquette, link_trace);
    EXPECT_NEAR(plaquette, f.plaquette, 1e-6);
    EXPECT_NEAR(link_trace, f.link_trace, 1e-6);
    EXPECT_NEAR(averagePlaquette(U), f.plaquette, 1e-6);
    EXPECT_NEAR(averageLinkTrace(U), f.link_trace, 1e-6);

    NerscSiteValue site;
    std::vector<int> origin({0, 0, 0, 0});
    peekSite(site, U, origin);
    for (int j = 0; j < 3; j++) {
      // The tolerance covers single-precision rounding, at most about 3e-8 for numbers below 1,
      // and the limited digits of the table.
      EXPECT_NEAR(site(0)()(0, j).real(), f.first_row[j].real(), 1e-7);
      EXPECT_NEAR(site(0)()(0, j).imag(), f.first_row[j].imag(), 1e-7);
    }
    // The rebuilt third rows make unitary matrices.
    double worst = 0;
    for (const auto& s : gather(U))
      for (int mu = 0; mu < 4; mu++)
        for (int i = 0; i < 3; i++)
          for (int k = 0; k < 3; k++) {
            Cd dot = 0;
            for (int j = 0; j < 3; j++) dot += s.u[mu][i][j] * std::conj(s.u[mu][k][j]);
            // Rows i and k of a unitary matrix have product 1 when i equals k and 0 otherwise;
            // worst keeps the largest departure over all links.
            worst = std::max(worst, std::abs(dot - Cd(i == k ? 1 : 0)));
          }
    EXPECT_LT(worst, 2e-6);
  }
}

// The 8x8x8x4 file has no SEQUENCE_NUMBER (read as 0). Its payload piece by
// piece: the header scan gives the offset, the payload reader the checksum,
// and the field the header's plaquette and link trace.
TEST(NerscIo, PayloadOfTheFileWithoutSequenceNumber) {
  const std::string path = nerscFixture("su3_3x3_ieee64big_8x8x8x4.nersc");
  std::ifstream in(path);
  const auto text = scanNerscHeader(in);
  // A hard stop, since the offset and keys used by every later step come from this scan.
  ASSERT_TRUE(text.ends);
  EXPECT_EQ(text.payload_offset, 216);
  NerscField header;
  NerscConversionFailure failure;
  ASSERT_TRUE(fillNerscLeadingKeys(text.keys, header, failure));
  EXPECT_TRUE(fillNerscTrailingKeys(text.keys, header, failure));
  EXPECT_EQ(header.sequence_number, 0);
  EXPECT_EQ(header.checksum, 0xb379560au);
  EXPECT_EQ(header.datatype, "4D_SU3_GAUGE_3x3");

  std::vector<int> latt({8, 8, 8, 4}), simd({1, 1, 1, 2}), mpi({1, 1, 1, 1});
  NorlCartesian layout(latt, simd, mpi);
  LatticeGaugeField U(&layout);
  // The number format comes from the file's own key, while the record type in the call below is
  // fixed by hand and has to agree with it and with the datatype.
  std::string format = nerscKeyValue(text.keys, "FLOATING_POINT");
  // All three rows are stored, so the simple munger suffices and no row is rebuilt. The checksum
  // is returned to the caller, which has to do the comparison itself.
  const uint32_t csum = readNerscObject<vLorentzColourMatrix, NerscSiteValue, NerscFullRecord<double>>(
      U, path, NerscSimpleMunger<NerscFullRecord<double>, NerscSiteValue>(), (int)text.payload_offset, format);
  EXPECT_EQ(csum, 0xb379560au);
  double plaquette, link_trace;
  referenceAverages(U, plaquette, link_trace);
  EXPECT_NEAR(plaquette, header.plaquette, 1e-6);
  EXPECT_NEAR(link_trace, header.link_trace, 1e-6);
  NerscSiteValue site;
  std::vector<int> origin({0, 0, 0, 0});
  peekSite(site, U, origin);
  EXPECT_NEAR(site(0)()(0, 0).real(), 0.0147367692, 1e-7);
  EXPECT_NEAR(site(0)()(0, 2).imag(), -0.0404933613, 1e-7);
}

// The mungers' checksum of a payload read in either byte order: for the
// big-endian 6^4 file labelled IEEE32, only the big-endian reading matches.
TEST(NerscIo, ChecksumDecidesTheByteOrderOfPlainIeee32) {
  const std::string path = nerscFixture("su3_3x2_ieee32_6x6x6x6.nersc");
  std::vector<int> latt({6, 6, 6, 6}), simd({1, 1, 1, 2}), mpi({1, 1, 1, 1});
  NorlCartesian layout(latt, simd, mpi);
  LatticeGaugeField U(&layout);
  typedef NerscTwoRowRecord<float> record;
  std::string little = "IEEE32", big = "IEEE32BIG";
  // The extra parentheses keep the commas between the template arguments from being taken as
  // separators of the macro's arguments. At this level the plain label is read as little-endian,
  // with no second attempt.
  EXPECT_EQ((readNerscObject<vLorentzColourMatrix, NerscSiteValue, record>(
                U, path, Nersc3x2munger<record, NerscSiteValue>(), 431, little)),
            0xb173a103u);
  // Same file, offset and munger; only the label differs. The checksum changes with it because it
  // is summed over the numbers after their bytes are put in the order the label asks for.
  EXPECT_EQ((readNerscObject<vLorentzColourMatrix, NerscSiteValue, record>(
                U, path, Nersc3x2munger<record, NerscSiteValue>(), 431, big)),
            0xbcf2ae1fu);
}

// The single-process lane store fills the same field as pokeSite.
TEST(NerscIo, LaneStoreEqualsPokeSite) {
  std::vector<int> latt({4, 4, 4, 8}), simd({1, 1, 1, 2}), mpi({1, 1, 1, 1});
  NorlCartesian layout(latt, simd, mpi);
  const std::string path = nerscFixture("su3_3x2_ieee64big_4x4x4x8.nersc");
  std::string format = "IEEE64BIG";
  typedef NerscTwoRowRecord<double> record;
  LatticeGaugeField A(&layout), B(&layout);
  // The two reads differ only in their last argument, the store, so any difference between A and B
  // comes from how records are placed in the field.
  const uint32_t a = readNerscRecords<vLorentzColourMatrix, NerscSiteValue, record>(
      A, path, Nersc3x2munger<record, NerscSiteValue>(), 591, format, NerscLaneStore());
  const uint32_t b = readNerscRecords<vLorentzColourMatrix, NerscSiteValue, record>(
      B, path, Nersc3x2munger<record, NerscSiteValue>(), 591, format, NerscPokeSiteStore());
  // Checking one checksum against a fixed value keeps two equally wrong reads from passing.
  EXPECT_EQ(a, 0x2774f1e8u);
  EXPECT_EQ(a, b);
  // A and B share one layout, so their memory can be compared directly, without gather.
  EXPECT_TRUE(sameBits(A, B));
}

// Double-precision files labelled plain IEEE64 but written big-endian: the
// little-endian reading fails the checksum, the big-endian one matches it, so
// the field is read big-endian, with one line on standard error saying so.
TEST(NerscIo, PlainIeee64WrittenBigEndianIsReadBigEndian) {
  std::vector<int> latt({4, 4, 4, 8}), simd({1, 1, 1, 2}), mpi({1, 1, 1, 1});
  NorlCartesian layout(latt, simd, mpi);
  LatticeGaugeField U(&layout);
  randomGauge(U, 5);
  norl_test::TempDir dir;
  for (const char* datatype : {"4D_SU3_GAUGE", "4D_SU3_GAUGE_3x3"}) {
    SCOPED_TRACE(datatype);
    const std::string big = dir.file("big.nersc"), plain = dir.file("plain.nersc");
    NerscField written;
    written.datatype = datatype;
    written.floating_point = "IEEE64BIG";
    writeNerscConfiguration(U, written, big);
    std::string bytes = readFile(big);
    // The trailing newline is part of the search text, so the complete end of the header line is
    // matched and replaced.
    const std::string label = "FLOATING_POINT = IEEE64BIG\n";
    const size_t at = bytes.find(label);
    // Replacing at npos would throw, so the test stops here if the writer's header line looks
    // different.
    ASSERT_NE(at, std::string::npos);
    bytes.replace(at, label.size(), "FLOATING_POINT = IEEE64\n");
    norl_test::writeFile(plain, bytes);

    LatticeGaugeField expect(&layout), V(&layout);
    NerscField expect_header, header;
    // The correctly labelled file is read before the capture starts, so the captured text comes
    // from the plain-labelled read alone.
    readNerscConfiguration(expect, expect_header, big);
    ::testing::internal::CaptureStderr();
    readNerscConfiguration(V, header, plain);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              norl_test::thisProgram() + ": " + plain +
                  ": FLOATING_POINT IEEE64 data is big-endian (its checksum matches); read as IEEE64BIG\n");
    // The header keeps the label found in the file, even though the data was read as IEEE64BIG.
    EXPECT_EQ(header.floating_point, "IEEE64");
    EXPECT_EQ(header.checksum, written.checksum);
    // Dropping the letters BIG shortens the header by three bytes, so the payload starts three
    // bytes earlier; its contents and checksum are unchanged.
    EXPECT_EQ(header.payload_offset, written.payload_offset - 3);
    EXPECT_TRUE(sameBits(V, expect));
    // For two-row records only the stored rows can match the original exactly; the rebuilt row is
    // covered by the bitwise comparison with expect.
    EXPECT_EQ(maxDifference(U, V, std::string(datatype) == "4D_SU3_GAUGE"), 0.0);
  }
}
