// Helpers of the multi-process tests. Every process of the run executes every
// test; each check is made on a value all processes share (a global sum or a
// broadcast), so all processes pass or fail a check together and the first
// process's report, the only one on standard output, tells the whole story.
//
//   processLayouts()            the process layouts of the table that fit the
//                               processes of this run
//   globalCount(layout, n)      n summed over the processes
//   bits(x)                     a double as exact text (%a), for results
//                               compared bit for bit with one process's
//   forEachStoredSite(l, cb, f) f(outer, lane, global coordinate) for every
//                               site this process stores in a field of parity cb
//   laneWords(field, o, i)      the words of lane i of outer site o, for fields
//                               whose site is a single SIMD leaf
//   fillSites(field, f)         every word of every stored site x := f(x), for
//                               the same fields
//   Fingerprint                 an order-free digest of a field's values at
//                               their global sites: equal fields give equal
//                               digests on any process or SIMD layout
// Files of the I/O tests:
//   sharedFileName(what)        a file name under /tmp of process 0, known to
//                               every process
//   removeOnRankZero(file)
//   fileDigest(file)            the size and a 64-bit FNV-1a digest of the
//                               bytes, as text
//   simdFor(dims, mpi)          two SIMD lanes along the first dimension whose
//                               extent on each process is even; empty when
//                               the processes do not divide dims or there is
//                               no such dimension
//   ioThreadCounts()            the thread counts of the per-site record
//                               loops: 1, 2, 3 and 7 as far as the processes
//                               of the run have at most 8 threads in all
//                               (more oversubscribe the machine many times
//                               over, and every loop waits for its slowest
//                               thread)
#pragma once

#include <gtest/gtest.h>
#include <mpi.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Norl.h"

