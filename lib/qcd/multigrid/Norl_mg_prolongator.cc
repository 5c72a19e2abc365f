// The block-orthonormal basis of the test vectors.
#include "qcd/multigrid/Norl_mg_prolongator.h"

#include <cmath>

#include "Norl_assert.h"

namespace Norl {
namespace QCD {

using prolongator_detail::mul;
using prolongator_detail::mulConj;
using prolongator_detail::siteOf;

Prolongator::Prolongator(const CoarseGrid* grid)
    : _grid(grid),
      _nv(grid->N() / 2),
      _basis(size_t(grid->sites()) * _nv * grid->blockVolume() * kSiteComponents) {}

void Prolongator::set(const std::vector<FermionFieldD>& vectors) {
  NORL_CHECK_SAYING(int(vectors.size()) == _nv, NORL_HEADER_SOURCE("qcd/multigrid/Norl_mg_prolongator"),
                    formatMessage("Norl: the prolongator takes %d test vectors, not %zu", _nv, vectors.size()));
  const int bv = _grid->blockVolume();
  const size_t len = size_t(bv) * kSiteComponents;
  std::vector<char> dependent(_grid->sites(), 0);
  threadFor(_grid->sites(), [&](int a) {
    const int* sites = _grid->fineSites(a);
    for (int k = 0; k < _nv; k++)
      for (int j = 0; j < bv; j++) {
        const std::complex<double>* fs = siteOf(vectors[k], sites[j]);
        for (int i = 0; i < kSiteComponents; i++) basis(a, k)[size_t(j) * kSiteComponents + i] = fs[i];
      }
    for (int s = 0; s < 2; s++) {
      const int first = s * kChiralComponents;
      auto dot = [&](const std::complex<double>* x, const std::complex<double>* y) {
        std::complex<double> d = 0;
        for (size_t j = 0; j < len; j += kSiteComponents)
          for (int i = first; i < first + kChiralComponents; i++) d += mulConj(x[j + i], y[j + i]);
        return d;
      };
      for (int k = 0; k < _nv; k++) {
        std::complex<double>* v = basis(a, k);
        const double before = std::sqrt(dot(v, v).real());
        for (int pass = 0; pass < 2; pass++)
          for (int l = 0; l < k; l++) {
            const std::complex<double>* u = basis(a, l);
            const std::complex<double> p = dot(u, v);
            for (size_t j = 0; j < len; j += kSiteComponents)
              for (int i = first; i < first + kChiralComponents; i++) v[j + i] -= mul(p, u[j + i]);
          }
        const double after = std::sqrt(dot(v, v).real());
        if (!(after > 1e-12 * before) || !(after > 0)) {
          dependent[a] = 1;
          continue;
        }
        for (size_t j = 0; j < len; j += kSiteComponents)
          for (int i = first; i < first + kChiralComponents; i++) v[j + i] /= after;
      }
    }
  });
  bool independent = true;
  for (char d : dependent) independent = independent && !d;
  NORL_CHECK_SAYING(independent, NORL_HEADER_SOURCE("qcd/multigrid/Norl_mg_prolongator"),
                    "Norl: the test vectors are linearly dependent on an aggregate");
}

void Prolongator::column(int n, FermionFieldD& f) const {
  const int bv = _grid->blockVolume();
  const int s = n / _nv, k = n % _nv;
  threadFor(_grid->sites(), [&](int a) {
    const int* sites = _grid->fineSites(a);
    for (int j = 0; j < bv; j++) {
      const std::complex<double>* v = basis(a, k) + size_t(j) * kSiteComponents;
      std::complex<double>* fs = siteOf(f, sites[j]);
      for (int i = 0; i < kSiteComponents; i++)
        fs[i] = (i / kChiralComponents == s) ? v[i] : std::complex<double>(0);
    }
  });
}

}  // namespace QCD
}  // namespace Norl
