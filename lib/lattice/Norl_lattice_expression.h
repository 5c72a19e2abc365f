// Norl_lattice_expression.h: fused field expressions.
//
// a*x + y between fields, site objects and scalars builds a small tree of
// LatticeBinaryExpression nodes holding fields by reference and constants by
// value; nothing is computed until the tree is assigned to a field, which
// evaluates it site by site in one pass (Lattice::operator=).
//
// The site loop reads the tree through its reader (siteReader): the same tree
// with every field replaced by a pointer to its storage, a value held in the
// loop's own frame. Through a field's reference the compiler must reload the
// storage pointer after every streaming store, a chain of dependent loads per
// site that only a fully inlined caller escapes; the reader's pointers stay in
// registers at any optimisation level.
#pragma once

#include "lattice/Norl_lattice_base.h"
#include "lattice/Norl_lattice_functors.h"

namespace Norl {

// Fields are held by reference, sub-expressions and constants by value.
template <class T>
using ExpressionClosure = std::conditional_t<isLattice<T>::value, const T&, T>;

// A field's storage, as a reader holds it.
template <class vobj>
struct FieldSites {
  const vobj* sites;
};

template <class vobj>
NORL_INLINE const vobj& siteValue(const Lattice<vobj>& l, int ss) { return l._odata[ss]; }
template <class vobj>
NORL_INLINE const vobj& siteValue(const FieldSites<vobj>& f, int ss) { return f.sites[ss]; }
template <class E, std::enable_if_t<isLatticeExpression<E>::value, int> = 0>
NORL_INLINE auto siteValue(const E& e, int ss) { return e.site(ss); }
template <class C, std::enable_if_t<!isLatticeTerm<C>::value, int> = 0>
NORL_INLINE const C& siteValue(const C& c, int) { return c; }

template <class T>
using SiteType = std::decay_t<decltype(siteValue(std::declval<const T&>(), 0))>;

template <class vobj>
NORL_INLINE FieldSites<vobj> siteReader(const Lattice<vobj>& l) { return {l._odata.data()}; }
template <class E, std::enable_if_t<isLatticeExpression<E>::value, int> = 0>
NORL_INLINE auto siteReader(const E& e) { return e.reader(); }
template <class C, std::enable_if_t<!isLatticeTerm<C>::value, int> = 0>
NORL_INLINE const C& siteReader(const C& c) { return c; }

template <class T>
using ReaderType = std::decay_t<decltype(siteReader(std::declval<const T&>()))>;

template <template <class, class> class Op, class L, class R>
struct LatticeBinaryExpression : LatticeExpressionBase {
  typedef Op<SiteType<L>, SiteType<R>> functor;
  ExpressionClosure<L> lhs;
  ExpressionClosure<R> rhs;
  LatticeBinaryExpression(const L& l, const R& r) : lhs(l), rhs(r) {}
  NORL_INLINE auto site(int ss) const { return functor::func(siteValue(lhs, ss), siteValue(rhs, ss)); }
  NORL_INLINE auto reader() const {
    return LatticeBinaryExpression<Op, ReaderType<L>, ReaderType<R>>(siteReader(lhs), siteReader(rhs));
  }
};

template <class L, class R>
using enableIfLatticeOperands = std::enable_if_t<isLatticeTerm<L>::value || isLatticeTerm<R>::value, int>;

template <class L, class R, enableIfLatticeOperands<L, R> = 0>
NORL_INLINE LatticeBinaryExpression<BinaryAdd, L, R> operator+(const L& lhs, const R& rhs) { return {lhs, rhs}; }
template <class L, class R, enableIfLatticeOperands<L, R> = 0>
NORL_INLINE LatticeBinaryExpression<BinarySub, L, R> operator-(const L& lhs, const R& rhs) { return {lhs, rhs}; }
template <class L, class R, enableIfLatticeOperands<L, R> = 0>
NORL_INLINE LatticeBinaryExpression<BinaryMul, L, R> operator*(const L& lhs, const R& rhs) { return {lhs, rhs}; }

}  // namespace Norl
