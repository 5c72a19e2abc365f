// Norl_mg_prolongator.h: the prolongator P of an aggregation and its adjoint,
// the restrictor R = P^dag.
//
//   Prolongator(grid)         for N = grid->N() = 2 Nv coarse components:
//                             Nv test vectors, each split by chirality
//   set(vectors)              takes the Nv test vectors (fine double fields on
//                             grid->fine()) and orthonormalises them on each
//                             aggregate and chirality (modified Gram-Schmidt,
//                             twice, in double); stops if a vector is
//                             linearly dependent on the earlier ones there
//   prolong(c, f)             f(x) = sum_n P_n(x) c_n(a(x))
//   restrict(f, c)            c_n(a) = sum_{x in a} P_n(x)^dag f(x)
//   column(n, f)              f = sum_a P e_{a,n}: basis vector n on every
//                             aggregate (the sources of the Galerkin product)
//
// Coarse component n = s Nv + k is test vector k projected on chirality s:
// spins 0, 1 (gamma_5 = +1) for s = 0, spins 2, 3 (gamma_5 = -1) for s = 1,
// in the chiral basis. So P commutes with gamma_5 (the coarse gamma_5 is
// +1 on the first Nv components, -1 on the others), and the Galerkin
// operator P^dag D P is gamma_5-hermitian as D is. P^dag P = 1.
// Both transfers are threaded over aggregates, in double with SSE2/SSE3 (one
// complex number per register), sums in a fixed order: the same bits on
// every layout.
#pragma once

#include <pmmintrin.h>

#include <complex>
#include <vector>

#include "qcd/Norl_qcd_precision_types.h"
#include "qcd/multigrid/Norl_mg_coarse_grid.h"

namespace Norl {
namespace QCD {

class Prolongator {
 public:
  static constexpr int kSiteComponents = 12;  // spin-colour, spin major
  static constexpr int kChiralComponents = 6;

  explicit Prolongator(const CoarseGrid* grid);

  const CoarseGrid* grid() const { return _grid; }
  int vectors() const { return _nv; }
  void set(const std::vector<FermionFieldD>& vectors);
  template <class T>
  void prolong(const CoarseVector<T>& c, FermionFieldD& f) const;
  template <class T>
  void restrict(const FermionFieldD& f, CoarseVector<T>& c) const;
  void column(int n, FermionFieldD& f) const;
  // Test vector k on site j of aggregate a's block: 12 components.
  const std::complex<double>* basisSite(int a, int k, int j) const {
    return basis(a, k) + size_t(j) * kSiteComponents;
  }

 private:
  const CoarseGrid* _grid;
  int _nv;
  // [aggregate][vector][block site][12]
  std::vector<std::complex<double>> _basis;

  const std::complex<double>* basis(int a, int k) const {
    return &_basis[(size_t(a) * _nv + k) * _grid->blockVolume() * kSiteComponents];
  }
  std::complex<double>* basis(int a, int k) {
    return &_basis[(size_t(a) * _nv + k) * _grid->blockVolume() * kSiteComponents];
  }
};

namespace prolongator_detail {
// Complex products in plain real arithmetic (std::complex's operator* checks
// for infinities and NaNs in a library call).
inline std::complex<double> mul(const std::complex<double>& a, const std::complex<double>& b) {
  return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}
// conj(a) b
inline std::complex<double> mulConj(const std::complex<double>& a, const std::complex<double>& b) {
  return {a.real() * b.real() + a.imag() * b.imag(), a.real() * b.imag() - a.imag() * b.real()};
}
inline std::complex<double>* siteOf(FermionFieldD& f, int o) {
  return reinterpret_cast<std::complex<double>*>(&f._odata[o]);
}
inline const std::complex<double>* siteOf(const FermionFieldD& f, int o) {
  return reinterpret_cast<const std::complex<double>*>(&f._odata[o]);
}
}  // namespace prolongator_detail

// SSE on one complex double per register (re, im): conj(v) f and v c as in
// the coarse operator's kernel, in a fixed order.
template <class T>
void Prolongator::prolong(const CoarseVector<T>& c, FermionFieldD& f) const {
  const int bv = _grid->blockVolume();
  threadFor(_grid->sites(), [&](int a) {
    const std::complex<T>* ca = c.site(a);
    const int* sites = _grid->fineSites(a);
    for (int j = 0; j < bv; j++) {
      __m128d out[kSiteComponents];
      for (int i = 0; i < kSiteComponents; i++) out[i] = _mm_setzero_pd();
      for (int k = 0; k < _nv; k++) {
        const double* v = reinterpret_cast<const double*>(basis(a, k) + size_t(j) * kSiteComponents);
        for (int s = 0; s < 2; s++) {
          const std::complex<T> cs = ca[s * _nv + k];
          const __m128d re = _mm_set1_pd(double(cs.real())), im = _mm_set1_pd(double(cs.imag()));
          for (int i = s * kChiralComponents; i < (s + 1) * kChiralComponents; i++) {
            const __m128d m = _mm_loadu_pd(v + 2 * i);
            // (re v re c - im v im c, im v re c + re v im c)
            out[i] = _mm_add_pd(out[i], _mm_addsub_pd(_mm_mul_pd(m, re), _mm_mul_pd(_mm_shuffle_pd(m, m, 1), im)));
          }
        }
      }
      double* fs = reinterpret_cast<double*>(prolongator_detail::siteOf(f, sites[j]));
      for (int i = 0; i < kSiteComponents; i++) _mm_storeu_pd(fs + 2 * i, out[i]);
    }
  });
}

template <class T>
void Prolongator::restrict(const FermionFieldD& f, CoarseVector<T>& c) const {
  const int bv = _grid->blockVolume();
  threadFor(_grid->sites(), [&](int a) {
    std::complex<T>* ca = c.site(a);
    const int* sites = _grid->fineSites(a);
    for (int k = 0; k < _nv; k++) {
      const double* v = reinterpret_cast<const double*>(basis(a, k));
      // per chirality: (re v re f, im v im f) and (re v im f, im v re f)
      __m128d same[2] = {_mm_setzero_pd(), _mm_setzero_pd()}, cross[2] = {_mm_setzero_pd(), _mm_setzero_pd()};
      for (int j = 0; j < bv; j++) {
        const double* fs = reinterpret_cast<const double*>(prolongator_detail::siteOf(f, sites[j]));
        const double* vj = v + 2 * size_t(j) * kSiteComponents;
        for (int s = 0; s < 2; s++)
          for (int i = s * kChiralComponents; i < (s + 1) * kChiralComponents; i++) {
            const __m128d m = _mm_loadu_pd(vj + 2 * i), x = _mm_loadu_pd(fs + 2 * i);
            same[s] = _mm_add_pd(same[s], _mm_mul_pd(m, x));
            cross[s] = _mm_add_pd(cross[s], _mm_mul_pd(m, _mm_shuffle_pd(x, x, 1)));
          }
      }
      for (int s = 0; s < 2; s++) {
        double w[2], z[2];
        _mm_storeu_pd(w, same[s]);
        _mm_storeu_pd(z, cross[s]);
        ca[s * _nv + k] = std::complex<T>(T(w[0] + w[1]), T(z[0] - z[1]));
      }
    }
  });
}

}  // namespace QCD
}  // namespace Norl
