// Norl_tensor_print.h: stream output of tensors.
//   iScalar  "S {" element "}"
//   iVector  "V<N>{" elements separated by "," "}"
//   iMatrix  "M<N>{" then per row "{" elements separated by "," "}\n\t\t", then "}"
// Leaves print with their own stream output; a complex number as (re,im).
#pragma once

#include <ostream>

#include "Norl_tensors.h"

namespace Norl {

template <class T>
std::ostream& operator<<(std::ostream& stream, const iScalar<T>& a) {
  return stream << "S {" << a._elements << "}";
}
template <class T, int N>
std::ostream& operator<<(std::ostream& stream, const iVector<T, N>& a) {
  stream << "V<" << N << ">{";
  for (int i = 0; i < N; i++) stream << (i ? "," : "") << a._elements[i];
  return stream << "}";
}
template <class T, int N>
std::ostream& operator<<(std::ostream& stream, const iMatrix<T, N>& a) {
  stream << "M<" << N << ">{";
  for (int i = 0; i < N; i++) {
    stream << "{";
    for (int j = 0; j < N; j++) stream << (j ? "," : "") << a(i, j);
    stream << "}\n\t\t";
  }
  return stream << "}";
}

}  // namespace Norl
