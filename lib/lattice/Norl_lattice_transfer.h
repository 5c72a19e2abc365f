// Norl_lattice_transfer.h: block sums from a fine layout to a coarse one.
//
//   subdivides(coarse, fine)        checks that the layouts are related
//   sumBlocks(coarse_field, fine)   coarse site X := sum of the fine sites x
//                                   with x[d] / block[d] == X[d]
//
// Both layouts share the process layout and the SIMD layout, so lane l of a
// fine outer site and lane l of a coarse outer site lie in the same sub-lattice:
// blocking outer sites is blocking local coordinates, done lane by lane with
// whole SIMD objects and no lane extraction. block[d] is the ratio of the
// reduced extents _rdimensions[d], which must divide exactly.
#pragma once

#include <vector>

#include "Norl_assert.h"
#include "Norl_layout.h"
#include "lattice/Norl_lattice_base.h"

namespace Norl {

namespace transfer_detail {
constexpr const char* kSubdividesFunction = "void Norl::subdivides(Norl::NorlBase *, Norl::NorlBase *)";
constexpr AssertSite kSameDimensions{"coarse->_ndimension == fine->_ndimension",
                                     NORL_HEADER_SOURCE("lattice/Norl_lattice_transfer"), 8, kSubdividesFunction};
constexpr AssertSite kSameProcessors{"coarse->_processors[d] == fine->_processors[d]",
                                     NORL_HEADER_SOURCE("lattice/Norl_lattice_transfer"), 14, kSubdividesFunction};
constexpr AssertSite kSameSimdLayout{"coarse->_simd_layout[d] == fine->_simd_layout[d]",
                                     NORL_HEADER_SOURCE("lattice/Norl_lattice_transfer"), 15, kSubdividesFunction};
constexpr AssertSite kWholeBlocks{
    "(fine->_rdimensions[d] / coarse->_rdimensions[d])* coarse->_rdimensions[d]==fine->_rdimensions[d]",
    NORL_HEADER_SOURCE("lattice/Norl_lattice_transfer"), 16, kSubdividesFunction};
}  // namespace transfer_detail

inline void subdivides(NorlBase* coarse, NorlBase* fine) {
  using namespace transfer_detail;
  NORL_ASSERT(coarse->_ndimension == fine->_ndimension, kSameDimensions);
  for (uint64_t d = 0; d < coarse->_ndimension; d++) {
    NORL_ASSERT(coarse->_processors[d] == fine->_processors[d], kSameProcessors);
    NORL_ASSERT(coarse->_simd_layout[d] == fine->_simd_layout[d], kSameSimdLayout);
    NORL_ASSERT((fine->_rdimensions[d] / coarse->_rdimensions[d]) * coarse->_rdimensions[d] == fine->_rdimensions[d],
                kWholeBlocks);
  }
}

template <class vobj>
inline void sumBlocks(Lattice<vobj>& coarse_field, const Lattice<vobj>& fine_field) {
  NorlBase* coarse = coarse_field._norl;
  NorlBase* fine = fine_field._norl;
  subdivides(coarse, fine);

  const int nd = coarse->_ndimension;
  std::vector<int> block(nd);
  for (int d = 0; d < nd; d++) block[d] = fine->_rdimensions[d] / coarse->_rdimensions[d];

  // Each coarse site adds its fine sites in increasing fine index (block
  // offsets with dimension 0 fastest), so the coarse sites can be cut into
  // thread shares (Norl_threads.h).
  int block_sites = 1;
  for (int d = 0; d < nd; d++) block_sites *= block[d];
  coarse_field = Zero();
  threadShares(coarse->_outer_sites, [&](int, int begin, int end) {
    std::vector<int> coor_c, offset;
    for (int sc = begin; sc < end; sc++) {
      IndexToCoor(sc, coarse->_rdimensions, coor_c);
      for (int k = 0; k < block_sites; k++) {
        IndexToCoor(k, block, offset);
        int sf = 0;
        for (int d = nd - 1; d >= 0; d--) sf = sf * fine->_rdimensions[d] + coor_c[d] * block[d] + offset[d];
        coarse_field._odata[sc] = coarse_field._odata[sc] + fine_field._odata[sf];
      }
    }
  });
}

}  // namespace Norl
