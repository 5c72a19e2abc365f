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
// Both transfers are threaded over aggregates, sums in double in a fixed
// order: the same bits on every layout.
#pragma once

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

template <class T>
void Prolongator::prolong(const CoarseVector<T>& c, FermionFieldD& f) const {
  const int bv = _grid->blockVolume();
  threadFor(_grid->sites(), [&](int a) {
    const std::complex<T>* ca = c.site(a);
    const int* sites = _grid->fineSites(a);
    for (int j = 0; j < bv; j++) {
      std::complex<double> out[kSiteComponents] = {};
      for (int k = 0; k < _nv; k++) {
        const std::complex<double>* v = basis(a, k) + size_t(j) * kSiteComponents;
        const std::complex<double> c0(ca[k]), c1(ca[_nv + k]);
        for (int i = 0; i < kChiralComponents; i++) out[i] += prolongator_detail::mul(v[i], c0);
        for (int i = kChiralComponents; i < kSiteComponents; i++) out[i] += prolongator_detail::mul(v[i], c1);
      }
      std::complex<double>* fs = prolongator_detail::siteOf(f, sites[j]);
      for (int i = 0; i < kSiteComponents; i++) fs[i] = out[i];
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
      const std::complex<double>* v = basis(a, k);
      std::complex<double> s0 = 0, s1 = 0;
      for (int j = 0; j < bv; j++) {
        const std::complex<double>* fs = prolongator_detail::siteOf(f, sites[j]);
        const std::complex<double>* vj = v + size_t(j) * kSiteComponents;
        for (int i = 0; i < kChiralComponents; i++) s0 += prolongator_detail::mulConj(vj[i], fs[i]);
        for (int i = kChiralComponents; i < kSiteComponents; i++) s1 += prolongator_detail::mulConj(vj[i], fs[i]);
      }
      ca[k] = std::complex<T>(s0);
      ca[_nv + k] = std::complex<T>(s1);
    }
  });
}

}  // namespace QCD
}  // namespace Norl
