// Norl_planes.h: walking the hyperplanes of a layout, shared by the circular
// shift and the stencil.
//
// The plane with coordinate c along d (within one sub-lattice) holds the outer
// sites c*_outer_stride[d] + o, for o = n*_plane_stride[d] + b with
// n < _plane_nblock[d], b < _plane_block[d]: runs of _plane_block[d]
// consecutive outer sites. A parity mask selects outer sites by the parity of
// their outer coordinates: bit 0 for parity 0, bit 1 for parity 1, 3 for all.
#pragma once

#include "Norl_layout.h"

namespace Norl {

// Parity of the coordinate sum of outer site o over _rdimensions.
inline int OuterSiteParity(const NorlBase* layout, int o) {
  int sum = 0;
  for (uint64_t d = 0; d < layout->_ndimension; d++) {
    sum += o % layout->_rdimensions[d];
    o = o / layout->_rdimensions[d];
  }
  return sum & 0x1;
}

// The Gpermute type that exchanges the two lane groups differing only in their
// coordinate along dim: the number of higher dimensions split across lanes.
inline int PermuteType(const NorlBase* layout, int dim) {
  int type = 0;
  for (uint64_t d = dim + 1; d < layout->_ndimension; d++)
    if (layout->_simd_layout[d] > 1) type++;
  return type;
}

// Whether the neighbours of plane x, stored_shift planes further along a
// dimension of rd planes per sub-lattice and split lanes, lie in the other lane
// group: an odd number of whole sub-lattices is crossed.
inline int PlaneCrossesLanes(int x, int stored_shift, int rd, int split) {
  return split > 1 ? ((x + stored_shift) / rd) & 0x1 : 0;
}

// f(n, b, o) for the outer sites of a plane selected by the mask, o counted
// from the plane's start; along a dimension that is not checkerboarded every
// site is selected.
template <class Func>
inline void forEachPlaneSite(NorlBase* layout, int dim, int mask, Func&& f) {
  if (!layout->CheckerBoarded(dim)) mask = 3;
  const int nblock = layout->_plane_nblock[dim];
  const int block = layout->_plane_block[dim];
  const int stride = layout->_plane_stride[dim];
  for (int n = 0; n < nblock; n++)
    for (int b = 0; b < block; b++) {
      const int o = n * stride + b;
      if (mask == 3 || ((mask >> OuterSiteParity(layout, o)) & 0x1)) f(n, b, o);
    }
}

}  // namespace Norl
