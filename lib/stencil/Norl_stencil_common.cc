#include "stencil/Norl_stencil_common.h"

#include <algorithm>
#include <cstdint>

#include "Norl_assert.h"

namespace Norl {

namespace {
constexpr const char* kSource = "stencil/Norl_stencil_common";
constexpr const char* kLebesgue = "void Norl::CartesianStencil::LebesgueOrder()";
constexpr const char* kComms = "void Norl::CartesianStencil::Comms(int, int, int, int)";
constexpr AssertSite kDimsNonZero{"dims[mu] != 0", kSource, 21, kLebesgue};
constexpr AssertSite kLebesgueVolume{"_LebesgueReorder.size() == vol", kSource, 92, kLebesgue};
constexpr AssertSite kCommsSplit{"comm_dim==1", kSource, 218, kComms};
constexpr AssertSite kCommsShiftLow{"shift>=0", kSource, 220, kComms};
constexpr AssertSite kCommsShiftHigh{"shift<fd", kSource, 221, kComms};
constexpr const char* kEntryOffsets = "Norl: a stencil offset of %d does not fit in a packed neighbour entry";
constexpr const char* kPointLists = "Norl: a stencil of %d points given %zu dimensions and %zu displacements";
}  // namespace

CartesianStencil::CartesianStencil(NorlBase* layout, int point_count, int checkerboard,
                                   const std::vector<int>& dimensions, const std::vector<int>& displacements) {
  NORL_CHECK_SAYING(point_count >= 0 && (size_t)point_count <= dimensions.size() &&
                        (size_t)point_count <= displacements.size(),
                    kSource, formatMessage(kPointLists, point_count, dimensions.size(), displacements.size()));
  for (int p = 0; p < point_count; p++) layout->CheckDimension(dimensions[p], "a stencil point");
  _neighbour_offset.resize(point_count);
  _neighbour_local.resize(point_count);
  _neighbour_permute.resize(point_count);
  _point_permute_type.resize(point_count);
  _point_count = point_count;
  _norl = layout;
  _point_dimension = dimensions;
  _point_displacement = displacements;
  _unified_buffer_size = 0;
  _checkerboard = checkerboard;

  LebesgueOrder();

  const int osites = _norl->_outer_sites;
  for (int p = 0; p < point_count; p++) {
    _neighbour_offset[p].assign(osites, 0);
    _neighbour_local[p].assign(osites, 0);
    _neighbour_permute[p].assign(osites, 0);
    const int d = dimensions[p];
    const int shift = displacements[p];
    _point_permute_type[p] = PermuteType(_norl, d);
    // Along the halved dimension of a red-black layout the stored shift can
    // differ between the two outer parities: one pass for each.
    const bool local = _norl->_processors[d] <= 1;
    forEachShiftPass(_norl, _checkerboard, d, shift,
                     [&](int mask) { local ? Local(p, d, shift, mask) : Comms(p, d, shift, mask); });
  }

  // Sites with every neighbour in the field can run before the halo arrives.
  for (int ss : CacheBlockedOrder(_norl)) {
    bool interior = true;
    for (int p = 0; p < point_count; p++) interior = interior && _neighbour_local[p][ss];
    (interior ? _interior_sites : _surface_sites).push_back(ss);
  }

  _neighbour_entries.resize((size_t)osites * point_count);
  for (int ss = 0; ss < osites; ss++)
    for (int p = 0; p < point_count; p++) {
      const int offset = _neighbour_offset[p][ss];
      NORL_CHECK_SAYING(offset >= 0 && (uint32_t)offset <= kNeighbourOffset, kSource,
                        formatMessage(kEntryOffsets, offset));
      _neighbour_entries[(size_t)ss * point_count + p] = (uint32_t)offset |
                                                          (_neighbour_local[p][ss] ? 0u : kNeighbourHalo) |
                                                          (_neighbour_permute[p][ss] ? kNeighbourPermute : 0u);
    }
}

// The outer sites column by column: the middle dimensions (all but the
// fastest and the slowest) are cut into blocks of kCacheBlock, and each column
// of blocks is visited whole, in storage order, before the next. A loop over a
// large lattice then finds a site's neighbours along the slowest dimension
// still in the cache: it holds three slices of one column, not three slices of
// the whole lattice. Where a slice of the whole lattice has at most
// kUnblockedSlice outer sites (1.5 MB of spinors: the caches hold three) the
// order is the storage order, which the hardware prefetchers follow best.
std::vector<int> CartesianStencil::CacheBlockedOrder(const NorlBase* layout) {
  constexpr int kCacheBlock = 8;
  constexpr int kUnblockedSlice = 8192;
  const int ND = layout->_ndimension;
  const int osites = layout->_outer_sites;
  std::vector<int> order(osites);
  for (int ss = 0; ss < osites; ss++) order[ss] = ss;
  if (ND < 3 || osites / std::max(1, layout->_rdimensions[ND - 1]) <= kUnblockedSlice) return order;
  std::vector<int64_t> column(osites, 0);
  for (int ss = 0; ss < osites; ss++) {
    int rest = ss;
    int64_t key = 0;
    for (int d = 0; d < ND; d++) {
      const int extent = layout->_rdimensions[d];
      const int c = rest % extent;
      rest /= extent;
      if (d > 0 && d < ND - 1) key = key * ((extent + kCacheBlock - 1) / kCacheBlock) + c / kCacheBlock;
    }
    column[ss] = key;
  }
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return column[a] < column[b]; });
  return order;
}

