// Norl_qcd_su3.h: SU(3) links from their first two rows.
//
// A special unitary 3x3 matrix is fixed by its rows 0 and 1: row 2 is the
// complex conjugate of their cross product,
//   U(2,0) = conj(U(0,1) U(1,2) - U(0,2) U(1,1))
//   U(2,1) = conj(U(0,2) U(1,0) - U(0,0) U(1,2))
//   U(2,2) = conj(U(0,0) U(1,1) - U(0,1) U(1,0)).
// su3ThirdRow rebuilds it (gauge files that store two rows per link);
// projectToSU3 makes a matrix whose rows 0 and 1 are independent special
// unitary: Gram-Schmidt on rows 0 and 1, then the third row (configurations
// for tests and starts).
//
// Both take any matrix m whose m(i, j) is a std::complex<T>&, in the precision
// of T (the tensor iMatrix<std::complex<T>, 3>, a link of a site value).
#pragma once

#include <cmath>
#include <complex>
#include <type_traits>

namespace Norl {
namespace QCD {

// The product by the textbook formula: for finite numbers the same bits as
// std::complex's, without its recovery of infinite parts from NaNs.
template <class T>
inline std::complex<T> plainProduct(const std::complex<T>& a, const std::complex<T>& b) {
  return std::complex<T>(a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real());
}

template <class M>
inline void su3ThirdRow(M& u) {
  u(2, 0) = std::conj(plainProduct(u(0, 1), u(1, 2)) - plainProduct(u(0, 2), u(1, 1)));
  u(2, 1) = std::conj(plainProduct(u(0, 2), u(1, 0)) - plainProduct(u(0, 0), u(1, 2)));
  u(2, 2) = std::conj(plainProduct(u(0, 0), u(1, 1)) - plainProduct(u(0, 1), u(1, 0)));
}

template <class M>
inline void projectToSU3(M& m) {
  typedef typename std::decay<decltype(m(0, 0))>::type Complex;
  for (int r = 0; r < 2; r++) {
    for (int p = 0; p < r; p++) {
      Complex overlap = 0;
      for (int j = 0; j < 3; j++) overlap += std::conj(m(p, j)) * m(r, j);
      for (int j = 0; j < 3; j++) m(r, j) -= overlap * m(p, j);
    }
    typename Complex::value_type norm = 0;
    for (int j = 0; j < 3; j++) norm += std::norm(m(r, j));
    norm = std::sqrt(norm);
    for (int j = 0; j < 3; j++) m(r, j) /= norm;
  }
  su3ThirdRow(m);
}

}  // namespace QCD
}  // namespace Norl
