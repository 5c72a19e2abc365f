// Norl_layout.h: NorlBase, the geometry every layout shares.
//
// The local lattice of a process is cut into _inner_sites equal sub-lattices
// (the SIMD lanes); the same position in every sub-lattice is one outer site.
// For a local coordinate x, with r_d = _rdimensions[d]:
//   lane       i = sum_d (x_d / r_d) * _inner_stride[d]
//   outer site o = sum_d (x_d % r_d) * _outer_stride[d]
// dimension 0 fastest in both. The outer sites of the plane with coordinate c
// along d are c*_outer_stride[d] + n*_plane_stride[d] + b for
// n < _plane_nblock[d], b < _plane_block[d].
//
// Concrete layouts differ only in their checkerboard rules: NorlCartesian
// stores the whole lattice, NorlRedBlackCartesian one parity.
#pragma once

#include <vector>

#include "Norl_init.h"
#include "communicator/Norl_communicator.h"

namespace Norl {

class NorlBase : public CartesianCommunicator, public NorlThread {
 public:
  NorlBase(std::vector<int>& processors) : CartesianCommunicator(processors) {}

  virtual int CheckerBoarded(int dim) = 0;
  virtual int CheckerBoard(std::vector<int> site) = 0;
  virtual int CheckerBoardDestination(int source_cb, int shift) = 0;
  virtual int CheckerBoardShift(int source_cb, int dim, int shift, int osite) = 0;
  virtual int oIndex(std::vector<int>& coor);

  std::vector<int> _simd_layout;
  std::vector<int> _fdimensions;
  std::vector<int> _cbdimensions;
  std::vector<int> _locdimensions;
  std::vector<int> _rdimensions;
  std::vector<int> _outer_stride;
  std::vector<int> _inner_stride;
  int _outer_sites;
  int _inner_sites;
  int _full_sites;
  int _global_sites;
  std::vector<int> _plane_block;
  std::vector<int> _plane_stride;
  std::vector<int> _plane_nblock;

  void GlobalCoorToProcessorCoorLocalCoor(std::vector<int>& pcoor, std::vector<int>& lcoor,
                                          const std::vector<int>& gcoor);
  void GlobalCoorToRankIndex(int& rank, int& o_idx, int& i_idx, const std::vector<int>& gcoor);
  void RankIndexToGlobalCoor(int rank, int o_idx, int i_idx, std::vector<int>& gcoor);

 protected:
  // Fills every geometry member from the three lists; halve0 stores half of
  // dimension 0 (one parity). Lists of unequal length, or extents that do not
  // divide by the process and SIMD extents, stop here.
  void InitGeometry(const std::vector<int>& dimensions, const std::vector<int>& simd_layout, bool halve0);
};

// Mixed-radix digits of an index, dimension 0 fastest.
inline void IndexToCoor(int index, const std::vector<int>& extents, std::vector<int>& coor) {
  coor.resize(extents.size());
  for (size_t d = 0; d < extents.size(); d++) {
    coor[d] = index % extents[d];
    index = index / extents[d];
  }
}

}  // namespace Norl
