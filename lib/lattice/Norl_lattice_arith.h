// Norl_lattice_arith.h: mult and mac on fields, and site-wise functions that
// return a new field (adj, trace, ...), plus field views of one Lorentz index.
#pragma once

#include "Norl_tensor_unary.h"
#include "lattice/Norl_lattice_conformable.h"
#include "lattice/Norl_lattice_expression.h"

namespace Norl {

// ret := lhs*rhs, after checking that the operands meet.
template <class vobj, class obj1, class obj2>
inline void mult(Lattice<vobj>& ret, const Lattice<obj1>& lhs, const Lattice<obj2>& rhs) {
  conformable(lhs, rhs);
  ret = lhs * rhs;
}
// ret := ret + lhs*rhs, with the same check.
template <class vobj, class obj1, class obj2>
inline void mac(Lattice<vobj>& ret, const Lattice<obj1>& lhs, const Lattice<obj2>& rhs) {
  conformable(lhs, rhs);
  ret = ret + lhs * rhs;
}

// A new field on the operand's layout (checkerboard 0) holding f of every site.
template <class vobj, class Func>
inline auto mapSites(const Lattice<vobj>& in, Func f) {
  Lattice<std::decay_t<decltype(f(in._odata[0]))>> ret(in._norl);
  threadFor(in._odata.size(), [&](int ss) { ret._odata[ss] = f(in._odata[ss]); });
  return ret;
}

template <class vobj>
inline Lattice<vobj> adj(const Lattice<vobj>& in) { return mapSites(in, [](const vobj& s) { return adj(s); }); }
template <class vobj>
inline Lattice<vobj> conj(const Lattice<vobj>& in) { return mapSites(in, [](const vobj& s) { return conj(s); }); }
template <class vobj>
inline Lattice<vobj> timesI(const Lattice<vobj>& in) { return mapSites(in, [](const vobj& s) { return timesI(s); }); }
template <class vobj>
inline auto trace(const Lattice<vobj>& in) { return mapSites(in, [](const vobj& s) { return trace(s); }); }

namespace arith_detail {
// A Lorentz index outside the vector would read or write past every site.
inline void checkLorentzIndex(int mu, int N) {
  NORL_CHECK_SAYING(mu >= 0 && mu < N, NORL_HEADER_SOURCE("lattice/Norl_lattice_arith"),
                    formatMessage("Norl: Lorentz index %d of a vector of %d", mu, N));
}
}  // namespace arith_detail

// Component mu of a field of Lorentz vectors (gauge links), as a field of its own.
template <class T, int N>
inline Lattice<iScalar<T>> peekLorentz(const Lattice<iVector<T, N>>& in, int mu) {
  arith_detail::checkLorentzIndex(mu, N);
  return mapSites(in, [mu](const iVector<T, N>& s) {
    iScalar<T> ret;
    ret._elements = s._elements[mu];
    return ret;
  });
}
template <class T, int N>
inline void pokeLorentz(Lattice<iVector<T, N>>& out, const Lattice<iScalar<T>>& in, int mu) {
  arith_detail::checkLorentzIndex(mu, N);
  conformable(out._norl, in._norl);
  threadFor(out._odata.size(), [&](int ss) { out._odata[ss]._elements[mu] = in._odata[ss]._elements; });
}

}  // namespace Norl
