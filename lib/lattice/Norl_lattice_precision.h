// Norl_lattice_precision.h: copying a field into another precision.
//
//   precisionChange(out, in)   out := in, every number converted to out's
//                              precision (rounded to nearest when narrowing)
//
// The two site types have the same tensor shape and differ in their leaves
// (vComplexF and vComplexD, vRealF and vRealD, or the same). The two layouts
// describe one lattice on one process layout, both whole or both red-black,
// and may differ in their SIMD layout: a double-precision field holds one site
// per register where a single-precision one holds two. Sites are matched by
// their stored local coordinates, so a half field keeps its parity, which out
// takes over. Mismatched layouts stop with a message.
#pragma once

#include <cstdio>
#include <cstring>
#include <vector>

#include "Norl_assert.h"
#include "Norl_layout.h"
#include "lattice/Norl_lattice_base.h"

namespace Norl {

namespace precision_detail {
inline bool sameLattice(NorlBase* a, NorlBase* b) {
  return a->_ndimension == b->_ndimension && a->_fdimensions == b->_fdimensions &&
         a->_cbdimensions == b->_cbdimensions && a->_processors == b->_processors &&
         a->CheckerBoarded(0) == b->CheckerBoarded(0);
}
}  // namespace precision_detail

template <class vobjOut, class vobjIn>
inline void precisionChange(Lattice<vobjOut>& out, const Lattice<vobjIn>& in) {
  typedef typename vobjIn::scalar_type scalarIn;
  typedef typename vobjOut::scalar_type scalarOut;
  constexpr int words = sizeof(vobjIn) / sizeof(typename vobjIn::vector_type);
  static_assert(words == (int)(sizeof(vobjOut) / sizeof(typename vobjOut::vector_type)),
                "precisionChange copies between site types of one tensor shape");
  NorlBase* src = in._norl;
  NorlBase* dst = out._norl;
  const bool match = precision_detail::sameLattice(src, dst) && src->_inner_sites == vobjIn::Nsimd() &&
                     dst->_inner_sites == vobjOut::Nsimd() && (int)out._odata.size() == dst->_outer_sites;
  NORL_CHECK_SAYING(match, NORL_HEADER_SOURCE("lattice/Norl_lattice_precision"),
                    "Norl: precisionChange needs two layouts of one lattice and process layout (both whole or both "
                    "red-black), each with as many SIMD lanes as its field's leaves");
  const int Nin = src->_inner_sites;
  const int Nout = dst->_inner_sites;
  const int nd = src->_ndimension;
  // Site objects are copied through arrays of numbers, not read through
  // pointers of another type (registers do not alias complex numbers).
  std::vector<int> outer, lane;
  scalarIn from[words * vobjIn::Nsimd()];
  scalarOut to[words * vobjOut::Nsimd()];
  for (int o = 0; o < src->_outer_sites; o++) {
    IndexToCoor(o, src->_rdimensions, outer);
    std::memcpy(from, &in._odata[o], sizeof(from));
    for (int l = 0; l < Nin; l++) {
      IndexToCoor(l, src->_simd_layout, lane);
      int to_outer = 0, to_lane = 0;
      for (int d = 0; d < nd; d++) {
        const int stored = outer[d] + lane[d] * src->_rdimensions[d];
        to_outer += (stored % dst->_rdimensions[d]) * dst->_outer_stride[d];
        to_lane += (stored / dst->_rdimensions[d]) * dst->_inner_stride[d];
      }
      std::memcpy(to, &out._odata[to_outer], sizeof(to));
      for (int w = 0; w < words; w++) to[w * Nout + to_lane] = static_cast<scalarOut>(from[w * Nin + l]);
      std::memcpy(&out._odata[to_outer], to, sizeof(to));
    }
  }
  out.checkerboard = in.checkerboard;
}

}  // namespace Norl
