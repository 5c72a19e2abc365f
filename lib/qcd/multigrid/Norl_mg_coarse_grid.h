// Norl_mg_coarse_grid.h: the coarse lattice of an aggregation and the fields
// on it.
//
//   CoarseGrid(fine, block, N)
//       fine: a whole-lattice layout of one site per outer site (the
//       double-precision fermion layout); block: the aggregate extents, each
//       at least 2 and dividing the local extent of fine in its dimension;
//       N: complex numbers per coarse site. The coarse lattice has the
//       extents of fine divided by block, on the same process layout; each
//       process holds the aggregates of its own fine sites.
//     sites()               coarse sites of this process, dimension 0 fastest
//     fineSites(a)          the blockVolume() fine outer sites of aggregate a,
//                           block-local coordinate order (dimension 0 fastest)
//     blockCoor(k, mu)      block-local coordinate along mu of the k-th of them
//     neighbour(a, p)       entry (site or halo slot) of the neighbour of a at
//                           point p: p = mu is a + mu^, p = mu + 4 is a - mu^
//     siteOffsets(layout, words)
//                           where the fine sites of the aggregates lie in a
//                           field on layout (the same local lattice, any SIMD
//                           layout) whose site object holds words complex
//                           leaves: entry [a blockVolume() + j], in complex
//                           numbers from the field's start, is component 0 of
//                           block site j of aggregate a; component i is
//                           i layout->_inner_sites further
//     evenOdd()             whether every global coarse extent is even:
//                           then every neighbour of a site has the other
//                           parity (at extent 2, a + mu^ = a - mu^ too)
//     parity(a)             (sum of a's global coarse coordinates) mod 2
//     sitesOf(which)        the local sites of parity which (kEven, kOdd),
//                           in site order, or every local site (kAll): the
//                           even ones, then the odd ones
//     exchange(v)           fills the halo slots of v from the neighbouring
//                           processes (collective over the layout); along an
//                           unsplit dimension the neighbours wrap around
//                           locally and nothing is sent
//   CoarseVector<T>         N complex T per coarse site, site after site
//                           (entries [sites() N, ...) hold the halo)
//   innerProduct(a, b), norm2(a)
//                           exact sums (ExactSum) of per-site terms computed in
//                           double in a fixed order: the same bits on every
//                           process layout and thread count
//   mgAxpy(y, a, x), mgScale(y, a, x)
//                           y += a x, y = a x (threaded site loops; also on
//                           Lattice fields, so one Krylov loop serves both)
//   orthogonalise(V, k, w, h)
//                           h[i] = (V[i], w), w -= sum_i h[i] V[i] for i < k:
//                           on Lattice fields one i after the other (modified
//                           Gram-Schmidt), on CoarseVectors all k products in
//                           one pass and the update in another, done twice
//                           (classical Gram-Schmidt with reorthogonalisation:
//                           coarse vectors are small, and one pass over k
//                           vectors costs less than k passes)
#pragma once

#include <complex>
#include <vector>

#include "Norl_layout.h"
#include "Norl_threads.h"
#include "lattice/Norl_aligned_allocator.h"
#include "lattice/Norl_lattice_field_ops.h"
#include "lattice/Norl_lattice_reduction.h"

namespace Norl {
namespace QCD {

class CoarseGrid {
 public:
  static constexpr int kPoints = 8;
  enum Sites { kEven = 0, kOdd = 1, kAll = 2 };

  CoarseGrid(NorlBase* fine, const std::vector<int>& block, int N);

