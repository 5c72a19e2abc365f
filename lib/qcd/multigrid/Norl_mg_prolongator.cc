// The block-orthonormal basis of the test vectors and the SSE transfers.
#include "qcd/multigrid/Norl_mg_prolongator.h"

#include <pmmintrin.h>

#include <cmath>

#include "Norl_assert.h"

namespace Norl {
namespace QCD {

namespace {
typedef std::vector<__m128, alignedAllocator<__m128>> Registers;

const std::complex<double>* siteOf(const FermionFieldD& f, int o) {
  return reinterpret_cast<const std::complex<double>*>(&f._odata[o]);
}
}  // namespace

Prolongator::Prolongator(const CoarseGrid* grid, NorlBase* layout)
    : _grid(grid),
      _layout(layout),
      _nv(grid->N() / 2),
      _np(_nv + _nv % 2),
      _offsets(grid->siteOffsets(layout, kSiteComponents)),
      _basis(size_t(grid->sites()) * grid->blockVolume() * kSiteComponents * _np) {}

void Prolongator::set(const std::vector<FermionFieldD>& vectors) {
  NORL_CHECK_SAYING(int(vectors.size()) == _nv, NORL_HEADER_SOURCE("qcd/multigrid/Norl_mg_prolongator"),
                    formatMessage("Norl: the prolongator takes %d test vectors, not %zu", _nv, vectors.size()));
  const int bv = _grid->blockVolume();
  const size_t len = size_t(bv) * kSiteComponents;
  std::vector<char> dependent(_grid->sites(), 0);
  threadShares(_grid->sites(), [&](int, int begin, int end) {
    // One aggregate's vectors in double: [k][block site][12].
    std::vector<std::complex<double>> block(len * _nv);
    for (int a = begin; a < end; a++) {
      const int* sites = _grid->fineSites(a);
      for (int k = 0; k < _nv; k++)
        for (int j = 0; j < bv; j++) {
          const std::complex<double>* fs = siteOf(vectors[k], sites[j]);
          for (int i = 0; i < kSiteComponents; i++) block[k * len + size_t(j) * kSiteComponents + i] = fs[i];
        }
      for (int s = 0; s < 2; s++) {
        const int first = s * kChiralComponents;
        // SSE2 on one complex double per register, sums in a fixed order.
        auto dot = [&](const std::complex<double>* x, const std::complex<double>* y) {
          __m128d same = _mm_setzero_pd(), cross = _mm_setzero_pd();
          for (size_t j = 0; j < len; j += kSiteComponents)
            for (int i = first; i < first + kChiralComponents; i++) {
              const __m128d a = _mm_loadu_pd(reinterpret_cast<const double*>(x + j + i));
              const __m128d b = _mm_loadu_pd(reinterpret_cast<const double*>(y + j + i));
              same = _mm_add_pd(same, _mm_mul_pd(a, b));
              cross = _mm_add_pd(cross, _mm_mul_pd(a, _mm_shuffle_pd(b, b, 1)));
            }
          double w[2], z[2];
          _mm_storeu_pd(w, same);
          _mm_storeu_pd(z, cross);
          return std::complex<double>(w[0] + w[1], z[0] - z[1]);
        };
        // v -= p u
        auto subtract = [&](std::complex<double> p, const std::complex<double>* u, std::complex<double>* v) {
          const __m128d re = _mm_set1_pd(p.real()), im = _mm_set1_pd(p.imag());
          for (size_t j = 0; j < len; j += kSiteComponents)
            for (int i = first; i < first + kChiralComponents; i++) {
              double* vi = reinterpret_cast<double*>(v + j + i);
              const __m128d m = _mm_loadu_pd(reinterpret_cast<const double*>(u + j + i));
              const __m128d pu = _mm_addsub_pd(_mm_mul_pd(m, re), _mm_mul_pd(_mm_shuffle_pd(m, m, 1), im));
              _mm_storeu_pd(vi, _mm_sub_pd(_mm_loadu_pd(vi), pu));
            }
        };
        for (int k = 0; k < _nv; k++) {
          std::complex<double>* v = &block[k * len];
          const double before = std::sqrt(dot(v, v).real());
          for (int pass = 0; pass < 2; pass++)
            for (int l = 0; l < k; l++) {
              const std::complex<double>* u = &block[l * len];
              subtract(dot(u, v), u, v);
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
      for (int j = 0; j < bv; j++) {
        std::complex<float>* out = const_cast<std::complex<float>*>(basisSite(a, j));
        for (int i = 0; i < kSiteComponents; i++)
          for (int k = 0; k < _np; k++)
            out[i * _np + k] =
                k < _nv ? std::complex<float>(block[k * len + size_t(j) * kSiteComponents + i]) : 0.0f;
      }
    }
  });
  bool independent = true;
  for (char d : dependent) independent = independent && !d;
  NORL_CHECK_SAYING(independent, NORL_HEADER_SOURCE("qcd/multigrid/Norl_mg_prolongator"),
                    "Norl: the test vectors are linearly dependent on an aggregate");
}

// Fine component i of a site at offset o of a field on layout: the floats
// 2 (o + i lanes) and the one after.
void Prolongator::restrict(const FermionField& f, CoarseVector<float>& c) const {
  const int bv = _grid->blockVolume(), lanes = _layout->_inner_sites;
  const float* fw = reinterpret_cast<const float*>(&f._odata[0]);
  threadShares(_grid->sites(), [&](int, int begin, int end) {
    Registers acc(_np);
    for (int a = begin; a < end; a++) {
      for (__m128& r : acc) r = _mm_setzero_ps();
      const size_t* at = &_offsets[size_t(a) * bv];
      for (int j = 0; j < bv; j++) accumulate(a, j, fw + 2 * at[j], lanes, acc.data());
      store(acc.data(), c.site(a));
    }
  });
}

void Prolongator::prolong(const CoarseVector<float>& c, FermionField& f) const {
  const int bv = _grid->blockVolume(), pairs = _np / 2, lanes = _layout->_inner_sites;
  float* fw = reinterpret_cast<float*>(&f._odata[0]);
  threadShares(_grid->sites(), [&](int, int begin, int end) {
    // The coarse numbers of two test vectors: (re, re, re', re'), (im, ...).
    Registers cre(2 * pairs), cim(2 * pairs);
    for (int a = begin; a < end; a++) {
      const std::complex<float>* ca = c.site(a);
      for (int s = 0; s < 2; s++)
        for (int p = 0; p < pairs; p++) {
          const std::complex<float> c0 = ca[s * _nv + 2 * p];
          const std::complex<float> c1 = 2 * p + 1 < _nv ? ca[s * _nv + 2 * p + 1] : 0.0f;
          cre[s * pairs + p] = _mm_set_ps(c1.real(), c1.real(), c0.real(), c0.real());
          cim[s * pairs + p] = _mm_set_ps(c1.imag(), c1.imag(), c0.imag(), c0.imag());
        }
      const size_t* at = &_offsets[size_t(a) * bv];
      for (int j = 0; j < bv; j++) {
        float* fs = fw + 2 * at[j];
        const float* v = reinterpret_cast<const float*>(basisSite(a, j));
        for (int i = 0; i < kSiteComponents; i++) {
          const float* vi = v + 2 * size_t(i) * _np;
          const __m128* R = &cre[(i / kChiralComponents) * pairs];
          const __m128* I = &cim[(i / kChiralComponents) * pairs];
          __m128 sum = _mm_setzero_ps();
          for (int p = 0; p < pairs; p++) {
            const __m128 m = _mm_load_ps(vi + 4 * p);
            const __m128 swapped = _mm_shuffle_ps(m, m, _MM_SHUFFLE(2, 3, 0, 1));
            sum = _mm_add_ps(sum, _mm_addsub_ps(_mm_mul_ps(m, R[p]), _mm_mul_ps(swapped, I[p])));
          }
          // the two test vectors' terms added
          _mm_storel_pi(reinterpret_cast<__m64*>(fs + 2 * i * lanes), _mm_add_ps(sum, _mm_movehl_ps(sum, sum)));
        }
      }
    }
  });
}

void Prolongator::column(int n, FermionField& f) const {
  const int bv = _grid->blockVolume(), lanes = _layout->_inner_sites;
  const int s = n / _nv, k = n % _nv;
  float* fw = reinterpret_cast<float*>(&f._odata[0]);
  threadFor(_grid->sites(), [&](int a) {
    const size_t* at = &_offsets[size_t(a) * bv];
    for (int j = 0; j < bv; j++) {
      const std::complex<float>* v = basisSite(a, j);
      float* fs = fw + 2 * at[j];
      for (int i = 0; i < kSiteComponents; i++) {
        const std::complex<float> x = i / kChiralComponents == s ? v[i * _np + k] : 0.0f;
        fs[2 * i * lanes] = x.real();
        fs[2 * i * lanes + 1] = x.imag();
      }
    }
  });
}

}  // namespace QCD
}  // namespace Norl
