// Norl_qcd_su3_algebra.h: the Lie algebra su(3) and the group SU(3) in double
// precision, site by site and field by field.
//
//   antihermitianTraceless(M)     P_ah(M) = (M - M^dag)/2 - tr(M - M^dag)/6
//   su3Exp(X)                     exp(X) of an anti-hermitian traceless X, exact
//   reunitarise(U)                Gram-Schmidt of rows 0 and 1, row 2 =
//                                 conj(row0 x row1): the nearest special
//                                 unitary matrix in that sense
//   algebraVector(X), algebraMatrix(x)
//                                 X = sum_a x^a T^a with T^a = -(i/2) lambda^a
//                                 (Gell-Mann lambda), tr T^a T^b = -delta^ab/2,
//                                 so x^a = -2 tr(T^a X) and -tr X^2 = x.x / 2
//   gaussianAlgebraField(X, rng)  X(x) = sum_a x^a T^a with eight standard
//                                 normal x^a drawn from the engine of site x
//
// The site functions take and return vColourMatrixD (one site: vComplexD
// leaves hold one complex double each); the field functions are the same on
// every site of a LatticeColourMatrixD, on thread shares.
//
// The exponential. With X = iQ, Q hermitian and traceless, Cayley-Hamilton
// gives Q^3 = c1 Q + c0 with c0 = det Q = tr Q^3 / 3, c1 = tr Q^2 / 2, so
// exp(iQ) = f0 + f1 Q + f2 Q^2. For c1 <= 1 (eigenvalues of modulus at most
// 1.16) the f_j are summed from the power series, the powers of Q reduced by
// that identity, to the last term that changes them. For larger c1 they come
// from the closed form in the eigenvalue parameters u, w (theta = acos(c0 /
// c0max), c0max = 2 (c1/3)^(3/2), u = sqrt(c1/3) cos(theta/3), w = sqrt(c1)
// sin(theta/3)), evaluated for |c0| and conjugated for c0 < 0, with
// sin(w)/w from its series near w = 0. Both are accurate to rounding: the
// closed form's denominator 9u^2 - w^2 is at least 2 c1, and every function
// of w that enters it is even in w. The result is special unitary to
// rounding for any norm of X.
#pragma once

#include <cmath>
#include <complex>
#include <cstring>

#include "Norl_assert.h"
#include "Norl_tensor_arith.h"
#include "Norl_tensor_scalars.h"
#include "Norl_tensor_unary.h"
#include "lattice/Norl_random.h"
#include "qcd/Norl_qcd_precision_types.h"
#include "qcd/gauge/Norl_qcd_su3.h"