  NorlBase* fine() const { return _fine; }
  int N() const { return _N; }
  int sites() const { return _sites; }
  int haloSites() const { return _halo_sites; }
  int blockVolume() const { return _block_volume; }
  const std::vector<int>& block() const { return _block; }
  const std::vector<int>& localDims() const { return _local; }
  const std::vector<int>& globalDims() const { return _global; }
  const int* fineSites(int a) const { return &_fine_sites[size_t(a) * _block_volume]; }
  int blockCoor(int k, int mu) const { return _block_coor[4 * k + mu]; }
  int neighbour(int a, int p) const { return _neighbours[kPoints * a + p]; }
  std::vector<size_t> siteOffsets(NorlBase* layout, int words) const;
  // Global coarse coordinate of local coarse site a.
  std::vector<int> globalCoor(int a) const;
  bool evenOdd() const { return _even_odd; }
  int parity(int a) const { return _parity[a]; }
  const std::vector<int>& sitesOf(Sites which) const { return _site_lists[which]; }

  template <class T>
  void exchange(std::vector<std::complex<T>, alignedAllocator<std::complex<T>>>& data) const;

 private:
  NorlBase* _fine;
  int _N, _sites, _halo_sites = 0, _block_volume;
  std::vector<int> _block, _local, _global;
  std::vector<int> _fine_sites, _block_coor, _neighbours;
  bool _even_odd = true;
  std::vector<int> _parity, _site_lists[3];
  // Per point along a split dimension: the halo's first slot, the sites sent
  // (in face order) and the ranks.
  struct Face {
    int point, first_slot;
    std::vector<int> send_sites;
    int xmit_to, recv_from;
  };
  std::vector<Face> _faces;
};

template <class T>
class CoarseVector {
 public:
  typedef std::complex<T> Complex;
  const CoarseGrid* _grid;
  std::vector<Complex, alignedAllocator<Complex>> _data;

