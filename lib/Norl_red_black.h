// Norl_red_black.h: NorlRedBlackCartesian, the layout of one parity.
//
// The parity of a site is the parity of its coordinate sum. Dimension 0 is
// stored halved: the full-lattice sites (2k, ...) and (2k+1, ...) share stored
// position k and differ in parity. A field on this layout carries its parity
// in its checkerboard member. The layout is four-dimensional (the parity
// reads four coordinates) and dimension 0 must be even.
#pragma once

#include "Norl_assert.h"
#include "Norl_layout.h"

namespace Norl {

class NorlRedBlackCartesian : public NorlBase {
 public:
  NorlRedBlackCartesian(std::vector<int>& dimensions, std::vector<int>& simd_layout, std::vector<int>& processors)
      : NorlBase(processors) {
    NORL_CHECK(dimensions.size() == 4, NORL_HEADER_SOURCE("Norl_red_black"));
    InitGeometry(dimensions, simd_layout, true);
  }

  int CheckerBoarded(int dim) override { return dim == 0 ? 1 : 0; }
  int CheckerBoard(std::vector<int> site) override { return (site[0] + site[1] + site[2] + site[3]) & 0x1; }
  int CheckerBoardDestination(int source_cb, int shift) override {
    // The parity of shift + extent, without forming the sum (any int shift).
    return ((shift ^ _fdimensions[0]) & 0x1) ? 1 - source_cb : source_cb;
  }

  // The shift in stored coordinates for the outer sites of outer parity osite
  // (a full-lattice shift along the halved dimension moves even and odd rows by
  // different stored distances). Any shift is taken modulo the extent.
  int CheckerBoardShift(int source_cb, int dim, int shift, int osite) override {
    if (dim != 0) return shift;
    int fulldim = _fdimensions[0];
    shift = ((shift % fulldim) + fulldim) % fulldim;
    std::vector<int> coor;
    IndexToCoor(osite, _rdimensions, coor);
    int parity = 0;
    for (uint64_t d = 0; d < _ndimension; d++) parity += coor[d];
    parity = (parity + source_cb) & 0x1;
    return parity ? shift / 2 : (shift + 1) / 2;
  }

  int oIndex(std::vector<int>& coor) override {
    int idx = ((coor[0] / 2) % _rdimensions[0]) * _outer_stride[0];
    for (uint64_t d = 1; d < _ndimension; d++) idx += (coor[d] % _rdimensions[d]) * _outer_stride[d];
    return idx;
  }
};

}  // namespace Norl
