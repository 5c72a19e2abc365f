// Norl_mg_prolongator.h: the prolongator P of an aggregation and its adjoint,
// the restrictor R = P^dag, on single-precision fine fields.
//
//   Prolongator(grid, layout) for N = grid->N() = 2 Nv coarse components:
//                             Nv test vectors, each split by chirality;
//                             layout: the whole-lattice layout of the fine
//                             single-precision fields (any SIMD layout) on
//                             grid->fine()'s local lattice
//   set(vectors)              takes the Nv test vectors (fine double fields on
//                             grid->fine()) and orthonormalises them on each
//                             aggregate and chirality (modified Gram-Schmidt,
//                             twice, in double), keeping the basis in single
//                             precision; stops if a vector is linearly
//                             dependent on the earlier ones there
//   prolong(c, f)             f(x) = sum_n P_n(x) c_n(a(x))
//   restrict(f, c)            c_n(a) = sum_{x in a} P_n(x)^dag f(x)
//   column(n, f)              f = sum_a P e_{a,n}: basis vector n on every
//                             aggregate (the sources of the Galerkin product)
//   basisSite(a, j)           the basis on block site j of aggregate a: 12
//                             spin-colour components of paddedVectors()
//                             complex numbers each, test vector k at [i Np + k]
//   accumulate(a, j, f, stride, acc)
//                             the SSE step of restrict: adds conj(P_n) f of
//                             block site j of aggregate a, f's component i at
//                             the floats 2 i stride and the one after, into
//                             acc[s Np/2 + p] (test vectors 2p and 2p + 1 of
//                             chirality s, real and imaginary parts)
//   store(acc, c)             the N coarse components of such registers
//   siteOffsets()             where the block sites lie in fields on layout
//                             (CoarseGrid::siteOffsets)
//
// Coarse component n = s Nv + k is test vector k projected on chirality s:
// spins 0, 1 (gamma_5 = +1) for s = 0, spins 2, 3 (gamma_5 = -1) for s = 1,
// in the chiral basis. So P commutes with gamma_5 (the coarse gamma_5 is
// +1 on the first Nv components, -1 on the others), and the Galerkin
// operator P^dag D P is gamma_5-hermitian as D is. P^dag P = 1 to single
// precision.
// The basis is stored component-major with the test vectors innermost (padded
// to an even count with zeros), so both transfers run two test vectors to an
// SSE register; they are threaded over aggregates, sums in a fixed order: the
// same bits on every layout and thread count. The basis is Nv times a fermion
// field, so the transfers stream it from memory: single precision halves that.
#pragma once

#include <pmmintrin.h>

#include <complex>
#include <vector>

#include "lattice/Norl_aligned_allocator.h"
#include "qcd/Norl_qcd_precision_types.h"
#include "qcd/multigrid/Norl_mg_coarse_grid.h"

namespace Norl {
namespace QCD {

class Prolongator {
 public:
  static constexpr int kSiteComponents = 12;  // spin-colour, spin major
  static constexpr int kChiralComponents = 6;

  Prolongator(const CoarseGrid* grid, NorlBase* layout);

  const CoarseGrid* grid() const { return _grid; }
  NorlBase* layout() const { return _layout; }
  int vectors() const { return _nv; }
  int paddedVectors() const { return _np; }
  void set(const std::vector<FermionFieldD>& vectors);
  void prolong(const CoarseVector<float>& c, FermionField& f) const;
  void restrict(const FermionField& f, CoarseVector<float>& c) const;
  void column(int n, FermionField& f) const;
  const std::complex<float>* basisSite(int a, int j) const {
    return &_basis[(size_t(a) * _grid->blockVolume() + j) * kSiteComponents * _np];
  }
  const std::vector<size_t>& siteOffsets() const { return _offsets; }
  void accumulate(int a, int j, const float* f, int stride, __m128* acc) const {
    // conj(v) f as the product of (re v, -im v) and f
    const __m128 conjugate = _mm_castsi128_ps(_mm_set_epi32(int(0x80000000), 0, int(0x80000000), 0));
    const int pairs = _np / 2;
    const float* v = reinterpret_cast<const float*>(basisSite(a, j));
    for (int i = 0; i < kSiteComponents; i++) {
      const __m128 re = _mm_set1_ps(f[2 * i * stride]), im = _mm_set1_ps(f[2 * i * stride + 1]);
      const float* vi = v + 2 * size_t(i) * _np;
      __m128* A = acc + (i / kChiralComponents) * pairs;
      for (int p = 0; p < pairs; p++) {
        const __m128 m = _mm_xor_ps(_mm_load_ps(vi + 4 * p), conjugate);
        const __m128 swapped = _mm_shuffle_ps(m, m, _MM_SHUFFLE(2, 3, 0, 1));
        A[p] = _mm_add_ps(A[p], _mm_addsub_ps(_mm_mul_ps(m, re), _mm_mul_ps(swapped, im)));
      }
    }
  }
  void store(const __m128* acc, std::complex<float>* c) const {
    const int pairs = _np / 2;
    for (int s = 0; s < 2; s++)
      for (int p = 0; p < pairs; p++) {
        alignas(16) float w[4];
        _mm_store_ps(w, acc[s * pairs + p]);
        c[s * _nv + 2 * p] = std::complex<float>(w[0], w[1]);
        if (2 * p + 1 < _nv) c[s * _nv + 2 * p + 1] = std::complex<float>(w[2], w[3]);
      }
  }

 private:
  const CoarseGrid* _grid;
  NorlBase* _layout;
  int _nv, _np;
  std::vector<size_t> _offsets;
  // [aggregate][block site][12][Np]
  std::vector<std::complex<float>, alignedAllocator<std::complex<float>>> _basis;
};

}  // namespace QCD
}  // namespace Norl