namespace mpi_test {

using namespace Norl;

inline int worldSize() {
  int size = 1;
  MPI_Comm_size(MPI_COMM_WORLD, &size);
  return size;
}

inline std::string layoutText(const std::vector<int>& v) {
  std::string s;
  for (size_t i = 0; i < v.size(); i++) s += (i ? "." : "") + std::to_string(v[i]);
  return s;
}

inline std::string bits(double x) {
  char text[32];
  std::snprintf(text, sizeof text, "%a", x);
  return text;
}

// Splits of one, two, three and four dimensions, the last dimension split in
// four, and a four-dimensional split of eight.
inline std::vector<std::vector<int>> processLayouts() {
  static const std::vector<std::vector<int>> table = {
      {1, 1, 1, 1}, {2, 1, 1, 1}, {1, 2, 1, 1}, {1, 1, 2, 1}, {1, 1, 1, 2}, {1, 1, 2, 2},
      {2, 2, 1, 1}, {1, 1, 1, 4}, {2, 1, 1, 2}, {2, 2, 2, 1}, {1, 2, 2, 2}, {2, 1, 1, 4}};
  std::vector<std::vector<int>> fitting;
  for (const auto& mpi : table)
    if (mpi[0] * mpi[1] * mpi[2] * mpi[3] == worldSize()) fitting.push_back(mpi);
  return fitting;
}

inline unsigned globalCount(NorlBase* layout, unsigned local) {
  layout->GlobalSum(local);
  return local;
}

template <class Func>
void forEachStoredSite(NorlBase* layout, int cb, Func&& f) {
  std::vector<int> gcoor;
  for (int o = 0; o < layout->_outer_sites; o++)
    for (int i = 0; i < layout->_inner_sites; i++) {
      layout->RankIndexToGlobalCoor(layout->_rank, o, i, gcoor, cb);
      f(o, i, gcoor);
    }
}

template <class vobj>
std::vector<typename vobj::scalar_type> laneWords(const Lattice<vobj>& l, int o, int i) {
  typedef typename vobj::scalar_type scalar_type;
  static_assert(sizeof(vobj) == 16, "single-leaf fields only");
  const int block = 16 / sizeof(scalar_type) / l._norl->_inner_sites;
  const scalar_type* w = reinterpret_cast<const scalar_type*>(&l._odata[o]);
  return std::vector<scalar_type>(w + i * block, w + (i + 1) * block);
}

template <class vobj, class Func>
void fillSites(Lattice<vobj>& l, Func&& f) {
  typedef typename vobj::scalar_type scalar_type;
  static_assert(sizeof(vobj) == 16, "single-leaf fields only");
  const int block = 16 / sizeof(scalar_type) / l._norl->_inner_sites;
  forEachStoredSite(l._norl, l.checkerboard, [&](int o, int i, const std::vector<int>& x) {
    scalar_type* w = reinterpret_cast<scalar_type*>(&l._odata[o]) + i * block;
    for (int k = 0; k < block; k++) w[k] = scalar_type(f(x));
  });
}

inline int lexIndex(const std::vector<int>& x, const std::vector<int>& extents) {
  int n = 0;
  for (int d = (int)extents.size() - 1; d >= 0; d--) n = n * extents[d] + x[d];
  return n;
}

// Two sums, modulo 2^32, of a mix of each stored 32-bit word with its global
// site and position: independent of where the site is stored, sensitive to
// every bit of every value and to values moved to another site.
struct Fingerprint {
  unsigned words[2] = {0, 0};
  bool operator==(const Fingerprint& o) const { return words[0] == o.words[0] && words[1] == o.words[1]; }
  std::string text() const { return std::to_string(words[0]) + ":" + std::to_string(words[1]); }
};

inline uint32_t mix(uint64_t x) {
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdULL;
  x ^= x >> 33;
  x *= 0xc4ceb9fe1a85ec53ULL;
  x ^= x >> 33;
  return (uint32_t)x;
}

template <class vobj>
Fingerprint fingerprint(const Lattice<vobj>& l) {
  typedef typename vobj::scalar_object sobj;
  static_assert(sizeof(sobj) % 4 == 0, "objects of whole 32-bit words");
  NorlBase* layout = l._norl;
  Fingerprint fp;
  std::vector<sobj> lanes;
  std::vector<int> gcoor;
  for (int o = 0; o < layout->_outer_sites; o++) {
    extract(l._odata[o], lanes);
    for (int i = 0; i < layout->_inner_sites; i++) {
      layout->RankIndexToGlobalCoor(layout->_rank, o, i, gcoor, l.checkerboard);
      const uint64_t site = (uint64_t)lexIndex(gcoor, layout->_fdimensions);
      uint32_t w[sizeof(sobj) / 4];
      std::memcpy(w, &lanes[i], sizeof(sobj));
      for (size_t k = 0; k < sizeof(sobj) / 4; k++) {
        const uint64_t key = (site << 20) ^ (k << 1) ^ ((uint64_t)w[k] << 32);
        fp.words[0] += mix(key);
        fp.words[1] += mix(key ^ 0x9e3779b97f4a7c15ULL);
      }
    }
  }
  layout->GlobalSumVector(fp.words, 2);
  return fp;
}

inline std::string sharedFileName(const std::string& what) {
  int pid = getpid();
  MPI_Bcast(&pid, 1, MPI_INT, 0, MPI_COMM_WORLD);
  return "/tmp/norl_mpi_" + what + "_" + std::to_string(pid) + ".cfg";
}

inline void removeOnRankZero(const std::string& file) {
  int rank = 0;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  if (rank == 0) std::remove(file.c_str());
}

inline std::string fileDigest(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  uint64_t h = 1469598103934665603ULL;
  for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ULL;
  return std::to_string(bytes.size()) + ":" + std::to_string(h);
}

inline std::vector<int> simdFor(const std::vector<int>& dims, const std::vector<int>& mpi) {
  for (int d = 0; d < 4; d++)
    if (dims[d] % mpi[d]) return {};
  for (int d = 0; d < 4; d++)
    if ((dims[d] / mpi[d]) % 2 == 0) {
      std::vector<int> simd(4, 1);
      simd[d] = 2;
      return simd;
    }
  return {};
}

inline std::vector<int> ioThreadCounts() {
  std::vector<int> counts;
  for (int threads : {1, 2, 3, 7})
    if (threads == 1 || worldSize() * threads <= 8) counts.push_back(threads);
  return counts;
}

}  // namespace mpi_test
