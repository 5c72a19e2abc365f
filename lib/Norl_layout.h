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
//
// Global coordinates given to and returned by the coordinate functions are
// always full-lattice coordinates. Along a checkerboarded dimension a process
// holds 2*_locdimensions[d] full-lattice sites, of which one parity is stored:
// full coordinate x sits at stored coordinate x/2. Going back from a stored
// position to a site needs the parity of the field, which RankIndexToGlobalCoor
// takes as its last argument (ignored, and 0 by default, on a full layout).
#pragma once

#include <string>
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

  // pcoor: process coordinate; lcoor: full-lattice coordinate within the process.
  void GlobalCoorToProcessorCoorLocalCoor(std::vector<int>& pcoor, std::vector<int>& lcoor,
                                          const std::vector<int>& gcoor);
  // Owner rank, outer site and lane of a global site (on a red-black layout a
  // site of either parity: the two sites (2k, ...) and (2k+1, ...) share one
  // stored position).
  void GlobalCoorToRankIndex(int& rank, int& o_idx, int& i_idx, const std::vector<int>& gcoor);
  // The global site stored at (rank, outer site, lane) in a field of parity
  // checkerboard.
  void RankIndexToGlobalCoor(int rank, int o_idx, int i_idx, std::vector<int>& gcoor, int checkerboard = 0);

  // The full lattice as its extents joined by dots ("8.8.8.8", followed by
  // " (one parity)" on a red-black layout), for messages.
  std::string LatticeText() const;
  // Whether gcoor is a full-lattice coordinate of this lattice: one entry per
  // dimension, each in [0, extent).
  bool Contains(const std::vector<int>& gcoor) const;
  // Stops, naming the caller ("Cshift") and the lattice, unless dim is one of
  // the layout's dimensions.
  void CheckDimension(int dim, const char* caller) const;

 protected:
  // Fills every geometry member from the three lists; halve0 stores half of
  // dimension 0 (one parity). Lists of unequal length, negative extents,
  // lattices of more sites (or SIMD layouts of more lanes) than an int counts,
  // and extents that do not divide by the process and SIMD extents stop here.
  // An extent 0 gives an empty lattice.
  void InitGeometry(const std::vector<int>& dimensions, const std::vector<int>& simd_layout, bool halve0);
};

// Extents joined by dots, as the command line writes a lattice ("8.8.8.8").
std::string extentsText(const std::vector<int>& extents);

// Mixed-radix digits of an index, dimension 0 fastest.
inline void IndexToCoor(int index, const std::vector<int>& extents, std::vector<int>& coor) {
  coor.resize(extents.size());
  for (size_t d = 0; d < extents.size(); d++) {
    coor[d] = index % extents[d];
    index = index / extents[d];
  }
}

}  // namespace Norl
