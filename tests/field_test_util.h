// Helpers shared by the field tests: layouts from short lists, the words a
// site owns in a single-leaf field, lexicographic index fields, visiting every
// site, and fields of random values.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Norl.h"
#include "norl_random_fill.h"
#include "norl_test_support.h"

namespace norl_test {

using namespace Norl;

inline std::vector<int> ones() { return {1, 1, 1, 1}; }

template <class Layout>
std::unique_ptr<Layout> makeLayout(std::vector<int> latt, std::vector<int> simd) {
  std::vector<int> mpi = ones();
  return std::make_unique<Layout>(latt, simd, mpi);
}

inline std::string listText(const std::vector<int>& v) {
  std::string s = "{";
  for (size_t i = 0; i < v.size(); i++) s += (i ? "," : "") + std::to_string(v[i]);
  return s + "}";
}

// Lexicographic index of a site, dimension 0 fastest.
inline int lexIndex(const std::vector<int>& x, const std::vector<int>& extents) {
  int n = 0;
  for (int d = (int)extents.size() - 1; d >= 0; d--) n = n * extents[d] + x[d];
  return n;
}

// The words of the SIMD leaf that belong to site gcoor, for fields whose site
// is a single leaf: the block of the site's lane.
template <class vobj>
std::vector<typename vobj::scalar_type> siteWords(const Lattice<vobj>& l, const std::vector<int>& gcoor) {
  typedef typename vobj::scalar_type scalar_type;
  static_assert(sizeof(vobj) == 16, "single-leaf fields only");
  int rank, o, i;
  l._norl->GlobalCoorToRankIndex(rank, o, i, gcoor);
  const int words = 16 / sizeof(scalar_type);
  const int block = words / l._norl->_inner_sites;
  const scalar_type* w = reinterpret_cast<const scalar_type*>(&l._odata[o]);
  return std::vector<scalar_type>(w + i * block, w + (i + 1) * block);
}

// A field holding every site's lexicographic index, built from coordinate
// fields (on a red-black layout, of the field's parity).
template <class vobj>
void fillLex(Lattice<vobj>& lex) {
  typedef typename vobj::scalar_type scalar_type;
  const std::vector<int>& extents = lex._norl->_fdimensions;
  Lattice<vobj> coor(lex._norl);
  coor.checkerboard = lex.checkerboard;
  lex = Zero();
  int stride = 1;
  for (int d = 0; d < 4; d++) {
    LatticeCoordinate(coor, d);
    vobj s;
    std::vector<scalar_type> lanes(lex._norl->_inner_sites, scalar_type(stride));
    merge(reinterpret_cast<typename vobj::vector_type&>(s), lanes);
    lex = lex + s * coor;
    stride *= extents[d];
  }
}

// Visits every full-lattice coordinate, dimension 0 fastest.
template <class Func>
void forEachSite(const std::vector<int>& extents, Func&& f) {
  int volume = 1;
  for (int e : extents) volume *= e;
  std::vector<int> x;
  for (int n = 0; n < volume; n++) {
    IndexToCoor(n, extents, x);
    f(x);
  }
}

// A field of zeros on layout.
template <class Field>
Field zeroField(NorlBase* layout) {
  Field f(layout);
  f = Zero();
  return f;
}

// Makes a one-process layout stand in for one of two processes along dim:
// the process extent and the global extent doubled after construction. The
// halo paths of the stencil and the Wilson operator are reached this way.
inline void splitOverTwoProcesses(NorlBase& layout, int dim) {
  layout._processors[dim] *= 2;
  layout._fdimensions[dim] *= 2;
}

}  // namespace norl_test
