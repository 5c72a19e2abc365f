// Random number generator state files: a generator restored from its file
// continues with the same bits, on any SIMD layout and thread count and in
// either precision; the file is the documented format (records in global
// site order, the CRC-32 of zlib), the same bytes from every layout.
#include <zlib.h>

#include <cstring>
#include <sstream>

#include "field_test_util.h"

using namespace Norl;
using namespace Norl::QCD;
using namespace norl_test;

namespace {

const std::vector<int> kLatt({4, 4, 4, 8});
constexpr size_t kHeaderBytes = 136;

template <class T>
std::string printed(const T& object) {
  std::ostringstream s;
  s << object;
  return s.str();
}

// Every site's value in global order (dimension 0 fastest), of either
// precision, as doubles: fields of different SIMD layouts compare.
template <class vobj>
std::vector<double> siteValues(const Lattice<vobj>& field) {
  typedef typename vobj::scalar_object sobj;
  typedef typename RealPartOf<typename sobj::scalar_type>::type R;
  std::vector<double> values;
  forEachSite(field._norl->_fdimensions, [&](const std::vector<int>& x) {
    sobj s;
    peekSite(s, field, x);
    const R* r = reinterpret_cast<const R*>(&s);
    for (size_t i = 0; i < sizeof(sobj) / sizeof(R); i++) values.push_back(r[i]);
  });
  return values;
}

// The values of `fills` fills in a row, uniform and normal by turns, of a
// gauge field and of a field of one real number per site (which leaves the
// normal distribution half a pair in hand), on a layout of two SIMD lanes.
std::vector<std::vector<double>> draws(NorlParallelRNG& rng, int fills) {
  LatticeGaugeField U(rng._layout);
  Lattice<iScalar<iScalar<iScalar<vRealD>>>> r(rng._layout);
  std::vector<std::vector<double>> values;
  for (int f = 0; f < fills; f++) {
    if (f % 2)
      rng.fill(U, rng._normal);
    else
      rng.fill(U, rng._uniformReal);
    values.push_back(siteValues(U));
    rng.fill(r, rng._normal);
    values.push_back(siteValues(r));
  }
  // A draw of the generator's own distributions on one engine: the second
  // value of the normal pair in hand comes next.
  values.push_back({rng._normal(rng._engines[0]), rng._uniformReal(rng._engines[0])});
  return values;
}

// A generator seeded, advanced by a fill, with a normal value in hand and
// bounds of its own for the uniform distribution.
void prepare(NorlParallelRNG& rng) {
  fixedSeed seed({7, 5, 3, 1});
  rng.Seed(seed);
  LatticeColourMatrix m(rng._layout);
  rng.fill(m, rng._normal);
  rng._uniformReal = std::uniform_real_distribution<double>(-1.5, 2.25);
  rng._normal(rng._engines[1]);
}

}  // namespace

// Save, draw, restore, draw again: the same bits, in the generator that
// drew and in a generator of its own, whose distributions come back too.
TEST(RngState, RestoredGeneratorDrawsTheSameBits) {
  auto layout = makeLayout<NorlCartesian>(kLatt, {1, 1, 1, 2});
  NorlParallelRNG rng(layout.get());
  prepare(rng);
  TempDir dir;
  writeRngState(rng, dir.file("rng"));
  const std::string uniform = printed(rng._uniformReal), normal = printed(rng._normal);
  const auto first = draws(rng, 4);

  readRngState(rng, dir.file("rng"));
  EXPECT_EQ(printed(rng._normal), normal);
  EXPECT_TRUE(draws(rng, 4) == first);

  NorlParallelRNG other(layout.get());
  fixedSeed seed({9});
  other.Seed(seed);
  readRngState(other, dir.file("rng"));
  EXPECT_EQ(printed(other._uniformReal), uniform);
  EXPECT_EQ(printed(other._normal), normal);
  EXPECT_TRUE(draws(other, 4) == first);
}

