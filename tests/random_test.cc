// Random numbers: per-site streams independent of the layout, fixed seeds
// reproducible, the seeding order and the number of engine outputs drawn.
#include "field_test_util.h"

using namespace Norl;
using namespace Norl::QCD;
using namespace norl_test;

namespace {

const std::vector<int> kLatt({4, 4, 4, 8});

template <class vobj, class Fill>
std::vector<typename vobj::scalar_object> fillOn(const std::vector<int>& simd, Fill fill) {
  auto layout = makeLayout<NorlCartesian>(kLatt, simd);
  NorlParallelRNG rng(layout.get());
  fixedSeed seed({1, 2, 3, 4});
  rng.Seed(seed);
  Lattice<vobj> field(layout.get());
  fill(rng, field);
  std::vector<typename vobj::scalar_object> sites;
  forEachSite(kLatt, [&](const std::vector<int>& x) {
    typename vobj::scalar_object s;
    peekSite(s, field, x);
    sites.push_back(s);
  });
  return sites;
}

template <class vobj>
void expectLayoutIndependent(const std::vector<int>& simd_a, const std::vector<int>& simd_b) {
  SCOPED_TRACE(typeName<vobj>() + " " + listText(simd_a) + " against " + listText(simd_b));
  // Two fills in a row: the second continues every site's own stream.
  auto uniform = [](NorlParallelRNG& rng, Lattice<vobj>& f) {
    rng.fill(f, rng._uniformReal);
    rng.fill(f, rng._uniformReal);
  };
  auto normal = [](NorlParallelRNG& rng, Lattice<vobj>& f) {
    rng.fill(f, rng._normal);
    rng.fill(f, rng._normal);
  };
  EXPECT_TRUE(sameBits(fillOn<vobj>(simd_a, uniform), fillOn<vobj>(simd_b, uniform)));
  EXPECT_TRUE(sameBits(fillOn<vobj>(simd_a, normal), fillOn<vobj>(simd_b, normal)));
}

}  // namespace

TEST(Random, ParallelFillIsIndependentOfTheSimdLayout) {
  expectLayoutIndependent<vColourMatrix>({2, 1, 1, 1}, {1, 1, 1, 2});
  // One real number per site: a normal pair must not be shared between sites.
  expectLayoutIndependent<iScalar<iScalar<iScalar<vRealF>>>>({2, 2, 1, 1}, {1, 1, 2, 2});
}

TEST(Random, FixedSeedIsReproducible) {
  auto uniform = [](NorlParallelRNG& rng, LatticeColourVector& f) { rng.fill(f, rng._uniformReal); };
  auto a = fillOn<vColourVector>({1, 1, 1, 2}, uniform);
  EXPECT_TRUE(sameBits(a, fillOn<vColourVector>({1, 1, 1, 2}, uniform)));
  // Different sites draw different values.
  EXPECT_FALSE(sameBits(a[0], a[1]));

  typedef iScalar<iMatrix<iScalar<ComplexF>, 4>> SpinMatrix;
  NorlSerialRNG s1, s2;
  fixedSeed seed1({1, 2, 3, 4}), seed2({1, 2, 3, 4});
  s1.Seed(seed1);
  s2.Seed(seed2);
  SpinMatrix m1 = zeroed<SpinMatrix>(), m2 = zeroed<SpinMatrix>();
  s1.fill(m1, s1._uniformReal);
  s2.fill(m2, s2._uniformReal);
  EXPECT_TRUE(sameBits(m1, m2));
  s1.fill(m1, s1._uniformReal);
  EXPECT_FALSE(sameBits(m1, m2));
}

TEST(Random, SerialFillDrawsTwoOutputsPerRealNumber) {
  typedef iScalar<iMatrix<iScalar<ComplexF>, 4>> SpinMatrix;
  NorlSerialRNG rng;
  fixedSeed seed({1, 2, 3, 4});
  rng.Seed(seed);
  RandomEngine expect = rng._engines[0];
  SpinMatrix m = zeroed<SpinMatrix>();
  rng.fill(m, rng._uniformReal);
  expect.discard(64);
  EXPECT_TRUE(expect == rng._engines[0]);
  for (int i = 0; i < 16; i++) {
    const ComplexF z = m()._elements[i]();
    EXPECT_TRUE(z.real() >= 0 && z.real() < 1 && z.imag() >= 0 && z.imag() < 1) << z;
  }
  float r = 0;
  expect = rng._engines[0];
  rng.fill(r, rng._uniformReal);
  expect.discard(2);
  EXPECT_TRUE(expect == rng._engines[0]);
}

// The engine of a site is seeded from a seed sequence of master draws
// 4n..4n+3 (n its global lexicographic index) and sits at lane * outer sites +
// outer site.
TEST(Random, SeedingWalksTheGlobalLatticeFourWordsPerSite) {
  auto layout = makeLayout<NorlCartesian>({4, 2, 2, 4}, {1, 1, 1, 2});
  NorlParallelRNG rng(layout.get());
  fixedSeed seed({1, 2, 3, 4});
  rng.Seed(seed);

  fixedSeed again({1, 2, 3, 4});
  uint32_t master_value;
  again.generate(&master_value, &master_value + 1);
  RandomEngine master(master_value);
  std::uniform_int_distribution<uint64_t> words_of(0, UINT64_MAX);
  int checked = 0;
  forEachSite(layout->_fdimensions, [&](const std::vector<int>& x) {
    uint32_t w[4];
    for (int k = 0; k < 4; k++) w[k] = (uint32_t)words_of(master);
    std::seed_seq site_seed(w, w + 4);
    int rank, o, i;
    layout->GlobalCoorToRankIndex(rank, o, i, x);
    EXPECT_TRUE(RandomEngine(site_seed) == rng._engines[i * layout->_outer_sites + o]) << listText(x);
    checked++;
  });
  EXPECT_EQ(checked, (int)rng._engines.size());

  // A parallel fill of a colour vector takes four outputs per complex element.
  RandomEngine e0 = rng._engines[5];
  LatticeColourVector v(layout.get());
  rng.fill(v, rng._uniformReal);
  e0.discard(12);
  EXPECT_TRUE(e0 == rng._engines[5]);
}