// A visiting order of the outer sites built by interleaving coordinate bits;
// each dimension gets one contiguous run of bit numbers below bit 24, so for
// every extent up to 2^24 this is the lexicographic order.
void CartesianStencil::LebesgueOrder() {
  _LebesgueReorder.clear();
  const int ND = _norl->_ndimension;
  std::vector<int> dims(ND), adims(ND);
  std::vector<std::vector<int> > bitlist(ND);
  for (int mu = 0; mu < ND; mu++) {
    dims[mu] = _norl->_rdimensions[mu];
    NORL_ASSERT(dims[mu] != 0, kDimsNonZero);
    int a = 1;
    while (a < dims[mu]) a *= 2;
    adims[mu] = a;
  }
  int sitebit = 0;
  for (int mu = 0; mu < ND; mu++)
    for (int bit = 0; bit < 24; bit++)
      if ((adims[mu] - 1) & (1 << bit)) bitlist[mu].push_back(sitebit++);
  for (int bit = 24; bit < 32; bit++)
    for (int mu = 0; mu < ND; mu++)
      if ((uint32_t)(adims[mu] - 1) & (1u << bit)) bitlist[mu].push_back(sitebit++);

  uint32_t alldims = 1;
  uint64_t vol = 1;
  for (int mu = 0; mu < ND; mu++) {
    alldims *= (uint32_t)adims[mu];
    vol *= (uint64_t)dims[mu];
  }
  std::vector<int> coor(ND);
  for (uint32_t i = 0; i < alldims; i++) {
    bool inside = true;
    for (int mu = 0; mu < ND; mu++) {
      int c = 0;
      for (size_t k = 0; k < bitlist[mu].size(); k++) c |= ((i >> bitlist[mu][k]) & 0x1) << k;
      coor[mu] = c;
      if (c >= dims[mu]) inside = false;
    }
    if (!inside) continue;
    // Lexicographic index, dimension 0 fastest.
    int index = 0;
    for (int mu = ND - 1; mu >= 0; mu--) index = index * dims[mu] + coor[mu];
    _LebesgueReorder.push_back(index);
  }
  NORL_ASSERT(_LebesgueReorder.size() == vol, kLebesgueVolume);
}

// Every plane's neighbours are in this process: each result plane x points at
// plane x + stored_shift (mod rd), lane-permuted when an odd number of whole
// sub-lattices is crossed (the rule the circular shift uses).
void CartesianStencil::Local(int point, int dimension, int shift, int parity_mask) {
  forEachShiftedPlane(_norl, _checkerboard, dimension, shift, parity_mask,
                      [&](int x, int sx, int permute) { CopyPlane(point, dimension, x, sx, parity_mask, permute); });
}

// A dimension split across processes: planes whose neighbours lie on another
// process point at halo entries, one run per plane of as many entries as the
// pass selects sites in it (the halo exchange fills them in that order);
// planes whose neighbours are all here point into the field, lane-permuted
// where they sit in the other lane group.
void CartesianStencil::Comms(int point, int dimension, int shift, int parity_mask) {
  NORL_ASSERT(_norl->_processors[dimension] > 1, kCommsSplit);
  const int fd = _norl->_fdimensions[dimension];
  shift = (shift + fd) % fd;
  NORL_ASSERT(shift >= 0, kCommsShiftLow);
  NORL_ASSERT(shift < fd, kCommsShiftHigh);
  const int count = PlaneSiteCount(_norl, dimension, parity_mask);
  forEachExchangedPlane(_norl, _checkerboard, dimension, shift, parity_mask, [&](int x, const PlaneSources& src) {
    if (src.Local()) {
      CopyPlane(point, dimension, x, src.plane, parity_mask, src.Permuted() ? 1 : 0);
    } else {
      const int offset = _unified_buffer_size;
      _unified_buffer_size += count;
      ScatterPlane(point, dimension, x, parity_mask, offset);
    }
  });
}

void CartesianStencil::CopyPlane(int point, int dimension, int to_plane, int from_plane, int parity_mask,
                                 int permute) {
  const int stride = _norl->_outer_stride[dimension];
  const int to = to_plane * stride;
  const int from = from_plane * stride;
  std::vector<int>& offset = _neighbour_offset[point];
  std::vector<int>& local = _neighbour_local[point];
  std::vector<int>& perm = _neighbour_permute[point];
  forEachPlaneSite(_norl, dimension, parity_mask, [&](int, int, int o) {
    offset[to + o] = from + o;
    local[to + o] = 1;
    perm[to + o] = permute;
  });
}

// The selected sites of the plane get consecutive halo entries from offset on,
// in their in-plane order.
void CartesianStencil::ScatterPlane(int point, int dimension, int plane, int parity_mask, int offset) {
  const int to = plane * _norl->_outer_stride[dimension];
  int k = 0;
  forEachPlaneSite(_norl, dimension, parity_mask, [&](int, int, int o) {
    _neighbour_offset[point][to + o] = offset + k;
    _neighbour_local[point][to + o] = 0;
    _neighbour_permute[point][to + o] = 0;
    k++;
  });
}

}  // namespace Norl
