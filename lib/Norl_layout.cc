#include "Norl_layout.h"

#include "Norl_assert.h"

namespace Norl {

namespace {
constexpr const char* kSource = "Norl_layout";
}  // namespace

void NorlBase::InitGeometry(const std::vector<int>& dimensions, const std::vector<int>& simd_layout, bool halve0) {
  _ndimension = dimensions.size();
  NORL_CHECK(simd_layout.size() == _ndimension, kSource);
  NORL_CHECK(_processors.size() == _ndimension, kSource);

  const int nd = _ndimension;
  for (auto* list : {&_fdimensions, &_cbdimensions, &_locdimensions, &_rdimensions, &_simd_layout,
                     &_outer_stride, &_inner_stride, &_plane_block, &_plane_stride, &_plane_nblock})
    list->resize(nd);
  _outer_sites = _inner_sites = _full_sites = _global_sites = 1;

  for (int d = 0; d < nd; d++) {
    _fdimensions[d] = dimensions[d];
    _cbdimensions[d] = dimensions[d];
    _full_sites *= _fdimensions[d];
    _global_sites *= _cbdimensions[d];
    if (d == 0 && halve0) {
      _cbdimensions[0] = _cbdimensions[0] / 2;
      NORL_CHECK(_cbdimensions[0] * 2 == _fdimensions[0], kSource);
    }
    _simd_layout[d] = simd_layout[d];
    NORL_CHECK(_simd_layout[d] > 0, kSource);
    _locdimensions[d] = _cbdimensions[d] / _processors[d];
    NORL_CHECK_SAYING(_locdimensions[d] * _processors[d] == _cbdimensions[d], kSource,
                      formatMessage("Norl: extent %d of dimension %d does not divide into %d processes", _cbdimensions[d],
                                    d, _processors[d]));
    _rdimensions[d] = _locdimensions[d] / _simd_layout[d];
    NORL_CHECK_SAYING(_rdimensions[d] * _simd_layout[d] == _locdimensions[d], kSource,
                      formatMessage("Norl: local extent %d of dimension %d does not divide into %d SIMD lanes",
                                    _locdimensions[d], d, _simd_layout[d]));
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
    nblock = _rdimensions[d] ? nblock / _rdimensions[d] : 0;
    _plane_block[d] = block;
    _plane_stride[d] = _rdimensions[d] * _outer_stride[d];
    _plane_nblock[d] = nblock;
    block = block * _rdimensions[d];
  }
}

int NorlBase::oIndex(std::vector<int>& coor) {
  int idx = 0;
  for (uint64_t d = 0; d < _ndimension; d++) idx += (coor[d] % _rdimensions[d]) * _outer_stride[d];
  return idx;
}

void NorlBase::GlobalCoorToProcessorCoorLocalCoor(std::vector<int>& pcoor, std::vector<int>& lcoor,
                                                  const std::vector<int>& gcoor) {
  pcoor.resize(_ndimension);
  lcoor.resize(_ndimension);
  for (uint64_t d = 0; d < _ndimension; d++) {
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
  IndexToCoor(i_idx, _simd_layout, lane);
  IndexToCoor(o_idx, _rdimensions, outer);
  int halved = -1;
  for (uint64_t d = 0; d < _ndimension; d++) {
    const int stored = lane[d] * _rdimensions[d] + outer[d];
    if (CheckerBoarded(d)) {
      gcoor[d] = pcoor[d] * 2 * _locdimensions[d] + 2 * stored;
      halved = d;
    } else {
      gcoor[d] = pcoor[d] * _locdimensions[d] + stored;
    }
  }
  // Of the two sites sharing the stored position, the one of the field's parity.
  if (halved >= 0 && CheckerBoard(gcoor) != checkerboard) gcoor[halved] += 1;
}

}  // namespace Norl
