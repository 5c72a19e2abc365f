// Norl_lattice_conformable.h: fields meet only on one layout and one parity.
#pragma once

#include "lattice/Norl_lattice_base.h"

namespace Norl {

template <class obj1, class obj2>
inline void conformable(const Lattice<obj1>& lhs, const Lattice<obj2>& rhs) {
  static const char* const kFunction = "void Norl::conformable(const Lattice<obj1> &, const Lattice<obj2> &)";
  auto bracket = [] { return "[obj1 = " + typeName<obj1>() + ", obj2 = " + typeName<obj2>() + "]"; };
  NORL_ASSERT(lhs._norl == rhs._norl,
              AssertSite{"lhs._norl == rhs._norl", NORL_HEADER_SOURCE("lattice/Norl_lattice_conformable"), 9, kFunction},
              bracket());
  NORL_ASSERT(lhs.checkerboard == rhs.checkerboard,
              AssertSite{"lhs.checkerboard == rhs.checkerboard", NORL_HEADER_SOURCE("lattice/Norl_lattice_conformable"),
                         10, kFunction},
              bracket());
}

inline void conformable(const NorlBase* lhs, NorlBase* rhs) {
  NORL_ASSERT(lhs == rhs, AssertSite{"lhs == rhs", NORL_HEADER_SOURCE("lattice/Norl_lattice_conformable"), 14,
                                     "void Norl::conformable(const Norl::NorlBase *, Norl::NorlBase *)"});
}

}  // namespace Norl
