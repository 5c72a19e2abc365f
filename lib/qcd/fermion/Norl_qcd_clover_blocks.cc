#include "qcd/fermion/Norl_qcd_clover_blocks.h"

#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>

#include "Norl_assert.h"
#include "Norl_threads.h"
#include "lattice/Norl_exact_sum.h"
#include "lattice/Norl_lattice_reduction.h"
#include "qcd/Norl_qcd_dirac.h"
#include "qcd/gauge/Norl_qcd_field_strength.h"

namespace Norl {
namespace QCD {

namespace {

constexpr const char* kSource = "qcd/fermion/Norl_qcd_clover_blocks";

typedef std::complex<double> C;

// A block in full, in double precision.
struct Dense {
  C a[6][6];
};

////////////////////////////////////////////////////////////////////////////////
// i sigma_mu,nu = -(1/2) [gamma_mu, gamma_nu] on the spins of each chirality:
// [plane][chirality][s][t], from the Gamma matrices applied to the basis
// spinors. Every entry is 0, +-1 or +-i.
struct SigmaBlocks {
  C entry[6][2][2][2];
  SigmaBlocks() {
    typedef vSpinColourVectorD::scalar_object Spinor;
    const Gamma::GammaMatrix g[4] = {Gamma::GammaX, Gamma::GammaY, Gamma::GammaZ, Gamma::GammaT};
    for (int p = 0; p < 6; p++) {
      const Gamma gm(g[kCloverPlanes[p][0]]), gn(g[kCloverPlanes[p][1]]);
      C full[4][4];
      for (int b = 0; b < 4; b++) {
        Spinor e;
        zeroit(e);
        e()(b)(0) = 1.0;
        const Spinor mn = gm * (gn * e), nm = gn * (gm * e);
        for (int a = 0; a < 4; a++) full[a][b] = -0.5 * (mn()(a)(0) - nm()(a)(0));
      }
      for (int chi = 0; chi < 2; chi++)
        for (int s = 0; s < 2; s++)
          for (int t = 0; t < 2; t++) {
            entry[p][chi][s][t] = full[2 * chi + s][2 * chi + t];
            // The chiral basis makes sigma block-diagonal.
            NORL_CHECK(full[2 * chi + s][2 * (1 - chi) + t] == C(0, 0), kSource);
          }
    }
  }
};

const SigmaBlocks& sigmaBlocks() {
  static const SigmaBlocks blocks;
  return blocks;
}

inline C leaf(const vComplexD& v) { return sumLanes(v); }
inline vComplexD leafOf(C z) {
  vComplexD v;
  splat(v, z);
  return v;
}

// The blocks of lane `lane` of one site of either precision, in full.
template <class vtype>
void unpack(const CloverSiteOf<vtype>& site, int lane, Dense dense[2]) {
  typedef typename vtype::scalar_type S;
  constexpr int lanes = vtype::Nsimd();
  const S* z = reinterpret_cast<const S*>(&site);
  for (int chi = 0; chi < 2; chi++) {
    const S* b = z + chi * 18 * lanes;
    auto word = [&](int k) { return C(b[k * lanes + lane]); };
    for (int i = 0; i < 6; i++) {
      const C pair = word(i / 2);
      dense[chi].a[i][i] = C(i % 2 ? pair.imag() : pair.real(), 0);
      for (int j = i + 1; j < 6; j++) {
        dense[chi].a[i][j] = word(cloverOffDiagonal(i, j));
        dense[chi].a[j][i] = std::conj(dense[chi].a[i][j]);
      }
    }
  }
}

// A hermitian block (the upper triangle of dense, its diagonal's real part)
// into compact storage of a double-precision site.
void pack(const Dense& dense, iVector<vComplexD, 18>& b) {
  for (int k = 0; k < 3; k++) b(k) = leafOf(C(dense.a[2 * k][2 * k].real(), dense.a[2 * k + 1][2 * k + 1].real()));
  for (int i = 0; i < 6; i++)
    for (int j = i + 1; j < 6; j++) b(cloverOffDiagonal(i, j)) = leafOf(dense.a[i][j]);
}

double columnNorm1(const Dense& m) {
  double worst = 0;
  for (int j = 0; j < 6; j++) {
    double sum = 0;
    for (int i = 0; i < 6; i++) sum += std::abs(m.a[i][j]);
    if (!(sum <= worst)) worst = sum;  // a NaN stays
  }
  return worst;
}

// A = Q R by Householder reflections: R upper triangular, Q^dag accumulated
// in q. Column k's reflection maps x = R[k.., k] to alpha e_k with
// |alpha| = |x| and the phase opposite to x_k's, so that no cancellation
// occurs in x - alpha e_k. log_abs_det = ln |det A| = sum ln |R_kk|; a zero
// pivot ends the factorisation (-inf). NaNs run through to the results.
struct Factors {
  Dense r, q;
  bool zero_pivot = false;
  double log_abs_det = 0;
};

Factors householder(const Dense& A) {
  Factors f;
  f.r = A;
  for (int i = 0; i < 6; i++)
    for (int j = 0; j < 6; j++) f.q.a[i][j] = C(i == j ? 1 : 0, 0);
  for (int k = 0; k < 6; k++) {
    double norm2 = 0;
    for (int i = k; i < 6; i++) norm2 += std::norm(f.r.a[i][k]);
    const double norm = std::sqrt(norm2);
    if (norm == 0) {
      f.zero_pivot = true;
      f.log_abs_det = -std::numeric_limits<double>::infinity();
      return f;
    }
    const C xk = f.r.a[k][k];
    const double axk = std::abs(xk);
    const C phase = axk > 0 ? xk / axk : C(1, 0);
    const C alpha = -phase * norm;
    C v[6];
    for (int i = k; i < 6; i++) v[i] = f.r.a[i][k];
    v[k] -= alpha;
    // |v|^2 = 2 norm (norm + |x_k|)
    const double beta = 2.0 / (2.0 * norm * (norm + axk));
    auto reflect = [&](Dense& m, int from) {
      for (int j = from; j < 6; j++) {
        C dot = 0;
        for (int i = k; i < 6; i++) dot += std::conj(v[i]) * m.a[i][j];
        dot *= beta;
        for (int i = k; i < 6; i++) m.a[i][j] -= dot * v[i];
      }
    };
    reflect(f.r, k + 1);
    reflect(f.q, 0);
    f.r.a[k][k] = alpha;
    for (int i = k + 1; i < 6; i++) f.r.a[i][k] = 0;
    f.log_abs_det += std::log(norm);
  }
  return f;
}

// The inverse R^-1 Q^dag of a factorised block, by back substitution, made
// hermitian; returns the condition estimate |A|_1 |A^-1|_1 (infinite at a
// zero pivot).
double inverse(const Dense& A, Dense& inv) {
  const Factors f = householder(A);
  if (f.zero_pivot) return std::numeric_limits<double>::infinity();
  Dense x;
  for (int col = 0; col < 6; col++)
    for (int i = 5; i >= 0; i--) {
      C sum = f.q.a[i][col];
      for (int j = i + 1; j < 6; j++) sum -= f.r.a[i][j] * x.a[j][col];
      x.a[i][col] = sum / f.r.a[i][i];
    }
  for (int i = 0; i < 6; i++) {
    inv.a[i][i] = C(x.a[i][i].real(), 0);
    for (int j = i + 1; j < 6; j++) {
      inv.a[i][j] = 0.5 * (x.a[i][j] + std::conj(x.a[j][i]));
      inv.a[j][i] = std::conj(inv.a[i][j]);
    }
  }
  return columnNorm1(A) * columnNorm1(inv);
}

// The larger of two condition estimates, NaN if either is.
double worse(double a, double b) { return std::isnan(a) || std::isnan(b) ? NAN : std::max(a, b); }

// The lexicographic index of a site, x fastest.
int64_t lexIndex(const std::vector<int>& x, const std::vector<int>& L) {
  int64_t n = 0;
  for (int d = (int)L.size() - 1; d >= 0; d--) n = n * L[d] + x[d];
  return n;
}

// The per-process values of every process, in rank order (collective).
template <class T>
std::vector<T> fromEveryProcess(NorlBase* norl, T local) {
  std::vector<T> all(norl->_nprocesses, T(0));
  all[norl->_rank] = local;
  if (norl->_nprocesses > 1) norl->GlobalSumVector(all.data(), (int)all.size());
  return all;
}

}  // namespace

ComplexD cloverSigma(int plane, int chirality, int s, int t) {
  NORL_CHECK_SAYING(plane >= 0 && plane < 6 && chirality >= 0 && chirality < 2 && s >= 0 && s < 2 && t >= 0 && t < 2,
                    kSource, "Norl: i sigma_mu,nu of a plane 0 .. 5, a chirality 0 or 1 and spins 0 or 1");
  return sigmaBlocks().entry[plane][chirality][s][t];
}

void cloverBlocks(CloverFieldD& A, const GaugeLinksD& U, double mass, double csw) {
  checkGaugeLinks(U);
  conformable(A, U[0]);
  NORL_CHECK_SAYING(std::isfinite(mass) && std::isfinite(csw), kSource,
                    "Norl: the clover blocks need a finite mass and a finite c_sw");
  NorlBase* norl = U[0]._norl;
  const int N = norl->_outer_sites;
  const SigmaBlocks& sigma = sigmaBlocks();
  const double half_csw = 0.5 * csw;
  // Diagonal 4 + mass, nothing above it; then plane by plane
  // half_csw (i sigma_mu,nu)(s, t) F_mu,nu(a, b) on entry (3 s + a, 3 t + b).
  threadFor(N, [&](int ss) {
    for (int chi = 0; chi < 2; chi++) {
      iVector<vComplexD, 18>& b = A._odata[ss](chi);
      for (int k = 0; k < 3; k++) b(k) = leafOf(C(4 + mass, 4 + mass));
      for (int k = 3; k < 18; k++) b(k) = leafOf(C(0, 0));
    }
  });
  A.checkerboard = U[0].checkerboard;
  LatticeColourMatrixD F(norl);
  for (int p = 0; p < 6; p++) {
    fieldStrength(F, U, kCloverPlanes[p][0], kCloverPlanes[p][1]);
    threadFor(N, [&](int ss) {
      const auto& f = F._odata[ss]()();
      for (int chi = 0; chi < 2; chi++) {
        iVector<vComplexD, 18>& b = A._odata[ss](chi);
        for (int s = 0; s < 2; s++)
          for (int t = s; t < 2; t++) {
            const C c = sigma.entry[p][chi][s][t];
            if (c == C(0, 0)) continue;
            for (int a = 0; a < 3; a++)
              for (int e = 0; e < 3; e++) {
                const int i = 3 * s + a, j = 3 * t + e;
                if (i > j) continue;
                const C term = half_csw * (c * leaf(f(a, e)));
                if (i == j) {
                  // Real to the bit: F's diagonal is imaginary, i sigma's diagonal imaginary.
                  const C pair = leaf(b(i / 2));
                  b(i / 2) = leafOf(i % 2 ? C(pair.real(), pair.imag() + term.real())
                                          : C(pair.real() + term.real(), pair.imag()));
                } else {
                  const int k = cloverOffDiagonal(i, j);
                  b(k) = leafOf(leaf(b(k)) + term);
                }
              }
          }
      }
    });
  }
}

CloverInversion invertCloverBlocks(CloverFieldD& inverse_blocks, const CloverFieldD& blocks, bool stop_on_failure) {
  conformable(inverse_blocks, blocks);
  NorlBase* norl = blocks._norl;
  const int N = norl->_outer_sites;
  const int T = threadShareCount();
  constexpr int64_t kNone = std::numeric_limits<int64_t>::max();
  // Per share: the worst estimate, the first failing site and its estimate.
  std::vector<double> worst(T, 0.0), failed_condition(T, 0.0);
  std::vector<int64_t> failed(T, kNone);
  threadShares(N, [&](int share, int begin, int end) {
    std::vector<int> x;
    for (int ss = begin; ss < end; ss++) {
      Dense dense[2], inv[2];
      unpack(blocks._odata[ss], 0, dense);
      double site_condition = 0;
      for (int chi = 0; chi < 2; chi++) {
        site_condition = worse(site_condition, inverse(dense[chi], inv[chi]));
        pack(inv[chi], inverse_blocks._odata[ss](chi));
      }
      worst[share] = worse(worst[share], site_condition);
      if (!(site_condition <= kCloverConditionLimit)) {
        norl->RankIndexToGlobalCoor(norl->_rank, ss, 0, x, blocks.checkerboard);
        const int64_t n = lexIndex(x, norl->_fdimensions);
        if (n < failed[share]) failed[share] = n, failed_condition[share] = site_condition;
      }
    }
  });
  inverse_blocks.checkerboard = blocks.checkerboard;

  double local_worst = 0, local_condition = 0;
  int64_t local_first = kNone;
  for (int t = 0; t < T; t++) {
    local_worst = worse(local_worst, worst[t]);
    if (failed[t] < local_first) local_first = failed[t], local_condition = failed_condition[t];
  }
  // Across processes: each one's worst and first failure (index + 1, 0 for
  // none), in rank order.
  const std::vector<double> worsts = fromEveryProcess(norl, local_worst);
  const std::vector<double> conditions = fromEveryProcess(norl, local_condition);
  const std::vector<int64_t> firsts = fromEveryProcess<int64_t>(norl, local_first == kNone ? 0 : local_first + 1);
  CloverInversion report;
  int64_t first = 0;
  for (int r = 0; r < norl->_nprocesses; r++) {
    report.worst_condition = worse(report.worst_condition, worsts[r]);
    if (firsts[r] && (!first || firsts[r] < first)) first = firsts[r], report.condition = conditions[r];
  }
  if (first) {
    report.invertible = false;
    IndexToCoor((int)(first - 1), norl->_fdimensions, report.site);
  }
  NORL_CHECK_SAYING(report.invertible || !stop_on_failure, kSource,
                    formatMessage("Norl: clover block at site %s cannot be inverted (condition estimate %.2e)",
                                  extentsText(report.site).c_str(), report.condition));
  return report;
}

template <class vtype>
double cloverLogDet(const Lattice<CloverSiteOf<vtype>>& blocks) {
  NorlBase* norl = blocks._norl;
  constexpr int lanes = vtype::Nsimd();
  const reduction_detail::LayoutLanes layout_lanes(norl, lanes);
  const std::vector<ExactSum> sums = reduction_detail::siteSums<ExactSum>(
      norl, norl->_outer_sites, NorlThread::_threads, 1, 1, [&](ExactSum* acc, int ss) {
        for (int l = 0; l < lanes; l++) {
          if (!layout_lanes.counted(l)) continue;
          Dense dense[2];
          unpack(blocks._odata[ss], l, dense);
          acc[0].add(householder(dense[0]).log_abs_det + householder(dense[1]).log_abs_det);
        }
      });
  return sums[0].round();
}

template double cloverLogDet<vComplexF>(const CloverField&);
template double cloverLogDet<vComplexD>(const CloverFieldD&);

}  // namespace QCD
}  // namespace Norl
