// Norl_gamma: prints the twelve signed gamma matrices and checks, by norms
// that must print 0, that the first six square to one, that each matrix and
// its negative cancel from either side, and that (1 +- gamma) s is the spin
// projection of s followed by its reconstruction.
#include <complex>
#include <iostream>

#include "Norl.h"

using namespace Norl;
using namespace Norl::QCD;

// Single-site objects with four spin components and no colour, in plain complex numbers rather
// than SIMD vectors, so entries can be read and printed directly.
typedef iScalar<iMatrix<iScalar<ComplexF>, 4> > SpinMatrix;
typedef iScalar<iVector<iScalar<ComplexF>, 4> > SpinVector;

// Sum of conj(z) z over the entries, in storage order, in single precision.
template <class T>
static double norm2(const T& a) {
  // The inner product of a value with itself has no imaginary part beyond rounding, so the real
  // part carries the whole norm.
  return innerProduct(a, a).real();
}

// Compares exactly, which suits matrices whose entries are just 0, 1, -1, i and -i. Each symbol is
// two characters wide to keep the printed columns aligned; any other value gives an empty string
// and shows up as a gap.
static const char* symbol(const ComplexF& z) {
  const ComplexF i(0.0f, 1.0f);
  if (std::abs(z) == 0) return " 0";
  if (std::abs(z - i) == 0) return " i";
  if (std::abs(z + i) == 0) return "-i";
  if (std::abs(z - 1.0f) == 0) return " 1";
  if (std::abs(z + 1.0f) == 0) return "-1";
  return "";
}