  // Zero on every site (the aligned allocator leaves new elements
  // unconstructed, so construction and copies write them here).
  explicit CoarseVector(const CoarseGrid* grid)
      : _grid(grid), _data(size_t(grid->sites() + grid->haloSites()) * grid->N()) {
    zero();
  }
  CoarseVector(const CoarseVector& other) : _grid(other._grid), _data(other._data.size()) { *this = other; }
  CoarseVector& operator=(const CoarseVector& other) {
    const int N = _grid->N();
    threadFor(_grid->sites(), [&](int a) {
      for (int i = 0; i < N; i++) site(a)[i] = other.site(a)[i];
    });
    return *this;
  }
  Complex* site(int a) { return &_data[size_t(a) * _grid->N()]; }
  const Complex* site(int a) const { return &_data[size_t(a) * _grid->N()]; }
  void zero() {
    const int N = _grid->N();
    threadFor(_grid->sites(), [&](int a) {
      for (int i = 0; i < N; i++) site(a)[i] = 0;
    });
  }
};

template <class T>
inline ComplexD innerProduct(const CoarseVector<T>& x, const CoarseVector<T>& y) {
  const int N = y._grid->N();
  const std::vector<ExactSum> sums = reduction_detail::siteSums<ExactSum>(
      y._grid->fine(), y._grid->sites(), NorlThread::_threads, 2, 1, [&](ExactSum* acc, int a) {
        const std::complex<T>*xs = x.site(a), *ys = y.site(a);
        double re = 0, im = 0;
        for (int i = 0; i < N; i++) {
          const double xr = xs[i].real(), xi = xs[i].imag(), yr = ys[i].real(), yi = ys[i].imag();
          re += xr * yr + xi * yi;
          im += xr * yi - xi * yr;
        }
        acc[0].add(re);
        acc[1].add(im);
      });
  return ComplexD(sums[0].round(), sums[1].round());
}
template <class T>
inline double norm2(const CoarseVector<T>& x) {
  return innerProduct(x, x).real();
}
// y := a x (accumulate false) or y += a x, site by site.
template <class T>
inline void mgScaled(CoarseVector<T>& y, ComplexD a, const CoarseVector<T>& x, bool accumulate) {
  const int N = y._grid->N();
  const std::complex<T> s(a);
  threadFor(y._grid->sites(), [&](int k) {
    std::complex<T>* ys = y.site(k);
    const std::complex<T>* xs = x.site(k);
    for (int i = 0; i < N; i++) {
      const std::complex<T> p(s.real() * xs[i].real() - s.imag() * xs[i].imag(),
                              s.real() * xs[i].imag() + s.imag() * xs[i].real());
      ys[i] = accumulate ? ys[i] + p : p;
    }
  });
}
template <class T>
inline void mgAxpy(CoarseVector<T>& y, ComplexD a, const CoarseVector<T>& x) {
  mgScaled(y, a, x, true);
}
template <class T>
inline void mgScale(CoarseVector<T>& y, ComplexD a, const CoarseVector<T>& x) {
  mgScaled(y, a, x, false);
}
template <class vobj>
inline void mgAxpy(Lattice<vobj>& y, ComplexD a, const Lattice<vobj>& x) {
  y = y + a * x;
}
template <class vobj>
inline void mgScale(Lattice<vobj>& y, ComplexD a, const Lattice<vobj>& x) {
  y = a * x;
}

template <class T>
inline void orthogonalise(const std::vector<CoarseVector<T>>& V, int k, CoarseVector<T>& w, std::vector<ComplexD>& h) {
  const CoarseGrid* grid = w._grid;
  const int N = grid->N();
  for (int i = 0; i < k; i++) h[i] = 0;
  for (int pass = 0; pass < 2; pass++) {
    const std::vector<ExactSum> sums = reduction_detail::siteSums<ExactSum>(
        grid->fine(), grid->sites(), NorlThread::_threads, 2 * k, 1, [&](ExactSum* acc, int a) {
          const std::complex<T>* ws = w.site(a);
          for (int i = 0; i < k; i++) {
            const std::complex<T>* vs = V[i].site(a);
            double re = 0, im = 0;
            for (int n = 0; n < N; n++) {
              const double vr = vs[n].real(), vi = vs[n].imag(), wr = ws[n].real(), wi = ws[n].imag();
              re += vr * wr + vi * wi;
              im += vr * wi - vi * wr;
            }
            acc[2 * i].add(re);
            acc[2 * i + 1].add(im);
          }
        });
    std::vector<std::complex<T>> c(k);
    for (int i = 0; i < k; i++) {
      const ComplexD p(sums[2 * i].round(), sums[2 * i + 1].round());
      h[i] += p;
      c[i] = std::complex<T>(p);
    }
    threadFor(grid->sites(), [&](int a) {
      std::complex<T>* ws = w.site(a);
      for (int i = 0; i < k; i++) {
        const std::complex<T>* vs = V[i].site(a);
        const T cr = c[i].real(), ci = c[i].imag();
        for (int n = 0; n < N; n++)
          ws[n] -= std::complex<T>(cr * vs[n].real() - ci * vs[n].imag(), cr * vs[n].imag() + ci * vs[n].real());
      }
    });
  }
}
template <class vobj>
inline void orthogonalise(const std::vector<Lattice<vobj>>& V, int k, Lattice<vobj>& w, std::vector<ComplexD>& h) {
  for (int i = 0; i < k; i++) {
    h[i] = innerProduct(V[i], w);
    mgAxpy(w, -h[i], V[i]);
  }
}

template <class T>
void CoarseGrid::exchange(std::vector<std::complex<T>, alignedAllocator<std::complex<T>>>& data) const {
  std::vector<std::complex<T>> send;
  for (const Face& f : _faces) {
    send.resize(f.send_sites.size() * _N);
    threadFor(int(f.send_sites.size()), [&](int i) {
      for (int n = 0; n < _N; n++) send[size_t(i) * _N + n] = data[size_t(f.send_sites[i]) * _N + n];
    });
    _fine->SendToRecvFrom(send.data(), f.xmit_to, &data[size_t(f.first_slot) * _N], f.recv_from,
                          int(send.size() * sizeof(std::complex<T>)));
  }
}

}  // namespace QCD
}  // namespace Norl
