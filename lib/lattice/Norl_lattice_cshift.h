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
// sites; the plane walk (Norl_planes.h) checks the lane counts. Any shift is
// taken modulo the extent.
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
  threadForPlaneSites(rhs._norl, dimension, cbmask, [&](int, int, int o) { lhs._odata[lo + o] = rhs._odata[ro + o]; });
}

template <class vobj>
inline void Copy_plane_permute(Lattice<vobj>& lhs, const Lattice<vobj>& rhs, int dimension, int lplane, int rplane,
                               int cbmask, int permute_type) {
  const int ro = rplane * rhs._norl->_outer_stride[dimension];
  const int lo = lplane * lhs._norl->_outer_stride[dimension];
  threadForPlaneSites(rhs._norl, dimension, cbmask,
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
  ret.checkerboard = norl->CheckerBoardDestination(rhs.checkerboard, NormalisedShift(norl, dimension, shift));
  const int permute_type = PermuteType(norl, dimension);
  forEachShiftedPlane(norl, rhs.checkerboard, dimension, shift, cbmask, [&](int x, int sx, int permute) {
    if (permute)
      Copy_plane_permute(ret, rhs, dimension, x, sx, cbmask, permute_type);
    else
      Copy_plane(ret, rhs, dimension, x, sx, cbmask);
  });
}

// One pass, or one per outer parity when their stored shifts differ.
template <class vobj>
inline void Cshift_local(Lattice<vobj>& ret, const Lattice<vobj>& rhs, int dimension, int shift) {
  forEachShiftPass(rhs._norl, rhs.checkerboard, dimension, shift,
                   [&](int mask) { Cshift_local(ret, rhs, dimension, shift, mask); });
}

template <class vobj>
inline Lattice<vobj> Cshift(const Lattice<vobj>& rhs, int dimension, int shift) {
  Lattice<vobj> ret(rhs._norl);
  ret.checkerboard = rhs._norl->CheckerBoardDestination(rhs.checkerboard, shift);
  Cshift_local(ret, rhs, dimension, shift);
  return ret;
}

}  // namespace Norl
