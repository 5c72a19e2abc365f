// Gamma matrices against their explicit 4x4 tables, from the left and from
// the right; squares, anticommutation with gamma_5, and the spin projections
// of the Wilson operator (its halo compressor) against 1 +- gamma.
#include <gtest/gtest.h>

#include <complex>

#include "Norl.h"

using namespace Norl;
using namespace Norl::QCD;

namespace {

// Single-site tensors with plain complex leaves, so elements can be compared without unpacking
// lanes. The inner iScalar is why each element is read with a trailing empty call, as in M(c,
// b)().
typedef iMatrix<iScalar<ComplexF>, 4> SpinMatrix;
typedef iVector<iScalar<ComplexF>, 4> SpinVector;

// Must stay above kTables, whose initialisers use it.
const ComplexF I(0, 1);

// Rows of the positive matrices; the negatives are minus these.
const ComplexF kTables[6][4][4] = {
    {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}},
    {{0, 0, 0, I}, {0, 0, I, 0}, {0, -I, 0, 0}, {-I, 0, 0, 0}},
    {{0, 0, 0, -1}, {0, 0, 1, 0}, {0, 1, 0, 0}, {-1, 0, 0, 0}},
    {{0, 0, I, 0}, {0, 0, 0, -I}, {-I, 0, 0, 0}, {0, I, 0, 0}},
    {{0, 0, 1, 0}, {0, 0, 0, 1}, {1, 0, 0, 0}, {0, 1, 0, 0}},
    {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, -1, 0}, {0, 0, 0, -1}},
};

// Selectors 6 to 11 are the negatives in the same order: k = 8 gives minus table 2, that is
// -GammaY. Negating a zero entry gives a negative zero, which still compares equal to zero in the
// tests for non-zero entries.
ComplexF table(int k, int a, int b) { return k < 6 ? kTables[k][a][b] : -kTables[k - 6][a][b]; }

// Draws from the caller's generator and advances it, so the values depend on the seed and on what
// was drawn before.
SpinMatrix randomMatrix(NorlSerialRNG& rng) {
  SpinMatrix m;
  rng.fill(m, rng._normal);
  return m;
}

// Exact: every product has one non-zero term with factor +-1 or +-i.
TEST(Gamma, MatricesMatchTablesFromEitherSide) {
  NorlSerialRNG rng;
  fixedSeed seed({11, 12});
  rng.Seed(seed);
  const SpinMatrix M = randomMatrix(rng);
  SpinVector v;
  rng.fill(v, rng._normal);
  for (int k = 0; k < 12; k++) {
    const Gamma G(Gamma::GammaMatrices[k]);
    // The loop index serves both as selector and as table row, so the enumerators must equal their
    // positions before any comparison below means something.
    ASSERT_EQ(Gamma::GammaMatrices[k], k);
    const SpinMatrix left = G * M, right = M * G;
    const SpinVector gv = G * v;
    for (int a = 0; a < 4; a++) {
      ComplexF expect_v = 0;
      // Assigns instead of summing, because each row has a single non-zero entry. For k = 2 and
      // row 0 that is column 3 with -1, so the expected value is -v(3).
      for (int c = 0; c < 4; c++)
        if (table(k, a, c) != ComplexF(0)) expect_v = table(k, a, c) * v(c)();
      EXPECT_EQ(gv(a)(), expect_v) << Gamma::GammaMatrixNames[k] << " row " << a;
      for (int b = 0; b < 4; b++) {
        ComplexF expect_l = 0, expect_r = 0;
        // The left product takes row a of the table, the right product column b. For GammaX, left
        // row 0 is i times row 3 of M, while right column 0 is -i times column 3, so mixing up the
        // two sides shows.
        for (int c = 0; c < 4; c++) {
          if (table(k, a, c) != ComplexF(0)) expect_l = table(k, a, c) * M(c, b)();
          if (table(k, c, b) != ComplexF(0)) expect_r = M(a, c)() * table(k, c, b);
        }
        EXPECT_EQ(left(a, b)(), expect_l) << Gamma::GammaMatrixNames[k] << " (" << a << "," << b << ")";
        EXPECT_EQ(right(a, b)(), expect_r) << Gamma::GammaMatrixNames[k] << " (" << a << "," << b << ")";
      }
    }
  }
}

// Shorter names are padded with blanks to the width of -Identity. There is one name more than
// there are matrices: entry 12, nine blanks.
TEST(Gamma, NamesAreNineCharacters) {
  const char* expected[13] = {"Identity ", "GammaX   ", "GammaY   ", "GammaZ   ", "GammaT   ", "Gamma5   ", "-Identity",
                              "-GammaX  ", "-GammaY  ", "-GammaZ  ", "-GammaT  ", "-Gamma5  ", "         "};
  for (int k = 0; k < 13; k++) EXPECT_STREQ(Gamma::GammaMatrixNames[k], expected[k]);
}

