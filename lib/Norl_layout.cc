/*
 * Cuts a lattice into processes, SIMD lanes and outer sites, and converts between global
 * coordinates and storage positions. InitGeometry checks its lists and fills the extents, strides
 * and plane counts; the other methods read them, so it must run first. In both directions of the
 * conversion the process part comes from the communicator base class and the parity rules from the
 * virtual CheckerBoarded and CheckerBoard, so one set of functions serves full and one-parity
 * layouts.
 */
#include "Norl_layout.h"

#include <cstdint>
#include <string>

#include "Norl_assert.h"

namespace Norl {

namespace {
constexpr const char* kSource = "Norl_layout";
constexpr const char* kInitGeometry =
    "void Norl::NorlBase::InitGeometry(const std::vector<int>&, const std::vector<int>&, bool)";
constexpr AssertSite kSimdListLength{"simd_layout.size() == _ndimension", kSource, 13, kInitGeometry};
constexpr AssertSite kProcessListLength{"_processors.size() == _ndimension", kSource, 14, kInitGeometry};
constexpr AssertSite kEvenHalved{"_cbdimensions[0] * 2 == _fdimensions[0]", kSource, 29, kInitGeometry};
constexpr AssertSite kSimdPositive{"_simd_layout[d] > 0", kSource, 32, kInitGeometry};
constexpr AssertSite kProcessesDivide{"_locdimensions[d] * _processors[d] == _cbdimensions[d]", kSource, 34,
                                      kInitGeometry};
constexpr AssertSite kSimdDivides{"_rdimensions[d] * _simd_layout[d] == _locdimensions[d]", kSource, 36,
                                  kInitGeometry};
constexpr const char* kNegativeExtent = "Norl: the lattice %s has the negative extent %d along dimension %zu";
constexpr const char* kTooManySites = "Norl: the lattice %s has more than %lld sites, too many to lay out";
constexpr const char* kTooManyLanes = "Norl: the SIMD layout %s of the lattice %s has more than %lld lanes";
constexpr const char* kNoSuchDimension = "Norl: %s along dimension %d, which the %zu-dimensional lattice %s does not have";

// Site indices and storage offsets are ints: the product of a list must fit.
constexpr int64_t kMaxSites = INT32_MAX;

// The product of a list of non-negative extents, or kMaxSites + 1 once it
// exceeds kMaxSites (so it cannot overflow on the way).
int64_t cappedProduct(const std::vector<int>& list) {
  int64_t product = 1;
  for (int n : list) {
    product *= n;
    // Before each step product is at most kMaxSites and n is an int, so the multiplication fits in
    // 64 bits. 65536 times 65536 is 2^32 and returns here, even if a later extent is 0.
    if (product > kMaxSites) return kMaxSites + 1;
  }
  return product;
}

// Negative extents, and lattices or SIMD layouts with more sites or lanes than
// an int counts, cannot be laid out: the message says which.
std::string geometryFault(const std::vector<int>& dimensions, const std::vector<int>& simd_layout) {
  // Signs come first because cappedProduct relies on factors that are not negative: -8 times -8
  // would pass as 64.
  for (size_t d = 0; d < dimensions.size(); d++)
    if (dimensions[d] < 0)
      return formatMessage(kNegativeExtent, extentsText(dimensions).c_str(), dimensions[d], d);
  if (cappedProduct(dimensions) > kMaxSites)
    return formatMessage(kTooManySites, extentsText(dimensions).c_str(), (long long)kMaxSites);
  for (int n : simd_layout)
    if (n <= 0) return std::string();  // reported by the lane check below
  if (cappedProduct(simd_layout) > kMaxSites)
    return formatMessage(kTooManyLanes, extentsText(simd_layout).c_str(), extentsText(dimensions).c_str(),
                         (long long)kMaxSites);
  return std::string();
}
}  // namespace

std::string extentsText(const std::vector<int>& extents) {
  std::string text;
  for (size_t d = 0; d < extents.size(); d++) text += (d ? "." : "") + std::to_string(extents[d]);
  return text;
}

void NorlBase::InitGeometry(const std::vector<int>& dimensions, const std::vector<int>& simd_layout, bool halve0) {
  _ndimension = dimensions.size();
  // The main loop indexes all three lists by d, so their lengths must agree first. The size limits
  // in geometryFault must also hold before the int products below are formed.
  NORL_ASSERT(simd_layout.size() == _ndimension, kSimdListLength);
  NORL_ASSERT(_processors.size() == _ndimension, kProcessListLength);
  const std::string fault = geometryFault(dimensions, simd_layout);
  NORL_CHECK_SAYING(fault.empty(), kSource, fault);

  const int nd = _ndimension;
  for (auto* list : {&_fdimensions, &_cbdimensions, &_locdimensions, &_rdimensions, &_simd_layout,
                     &_outer_stride, &_inner_stride, &_plane_block, &_plane_stride, &_plane_nblock})
    list->resize(nd);
  _outer_sites = _inner_sites = _full_sites = _global_sites = 1;

  for (int d = 0; d < nd; d++) {
    _fdimensions[d] = dimensions[d];
    _cbdimensions[d] = dimensions[d];
    _full_sites *= _fdimensions[d];
    // _cbdimensions still holds the full extent here, so _global_sites equals _full_sites on a
    // halved layout too.
    _global_sites *= _cbdimensions[d];
    if (d == 0 && halve0) {
      _cbdimensions[0] = _cbdimensions[0] / 2;
      // Multiplying back exposes a lost remainder: 7 / 2 is 3, and 3 * 2 is 6. The process and
      // SIMD divisions below are checked in the same way.
      NORL_ASSERT(_cbdimensions[0] * 2 == _fdimensions[0], kEvenHalved);
    }
    _simd_layout[d] = simd_layout[d];
    // This must come before the division by _simd_layout[d] below.
    NORL_ASSERT(_simd_layout[d] > 0, kSimdPositive);
    _locdimensions[d] = _cbdimensions[d] / _processors[d];
    NORL_ASSERT_SAYING(_locdimensions[d] * _processors[d] == _cbdimensions[d],
                       formatMessage("Norl: extent %d of dimension %d does not divide into %d processes",
                                     _cbdimensions[d], d, _processors[d]),
                       kProcessesDivide);
    _rdimensions[d] = _locdimensions[d] / _simd_layout[d];
    NORL_ASSERT_SAYING(_rdimensions[d] * _simd_layout[d] == _locdimensions[d],
                       formatMessage("Norl: local extent %d of dimension %d does not divide into %d SIMD lanes",
                                     _locdimensions[d], d, _simd_layout[d]),
                       kSimdDivides);
    _outer_sites *= _rdimensions[d];
    _inner_sites *= _simd_layout[d];
    if (d == 0) {
      _outer_stride[0] = 1;
      _inner_stride[0] = 1;
    } else {
      _outer_stride[d] = _outer_stride[d - 1] * _rdimensions[d - 1];
      _inner_stride[d] = _inner_stride[d - 1] * _simd_layout[d - 1];
    }
  }

  int block = 1;
  int nblock = _outer_sites;
  for (int d = 0; d < nd; d++) {
    // block is the product of the extents below d, nblock that of the extents above. With
    // _rdimensions {8, 8, 4, 4}, d = 2 has block 64, stride 256 and 4 blocks, so a plane holds 256
    // of the 1024 outer sites. An extent 0 gives no blocks instead of a division by zero.
    nblock = _rdimensions[d] ? nblock / _rdimensions[d] : 0;
    _plane_block[d] = block;
    _plane_stride[d] = _rdimensions[d] * _outer_stride[d];
    _plane_nblock[d] = nblock;
    block = block * _rdimensions[d];
  }
}

std::string NorlBase::LatticeText() const {
  return extentsText(_fdimensions) + (_cbdimensions != _fdimensions ? " (one parity)" : "");
}

bool NorlBase::Contains(const std::vector<int>& gcoor) const {
  // The length is tested first, so that the loop can index gcoor by every dimension.
  if (gcoor.size() != _ndimension) return false;
  for (uint64_t d = 0; d < _ndimension; d++)
    if (gcoor[d] < 0 || gcoor[d] >= _fdimensions[d]) return false;
  return true;
}

void NorlBase::CheckDimension(int dim, const char* caller) const {
  NORL_CHECK_SAYING(dim >= 0 && dim < (int)_ndimension, kSource,
                    formatMessage(kNoSuchDimension, caller, dim, (size_t)_ndimension, LatticeText().c_str()));
}

int NorlBase::oIndex(std::vector<int>& coor) {
  int idx = 0;
  // The remainder drops the lane part: with _rdimensions[d] = 4, coordinate 6 counts as 2 here and
  // has lane digit 1. This version halves nothing.
  for (uint64_t d = 0; d < _ndimension; d++) idx += (coor[d] % _rdimensions[d]) * _outer_stride[d];
  return idx;
}

void NorlBase::GlobalCoorToProcessorCoorLocalCoor(std::vector<int>& pcoor, std::vector<int>& lcoor,
                                                  const std::vector<int>& gcoor) {
  pcoor.resize(_ndimension);
  lcoor.resize(_ndimension);
  for (uint64_t d = 0; d < _ndimension; d++) {
    // Take a halved extent of 16 over 2 processes: _locdimensions[d] is 4, but each process spans
    // 8 full-lattice sites, so coordinate 13 is local coordinate 5 on process 1.
    const int local_extent = CheckerBoarded(d) ? 2 * _locdimensions[d] : _locdimensions[d];
    pcoor[d] = gcoor[d] / local_extent;
    lcoor[d] = gcoor[d] % local_extent;
  }
}

void NorlBase::GlobalCoorToRankIndex(int& rank, int& o_idx, int& i_idx, const std::vector<int>& gcoor) {
  std::vector<int> pcoor, lcoor;
  GlobalCoorToProcessorCoorLocalCoor(pcoor, lcoor, gcoor);
  rank = RankFromProcessorCoor(pcoor);
  i_idx = 0;
  for (uint64_t d = 0; d < _ndimension; d++) {
    // Local coordinate 5 is stored at 2; with 2 lanes and _rdimensions[d] = 2 that is lane digit
    // 1, outer digit 0.
    const int stored = CheckerBoarded(d) ? lcoor[d] / 2 : lcoor[d];
    i_idx += (stored / _rdimensions[d]) * _inner_stride[d];
  }
  // oIndex takes the full-lattice coordinate and halves a checkerboarded one.
  o_idx = oIndex(lcoor);
}

void NorlBase::RankIndexToGlobalCoor(int rank, int o_idx, int i_idx, std::vector<int>& gcoor, int checkerboard) {
  gcoor.resize(_ndimension);
  std::vector<int> pcoor(_ndimension, 0);
  ProcessorCoorFromRank(rank, pcoor);
  std::vector<int> lane, outer;
  // Both strides are products of the lower extents, so taking mixed-radix digits undoes the two
  // index sums.
  IndexToCoor(i_idx, _simd_layout, lane);
  IndexToCoor(o_idx, _rdimensions, outer);
  int halved = -1;
  for (uint64_t d = 0; d < _ndimension; d++) {
    // Lane digit 1 and outer digit 0 with _rdimensions[d] = 2 give stored position 2 again. On
    // process 1 with _locdimensions[d] = 4, the halved case yields 8 + 4 = 12, the even member of
    // the pair 12 and 13.
    const int stored = lane[d] * _rdimensions[d] + outer[d];
    if (CheckerBoarded(d)) {
      gcoor[d] = pcoor[d] * 2 * _locdimensions[d] + 2 * stored;
      // The choice within the pair waits until the loop is done, because CheckerBoard is given the
      // whole coordinate.
      halved = d;
    } else {
      gcoor[d] = pcoor[d] * _locdimensions[d] + stored;
    }
  }
  // Of the two sites sharing the stored position, the one of the field's parity.
  if (halved >= 0 && CheckerBoard(gcoor) != checkerboard) gcoor[halved] += 1;
}

}  // namespace Norl