// A state saved on one SIMD layout and thread count restores on others and
// in double precision (one site per register): the fields filled after
// restoring are those of the generator saved, and the file written again
// from each is the same bytes.
TEST(RngState, SameStateOnEveryLayoutAndThreadCount) {
  TempDir dir;
  auto saved_layout = makeLayout<NorlCartesian>(kLatt, {1, 1, 1, 2});
  NorlParallelRNG saved(saved_layout.get());
  prepare(saved);
  {
    ThreadCount one(1);
    writeRngState(saved, dir.file("saved"));
  }
  const std::string bytes = readFile(dir.file("saved"));
  {
    ThreadCount three(3);
    writeRngState(saved, dir.file("three_threads"));
  }
  EXPECT_EQ(readFile(dir.file("three_threads")), bytes);

  NorlParallelRNG reference(saved_layout.get());
  readRngState(reference, dir.file("saved"));
  LatticeGaugeField U(saved_layout.get());
  reference.fill(U, reference._normal);
  const std::vector<double> expect = siteValues(U);

  for (int threads : {1, 3})
    for (const std::vector<int>& simd : {std::vector<int>{2, 1, 1, 1}, std::vector<int>{1, 1, 1, 1}}) {
      SCOPED_TRACE("SIMD " + listText(simd) + ", " + std::to_string(threads) + " threads");
      ThreadCount count(threads);
      auto layout = makeLayout<NorlCartesian>(kLatt, simd);
      NorlParallelRNG rng(layout.get());
      readRngState(rng, dir.file("saved"));
      writeRngState(rng, dir.file("again"));
      EXPECT_EQ(readFile(dir.file("again")), bytes);
      if (simd == ones()) {
        LatticeGaugeFieldD V(layout.get());
        rng.fill(V, rng._normal);
        // The same draws in double precision: rounded to float, the
        // single-precision field.
        const std::vector<double> got = siteValues(V);
        ASSERT_EQ(got.size(), expect.size());
        size_t differ = 0;
        for (size_t i = 0; i < got.size(); i++) differ += roundedToFloat(got[i]) != expect[i];
        EXPECT_EQ(differ, 0u);
      } else {
        LatticeGaugeField V(layout.get());
        rng.fill(V, rng._normal);
        EXPECT_TRUE(siteValues(V) == expect);
      }
    }
}

// The bytes as documented: the header's fields, one record per site in
// global order holding the numbers its engine prints, and zlib's CRC-32 of
// everything before it.
TEST(RngState, FileIsTheDocumentedFormat) {
  auto layout = makeLayout<NorlCartesian>(kLatt, {2, 1, 1, 1});
  NorlParallelRNG rng(layout.get());
  prepare(rng);
  TempDir dir;
  writeRngState(rng, dir.file("rng"));
  const std::string bytes = readFile(dir.file("rng"));

  auto u32 = [&](size_t at) {
    uint32_t v;
    std::memcpy(&v, &bytes[at], 4);
    return v;
  };
  auto u64 = [&](size_t at) {
    uint64_t v;
    std::memcpy(&v, &bytes[at], 8);
    return v;
  };
  auto f64 = [&](size_t at) {
    double v;
    std::memcpy(&v, &bytes[at], 8);
    return v;
  };
  std::istringstream engine_text(printed(rng._engines[0]));
  std::vector<uint64_t> numbers;
  for (uint64_t n; engine_text >> n;) numbers.push_back(n);
  const uint32_t words = numbers.size();
  EXPECT_EQ(words, 15u);  // std::ranlux48 here: 12 words, carry, position, discard count
  const size_t sites = 4 * 4 * 4 * 8, record = words * 8;
  ASSERT_EQ(bytes.size(), kHeaderBytes + sites * record + 4);

  EXPECT_EQ(bytes.substr(0, 12), "NorlRngState");
  EXPECT_EQ(u32(12), 1u);
  EXPECT_EQ(u32(16), 4u);
  for (int d = 0; d < 8; d++) EXPECT_EQ(u32(20 + 4 * d), d < 4 ? (uint32_t)kLatt[d] : 0u);
  EXPECT_EQ(u64(52), sites);
  EXPECT_EQ(u32(60), words);
  EXPECT_EQ(u32(64), 2u);
  EXPECT_EQ(f64(68), -1.5);
  EXPECT_EQ(f64(76), 2.25);
  // Mean, standard deviation, a value in hand, the value.
  EXPECT_EQ(u32(100), 4u);
  EXPECT_EQ(f64(104), 0.0);
  EXPECT_EQ(f64(112), 1.0);
  EXPECT_EQ(f64(120), 1.0);
  std::istringstream normal_text(printed(rng._normal));
  std::vector<double> normal;
  for (double x; normal_text >> x;) normal.push_back(x);
  ASSERT_EQ(normal.size(), 4u);
  EXPECT_EQ(f64(128), normal[3]);

  int checked = 0;
  forEachSite(kLatt, [&](const std::vector<int>& x) {
    int rank, o, i;
    layout->GlobalCoorToRankIndex(rank, o, i, x);
    std::istringstream text(printed(rng._engines[i * layout->_outer_sites + o]));
    const size_t at = kHeaderBytes + lexIndex(x, kLatt) * record;
    for (uint32_t w = 0; w < words; w++) {
      uint64_t n = 0;
      text >> n;
      checked += u64(at + 8 * w) == n;
    }
  });
  EXPECT_EQ(checked, (int)(sites * words));

  const uint32_t crc = crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), (uInt)(bytes.size() - 4));
  EXPECT_EQ(u32(bytes.size() - 4), crc);
}
