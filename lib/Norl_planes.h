// Norl_planes.h: walking the hyperplanes of a layout, shared by the circular
// shift and the stencil.
//
// The plane with coordinate c along d (within one sub-lattice) holds the outer
// sites c*_outer_stride[d] + o, for o = n*_plane_stride[d] + b with
// n < _plane_nblock[d], b < _plane_block[d]: runs of _plane_block[d]
// consecutive outer sites. A parity mask selects outer sites by the parity of
// their outer coordinates: bit 0 for parity 0, bit 1 for parity 1, 3 for all.
//
// A shift along a dimension is done in passes (forEachShiftPass), each a walk
// over the result planes (forEachShiftedPlane) naming the input plane and
// whether its data comes from the other lane group. The circular shift copies
// planes this way and the stencil tabulates them, so both follow one rule.
// Along a dimension split across processes the walk is forEachExchangedPlane:
// it names, lane by lane, the process and the lane each result plane's data
// comes from (PlaneSources).
#pragma once

#include <vector>

#include "Norl_assert.h"
#include "Norl_layout.h"
#include "Norl_threads.h"

namespace Norl {

namespace planes_detail {
// Lines of the reports of the two lane checks below.
constexpr int kOddOffsetLine = 99;
constexpr int kSplitLine = 116;
}  // namespace planes_detail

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

// Whether the mask selects the outer site o of a plane.
inline bool PlaneSiteSelected(const NorlBase* layout, int mask, int o) {
  return mask == 3 || ((mask >> OuterSiteParity(layout, o)) & 0x1);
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
      if (PlaneSiteSelected(layout, mask, o)) f(n, b, o);
    }
}

// The same sites, the plane's positions n*block + b cut into thread shares
// (Norl_threads.h): for an f that writes data of its own site only.
template <class Func>
inline void threadForPlaneSites(NorlBase* layout, int dim, int mask, Func&& f) {
  if (!layout->CheckerBoarded(dim)) mask = 3;
  const int block = layout->_plane_block[dim];
  const int stride = layout->_plane_stride[dim];
  threadShares(layout->_plane_nblock[dim] * block, [&](int, int begin, int end) {
    if (begin == end) return;
    for (int i = begin, n = begin / block, b = begin % block; i < end; i++) {
      const int o = n * stride + b;
      if (PlaneSiteSelected(layout, mask, o)) f(n, b, o);
      if (++b == block) b = 0, n++;
    }
  });
}

// Whether the lanes split along d lie an odd number of planes apart, so that
// the lanes of one outer site differ in the parity of their sites.
inline bool LaneOffsetIsOdd(const NorlBase* layout, int d) {
  return layout->_simd_layout[d] > 1 && (layout->_rdimensions[d] & 0x1);
}

// A shift of any sign along dim as a distance in [0, extent).
inline int NormalisedShift(const NorlBase* layout, int dim, int shift) {
  const int fd = layout->_fdimensions[dim];
  return fd > 0 ? ((shift % fd) + fd) % fd : 0;
}

// f(mask) for each pass of a shift of a source of parity source_cb: one pass
// over every outer site (mask 3), or, where the stored shift differs between
// the two outer parities (an odd shift along the halved dimension of a
// red-black layout), one per parity (mask 1, then mask 2). The passes select
// outer sites by the parity of their outer coordinates, which is the parity
// of every lane's site only when the lane offsets along the other split
// dimensions are even: checked.
template <class Func>
inline void forEachShiftPass(NorlBase* layout, int source_cb, int dim, int shift, Func&& f) {
  layout->CheckDimension(dim, "a shift");
  const int s0 = layout->CheckerBoardShift(source_cb, dim, shift, 0);
  const int s1 = layout->CheckerBoardShift(source_cb, dim, shift, 1);
  if (s0 == s1) {
    f(0x3);
    return;
  }
  for (uint64_t d = 0; d < layout->_ndimension; d++) {
    const bool odd_offset = d != (uint64_t)dim && LaneOffsetIsOdd(layout, d);
    NORL_ASSERT_SAYING(!odd_offset,
                       formatMessage("Norl: odd shift along a halved dimension needs an even sub-lattice extent "
                                     "along SIMD-split dimension %d (it is %d)",
                                     (int)d, layout->_rdimensions[d]),
                       AssertSite{"!odd_offset", NORL_HEADER_SOURCE("Norl_planes"), planes_detail::kOddOffsetLine,
                                  __PRETTY_FUNCTION__});
  }
  f(0x1);
  f(0x2);
}