TEST(Gamma, SquaresAndAnticommutationWithGamma5) {
  NorlSerialRNG rng;
  fixedSeed seed({5});
  rng.Seed(seed);
  const SpinMatrix M = randomMatrix(rng);
  const Gamma g5(Gamma::Gamma5);
  for (int k = 0; k < 6; k++) {
    const Gamma G(Gamma::GammaMatrices[k]);
    const SpinMatrix square = G * (G * M);
    // Adding 6 to a selector gives its negative, so the two products have to cancel exactly in
    // every element.
    const SpinMatrix cancel = G * M + Gamma(Gamma::GammaMatrices[k + 6]) * M;
    for (int e = 0; e < 16; e++) {
      EXPECT_EQ(square._elements[e](), M._elements[e]()) << Gamma::GammaMatrixNames[k];
      EXPECT_EQ(std::abs(cancel._elements[e]()), 0.0f);
    }
    // Only the four direction matrices anticommute with gamma_5. The identity and gamma_5 itself
    // commute with it and are left out.
    if (k >= 1 && k <= 4) {
      const SpinMatrix a = g5 * (G * M), b = G * (g5 * M);
      for (int e = 0; e < 16; e++) EXPECT_EQ(a._elements[e](), -b._elements[e]()) << Gamma::GammaMatrixNames[k];
    }
  }
}

// The compressor's half spinor of point k is the upper two spin components of
// (1 + gamma_k) s (k < 4) or (1 - gamma_(k-4)) s, on SIMD leaves; the lower two
// follow from them as the reconstruction says.
TEST(Gamma, WilsonProjectionsAreOnePlusMinusGamma) {
  std::vector<int> latt{4, 4, 4, 4}, simd{1, 1, 1, 2}, mpi{1, 1, 1, 1};
  NorlCartesian layout(latt, simd, mpi);
  NorlParallelRNG rng(&layout);
  fixedSeed seed({3, 1, 4});
  rng.Seed(seed);
  FermionField psi(&layout);
  rng.fill(psi, rng._normal);
  // One SIMD word of the field, holding two lattice sites. The index is arbitrary but must stay
  // below 128, the 256 sites divided by two lanes.
  const vSpinColourVector s = psi._odata[5];
  const Gamma::GammaMatrix mu[4] = {Gamma::GammaX, Gamma::GammaY, Gamma::GammaZ, Gamma::GammaT};
  WilsonCompressor compress;
  for (int k = 0; k < 8; k++) {
    const Gamma G(mu[k % 4]);
    const vSpinColourVector full = k < 4 ? s + G * s : s - G * s;
    // The compressor projects for the point last set, so this has to come before the call. Point 5
    // is direction 1 with the minus sign and is compared with s - GammaY * s.
    compress.SetPoint(k);
    const vHalfSpinColourVector h = compress(s);
    // Reconstructed lower components r2, r3 from the table of the operator.
    typedef iVector<vComplexF, 3> CV;
    const CV& h0 = h()(0);
    const CV& h1 = h()(1);
    // Indexed by point. For k = 5 the upper components are h0 = s0 + s3 and h1 = s1 - s2; the
    // lower ones of s - GammaY * s are s2 - s1 = -h1 and s3 + s0 = h0, the entries at index 5 of
    // r2 and r3.
    const CV r2[8] = {timesMinusI(h1), h1, timesMinusI(h0), h0, timesI(h1), -h1, timesI(h0), -h0};
    const CV r3[8] = {timesMinusI(h0), -h0, timesI(h1), h1, timesI(h0), h0, timesMinusI(h1), -h1};
    const CV rebuilt[4] = {h0, h1, r2[k], r3[k]};
    for (int sp = 0; sp < 4; sp++) {
      std::vector<iVector<ComplexF, 3> > want, got;
      // Splits the SIMD words into one colour vector per lane, so both sites are checked.
      extract(full()(sp), want);
      extract(rebuilt[sp], got);
      for (int lane = 0; lane < 2; lane++)
        for (int c = 0; c < 3; c++)
          EXPECT_NEAR(std::abs(want[lane](c) - got[lane](c)), 0.0, 1e-6) << "point " << k << " spin " << sp;
    }
  }
}

TEST(Gamma, GammaTimesFieldActsPerSite) {
  std::vector<int> latt{4, 4, 4, 4}, simd{1, 1, 1, 2}, mpi{1, 1, 1, 1};
  NorlCartesian layout(latt, simd, mpi);
  NorlParallelRNG rng(&layout);
  fixedSeed seed({8});
  rng.Seed(seed);
  FermionField psi(&layout), out(&layout);
  rng.fill(psi, rng._normal);
  const Gamma G(Gamma::GammaY);
  out = G * psi;
  // With t split over two lanes, t = 3 lies in the second one, so the product is checked beyond
  // lane 0.
  std::vector<int> x{1, 2, 3, 3};
  vSpinColourVector::scalar_object a, b;
  peekSite(a, psi, x);
  peekSite(b, out, x);
  for (int c = 0; c < 3; c++) {
    // The rows of the GammaY table written out: spins 0 and 3 swap with a minus sign, spins 1 and
    // 2 swap unchanged, and colour is untouched.
    EXPECT_EQ(b()(0)(c), -a()(3)(c));
    EXPECT_EQ(b()(1)(c), a()(2)(c));
    EXPECT_EQ(b()(2)(c), a()(1)(c));
    EXPECT_EQ(b()(3)(c), -a()(0)(c));
  }
}

}  // namespace
