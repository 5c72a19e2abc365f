// NERSC files and double-precision gauge fields: the numbers of a file as the
// field holds them (IEEE64 exactly, IEEE32 widened exactly, a missing third
// row rebuilt in double), a double field written as IEEE64 and read back bit
// for bit, and the plaquette and link trace of double links. The reference
// is this file's own reading of the payload's bytes and a site-by-site
// computation in long double.
#include <Norl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "norl_test_support.h"

using namespace Norl;
using namespace Norl::QCD;
using norl_test::nerscFixture;
using norl_test::readFile;
using norl_test::roundedToFloat;
using norl_test::sameBits;

namespace {

typedef std::complex<double> Cd;
typedef std::complex<long double> Cl;
typedef LatticeGaugeFieldD::scalar_object LinksD;

const std::vector<int> kOneLane({1, 1, 1, 1}), kOneProcess({1, 1, 1, 1});

// The stored numbers of a payload, read from the bytes without the library:
// per site (x fastest) and link, `rows` rows of three complex numbers, each
// number `bytes` wide in the given byte order.
struct Stored {
  int rows, bytes;
  bool big_endian;
};
std::vector<Cd> payloadNumbers(const std::string& path, const Stored& format, size_t sites) {
  const std::string file = readFile(path);
  const size_t begin = file.find("END_HEADER\n") + 11;
  const size_t count = sites * 4 * format.rows * 3;
  EXPECT_EQ(file.size(), begin + count * 2 * format.bytes) << path;
  auto number = [&](size_t k) {
    const char* at = file.data() + begin + k * format.bytes;
    if (format.bytes == 8) {
      uint64_t w;
      std::memcpy(&w, at, 8);
      if (format.big_endian) w = __builtin_bswap64(w);
      double d;
      std::memcpy(&d, &w, 8);
      return d;
    }
    uint32_t w;
    std::memcpy(&w, at, 4);
    if (format.big_endian) w = __builtin_bswap32(w);
    float f;
    std::memcpy(&f, &w, 4);
    return (double)f;
  };
  std::vector<Cd> numbers(count);
  for (size_t k = 0; k < count && file.size() >= begin + count * 2 * format.bytes; k++)
    numbers[k] = Cd(number(2 * k), number(2 * k + 1));
  return numbers;
}

// The same numbers as a field of either precision holds them, as doubles.
template <class vobj>
std::vector<Cd> fieldNumbers(const Lattice<vobj>& U, int rows) {
  std::vector<Cd> numbers;
  std::vector<int> coor;
  typename vobj::scalar_object value;
  for (int n = 0; n < U._norl->_global_sites; n++) {
    IndexToCoor(n, U._norl->_fdimensions, coor);
    peekSite(value, U, coor);
    for (int mu = 0; mu < 4; mu++)
      for (int i = 0; i < rows; i++)
        for (int j = 0; j < 3; j++) numbers.push_back(Cd(value(mu)()(i, j)));
  }
  return numbers;
}

// Whole links in long double from stored numbers: a missing third row is the
// conjugated cross product of rows 0 and 1.
struct SiteLinks {
  Cl u[4][3][3];
};
std::vector<SiteLinks> wholeLinks(const std::vector<Cd>& numbers, int rows) {
  std::vector<SiteLinks> sites(numbers.size() / (4 * rows * 3));
  size_t k = 0;
  for (auto& s : sites)
    for (int mu = 0; mu < 4; mu++) {
      auto& u = s.u[mu];
      for (int i = 0; i < rows; i++)
        for (int j = 0; j < 3; j++) u[i][j] = Cl(numbers[k].real(), numbers[k].imag()), k++;
      if (rows == 2)
        for (int j = 0; j < 3; j++)
          u[2][j] = std::conj(u[0][(j + 1) % 3] * u[1][(j + 2) % 3] - u[0][(j + 2) % 3] * u[1][(j + 1) % 3]);
    }
  return sites;
}

// Re tr P / 3 over sites and planes, Re tr U / 3 over sites and directions.
void referenceAverages(const std::vector<SiteLinks>& sites, const std::vector<int>& L, long double& plaquette,
                       long double& link_trace) {
  auto neighbour = [&](size_t n, int mu) {
    std::vector<int> x;
    IndexToCoor(n, L, x);
    x[mu] = (x[mu] + 1) % L[mu];
    return x[0] + L[0] * (x[1] + L[1] * (x[2] + L[2] * x[3]));
  };
  auto mul = [](const Cl a[3][3], const Cl b[3][3], Cl c[3][3], bool dagger_b) {
    for (int i = 0; i < 3; i++)
      for (int j = 0; j < 3; j++) {
        c[i][j] = 0;
        for (int k = 0; k < 3; k++) c[i][j] += a[i][k] * (dagger_b ? std::conj(b[j][k]) : b[k][j]);
      }
  };
  long double plaq = 0, trace = 0;
  for (size_t n = 0; n < sites.size(); n++) {
    for (int mu = 0; mu < 4; mu++)
      for (int i = 0; i < 3; i++) trace += sites[n].u[mu][i][i].real();
    for (int mu = 1; mu < 4; mu++)
      for (int nu = 0; nu < mu; nu++) {
        Cl a[3][3], b[3][3], c[3][3];
        mul(sites[n].u[mu], sites[neighbour(n, mu)].u[nu], a, false);
        mul(a, sites[neighbour(n, nu)].u[mu], b, true);
        mul(b, sites[n].u[nu], c, true);
        for (int i = 0; i < 3; i++) plaq += c[i][i].real();
      }
  }
  plaquette = plaq / sites.size() / 18;
  link_trace = trace / sites.size() / 12;
}

// Random SU(3) links in double: Gaussian rows 0 and 1 projected to SU(3),
// whose third row is the one a two-row reading rebuilds.
void randomGaugeD(LatticeGaugeFieldD& U, unsigned seed) {
  std::mt19937_64 engine(seed);
  std::normal_distribution<double> normal;
  std::vector<int> coor;
  LinksD value;
  for (int n = 0; n < U._norl->_global_sites; n++) {
    IndexToCoor(n, U._norl->_fdimensions, coor);
    for (int mu = 0; mu < 4; mu++) {
      for (int i = 0; i < 2; i++)
        for (int j = 0; j < 3; j++) value(mu)()(i, j) = Cd(normal(engine), normal(engine));
      projectToSU3(value(mu)());
    }
    pokeSite(value, U, coor);
  }
}

bool sameNumbers(const std::vector<Cd>& a, const std::vector<Cd>& b) { return sameBits(a, b); }

}  // namespace

