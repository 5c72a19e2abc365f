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
#include "Norl_threads.h"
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
  // Each output site gathers its lanes, so the threads write their own
  // sites. Numbers are copied through memcpy, not read through pointers of
  // another type (registers do not alias complex numbers).
  threadFor(dst->_outer_sites, [&](int o) {
    int outer[8], lane[8];
    for (int d = 0, rest = o; d < nd; d++) {
      outer[d] = rest % dst->_rdimensions[d];
      rest /= dst->_rdimensions[d];
    }
    scalarOut to[words * vobjOut::Nsimd()];
    for (int l = 0; l < Nout; l++) {
      for (int d = 0, rest = l; d < nd; d++) {
        lane[d] = rest % dst->_simd_layout[d];
        rest /= dst->_simd_layout[d];
      }
      int from_outer = 0, from_lane = 0;
      for (int d = 0; d < nd; d++) {
        const int stored = outer[d] + lane[d] * dst->_rdimensions[d];
        from_outer += (stored % src->_rdimensions[d]) * src->_outer_stride[d];
        from_lane += (stored / src->_rdimensions[d]) * src->_inner_stride[d];
      }
      const char* from = reinterpret_cast<const char*>(&in._odata[from_outer]);
      for (int w = 0; w < words; w++) {
        scalarIn x;
        std::memcpy(&x, from + (size_t(w) * Nin + from_lane) * sizeof(scalarIn), sizeof(x));
        to[w * Nout + l] = static_cast<scalarOut>(x);
      }
    }
    std::memcpy(&out._odata[o], to, sizeof(to));
  });
  out.checkerboard = in.checkerboard;
}

}  // namespace Norl
