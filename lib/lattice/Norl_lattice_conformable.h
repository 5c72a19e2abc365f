// Norl_lattice_conformable.h: fields meet only on one layout and one parity.
#pragma once

#include "lattice/Norl_lattice_base.h"

namespace Norl {

namespace conformable_detail {
constexpr const char* kSource = NORL_HEADER_SOURCE("lattice/Norl_lattice_conformable");
constexpr const char* kFields = "void Norl::conformable(const Lattice<obj1> &, const Lattice<obj2> &)";
// The condition text is a hand-written copy of the test in conformable, so change both together.
constexpr AssertSite kSameLayout{"lhs._norl == rhs._norl", kSource, 9, kFields};
constexpr AssertSite kSameParity{"lhs.checkerboard == rhs.checkerboard", kSource, 10, kFields};
constexpr AssertSite kSameLayoutObject{"lhs == rhs", kSource, 14,
                                       "void Norl::conformable(const Norl::NorlBase *, Norl::NorlBase *)"};
}  // namespace conformable_detail

// Layouts are compared by address, so two built separately with equal dimensions do not match. The
// element types may differ, which lets where check a field against its integer mask.
template <class obj1, class obj2>
inline void conformable(const Lattice<obj1>& lhs, const Lattice<obj2>& rhs) {
  auto bracket = [] { return "[obj1 = " + typeName<obj1>() + ", obj2 = " + typeName<obj2>() + "]"; };
  NORL_ASSERT(lhs._norl == rhs._norl, conformable_detail::kSameLayout, bracket());
  // Fields of either parity can share one red-black layout object, so parity 0 against parity 1
  // passes the test above and fails only here.
  NORL_ASSERT(lhs.checkerboard == rhs.checkerboard, conformable_detail::kSameParity, bracket());
}

// Takes bare layouts, so parity is not compared.
inline void conformable(const NorlBase* lhs, NorlBase* rhs) {
  NORL_ASSERT(lhs == rhs, conformable_detail::kSameLayoutObject);
}

}  // namespace Norl
