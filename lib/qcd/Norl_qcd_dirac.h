// Norl_qcd_dirac.h: the gamma matrices, as selectors.
//
// A Gamma picks one of twelve signed matrices: 1, gamma_x, gamma_y, gamma_z,
// gamma_t, gamma_5 and their negatives (value k + 6 is minus value k). Acting
// on a spin vector or spin matrix it only copies, negates or multiplies whole
// colour-level elements by +-i (timesI / timesMinusI): no number is multiplied.
// Chiral basis, element (a, b) multiplying component b into component a:
//
//   gamma_x  ( 0, 0, 0, i)   gamma_y  ( 0, 0, 0,-1)   gamma_z  ( 0, 0, i, 0)
//            ( 0, 0, i, 0)            ( 0, 0, 1, 0)            ( 0, 0, 0,-i)
//            ( 0,-i, 0, 0)            ( 0, 1, 0, 0)            (-i, 0, 0, 0)
//            (-i, 0, 0, 0)            (-1, 0, 0, 0)            ( 0, i, 0, 0)
//   gamma_t  ( 0, 0, 1, 0)   gamma_5  diag(1, 1, -1, -1)
//            ( 0, 0, 0, 1)
//            ( 1, 0, 0, 0)
//            ( 0, 1, 0, 0)
//
// Products: Gamma * spin vector, Gamma * spin matrix (on the rows), spin
// matrix * Gamma (on the columns); each only for tensors whose outer index is
// the spin index. A selector outside the twelve stops the program.
#pragma once

#include <string>
#include <type_traits>

#include "Norl_assert.h"
#include "Norl_tensor_unary.h"
#include "Norl_type_name.h"
#include "Norl_types.h"

namespace Norl {
namespace QCD {

class Gamma {
 public:
  enum GammaMatrix : int {
    Identity,
    GammaX,
    GammaY,
    GammaZ,
    GammaT,
    Gamma5,
    MinusIdentity,
    MinusGammaX,
    MinusGammaY,
    MinusGammaZ,
    MinusGammaT,
    MinusGamma5
  };
  static constexpr GammaMatrix GammaMatrices[12] = {Identity,      GammaX,      GammaY,      GammaZ,
                                                    GammaT,        Gamma5,      MinusIdentity, MinusGammaX,
                                                    MinusGammaY,   MinusGammaZ, MinusGammaT, MinusGamma5};
  // Nine characters each; the last entry indents continuation lines.
  static constexpr const char* GammaMatrixNames[13] = {"Identity ", "GammaX   ", "GammaY   ", "GammaZ   ", "GammaT   ",
                                                       "Gamma5   ", "-Identity", "-GammaX  ", "-GammaY  ", "-GammaZ  ",
                                                       "-GammaT  ", "-Gamma5  ", "         "};

  int Ns;
  GammaMatrix _selector;