// Written from a double field: IEEE64 in either byte order stores every
// double exactly and reads back into the same field bit for bit, both record
// types; IEEE32 stores each number rounded to the nearest float. PLAQUETTE
// and LINK_TRACE are those of the double links.
TEST(NerscDouble, WrittenFromDoubleAndReadBack) {
  std::vector<int> latt({4, 4, 4, 8}), simd = kOneLane, mpi = kOneProcess;
  NorlCartesian layout(latt, simd, mpi);
  LatticeGaugeFieldD U(&layout);
  randomGaugeD(U, 17);
  long double plaquette, link_trace;
  referenceAverages(wholeLinks(fieldNumbers(U, 3), 3), latt, plaquette, link_trace);

  norl_test::TempDir dir;
  for (const char* datatype : {"4D_SU3_GAUGE", "4D_SU3_GAUGE_3x3"})
    for (const char* format : {"IEEE64BIG", "IEEE64LITTLE", "IEEE32BIG"}) {
      SCOPED_TRACE(std::string(datatype) + " " + format);
      const std::string path = dir.file("config.nersc");
      const int rows = std::string(datatype) == "4D_SU3_GAUGE" ? 2 : 3;
      const bool doubles = std::string(format).find("64") != std::string::npos;
      NerscField written;
      written.datatype = datatype;
      written.floating_point = format;
      writeNerscConfiguration(U, written, path);
      EXPECT_NEAR(written.plaquette, (double)plaquette, 1e-14);
      EXPECT_NEAR(written.link_trace, (double)link_trace, 1e-14);

      std::vector<Cd> expect = fieldNumbers(U, rows);
      if (!doubles)
        for (Cd& c : expect) c = Cd(roundedToFloat(c.real()), roundedToFloat(c.imag()));
      const Stored stored{rows, doubles ? 8 : 4, std::string(format).find("BIG") != std::string::npos};
      EXPECT_TRUE(sameNumbers(payloadNumbers(path, stored, layout._global_sites), expect));

      LatticeGaugeFieldD V(&layout);
      NerscField header;
      readNerscConfiguration(V, header, path);
      EXPECT_EQ(header.checksum, written.checksum);
      EXPECT_NEAR(header.plaquette, written.plaquette, 1e-11);  // printed to 12 digits
      EXPECT_TRUE(sameNumbers(fieldNumbers(V, rows), expect));
      if (doubles) EXPECT_TRUE(sameBits(V, U));
    }
}

