// Norl_tensors.h: the nested tensor containers iScalar, iVector, iMatrix.
//
// A site object nests three tensor levels above its leaf, from the outside:
// Lorentz (direction), spin, colour; a level the object does not carry is an
// iScalar. Leaves are SIMD vectors (one object holds the same site of every
// sub-lattice) or plain numbers (one site: the object's scalar_object).
// Storage is the member _elements and nothing else: no padding, so an object
// is an array of sizeof(object)/sizeof(leaf) leaves in storage order, and
//   sizeof(scalar_object) * Nsimd() == sizeof(object).
// iMatrix is row-major: element (i, j) at position i*N + j.
#pragma once

#include <string>
#include <type_traits>

#include "Norl_inline.h"
#include "Norl_simd.h"

namespace Norl {

// Assigning Zero() clears a tensor or a field.
struct Zero {};

// Index levels of the nesting convention, counted from the leaf.
static constexpr int ColourIndex = 1;
static constexpr int SpinIndex = 2;
static constexpr int LorentzIndex = 3;

// Leaf traits; tensors answer the same questions through their members.
template <class T, class = void>
struct TensorTraits {
  typedef T scalar_type;
  typedef T vector_type;
  typedef T scalar_object;
  static constexpr int Nsimd() { return 1; }
  static constexpr int TensorLevel = 0;
};
template <class T>
struct TensorTraits<T, std::enable_if_t<isSimd<T>::value>> {
  typedef typename T::scalar_type scalar_type;
  typedef T vector_type;
  typedef scalar_type scalar_object;
  static constexpr int Nsimd() { return T::Nsimd(); }
  static constexpr int TensorLevel = 0;
};

template <class T> struct isTensor : std::false_type {};
template <class T> struct isLeaf : std::integral_constant<bool, !isTensor<T>::value> {};

#define NORL_TENSOR_TYPES(element_type, self)                                          \
  typedef element_type element;                                                        \
  typedef typename TensorTraits<element_type>::scalar_type scalar_type;                \
  typedef typename TensorTraits<element_type>::vector_type vector_type;                \
  static constexpr int Nsimd() { return TensorTraits<element_type>::Nsimd(); }         \
  static constexpr int TensorLevel = TensorTraits<element_type>::TensorLevel + 1

template <class vtype>
class iScalar {
 public:
  vtype _elements;
  NORL_TENSOR_TYPES(vtype, iScalar);
  typedef iScalar<typename TensorTraits<vtype>::scalar_object> scalar_object;

  iScalar() = default;
  iScalar(const Zero&);
  NORL_INLINE vtype& operator()() { return _elements; }
  NORL_INLINE const vtype& operator()() const { return _elements; }
};

template <class vtype, int N>
class iVector {
 public:
  vtype _elements[N];
  NORL_TENSOR_TYPES(vtype, iVector);
  typedef iVector<typename TensorTraits<vtype>::scalar_object, N> scalar_object;

  iVector() = default;
  iVector(const Zero&);
  NORL_INLINE vtype& operator()(int i) { return _elements[i]; }
  NORL_INLINE const vtype& operator()(int i) const { return _elements[i]; }
};

template <class vtype, int N>
class iMatrix {
 public:
  vtype _elements[N * N];
  NORL_TENSOR_TYPES(vtype, iMatrix);
  typedef iMatrix<typename TensorTraits<vtype>::scalar_object, N> scalar_object;

  iMatrix() = default;
  iMatrix(const Zero&);
  NORL_INLINE vtype& operator()(int i, int j) { return _elements[i * N + j]; }
  NORL_INLINE const vtype& operator()(int i, int j) const { return _elements[i * N + j]; }
};
#undef NORL_TENSOR_TYPES

template <class T> struct isTensor<iScalar<T>> : std::true_type {};
template <class T, int N> struct isTensor<iVector<T, N>> : std::true_type {};
template <class T, int N> struct isTensor<iMatrix<T, N>> : std::true_type {};

template <class T>
struct TensorTraits<T, std::enable_if_t<isTensor<T>::value>> {
  typedef typename T::scalar_type scalar_type;
  typedef typename T::vector_type vector_type;
  typedef typename T::scalar_object scalar_object;
  static constexpr int Nsimd() { return T::Nsimd(); }
  static constexpr int TensorLevel = T::TensorLevel;
};

// True when the outermost index of T sits at the given level of the nesting
// convention (for SpinIndex: a spin vector or matrix of colour-level objects).
template <class T, int Level>
struct matchNorlTensorIndex : std::integral_constant<bool, TensorTraits<T>::TensorLevel == Level> {};

////////////////////////////////////////////////////////////////////////////////
// zeroit: every leaf zero
NORL_INLINE void zeroit(RealF& a) { a = 0; }
NORL_INLINE void zeroit(RealD& a) { a = 0; }
NORL_INLINE void zeroit(ComplexF& a) { a = 0; }
NORL_INLINE void zeroit(ComplexD& a) { a = 0; }
NORL_INLINE void zeroit(Integer& a) { a = 0; }
template <class v, std::enable_if_t<isSimd<v>::value, int> = 0>
NORL_INLINE void zeroit(v& a) { vzero(a); }
template <class T> NORL_INLINE void zeroit(iScalar<T>& a) { zeroit(a._elements); }
template <class T, int N> NORL_INLINE void zeroit(iVector<T, N>& a) { NORL_UNROLL for (int i = 0; i < N; i++) zeroit(a._elements[i]); }
template <class T, int N> NORL_INLINE void zeroit(iMatrix<T, N>& a) { NORL_UNROLL for (int i = 0; i < N * N; i++) zeroit(a._elements[i]); }

template <class T> iScalar<T>::iScalar(const Zero&) { zeroit(*this); }
template <class T, int N> iVector<T, N>::iVector(const Zero&) { zeroit(*this); }
template <class T, int N> iMatrix<T, N>::iMatrix(const Zero&) { zeroit(*this); }

template <class T>
NORL_INLINE T zeroed() {
  T t;
  zeroit(t);
  return t;
}

// f(leaf) for every leaf, in storage order.
template <class T, class F, std::enable_if_t<isLeaf<T>::value, int> = 0>
inline void forEachLeaf(T& a, F&& f) { f(a); }
template <class T, class F> inline void forEachLeaf(iScalar<T>& a, F&& f) { forEachLeaf(a._elements, f); }
template <class T, int N, class F> inline void forEachLeaf(iVector<T, N>& a, F&& f) {
  for (int i = 0; i < N; i++) forEachLeaf(a._elements[i], f);
}
template <class T, int N, class F> inline void forEachLeaf(iMatrix<T, N>& a, F&& f) {
  for (int i = 0; i < N * N; i++) forEachLeaf(a._elements[i], f);
}

// Type names as reports print them.
template <class T>
struct TypeName<iScalar<T>> {
  static std::string name() { return templateName("Norl::iScalar", typeName<T>()); }
};
template <class T, int N>
struct TypeName<iVector<T, N>> {
  static std::string name() { return templateName("Norl::iVector", typeName<T>() + ", " + std::to_string(N)); }
};
template <class T, int N>
struct TypeName<iMatrix<T, N>> {
  static std::string name() { return templateName("Norl::iMatrix", typeName<T>() + ", " + std::to_string(N)); }
};

}  // namespace Norl