int main(int argc, char** argv) {
  Norl_init(&argc, &argv);
  std::vector<int> latt = NorlDefaultLatt();
  std::vector<int> simd = NorlDefaultSimd(4, vComplexF::Nsimd());
  std::vector<int> mpi = NorlDefaultMpi();
  NorlCartesian layout(latt, simd, mpi);

  NorlSerialRNG sRNG;
  sRNG.SeedRandomDevice();

  SpinMatrix ident, rnd, result;
  SpinVector s, t, r;
  sRNG.fill(rnd, sRNG._uniformReal);
  zeroit(ident);
  // Only the diagonal is set, so the zeroit before it is what makes this the identity. Multiplying
  // a gamma by it yields the gamma's own entries, which is how the matrices get printed.
  for (int a = 0; a < Ns; a++) ident()(a, a)() = ComplexF(1.0f, 0.0f);

  // Entry k + 6 of the table must be the negative of entry k for k below 6; the two cancellation
  // loops depend on that order.
  auto G = [](int k) { return Gamma(Gamma::GammaMatrices[k]); };
  const char* const* N = Gamma::GammaMatrixNames;

  for (int k = 0; k < 12; k++) {
    result = G(k) * ident;
    for (int a = 0; a < Ns; a++) {
      // The name appears on the first row only. The other three rows print entry 12 of the name
      // table, which therefore needs an entry beyond the twelve matrices.
      std::cout << (a == 0 ? N[k] : N[12]) << "(";
      for (int b = 0; b < Ns; b++) std::cout << symbol(result()(a, b)()) << (b < Ns - 1 ? "," : ")");
      std::cout << std::endl;
    }
    std::cout << std::endl;
  }

  std::cout << "Testing Gamma^2 - 1 = 0" << std::endl;
  for (int k = 0; k < 6; k++) {
    // The first product applies the gamma from the left and the second from the right, so both
    // multiplication operators are exercised.
    result = (G(k) * ident) * G(k) - ident;
    std::cout << N[k] << " " << norm2(result) << std::endl;
  }

  std::cout << "Testing (MinusGamma + G )M = 0" << std::endl;
  for (int k = 0; k < 6; k++) {
    // The cancellation holds for any matrix, so rnd needs no particular values and, unlike s
    // below, is not broadcast.
    result = G(k) * rnd + G(k + 6) * rnd;
    std::cout << N[k] << " " << norm2(result) << std::endl;
  }

  std::cout << "Testing M(MinusGamma + G )  = 0" << std::endl;
  for (int k = 0; k < 6; k++) {
    result = rnd * G(k) + rnd * G(k + 6);
    std::cout << N[k] << " " << norm2(result) << std::endl;
  }

  sRNG.fill(s, sRNG._uniformReal);
  // Copies the raw bytes of s from rank 0, so that every process tests the same spinor.
  CartesianCommunicator::BroadcastWorld(0, &s, sizeof(s));

  // (1 +- G) s against the two-component projection and its reconstruction.
  const auto& S = s();
  typedef iScalar<ComplexF> C;
  struct Case {
    const char* label;
    Gamma::GammaMatrix g;
    int sign;
  };
  // The switch below selects by position in this table, not by g or sign, so the rows and the case
  // numbers must be kept in step.
  const Case cases[10] = {{"Xp ", Gamma::GammaX, 1}, {"Xm ", Gamma::GammaX, -1}, {"Yp ", Gamma::GammaY, 1},
                          {"Ym ", Gamma::GammaY, -1}, {"Zp ", Gamma::GammaZ, 1}, {"Zm ", Gamma::GammaZ, -1},
                          {"Tp ", Gamma::GammaT, 1}, {"Tm ", Gamma::GammaT, -1}, {"5p ", Gamma::Gamma5, 1},
                          {"5m ", Gamma::Gamma5, -1}};
  for (int line = 0; line < 10; line++) {
    const Case& c = cases[line];
    const Gamma g(c.g);
    // The reference value: the full four-component product, built without any projection.
    t = c.sign > 0 ? s + g * s : s - g * s;
    C h0, h1, zero;
    zeroit(zero);
    auto& R = r();
    switch (line) {
      // The lower components follow from the upper two, so two are enough to rebuild all four. For
      // s = (1,0,0,0), h0 = 1 and h1 = 0, giving r = (1,0,0,-i), which is (1 + GammaX) s.
      case 0: h0 = S(0) + timesI(S(3)); h1 = S(1) + timesI(S(2));
              R(0) = h0; R(1) = h1; R(2) = timesMinusI(h1); R(3) = timesMinusI(h0); break;
      case 1: h0 = S(0) - timesI(S(3)); h1 = S(1) - timesI(S(2));
              R(0) = h0; R(1) = h1; R(2) = timesI(h1); R(3) = timesI(h0); break;
      case 2: h0 = S(0) - S(3); h1 = S(1) + S(2);
              R(0) = h0; R(1) = h1; R(2) = h1; R(3) = -h0; break;
      case 3: h0 = S(0) + S(3); h1 = S(1) - S(2);
              R(0) = h0; R(1) = h1; R(2) = -h1; R(3) = h0; break;
      // Here component 0 pairs with 2 and 1 with 3, so h0 rebuilds R(2) and h1 rebuilds R(3); in
      // the X and Y cases the pairs are crossed.
      case 4: h0 = S(0) + timesI(S(2)); h1 = S(1) - timesI(S(3));
              R(0) = h0; R(1) = h1; R(2) = timesMinusI(h0); R(3) = timesI(h1); break;
      case 5: h0 = S(0) - timesI(S(2)); h1 = S(1) + timesI(S(3));
              R(0) = h0; R(1) = h1; R(2) = timesI(h0); R(3) = timesMinusI(h1); break;
      case 6: h0 = S(0) + S(2); h1 = S(1) + S(3);
              R(0) = h0; R(1) = h1; R(2) = h0; R(3) = h1; break;
      case 7: h0 = S(0) - S(2); h1 = S(1) - S(3);
              R(0) = h0; R(1) = h1; R(2) = -h0; R(3) = -h1; break;
      // Gamma5 is diagonal here: 1 + Gamma5 doubles the upper two components and removes the lower
      // two, while case 9 does the reverse. The sum S(0) + S(0) is that factor of two.
      case 8: h0 = S(0) + S(0); h1 = S(1) + S(1);
              R(0) = h0; R(1) = h1; R(2) = zero; R(3) = zero; break;
      case 9: h0 = S(2) + S(2); h1 = S(3) + S(3);
              R(0) = zero; R(1) = zero; R(2) = h0; R(3) = h1; break;
    }
    // Each component on either side is a single sum of the same two numbers, up to a sign or a
    // factor i, so both round alike and the difference can be exactly 0.
    std::cout << c.label << norm2(t - r) << std::endl;
  }

  Norl_finalize();
  return 0;
}