  Gamma(GammaMatrix g) : Ns(QCD::Ns), _selector(g) {}
};

namespace dirac_detail {
// The header as its includer reached it: "./" from library sources, "../lib/" from programs.
constexpr const char* kSource = NORL_HEADER_SOURCE("qcd/Norl_qcd_dirac");
constexpr AssertSite kVector{
    "0", kSource, 79,
    "typename std::enable_if<matchNorlTensorIndex<iVector<vtype, Ns>, SpinIndex>::value, iVector<vtype, Ns> "
    ">::type Norl::QCD::operator*(const Norl::QCD::Gamma &, const iVector<vtype, Ns> &)"};
constexpr AssertSite kMatrixLeft{
    "0", kSource, 79,
    "typename std::enable_if<matchNorlTensorIndex<iMatrix<vtype, Ns>, SpinIndex>::value, iMatrix<vtype, Ns> "
    ">::type Norl::QCD::operator*(const Norl::QCD::Gamma &, const iMatrix<vtype, Ns> &)"};
constexpr AssertSite kMatrixRight{
    "0", kSource, 79,
    "typename std::enable_if<matchNorlTensorIndex<iMatrix<vtype, Ns>, SpinIndex>::value, iMatrix<vtype, Ns> "
    ">::type Norl::QCD::operator*(const iMatrix<vtype, Ns> &, const Norl::QCD::Gamma &)"};

template <class vtype>
[[noreturn]] void badSelector(const AssertSite& site) {
  assertFail(site, "[vtype = " + typeName<vtype>() + "]");
}

// r = G s on four spin components (whole elements or whole matrix rows),
// reached through get(i) / set(i, value).
template <class vtype, class Get, class Set>
inline void leftMultiply(int selector, Get get, Set set, const AssertSite& site) {
  switch (selector) {
    case Gamma::Identity:      set(0, get(0));              set(1, get(1));              set(2, get(2));              set(3, get(3));              break;
    case Gamma::GammaX:        set(0, timesI(get(3)));      set(1, timesI(get(2)));      set(2, timesMinusI(get(1))); set(3, timesMinusI(get(0))); break;
    case Gamma::GammaY:        set(0, -get(3));             set(1, get(2));              set(2, get(1));              set(3, -get(0));             break;
    case Gamma::GammaZ:        set(0, timesI(get(2)));      set(1, timesMinusI(get(3))); set(2, timesMinusI(get(0))); set(3, timesI(get(1)));      break;
    case Gamma::GammaT:        set(0, get(2));              set(1, get(3));              set(2, get(0));              set(3, get(1));              break;
    case Gamma::Gamma5:        set(0, get(0));              set(1, get(1));              set(2, -get(2));             set(3, -get(3));             break;
    case Gamma::MinusIdentity: set(0, -get(0));             set(1, -get(1));             set(2, -get(2));             set(3, -get(3));             break;
    case Gamma::MinusGammaX:   set(0, timesMinusI(get(3))); set(1, timesMinusI(get(2))); set(2, timesI(get(1)));      set(3, timesI(get(0)));      break;
    case Gamma::MinusGammaY:   set(0, get(3));              set(1, -get(2));             set(2, -get(1));             set(3, get(0));              break;
    case Gamma::MinusGammaZ:   set(0, timesMinusI(get(2))); set(1, timesI(get(3)));      set(2, timesI(get(0)));      set(3, timesMinusI(get(1))); break;
    case Gamma::MinusGammaT:   set(0, -get(2));             set(1, -get(3));             set(2, -get(0));             set(3, -get(1));             break;
    case Gamma::MinusGamma5:   set(0, -get(0));             set(1, -get(1));             set(2, get(2));              set(3, get(3));              break;
    default: badSelector<vtype>(site);
  }
}

// The selector of the transpose. M G has the columns G^T applied to the
// columns of M. gamma_x and gamma_z are antisymmetric (imaginary and
// hermitian), the others symmetric; a selector outside the twelve stays as it
// is, for leftMultiply to report.
inline int transposed(int selector) {
  switch (selector) {
    case Gamma::GammaX:      return Gamma::MinusGammaX;
    case Gamma::GammaZ:      return Gamma::MinusGammaZ;
    case Gamma::MinusGammaX: return Gamma::GammaX;
    case Gamma::MinusGammaZ: return Gamma::GammaZ;
    default:                 return selector;
  }
}

// One row or column of a spin matrix, as a spin vector of its elements.
template <class vtype>
using SpinLine = iVector<vtype, Ns>;
}  // namespace dirac_detail

template <class vtype>
inline typename std::enable_if<matchNorlTensorIndex<iVector<vtype, Ns>, SpinIndex>::value, iVector<vtype, Ns> >::type
operator*(const Gamma& G, const iVector<vtype, Ns>& arg) {
  iVector<vtype, Ns> ret;
  dirac_detail::leftMultiply<vtype>(
      G._selector, [&](int i) -> const vtype& { return arg._elements[i]; },
      [&](int i, const vtype& v) { ret._elements[i] = v; }, dirac_detail::kVector);
  return ret;
}

template <class vtype>
inline typename std::enable_if<matchNorlTensorIndex<iMatrix<vtype, Ns>, SpinIndex>::value, iMatrix<vtype, Ns> >::type
operator*(const Gamma& G, const iMatrix<vtype, Ns>& arg) {
  typedef dirac_detail::SpinLine<vtype> Row;
  iMatrix<vtype, Ns> ret;
  auto row = [&](int a) {
    Row r;
    for (int b = 0; b < Ns; b++) r._elements[b] = arg(a, b);
    return r;
  };
  dirac_detail::leftMultiply<vtype>(
      G._selector, row, [&](int a, const Row& r) { for (int b = 0; b < Ns; b++) ret(a, b) = r._elements[b]; },
      dirac_detail::kMatrixLeft);
  return ret;
}

template <class vtype>
inline typename std::enable_if<matchNorlTensorIndex<iMatrix<vtype, Ns>, SpinIndex>::value, iMatrix<vtype, Ns> >::type
operator*(const iMatrix<vtype, Ns>& arg, const Gamma& G) {
  typedef dirac_detail::SpinLine<vtype> Column;
  iMatrix<vtype, Ns> ret;
  auto column = [&](int b) {
    Column c;
    for (int a = 0; a < Ns; a++) c._elements[a] = arg(a, b);
    return c;
  };
  dirac_detail::leftMultiply<vtype>(
      dirac_detail::transposed(G._selector), column,
      [&](int b, const Column& c) { for (int a = 0; a < Ns; a++) ret(a, b) = c._elements[a]; },
      dirac_detail::kMatrixRight);
  return ret;
}

// A spin matrix site held in an iScalar times a Gamma: the element.
template <class T>
inline auto operator*(const iScalar<T>& arg, const Gamma& G) -> iScalar<decltype(arg._elements * G)> {
  iScalar<decltype(arg._elements * G)> ret;
  ret._elements = arg._elements * G;
  return ret;
}

}  // namespace QCD

template <>
struct TypeName<QCD::Gamma> {
  static std::string name() { return "Norl::QCD::Gamma"; }
};

}  // namespace Norl