namespace Norl {
namespace QCD {

namespace su3_detail {
inline ComplexD at(const vColourMatrixD& m, int i, int j) { return sumLanes(m()()(i, j)); }
inline void set(vColourMatrixD& m, int i, int j, ComplexD z) { splat(m()()(i, j), z); }
inline ComplexD mul(ComplexD a, ComplexD b) { return plainProduct(a, b); }
}  // namespace su3_detail

inline vColourMatrixD antihermitianTraceless(const vColourMatrixD& m) {
  using namespace su3_detail;
  vColourMatrixD a = 0.5 * (m - adj(m));
  // The diagonal of a is purely imaginary; its trace is removed evenly.
  const double third = (at(a, 0, 0).imag() + at(a, 1, 1).imag() + at(a, 2, 2).imag()) / 3.0;
  for (int i = 0; i < Nc; i++) set(a, i, i, ComplexD(0.0, at(a, i, i).imag() - third));
  return a;
}

inline vColourMatrixD su3Exp(const vColourMatrixD& X) {
  using namespace su3_detail;
  const ComplexD minus_i(0.0, -1.0);
  const vColourMatrixD Q = minus_i * X;
  const vColourMatrixD Q2 = Q * Q;
  // tr Q^3 from the diagonal of Q Q^2 only, nine products instead of a whole
  // matrix product, each diagonal entry summed over k as the product sums it.
  double c1 = 0, c0 = 0;
  for (int i = 0; i < Nc; i++) {
    c1 += at(Q2, i, i).real();
    double diagonal = mul(at(Q, i, 0), at(Q2, 0, i)).real();
    for (int k = 1; k < Nc; k++) diagonal = diagonal + mul(at(Q, i, k), at(Q2, k, i)).real();
    c0 += diagonal;
  }
  c1 *= 0.5;
  c0 /= 3.0;
  ComplexD f[3];
  if (c1 <= 1.0) {
    // Q^n = a + b Q + c Q^2, summed with the weights i^n / n!.
    double a = 1, b = 0, c = 0;
    ComplexD weight = 1.0;
    f[0] = 1.0, f[1] = 0.0, f[2] = 0.0;
    for (int n = 1; n < 40; n++) {
      const double na = c * c0, nb = a + c * c1, nc = b;
      a = na, b = nb, c = nc;
      weight = mul(weight, ComplexD(0.0, 1.0 / n));
      const ComplexD t0 = weight * a, t1 = weight * b, t2 = weight * c;
      const ComplexD g0 = f[0] + t0, g1 = f[1] + t1, g2 = f[2] + t2;
      const bool changed = g0 != f[0] || g1 != f[1] || g2 != f[2];
      f[0] = g0, f[1] = g1, f[2] = g2;
      if (!changed) break;
    }
  } else {
    const bool negative = c0 < 0;
    const double c0abs = std::fabs(c0);
    const double c0max = 2.0 * std::pow(c1 / 3.0, 1.5);
    const double theta = std::acos(std::min(1.0, c0abs / c0max));
    const double u = std::sqrt(c1 / 3.0) * std::cos(theta / 3.0);
    const double w = std::sqrt(c1) * std::sin(theta / 3.0);
    const double w2 = w * w, u2 = u * u;
    const double xi0 = std::fabs(w) < 0.05 ? 1.0 - w2 / 6.0 * (1.0 - w2 / 20.0 * (1.0 - w2 / 42.0)) : std::sin(w) / w;
    const double cw = std::cos(w);
    const ComplexD e2iu(std::cos(2 * u), std::sin(2 * u)), emiu(std::cos(u), -std::sin(u));
    const ComplexD h0 = (u2 - w2) * e2iu + mul(emiu, ComplexD(8 * u2 * cw, 2 * u * (3 * u2 + w2) * xi0));
    const ComplexD h1 = 2 * u * e2iu - mul(emiu, ComplexD(2 * u * cw, -(3 * u2 - w2) * xi0));
    const ComplexD h2 = e2iu - mul(emiu, ComplexD(cw, 3 * u * xi0));
    const double denominator = 9 * u2 - w2;
    f[0] = h0 / denominator, f[1] = h1 / denominator, f[2] = h2 / denominator;
    // f_j(-c0) = (-1)^j conj(f_j(c0))
    if (negative) f[0] = std::conj(f[0]), f[1] = -std::conj(f[1]), f[2] = std::conj(f[2]);
  }
  vColourMatrixD e = f[1] * Q + f[2] * Q2;
  for (int i = 0; i < Nc; i++) set(e, i, i, at(e, i, i) + f[0]);
  return e;
}

inline void reunitarise(vColourMatrixD& U) {
  typename vColourMatrixD::scalar_object s;
  static_assert(sizeof(s) == sizeof(U), "one complex double per leaf");
  std::memcpy((void*)&s, (const void*)&U, sizeof(U));
  projectToSU3(s()());
  std::memcpy((void*)&U, (const void*)&s, sizeof(U));
}

// x^a = -2 tr(T^a X) = i tr(lambda^a X), a = 1 .. 8 stored at 0 .. 7.
inline void algebraVector(const vColourMatrixD& X, double x[8]) {
  using namespace su3_detail;
  // With X = -i H, H = sum x^a lambda^a / 2 hermitian: read H = i X.
  auto H = [&](int i, int j) { return ComplexD(-at(X, i, j).imag(), at(X, i, j).real()); };
  x[0] = 2 * H(0, 1).real(), x[1] = -2 * H(0, 1).imag();
  x[2] = H(0, 0).real() - H(1, 1).real();
  x[3] = 2 * H(0, 2).real(), x[4] = -2 * H(0, 2).imag();
  x[5] = 2 * H(1, 2).real(), x[6] = -2 * H(1, 2).imag();
  x[7] = (H(0, 0).real() + H(1, 1).real() - 2 * H(2, 2).real()) / std::sqrt(3.0);
}

inline vColourMatrixD algebraMatrix(const double x[8]) {
  using namespace su3_detail;
  const double r3 = 1.0 / std::sqrt(3.0);
  // H = sum x^a lambda^a / 2, then X = -i H.
  ComplexD H[3][3];
  H[0][1] = ComplexD(x[0], -x[1]) * 0.5;
  H[0][2] = ComplexD(x[3], -x[4]) * 0.5;
  H[1][2] = ComplexD(x[5], -x[6]) * 0.5;
  H[1][0] = std::conj(H[0][1]), H[2][0] = std::conj(H[0][2]), H[2][1] = std::conj(H[1][2]);
  H[0][0] = 0.5 * x[2] + 0.5 * r3 * x[7];
  H[1][1] = -0.5 * x[2] + 0.5 * r3 * x[7];
  H[2][2] = -r3 * x[7];
  vColourMatrixD X;
  for (int i = 0; i < Nc; i++)
    for (int j = 0; j < Nc; j++) set(X, i, j, ComplexD(H[i][j].imag(), -H[i][j].real()));
  return X;
}

namespace su3_detail {
constexpr const char* kSource = NORL_HEADER_SOURCE("qcd/gauge/Norl_qcd_su3_algebra");
inline void checkOneSitePerRegister(const NorlBase* norl) {
  NORL_CHECK_SAYING(norl->_inner_sites == 1, kSource,
                    "Norl: the su(3) field functions work on double-precision layouts (SIMD layout 1.1.1.1)");
}
template <class Func>
inline void eachSite(LatticeColourMatrixD& out, const LatticeColourMatrixD& in, Func f) {
  conformable(out._norl, in._norl);
  threadFor(in._odata.size(), [&](int ss) { out._odata[ss] = f(in._odata[ss]); });
}
}  // namespace su3_detail

inline void antihermitianTraceless(LatticeColourMatrixD& out, const LatticeColourMatrixD& in) {
  su3_detail::eachSite(out, in, [](const vColourMatrixD& m) { return antihermitianTraceless(m); });
}
inline void su3Exp(LatticeColourMatrixD& out, const LatticeColourMatrixD& X) {
  su3_detail::eachSite(out, X, [](const vColourMatrixD& m) { return su3Exp(m); });
}
inline void reunitarise(LatticeColourMatrixD& U) {
  threadFor(U._odata.size(), [&](int ss) { reunitarise(U._odata[ss]); });
}

// Each site draws its eight numbers from its own engine, starting with no
// normal number in hand, so the field is the same on every process layout
// and thread count.
inline void gaussianAlgebraField(LatticeColourMatrixD& X, NorlParallelRNG& rng) {
  conformable(rng._layout, X._norl);
  su3_detail::checkOneSitePerRegister(X._norl);
  std::vector<std::normal_distribution<double>> dists(threadShareCount(), rng._normal);
  threadShares(X._odata.size(), [&](int t, int begin, int end) {
    auto& normal = dists[t];
    for (int ss = begin; ss < end; ss++) {
      double x[8];
      normal.reset();
      for (double& xa : x) xa = normal(rng._engines[ss]);
      X._odata[ss] = algebraMatrix(x);
    }
  });
}

}  // namespace QCD
}  // namespace Norl
