// The Galerkin blocks and the SSE stencil of the coarse operator.
#include "qcd/multigrid/Norl_mg_coarse_operator.h"

#include <pmmintrin.h>

#include <algorithm>

#include "Norl_assert.h"

namespace Norl {
namespace QCD {


namespace {
const char* source() { return NORL_HEADER_SOURCE("qcd/multigrid/Norl_mg_coarse_operator"); }
}  // namespace

CoarseOperator::CoarseOperator(const CoarseGrid* grid)
    : _grid(grid), _slot(grid->sites()), _blocks(size_t(grid->sites()) * kBlocks * grid->N() * grid->N()) {
  const std::vector<int>& order = grid->sitesOf(CoarseGrid::kAll);
  for (size_t i = 0; i < order.size(); i++) _slot[order[i]] = int(i);
  // The aligned allocator leaves new elements unconstructed.
  const size_t per_site = size_t(kBlocks) * grid->N() * grid->N();
  threadFor(grid->sites(), [&](int a) { std::fill_n(block(a, 0), per_site, std::complex<float>(0)); });
}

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

void CoarseOperator::build(const Prolongator& P, WilsonCloverF& D,
                           std::vector<std::unique_ptr<WilsonDiracF>>& crossing) {
  NorlBase* layout = P.layout();
  FermionField w(layout), full(layout);
  std::vector<FermionField> hops(4, FermionField(layout));
  for (int n = 0; n < _grid->N(); n++) {
    P.column(n, w);
    D.M(w, full);
    for (int mu = 0; mu < 4; mu++) crossing[mu]->Dhop(w, hops[mu]);
    setColumn(P, n, full, hops);
  }
  if (_grid->evenOdd()) invertSelfBlocks();
}

void CoarseOperator::setColumn(const Prolongator& P, int n, const FermionField& full,
                               const std::vector<FermionField>& hops) {
  const int N = _grid->N(), np = P.paddedVectors(), bv = _grid->blockVolume();
  const int lanes = P.layout()->_inner_sites;
  const std::vector<int>& extent = _grid->block();
  const float* fullw = reinterpret_cast<const float*>(&full._odata[0]);
  const float* hopw[4];
  for (int mu = 0; mu < 4; mu++) hopw[mu] = reinterpret_cast<const float*>(&hops[mu]._odata[0]);
  threadShares(_grid->sites(), [&](int, int begin, int end) {
    // Registers of P^dag restricted sums: the aggregate's own part, then the
    // eight neighbours' (p = mu forward, mu + 4 backward).
    std::vector<__m128, alignedAllocator<__m128>> acc(size_t(kBlocks) * np);
    for (int a = begin; a < end; a++) {
      for (__m128& r : acc) r = _mm_setzero_ps();
      const size_t* at = &P.siteOffsets()[size_t(a) * bv];
      for (int j = 0; j < bv; j++) {
        // The crossing hops (Dhop's sum times -1/2, as in D) and the rest of D w.
        alignas(16) float f[24], h[24];
        for (int i = 0; i < 12; i++)
          for (int part = 0; part < 2; part++) f[2 * i + part] = fullw[2 * (at[j] + size_t(i) * lanes) + part];
        for (int mu = 0; mu < 4; mu++) {
          const int c = _grid->blockCoor(j, mu);
          if (c != 0 && c != extent[mu] - 1) continue;
          for (int i = 0; i < 12; i++)
            for (int part = 0; part < 2; part++) {
              h[2 * i + part] = -0.5f * hopw[mu][2 * (at[j] + size_t(i) * lanes) + part];
              f[2 * i + part] -= h[2 * i + part];
            }
          P.accumulate(a, j, h, 1, &acc[size_t(c == 0 ? mu + 4 : mu) * np]);
        }
        P.accumulate(a, j, f, 1, &acc[size_t(kSelf) * np]);
      }
      std::vector<std::complex<float>> column(N);
      for (int p = 0; p < kBlocks; p++) {
        P.store(&acc[size_t(p) * np], column.data());
        for (int m = 0; m < N; m++) block(a, p)[size_t(n) * N + m] = column[m];
      }
    }
  });
}

void CoarseOperator::invertSelfBlocks() {
  const int N = _grid->N(), W = 2 * N;
  const std::vector<int>& odd = _grid->sitesOf(CoarseGrid::kOdd);
  _self_inverse.resize(odd.size() * N * N);
  std::vector<char> singular(odd.size(), 0);
  threadShares(int(odd.size()), [&](int, int begin, int end) {
    // Row i of [A | 1] at i W; after step k the columns < k of A are those
    // of the identity.
    std::vector<std::complex<double>> work(size_t(N) * W);
    for (int s = begin; s < end; s++) {
      const std::complex<float>* A = block(odd[s], kSelf);
      for (int i = 0; i < N; i++)
        for (int j = 0; j < W; j++)
          work[size_t(i) * W + j] = j < N ? std::complex<double>(A[size_t(j) * N + i]) : double(j - N == i);
      for (int k = 0; k < N && !singular[s]; k++) {
        int pivot = k;
        for (int i = k + 1; i < N; i++)
          if (std::norm(work[size_t(i) * W + k]) > std::norm(work[size_t(pivot) * W + k])) pivot = i;
        const std::complex<double> d = work[size_t(pivot) * W + k];
        if (!(std::norm(d) > 0)) {
          singular[s] = 1;
          break;
        }
        std::complex<double>*rk = &work[size_t(k) * W], *rp = &work[size_t(pivot) * W];
        if (pivot != k)
          for (int j = k; j < W; j++) std::swap(rk[j], rp[j]);
        const std::complex<double> scale = 1.0 / d;
        for (int j = k; j < W; j++) rk[j] *= scale;
        for (int i = 0; i < N; i++) {
          std::complex<double>* ri = &work[size_t(i) * W];
          const std::complex<double> f = ri[k];
          if (i == k || f == 0.0) continue;
          for (int j = k; j < W; j++) ri[j] -= f * rk[j];
        }
      }
      std::complex<float>* inverse = &_self_inverse[size_t(s) * N * N];
      for (int i = 0; i < N; i++)
        for (int j = 0; j < N; j++) inverse[size_t(j) * N + i] = std::complex<float>(work[size_t(i) * W + N + j]);
    }
  });
  for (size_t s = 0; s < odd.size(); s++)
    NORL_CHECK_SAYING(!singular[s], source(),
                      "Norl: the coarse self block at coarse site " + extentsText(_grid->globalCoor(odd[s])) +
                          " is singular");
}

void CoarseOperator::apply(CoarseVector<float>& out, const std::vector<int>& sites, const Pass& pass) const {
  NORL_CHECK_SAYING(!pass.inverse_ || !_self_inverse.empty(), source(),
                    "Norl: the coarse self blocks have not been inverted");
  // The halo slots of hops are scratch for the neighbours' values.
  if (pass.hops_) _grid->exchange(const_cast<CoarseVector<float>*>(pass.hops_)->_data);
  const int N = _grid->N(), pairs = N / 2;
  threadShares(int(sites.size()), [&](int, int begin, int end) {
    struct Pair {
      __m128 v;
    };
    std::vector<Pair, alignedAllocator<Pair>> acc(pairs);
    std::vector<std::complex<float>, alignedAllocator<std::complex<float>>> sum(N);
    // acc += sign A x, A a block (column after column).
    auto add = [&](const std::complex<float>* block, const std::complex<float>* x, float sign) {
      const float* A = reinterpret_cast<const float*>(block);
      for (int j = 0; j < N; j++) {
        const __m128 re = _mm_set1_ps(sign * x[j].real()), im = _mm_set1_ps(sign * x[j].imag());
        const float* column = A + 2 * size_t(j) * N;
        for (int i = 0; i < pairs; i++) {
          // column words: re(m), im(m), re(m+1), im(m+1)
          const __m128 m = _mm_loadu_ps(column + 4 * i);
          const __m128 swapped = _mm_shuffle_ps(m, m, _MM_SHUFFLE(2, 3, 0, 1));
          // (re m re x - im m im x, im m re x + re m im x) for both rows
          acc[i].v = _mm_add_ps(acc[i].v, _mm_addsub_ps(_mm_mul_ps(m, re), _mm_mul_ps(swapped, im)));
        }
      }
    };
    for (int s = begin; s < end; s++) {
      const int a = sites[s];
      for (int i = 0; i < pairs; i++) acc[i].v = _mm_setzero_ps();
      if (pass.hops_)
        for (int p = 0; p < kSelf; p++)
          add(block(a, p), pass.hops_->site(_grid->neighbour(a, p)), pass.minus_hops ? -1.0f : 1.0f);
      if (pass.self_) add(block(a, kSelf), pass.self_->site(a), 1.0f);
      if (pass.from_) {
        const float* f = reinterpret_cast<const float*>(pass.from_->site(a));
        for (int i = 0; i < pairs; i++) acc[i].v = _mm_add_ps(_mm_loadu_ps(f + 4 * i), acc[i].v);
      }
      if (pass.inverse_) {
        float* y = reinterpret_cast<float*>(sum.data());
        for (int i = 0; i < pairs; i++) {
          _mm_store_ps(y + 4 * i, acc[i].v);
          acc[i].v = _mm_setzero_ps();
        }
        add(selfInverse(a), sum.data(), 1.0f);
      }
      float* y = reinterpret_cast<float*>(out.site(a));
      for (int i = 0; i < pairs; i++) _mm_storeu_ps(y + 4 * i, acc[i].v);
    }
  });
}

}  // namespace QCD
}  // namespace Norl
