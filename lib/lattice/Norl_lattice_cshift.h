// Norl_lattice_cshift.h: circular shift of a field along one dimension.
//
//   result(x) = input(x + shift * e_dim), periodic.
//
// Whole hyperplanes are moved: each result plane is copied from one input
// plane, unchanged, or with every SIMD leaf lane-permuted when the plane's
// neighbours lie in the other lane group. The layout's checkerboard rules give
// the result's parity and, along the halved dimension of a red-black layout,
// the stored shift of each outer parity (two passes when they differ).
// Along a dimension split across processes (Cshift_comms) the planes whose
// data lies on another process are packed, exchanged with the partner that
// ShiftedRanks names and unpacked (Norl_lattice_exchange.h), lane by lane where
// the lanes' data lies on different processes; the other planes are copied as
// in the local shift; a partner on the node writes its planes straight into
// this process's shared-memory region. Such a shift is collective. Exported: Cshift (into a
// new field, or into a given one of the input's size), Cshift_local (4 and 5
// arguments), Cshift_comms (4 and 5 arguments), Copy_plane,
// Copy_plane_permute.
//
// Preconditions, checked: the dimension is one of the layout's; the result is
// not the input and has as many outer sites; the plane walk (Norl_planes.h)
// checks the lane counts. Any shift is taken modulo the extent.
#pragma once

#include <vector>

#include "Norl_assert.h"
#include "Norl_planes.h"
#include "Norl_tensor_unary.h"
#include "lattice/Norl_lattice_base.h"
#include "lattice/Norl_lattice_exchange.h"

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

namespace cshift_detail {
static inline const char* source() { return NORL_HEADER_SOURCE("lattice/Norl_lattice_cshift"); }

template <class vobj>
inline void checkFields(const char* function, Lattice<vobj>& ret, const Lattice<vobj>& rhs, int dimension) {
  NORL_CHECK_SAYING(&ret != &rhs, source(),
                    formatMessage("%s: the result field must not be the input field", function));
  NORL_CHECK(ret._odata.size() == rhs._odata.size(), source());
  rhs._norl->CheckDimension(dimension, "a shift");
}
}  // namespace cshift_detail

// One pass over the outer sites selected by cbmask.
template <class vobj>
inline void Cshift_local(Lattice<vobj>& ret, const Lattice<vobj>& rhs, int dimension, int shift, int cbmask) {
  NorlBase* norl = rhs._norl;
  cshift_detail::checkFields("Cshift_local", ret, rhs, dimension);
  ret.checkerboard = norl->CheckerBoardDestination(rhs.checkerboard, NormalisedShift(norl, dimension, shift));
  const int permute_type = PermuteType(norl, dimension);
  if (!norl->CheckerBoarded(dimension)) {
    // Every site of every plane: the planes are walked block by block in
    // storage order (a block of every plane before the next block), so a
    // shift along a dimension of short blocks reads and writes its memory in
    // order instead of one strided sweep per plane.
    struct PlaneCopy {
      int x, sx, permute;
    };
    std::vector<PlaneCopy> planes;
    forEachShiftedPlane(norl, rhs.checkerboard, dimension, shift, cbmask,
                        [&](int x, int sx, int permute) { planes.push_back({x, sx, permute}); });
    const int P = (int)planes.size(), block = norl->_plane_block[dimension];
    const int stride = norl->_plane_stride[dimension], outer = norl->_outer_stride[dimension];
    threadFor(norl->_plane_nblock[dimension] * P, [&](int i) {
      const PlaneCopy& plane = planes[i % P];
      const int n = i / P;
      const vobj* from = rhs._odata.data() + plane.sx * outer + n * stride;
      vobj* to = ret._odata.data() + plane.x * outer + n * stride;
      if (plane.permute)
        for (int b = 0; b < block; b++) permute(to[b], from[b], permute_type);
      else
        for (int b = 0; b < block; b++) to[b] = from[b];
    });
    return;
  }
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

// One pass along a dimension split across processes: planes whose data is
// here are copied (lane-permuted where it sits in the other lane group), the
// others arrive in messages, all started before any is waited for.
template <class vobj>
inline void Cshift_comms(Lattice<vobj>& ret, const Lattice<vobj>& rhs, int dimension, int shift, int cbmask) {
  NorlBase* norl = rhs._norl;
  cshift_detail::checkFields("Cshift_comms", ret, rhs, dimension);
  ret.checkerboard = norl->CheckerBoardDestination(rhs.checkerboard, NormalisedShift(norl, dimension, shift));
  const int permute_type = PermuteType(norl, dimension);
  const int count = PlaneSiteCount(norl, dimension, cbmask);
  auto unchanged = [](const vobj& site) { return site; };
  PlaneExchanges<vobj>& flight = PlaneExchanges<vobj>::Reused();
  // The planes that arrive, one run of count entries each, in walk order.
  std::vector<int> arrived_plane;
  forEachExchangedPlane(norl, rhs.checkerboard, dimension, shift, cbmask, [&](int x, const PlaneSources& src) {
    if (!src.Local()) arrived_plane.push_back(x);
  });
  std::vector<vobj, alignedAllocator<vobj> > own;
  vobj* arrived = flight.Destination(norl, arrived_plane.size() * count, nullptr);
  if (!arrived) {
    own.resize(arrived_plane.size() * count);
    arrived = own.data();
  }
  size_t next = 0;
  forEachExchangedPlane(norl, rhs.checkerboard, dimension, shift, cbmask, [&](int x, const PlaneSources& src) {
    if (src.Local()) {
      if (src.Permuted())
        Copy_plane_permute(ret, rhs, dimension, x, src.plane, cbmask, permute_type);
      else
        Copy_plane(ret, rhs, dimension, x, src.plane, cbmask);
      return;
    }
    flight.Begin(rhs, dimension, cbmask, src, unchanged, arrived + count * next++);
  });
  flight.Complete(norl);
  std::vector<int> sites;
  planeSitePositions(norl, dimension, cbmask, sites);
  for (size_t j = 0; j < arrived_plane.size(); j++) {
    vobj* to = ret._odata.data() + arrived_plane[j] * norl->_outer_stride[dimension];
    const vobj* from = arrived + count * j;
    threadFor(count, [&](int k) { to[sites[k]] = from[k]; });
  }
}

template <class vobj>
inline void Cshift_comms(Lattice<vobj>& ret, const Lattice<vobj>& rhs, int dimension, int shift) {
  forEachShiftPass(rhs._norl, rhs.checkerboard, dimension, shift,
                   [&](int mask) { Cshift_comms(ret, rhs, dimension, shift, mask); });
}

// Into ret, a field of rhs's size that is not rhs: no field is allocated, so
// loops that shift the same kinds of field again and again reuse their own.
template <class vobj>
inline void Cshift(Lattice<vobj>& ret, const Lattice<vobj>& rhs, int dimension, int shift) {
  rhs._norl->CheckDimension(dimension, "a shift");
  ret.checkerboard = rhs._norl->CheckerBoardDestination(rhs.checkerboard, shift);
  // A dimension the layout does not have is reported by the local shift.
  const bool split = dimension >= 0 && dimension < (int)rhs._norl->_ndimension && rhs._norl->_processors[dimension] > 1;
  if (split)
    Cshift_comms(ret, rhs, dimension, shift);
  else
    Cshift_local(ret, rhs, dimension, shift);
}

template <class vobj>
inline Lattice<vobj> Cshift(const Lattice<vobj>& rhs, int dimension, int shift) {
  Lattice<vobj> ret(rhs._norl);
  Cshift(ret, rhs, dimension, shift);
  return ret;
}

}  // namespace Norl