// A single-precision field written as IEEE32 and read into double: each
// stored number is the float widened, a rebuilt third row is the cross
// product of the widened rows in double (far closer than float rounding).
TEST(NerscDouble, Ieee32ReadIntoDoubleIsWidenedExactly) {
  std::vector<int> latt({4, 4, 4, 4}), simd({1, 1, 1, 2}), simd_d = kOneLane, mpi = kOneProcess;
  NorlCartesian layout(latt, simd, mpi), layout_d(latt, simd_d, mpi);
  LatticeGaugeField U(&layout);
  {
    LatticeGaugeFieldD UD(&layout_d);
    randomGaugeD(UD, 5);
    precisionChange(U, UD);
  }
  norl_test::TempDir dir;
  for (const char* datatype : {"4D_SU3_GAUGE", "4D_SU3_GAUGE_3x3"}) {
    SCOPED_TRACE(datatype);
    const int rows = std::string(datatype) == "4D_SU3_GAUGE" ? 2 : 3;
    NerscField written;
    written.datatype = datatype;
    written.floating_point = "IEEE32BIG";
    writeNerscConfiguration(U, written, dir.file("single.nersc"));
    LatticeGaugeFieldD V(&layout_d);
    NerscField header;
    readNerscConfiguration(V, header, dir.file("single.nersc"));

    const std::vector<Cd> widened = fieldNumbers(U, rows);
    EXPECT_TRUE(sameNumbers(fieldNumbers(V, rows), widened));
    const std::vector<SiteLinks> exact = wholeLinks(widened, rows);
    const std::vector<Cd> got = fieldNumbers(V, 3);
    double worst = 0;
    for (size_t s = 0, k = 0; s < exact.size(); s++)
      for (int mu = 0; mu < 4; mu++)
        for (int i = 0; i < 3; i++)
          for (int j = 0; j < 3; j++, k++) {
            const Cl e = exact[s].u[mu][i][j];
            worst = std::max(worst, (double)std::abs(Cl(got[k].real(), got[k].imag()) - e));
          }
    EXPECT_LT(worst, 1e-15);
  }
}

namespace {
struct Fixture {
  const char* file;
  std::vector<int> dims;
  Stored stored;
  // How close the header's PLAQUETTE and LINK_TRACE are to the data: their
  // printed digits (17 in the qlua file, 10 elsewhere), or for the two IEEE32
  // files the single precision their programs computed them in.
  double header_accuracy;
};
const std::vector<Fixture> kFixtures = {
    {"su3_3x3_ieee64big_8x8x8x4.nersc", {8, 8, 8, 4}, {3, 8, true}, 5e-11},
    {"su3_3x2_ieee64big_4x4x4x8.nersc", {4, 4, 4, 8}, {2, 8, true}, 1e-12},
    {"su3_3x2_ieee64little_4x4x4x8.nersc", {4, 4, 4, 8}, {2, 8, false}, 5e-11},
    {"su3_3x2_ieee32_6x6x6x6.nersc", {6, 6, 6, 6}, {2, 4, true}, 1e-7},
    {"su3_3x2_ieee32big_4x4x4x4.nersc", {4, 4, 4, 4}, {2, 4, true}, 1e-9},
};
}  // namespace

// The files of other programs read into double: every stored number as the
// file holds it, the plaquette and link trace of the long-double reference
// to 1e-15 (the single-precision reading is 5e-10 to 2e-9 off), and the
// header's values as far as the header knows them (the file with 17 digits
// to 1e-12).
TEST(NerscDouble, FilesFromOtherProgramsReadIntoDouble) {
  for (const auto& f : kFixtures) {
    SCOPED_TRACE(f.file);
    std::vector<int> latt = f.dims, simd = kOneLane, simd_f({1, 1, 1, 2}), mpi = kOneProcess;
    NorlCartesian layout(latt, simd, mpi), layout_f(latt, simd_f, mpi);
    LatticeGaugeFieldD U(&layout);
    NerscField header;
    readNerscConfiguration(U, header, nerscFixture(f.file));
    const std::vector<Cd> stored = payloadNumbers(nerscFixture(f.file), f.stored, layout._global_sites);
    EXPECT_TRUE(sameNumbers(fieldNumbers(U, f.stored.rows), stored));

    long double plaquette, link_trace;
    referenceAverages(wholeLinks(stored, f.stored.rows), latt, plaquette, link_trace);
    const double tolerance = 1e-15;
    EXPECT_NEAR(averagePlaquette(U), (double)plaquette, tolerance);
    EXPECT_NEAR(averageLinkTrace(U), (double)link_trace, tolerance);
    EXPECT_NEAR(averagePlaquette(U), header.plaquette, f.header_accuracy);
    EXPECT_NEAR(averageLinkTrace(U), header.link_trace, f.header_accuracy);

    LatticeGaugeField single(&layout_f);
    NerscField single_header;
    readNerscConfiguration(single, single_header, nerscFixture(f.file));
    const double single_error = std::fabs(averagePlaquette(single) - (double)plaquette);
    // (The tolerance tells the two precisions apart.)
    EXPECT_GT(single_error, 100 * tolerance);
  }
}
