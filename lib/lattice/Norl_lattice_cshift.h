// Norl_lattice_cshift.h: circular shift of a field along one dimension.
//
//   result(x) = input(x + shift * e_dim), periodic.
//
// Whole hyperplanes are moved: each result plane is copied from one input
// plane, unchanged, or with every SIMD leaf lane-permuted when the plane's
// neighbours lie in the other lane group. The layout's checkerboard rules give
// the result's parity and, along the halved dimension of a red-black layout,
// the stored shift of each outer parity (two passes when they differ). Shifts
// never leave the process. Exported: Cshift, Cshift_local (4 and 5 arguments),
// Copy_plane, Copy_plane_permute.
//
// Preconditions, checked: the result is not the input and has as many outer
// sites; a SIMD-split dimension has exactly two lanes along it (a crossing
// plane is one lane exchange); on a red-black layout, an odd shift along the
// halved dimension needs even sub-lattice extents wherever other dimensions are
// split, so that all lanes of an outer site move by the same stored distance.
// Any shift is taken modulo the extent.
#pragma once

#include <cstdio>

#include "Norl_assert.h"
#include "Norl_planes.h"
#include "Norl_tensor_unary.h"
#include "lattice/Norl_lattice_base.h"

namespace Norl {

template <class vobj>
inline void Copy_plane(Lattice<vobj>& lhs, const Lattice<vobj>& rhs, int dimension, int lplane, int rplane,
                       int cbmask) {
  const int ro = rplane * rhs._norl->_outer_stride[dimension];
  const int lo = lplane * lhs._norl->_outer_stride[dimension];
  forEachPlaneSite(rhs._norl, dimension, cbmask, [&](int, int, int o) { lhs._odata[lo + o] = rhs._odata[ro + o]; });
}

template <class vobj>
inline void Copy_plane_permute(Lattice<vobj>& lhs, const Lattice<vobj>& rhs, int dimension, int lplane, int rplane,
                               int cbmask, int permute_type) {
  const int ro = rplane * rhs._norl->_outer_stride[dimension];
  const int lo = lplane * lhs._norl->_outer_stride[dimension];
  forEachPlaneSite(rhs._norl, dimension, cbmask,
                   [&](int, int, int o) { permute(lhs._odata[lo + o], rhs._odata[ro + o], permute_type); });
}

// One pass over the outer sites selected by cbmask.
template <class vobj>
inline void Cshift_local(Lattice<vobj>& ret, const Lattice<vobj>& rhs, int dimension, int shift, int cbmask) {
  static const char* const kSource = NORL_HEADER_SOURCE("lattice/Norl_lattice_cshift");
  NorlBase* norl = rhs._norl;
  if (&ret == &rhs) std::fprintf(stderr, "Cshift_local: the result field must not be the input field\n");
  NORL_CHECK(&ret != &rhs, kSource);
  NORL_CHECK(ret._odata.size() == rhs._odata.size(), kSource);
  const int fd = norl->_fdimensions[dimension];
  const int rd = norl->_rdimensions[dimension];
  const int split = norl->_simd_layout[dimension];
  if (split > 2)
    std::fprintf(stderr, "Cshift_local: %d SIMD lanes along dimension %d, at most 2 can be shifted\n", split,
                 dimension);
  NORL_CHECK(split <= 2, kSource);
  shift = ((shift % fd) + fd) % fd;
  ret.checkerboard = norl->CheckerBoardDestination(rhs.checkerboard, shift);
  const int permute_type = PermuteType(norl, dimension);
  const int sshift = norl->CheckerBoardShift(rhs.checkerboard, dimension, shift, cbmask == 2 ? 1 : 0);
  for (int x = 0; x < rd; x++) {
    const int sx = (x + sshift) % rd;
    if (PlaneCrossesLanes(x, sshift, rd, split))
      Copy_plane_permute(ret, rhs, dimension, x, sx, cbmask, permute_type);
    else
      Copy_plane(ret, rhs, dimension, x, sx, cbmask);
  }
}

// One pass, or one per outer parity when their stored shifts differ.
template <class vobj>
inline void Cshift_local(Lattice<vobj>& ret, const Lattice<vobj>& rhs, int dimension, int shift) {
  NorlBase* norl = rhs._norl;
  const int s0 = norl->CheckerBoardShift(rhs.checkerboard, dimension, shift, 0);
  const int s1 = norl->CheckerBoardShift(rhs.checkerboard, dimension, shift, 1);
  if (s0 == s1) {
    Cshift_local(ret, rhs, dimension, shift, 0x3);
  } else {
    // The passes select outer sites by the parity of their outer coordinates
    // across the shifted dimension, which is the parity of every lane's site
    // only when the lane offsets along the other dimensions are even.
    for (uint64_t d = 0; d < norl->_ndimension; d++) {
      const bool odd_offset = d != (uint64_t)dimension && norl->_simd_layout[d] > 1 && (norl->_rdimensions[d] & 0x1);
      if (odd_offset)
        std::fprintf(stderr,
                     "Cshift_local: odd shift along a halved dimension needs an even sub-lattice extent along "
                     "SIMD-split dimension %d (it is %d)\n",
                     (int)d, norl->_rdimensions[d]);
      NORL_CHECK(!odd_offset, NORL_HEADER_SOURCE("lattice/Norl_lattice_cshift"));
    }
    Cshift_local(ret, rhs, dimension, shift, 0x1);
    Cshift_local(ret, rhs, dimension, shift, 0x2);
  }
}

template <class vobj>
inline Lattice<vobj> Cshift(const Lattice<vobj>& rhs, int dimension, int shift) {
  Lattice<vobj> ret(rhs._norl);
  ret.checkerboard = rhs._norl->CheckerBoardDestination(rhs.checkerboard, shift);
  Cshift_local(ret, rhs, dimension, shift);
  return ret;
}

}  // namespace Norl
