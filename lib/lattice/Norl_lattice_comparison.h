// Norl_lattice_comparison.h: masks from comparisons, and selection by mask.
//
//   mask = lex < 10                 LSComparison(vlt<...>(), lex, 10)
//   x = where(mask, a, b)           a where the mask is set, b elsewhere
//   where(x, mask, a, b)            the same into an existing field
//
// A mask is a Lattice<vInteger>: each 32-bit word 1 (true) or 0 (false), a
// lane owning 4/Nsimd consecutive words. The comparison is one SIMD compare
// per outer site, unsigned: a negative right-hand side is a very large number
// and every word compares below it. Selection extracts every outer site and is
// meant for set-up and checks.
#pragma once

#include <vector>

#include "Norl_extract.h"
#include "lattice/Norl_lattice_base.h"
#include "lattice/Norl_lattice_conformable.h"

namespace Norl {

// Word-wise unsigned less-than, 1 or 0 in every word.
template <class lobj, class robj>
class vlt {
 public:
  vInteger operator()(const vInteger& lhs, const robj& rhs) const {
    const __m128i flip = _mm_set1_epi32((int)0x80000000u);
    const __m128i right = _mm_set1_epi32((int)rhs);
    const __m128i less = _mm_cmplt_epi32(_mm_xor_si128(lhs.v, flip), _mm_xor_si128(right, flip));
    return {_mm_and_si128(less, _mm_set1_epi32(1))};
  }
};

// An integer field is one vInteger per site inside scalar wrappers.
template <class vobj>
struct isIntegerSite : std::integral_constant<bool, std::is_same<typename vobj::vector_type, vInteger>::value &&
                                                        sizeof(vobj) == sizeof(vInteger)> {};

// A new mask on the left field's layout, checkerboard 0.
template <class vfunctor, class lobj, class robj>
inline Lattice<vInteger> LSComparison(vfunctor op, const Lattice<lobj>& lhs, const robj& rhs) {
  static_assert(isIntegerSite<lobj>::value, "comparisons act on integer fields");
  Lattice<vInteger> ret(lhs._norl);
  for (int o = 0; o < lhs._norl->_outer_sites; o++)
    ret._odata[o] = op(reinterpret_cast<const vInteger&>(lhs._odata[o]), rhs);
  return ret;
}

template <class lobj, std::enable_if_t<isIntegerSite<lobj>::value, int> = 0>
inline Lattice<vInteger> operator<(const Lattice<lobj>& lhs, const int& rhs) {
  return LSComparison(vlt<lobj, int>(), lhs, rhs);
}

// ret := iftrue where the mask's lane is non-zero, else iffalse.
template <class vobj>
inline void where(Lattice<vobj>& ret, const Lattice<vInteger>& predicate, const Lattice<vobj>& iftrue,
                  const Lattice<vobj>& iffalse) {
  typedef typename vobj::scalar_object sobj;
  conformable(iftrue, iffalse);
  conformable(iftrue, predicate);
  conformable(iftrue, ret);
  NorlBase* norl = iftrue._norl;
  const int Nsimd = norl->_inner_sites;
  std::vector<Integer> mask(Nsimd, 0);
  std::vector<sobj> truevals(Nsimd, zeroed<sobj>());
  std::vector<sobj> falsevals(Nsimd, zeroed<sobj>());
  for (int o = 0; o < norl->_outer_sites; o++) {
    extract(iftrue._odata[o], truevals);
    extract(iffalse._odata[o], falsevals);
    extract(predicate._odata[o], mask);
    for (int l = 0; l < Nsimd; l++)
      if (mask[l]) falsevals[l] = truevals[l];
    merge(ret._odata[o], falsevals);
  }
}

template <class vobj>
inline Lattice<vobj> where(const Lattice<vInteger>& predicate, const Lattice<vobj>& iftrue,
                           const Lattice<vobj>& iffalse) {
  conformable(iftrue, iffalse);
  conformable(iftrue, predicate);
  Lattice<vobj> ret(iftrue._norl);
  where(ret, predicate, iftrue, iffalse);
  return ret;
}

}  // namespace Norl
