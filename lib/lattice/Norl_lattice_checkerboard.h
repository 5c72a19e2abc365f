// Norl_lattice_checkerboard.h: the two parities of a full field.
//
//   pickCheckerboard(cb, half, full)   half := the stored objects of parity cb
//   setCheckerboard(full, half)        writes them back; the other parity of
//                                      full is left as it was
//
// half lives on the NorlRedBlackCartesian built from the same lattice size,
// SIMD layout and process layout as the NorlCartesian of full. Whole stored
// objects move: the outer sites of full are walked in order and each one whose
// outer coordinates have parity cb goes to the next stored object of half,
// which is the red-black storage order because a row of _rdimensions[0] outer
// sites holds its two parities alternately. Every lane of an object has the
// parity of its outer coordinates, which needs even sub-lattice extents along
// dimension 0 and along every SIMD-split dimension.
//
// Both functions check that the two layouts match in this way and stop with a
// report otherwise; a mismatched half would be read or written out of bounds.
#pragma once

#include <vector>

#include "Norl_assert.h"
#include "Norl_planes.h"
#include "lattice/Norl_lattice_base.h"

namespace Norl {

namespace checkerboard_detail {
// Whether half's layout is the one-parity form of full's layout.
inline bool layoutsMatch(NorlBase* half, NorlBase* full) {
  if (half->_ndimension != full->_ndimension) return false;
  if (!half->CheckerBoarded(0) || full->CheckerBoarded(0)) return false;
  if (half->_fdimensions != full->_fdimensions || half->_simd_layout != full->_simd_layout ||
      half->_processors != full->_processors)
    return false;
  if (full->_rdimensions[0] & 0x1) return false;
  for (uint64_t d = 0; d < full->_ndimension; d++)
    if (LaneOffsetIsOdd(full, d)) return false;
  return 2 * half->_outer_sites == full->_outer_sites;
}

inline void checkLayouts(const char* function, NorlBase* half, NorlBase* full) {
  const bool match = layoutsMatch(half, full);
  NORL_CHECK_SAYING(match, NORL_HEADER_SOURCE("lattice/Norl_lattice_checkerboard"),
                    formatMessage("%s: the half field's layout is not the red-black form of the full field's layout "
                                  "(same lattice, SIMD and process layout, even sub-lattice extents along dimension "
                                  "0 and split dimensions)",
                                  function));
}

// f(ss, k) for the k-th outer site ss of full whose outer parity is cb. The
// rows have even length and alternate the parities, so each pair of outer
// sites 2k, 2k + 1 holds the k-th site of either parity: the sites are cut
// into thread shares (Norl_threads.h).
template <class Func>
inline void forEachParitySite(NorlBase* half, NorlBase* full, int cb, Func&& f) {
  threadShares(full->_outer_sites, [&](int, int begin, int end) {
    std::vector<int> coor;
    for (int ss = begin; ss < end; ss++) {
      IndexToCoor(ss, full->_rdimensions, coor);
      if (half->CheckerBoard(coor) == cb) f(ss, ss / 2);
    }
  });
}
}  // namespace checkerboard_detail

template <class vobj>
inline void pickCheckerboard(int cb, Lattice<vobj>& half, const Lattice<vobj>& full) {
  checkerboard_detail::checkLayouts("pickCheckerboard", half._norl, full._norl);
  half.checkerboard = cb;
  checkerboard_detail::forEachParitySite(half._norl, full._norl, cb,
                                         [&](int ss, int k) { half._odata[k] = full._odata[ss]; });
}

template <class vobj>
inline void setCheckerboard(Lattice<vobj>& full, const Lattice<vobj>& half) {
  checkerboard_detail::checkLayouts("setCheckerboard", half._norl, full._norl);
  checkerboard_detail::forEachParitySite(half._norl, full._norl, half.checkerboard,
                                         [&](int ss, int k) { full._odata[ss] = half._odata[k]; });
}

}  // namespace Norl
