// Norl_lattice_coordinate.h: coordinate fields and printing a field.
//
//   LatticeCoordinate(l, mu)   every site of l holds its own global coordinate
//                              along mu (a complex field: as the real part)
//   stream << l                one line per site, "[x0,x1,...]\t" then the site
//
// LatticeCoordinate serves fields whose site is a single SIMD leaf in scalar
// wrappers (IntegerField, ComplexField, RealField). The leaf's words are split
// into one block per lane of the layout (the field's construction checked that
// the lanes divide them) and every word of a lane's block holds that lane's
// coordinate: on a 2-lane layout an integer field keeps each
// coordinate in two adjacent words. On a red-black layout the field's parity
// (its checkerboard, set before the call) says which sites are stored.
//
// Printing reads every site with peekSite, so it is collective and slow: it
// is meant for small fields and checks. Sites are visited with dimension 0
// fastest; a field of one parity prints the sites of its parity only.
#pragma once

#include <cstring>
#include <ostream>
#include <vector>

#include "Norl_assert.h"
#include "Norl_tensor_print.h"
#include "lattice/Norl_lattice_base.h"
#include "lattice/Norl_lattice_peekpoke.h"

namespace Norl {

template <class vobj>
inline void LatticeCoordinate(Lattice<vobj>& l, int mu) {
  typedef typename vobj::vector_type vector_type;
  typedef typename vobj::scalar_type scalar_type;
  static_assert(sizeof(vobj) == sizeof(vector_type), "a coordinate field has one SIMD leaf per site");
  NorlBase* norl = l._norl;
  const int Nsimd = norl->_inner_sites;
  norl->CheckDimension(mu, "LatticeCoordinate");
  threadShares(norl->_outer_sites, [&](int, int begin, int end) {
    std::vector<scalar_type> lanes(Nsimd);
    std::vector<int> gcoor;
    for (int o = begin; o < end; o++) {
      for (int i = 0; i < Nsimd; i++) {
        norl->RankIndexToGlobalCoor(norl->_rank, o, i, gcoor, l.checkerboard);
        lanes[i] = scalar_type(gcoor[mu]);
      }
      vector_type leaf;
      merge(leaf, lanes);
      std::memcpy((void*)&l._odata[o], (const void*)&leaf, sizeof(leaf));
    }
  });
}

template <class vobj>
inline std::ostream& operator<<(std::ostream& stream, const Lattice<vobj>& l) {
  typedef typename vobj::scalar_object sobj;
  NorlBase* norl = l._norl;
  std::vector<int> coor;
  sobj s;
  // The full lattice: on a red-black layout the sites of the other parity are
  // not stored and are skipped.
  for (int n = 0; n < norl->_global_sites; n++) {
    IndexToCoor(n, norl->_fdimensions, coor);
    if (norl->CheckerBoard(coor) != l.checkerboard) continue;
    peekSite(s, l, coor);
    stream << "[";
    for (size_t d = 0; d < coor.size(); d++) stream << (d ? "," : "") << coor[d];
    stream << "]\t" << s << std::endl;
  }
  return stream;
}

}  // namespace Norl