// f(x, sx, permute) for every result plane x of one pass (mask) of a shift by
// `shift` (any sign, taken modulo the extent) along dim: the input plane sx
// lies the stored shift further on, and permute says its data comes from the
// other lane group. A crossing plane is one lane exchange, so at most two
// lanes may lie along dim: checked.
inline void CheckTwoLanesAtMost(const NorlBase* layout, int dim) {
  const int split = layout->_simd_layout[dim];
  NORL_ASSERT_SAYING(split <= 2,
                     formatMessage("Norl: %d SIMD lanes along dimension %d, at most 2 can be shifted", split, dim),
                     AssertSite{"split <= 2", NORL_HEADER_SOURCE("Norl_planes"), planes_detail::kSplitLine,
                                __PRETTY_FUNCTION__});
}

// The stored shift of one pass (mask) of a shift by `shift` along dim.
inline int PassStoredShift(NorlBase* layout, int source_cb, int dim, int shift, int mask) {
  return layout->CheckerBoardShift(source_cb, dim, NormalisedShift(layout, dim, shift), mask == 0x2 ? 1 : 0);
}

template <class Func>
inline void forEachShiftedPlane(NorlBase* layout, int source_cb, int dim, int shift, int mask, Func&& f) {
  const int rd = layout->_rdimensions[dim];
  const int split = layout->_simd_layout[dim];
  CheckTwoLanesAtMost(layout, dim);
  if (rd <= 0) return;
  const int stored_shift = PassStoredShift(layout, source_cb, dim, shift, mask);
  for (int x = 0; x < rd; x++) f(x, (x + stored_shift) % rd, PlaneCrossesLanes(x, stored_shift, rd, split));
}

// Where the sites of one result plane find their data, lane by lane, along a
// dimension that may be split across processes. Lane i of result plane x
// holds the stored coordinate c = ic*rd + x within this process (ic: the
// lane's sub-lattice along the dimension); its data lies at c + stored_shift,
// which is proc_step[i] processes further on (periodic), in lane lane[i] of
// source plane `plane` there (the same plane for every lane, as every local
// extent is a whole number of sub-lattices).
struct PlaneSources {
  int plane = 0;
  std::vector<int> proc_step;
  std::vector<int> lane;

  // Every lane's data is in this process.
  bool Local() const {
    for (int step : proc_step)
      if (step) return false;
    return true;
  }
  // Some lane's data comes from another lane.
  bool Permuted() const {
    for (size_t i = 0; i < lane.size(); i++)
      if (lane[i] != (int)i) return true;
    return false;
  }
  // Whole objects move unchanged from one process: every lane has the same
  // step and keeps its lane.
  bool Whole() const {
    for (size_t i = 0; i < lane.size(); i++)
      if (proc_step[i] != proc_step[0] || lane[i] != (int)i) return false;
    return true;
  }
};

inline void ShiftedPlaneSources(const NorlBase* layout, int dim, int x, int stored_shift, PlaneSources& src) {
  const int rd = layout->_rdimensions[dim];
  const int ld = layout->_locdimensions[dim];
  const int pd = layout->_processors[dim];
  const int split = layout->_simd_layout[dim];
  const int lane_stride = layout->_inner_stride[dim];
  const int nsimd = layout->_inner_sites;
  src.proc_step.resize(nsimd);
  src.lane.resize(nsimd);
  src.plane = (x + stored_shift) % rd;
  for (int i = 0; i < nsimd; i++) {
    const int ic = (i / lane_stride) % split;
    const int c = ic * rd + x + stored_shift;
    src.proc_step[i] = (c / ld) % pd;
    const int nic = (c % ld) / rd;
    src.lane[i] = i + (nic - ic) * lane_stride;
  }
}

// f(x, sources) for every result plane x of one pass (mask) of a shift along
// dim. Planes whose data is all in this process are the planes of
// forEachShiftedPlane (a Permuted() one is a lane exchange).
template <class Func>
inline void forEachExchangedPlane(NorlBase* layout, int source_cb, int dim, int shift, int mask, Func&& f) {
  const int rd = layout->_rdimensions[dim];
  CheckTwoLanesAtMost(layout, dim);
  if (rd <= 0) return;
  const int stored_shift = PassStoredShift(layout, source_cb, dim, shift, mask);
  PlaneSources src;
  for (int x = 0; x < rd; x++) {
    ShiftedPlaneSources(layout, dim, x, stored_shift, src);
    f(x, (const PlaneSources&)src);
  }
}

// The number of sites of a plane normal to dim that a pass with mask selects.
inline int PlaneSiteCount(NorlBase* layout, int dim, int mask) {
  int count = 0;
  forEachPlaneSite(layout, dim, mask, [&](int, int, int) { count++; });
  return count;
}

}  // namespace Norl
