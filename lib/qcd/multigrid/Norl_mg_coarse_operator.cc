// The Galerkin blocks and the SSE stencil of the coarse operator.
#include "qcd/multigrid/Norl_mg_coarse_operator.h"

#include <pmmintrin.h>

namespace Norl {
namespace QCD {

using prolongator_detail::mulConj;
using prolongator_detail::siteOf;

CoarseOperator::CoarseOperator(const CoarseGrid* grid)
    : _grid(grid), _blocks(size_t(grid->sites()) * kBlocks * grid->N() * grid->N()) {}

double CoarseOperator::flops() const {
  const double N = _grid->N();
  const std::vector<int>& g = _grid->globalDims();
  return 8.0 * kBlocks * N * N * g[0] * g[1] * g[2] * g[3];
}

LatticeGaugeFieldD crossingLinks(const LatticeGaugeFieldD& gauge, const CoarseGrid& grid, int mu) {
  LatticeGaugeFieldD out(gauge);
  NorlBase* layout = gauge._norl;
  const int b = grid.block()[mu];
  threadFor(layout->_outer_sites, [&](int o) {
    std::vector<int> x;
    IndexToCoor(o, layout->_rdimensions, x);
    for (int nu = 0; nu < 4; nu++)
      if (nu != mu || x[mu] % b != b - 1) zeroit(out._odata[o](nu));
  });
  return out;
}

void CoarseOperator::setColumn(const Prolongator& P, int n, const FermionFieldD& full,
                               const std::vector<FermionFieldD>& hops) {
  const int N = _grid->N(), nv = N / 2, bv = _grid->blockVolume();
  const int half = Prolongator::kChiralComponents;
  const std::vector<int>& extent = _grid->block();
  threadFor(_grid->sites(), [&](int a) {
    const int* sites = _grid->fineSites(a);
    // Rows m = s nv + k: (P e_{a,m}, f) over the block sites that select.
    std::vector<std::complex<double>> self(N), forward(4 * N), backward(4 * N);
    for (int j = 0; j < bv; j++) {
      std::complex<double> f[12];
      const std::complex<double>* d = siteOf(full, sites[j]);
      for (int i = 0; i < 12; i++) f[i] = d[i];
      for (int mu = 0; mu < 4; mu++) {
        const std::complex<double>* h = siteOf(hops[mu], sites[j]);
        for (int i = 0; i < 12; i++) f[i] -= h[i];
      }
      for (int k = 0; k < nv; k++) {
        const std::complex<double>* v = P.basisSite(a, k, j);
        std::complex<double> s0 = 0, s1 = 0;
        for (int i = 0; i < half; i++) s0 += mulConj(v[i], f[i]);
        for (int i = half; i < 12; i++) s1 += mulConj(v[i], f[i]);
        self[k] += s0;
        self[nv + k] += s1;
        for (int mu = 0; mu < 4; mu++) {
          const int c = _grid->blockCoor(j, mu);
          if (c != 0 && c != extent[mu] - 1) continue;
          const std::complex<double>* h = siteOf(hops[mu], sites[j]);
          std::complex<double> t0 = 0, t1 = 0;
          for (int i = 0; i < half; i++) t0 += mulConj(v[i], h[i]);
          for (int i = half; i < 12; i++) t1 += mulConj(v[i], h[i]);
          std::vector<std::complex<double>>& to = c == 0 ? backward : forward;
          to[mu * N + k] += t0;
          to[mu * N + nv + k] += t1;
        }
      }
    }
    for (int m = 0; m < N; m++) {
      block(a, kSelf)[size_t(n) * N + m] = std::complex<float>(self[m]);
      for (int mu = 0; mu < 4; mu++) {
        block(a, mu)[size_t(n) * N + m] = std::complex<float>(forward[mu * N + m]);
        block(a, mu + 4)[size_t(n) * N + m] = std::complex<float>(backward[mu * N + m]);
      }
    }
  });
}

void CoarseOperator::M(const CoarseVector<float>& in, CoarseVector<float>& out) const {
  // The halo slots of in are scratch for the neighbours' values.
  _grid->exchange(const_cast<CoarseVector<float>&>(in)._data);
  const int N = _grid->N(), pairs = N / 2;
  threadShares(_grid->sites(), [&](int, int begin, int end) {
    struct Pair {
      __m128 v;
    };
    std::vector<Pair, alignedAllocator<Pair>> acc(pairs);
    for (int a = begin; a < end; a++) {
      for (int i = 0; i < pairs; i++) acc[i].v = _mm_setzero_ps();
      for (int p = 0; p < kBlocks; p++) {
        const std::complex<float>* x = in.site(p == kSelf ? a : _grid->neighbour(a, p));
        const float* A = reinterpret_cast<const float*>(block(a, p));
        for (int j = 0; j < N; j++) {
          const __m128 re = _mm_set1_ps(x[j].real()), im = _mm_set1_ps(x[j].imag());
          const float* column = A + 2 * size_t(j) * N;
          for (int i = 0; i < pairs; i++) {
            // column words: re(m), im(m), re(m+1), im(m+1)
            const __m128 m = _mm_loadu_ps(column + 4 * i);
            const __m128 swapped = _mm_shuffle_ps(m, m, _MM_SHUFFLE(2, 3, 0, 1));
            // (re m re x - im m im x, im m re x + re m im x) for both rows
            acc[i].v = _mm_add_ps(acc[i].v, _mm_addsub_ps(_mm_mul_ps(m, re), _mm_mul_ps(swapped, im)));
          }
        }
      }
      float* y = reinterpret_cast<float*>(out.site(a));
      for (int i = 0; i < pairs; i++) _mm_storeu_ps(y + 4 * i, acc[i].v);
    }
  });
}

}  // namespace QCD
}  // namespace Norl
