// A reader, for the tests, of gauge configurations in MILC's binary format
// version 5 (the sample lattice of tests/fixtures/milc), and the file's own
// checksums recomputed.
//
// The file: a header of 96 bytes, the 32-bit magic number 20103 (its byte
// order is the file's), the four extents nx ny nz nt, a 64-byte time stamp,
// the site order (0: natural) and the checksums sum29 and sum31; then at each
// site, x fastest, then y, z, t, the four links mu = x, y, z, t as 3x3
// matrices of single-precision complex numbers (real, imaginary), row by
// row. Word k of the file's data part (counting from 0, in the host's order
// once the file's byte order is undone) enters sum29 rotated left by k mod 29
// bits and sum31 rotated left by k mod 31 bits, XORed together.
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "Norl.h"

namespace norl_test {

struct MilcLattice {
  std::vector<int> dims;
  std::string time_stamp;
  uint32_t sum29 = 0, sum31 = 0;            // as the header gives them
  uint32_t computed29 = 0, computed31 = 0;  // of the data as read
  std::vector<float> words;                 // the data: 72 floats per site
};

namespace milc_detail {
inline uint32_t swapped(uint32_t w) {
  return (w >> 24) | ((w >> 8) & 0xff00u) | ((w << 8) & 0xff0000u) | (w << 24);
}
inline uint32_t rotated(uint32_t w, int r) { return r == 0 ? w : (w << r) | (w >> (32 - r)); }
}  // namespace milc_detail

// Reads path; on failure returns false with problem set.
inline bool readMilcLattice(const std::string& path, MilcLattice& lattice, std::string& problem) {
  using namespace milc_detail;
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.good() && !in.eof()) return problem = "cannot read " + path, false;
  if (bytes.size() < 96) return problem = path + ": shorter than a header", false;
  auto word = [&](size_t at, bool swap) {
    uint32_t w;
    std::memcpy(&w, bytes.data() + at, 4);
    return swap ? swapped(w) : w;
  };
  const uint32_t magic = 20103;
  const bool swap = word(0, false) != magic;
  if (word(0, swap) != magic) return problem = path + ": no MILC magic number", false;
  lattice.dims.clear();
  size_t sites = 1;
  for (int d = 0; d < 4; d++) {
    lattice.dims.push_back((int)word(4 + 4 * d, swap));
    sites *= (size_t)lattice.dims.back();
  }
  lattice.time_stamp.assign(bytes.data() + 20, strnlen(bytes.data() + 20, 64));
  if (word(84, swap) != 0) return problem = path + ": not in natural site order", false;
  lattice.sum29 = word(88, swap);
  lattice.sum31 = word(92, swap);
  const size_t count = sites * 72;
  if (bytes.size() != 96 + 4 * count) return problem = path + ": not the size its extents give", false;
  lattice.words.resize(count);
  lattice.computed29 = lattice.computed31 = 0;
  for (size_t k = 0; k < count; k++) {
    const uint32_t w = word(96 + 4 * k, swap);
    std::memcpy(&lattice.words[k], &w, 4);
    lattice.computed29 ^= rotated(w, (int)(k % 29));
    lattice.computed31 ^= rotated(w, (int)(k % 31));
  }
  return true;
}

// The links in double precision on layout, whose extents must be the file's.
inline Norl::QCD::GaugeLinksD milcLinks(const MilcLattice& lattice, Norl::NorlBase* layout) {
  using namespace Norl;
  using namespace Norl::QCD;
  GaugeLinksD U(Nd, LatticeColourMatrixD(layout));
  const std::vector<int>& L = lattice.dims;
  std::vector<int> x(4);
  size_t k = 0;
  for (x[3] = 0; x[3] < L[3]; x[3]++)
    for (x[2] = 0; x[2] < L[2]; x[2]++)
      for (x[1] = 0; x[1] < L[1]; x[1]++)
        for (x[0] = 0; x[0] < L[0]; x[0]++)
          for (int mu = 0; mu < Nd; mu++) {
            vColourMatrixD::scalar_object link;
            for (int i = 0; i < 3; i++)
              for (int j = 0; j < 3; j++, k += 2) link()()(i, j) = ComplexD(lattice.words[k], lattice.words[k + 1]);
            pokeSite(link, U[mu], x);
          }
  return U;
}

}  // namespace norl_test
