#include "qcd/gauge/Norl_qcd_heatbath.h"

#include <algorithm>
#include <cmath>

#include "Norl_assert.h"
#include "Norl_tensor_arith.h"
#include "Norl_threads.h"
#include "qcd/gauge/Norl_qcd_gauge_action.h"
#include "qcd/gauge/Norl_qcd_su3.h"
#include "qcd/gauge/Norl_qcd_su3_algebra.h"

namespace Norl {
namespace QCD {

namespace {

constexpr const char* kSource = "qcd/gauge/Norl_qcd_heatbath";

typedef iMatrix<vComplexD, Nc> Colour;

constexpr double kTwoPi = 6.283185307179586476925286766559;
// Below this alpha the disc proposal accepts more often than Kennedy-Pendleton.
constexpr double kDiscBelow = 0.86;
constexpr int kSubgroups[3][2] = {{0, 1}, {0, 2}, {1, 2}};

// A uniform number in [0, 1): one 48-bit output of the engine.
inline double uniform(RandomEngine& engine) { return std::generate_canonical<double, 48>(engine); }

inline vComplexD splatted(const ComplexD& z) {
  vComplexD v;
  splat(v, z);
  return v;
}

// The 2x2 complex matrix of an SU(2) element (or of a multiple of one).
struct Su2Matrix {
  ComplexD m[2][2];
};

Su2Matrix matrixOf(const double a[4]) {
  return {{{ComplexD(a[0], a[3]), ComplexD(a[2], a[1])}, {ComplexD(-a[2], a[1]), ComplexD(a[0], -a[3])}}};
}

Su2Matrix adjointOf(const Su2Matrix& r) {
  return {{{std::conj(r.m[0][0]), std::conj(r.m[1][0])}, {std::conj(r.m[0][1]), std::conj(r.m[1][1])}}};
}

Su2Matrix product(const Su2Matrix& a, const Su2Matrix& b) {
  Su2Matrix c;
  for (int i = 0; i < 2; i++)
    for (int j = 0; j < 2; j++) c.m[i][j] = plainProduct(a.m[i][0], b.m[0][j]) + plainProduct(a.m[i][1], b.m[1][j]);
  return c;
}

// Rows i and j of M replaced by r times them.
void leftMultiply(Colour& M, const Su2Matrix& r, int i, int j) {
  const vComplexD r00 = splatted(r.m[0][0]), r01 = splatted(r.m[0][1]);
  const vComplexD r10 = splatted(r.m[1][0]), r11 = splatted(r.m[1][1]);
  for (int c = 0; c < Nc; c++) {
    const vComplexD mi = M(i, c), mj = M(j, c);
    M(i, c) = r00 * mi + r01 * mj;
    M(j, c) = r10 * mi + r11 * mj;
  }
}

// The part k V of the block (i, j) of W in the real span of SU(2): returns k
// and sets v to V's a0..a3 (1, 0, 0, 0 when k = 0; NaN for a block that is
// not finite).
double su2Part(const Colour& W, int i, int j, double v[4]) {
  const ComplexD w00 = sumLanes(W(i, i)), w01 = sumLanes(W(i, j));
  const ComplexD w10 = sumLanes(W(j, i)), w11 = sumLanes(W(j, j));
  double q[4] = {0.5 * (w00.real() + w11.real()), 0.5 * (w01.imag() + w10.imag()), 0.5 * (w01.real() - w10.real()),
                 0.5 * (w00.imag() - w11.imag())};
  double largest = 0;
  for (double x : q) {
    if (!std::isfinite(x)) {
      for (int n = 0; n < 4; n++) v[n] = NAN;
      return NAN;
    }
    largest = std::max(largest, std::abs(x));
  }
  if (largest == 0) {
    v[0] = 1;
    v[1] = v[2] = v[3] = 0;
    return 0;
  }
  double norm = 0;
  for (double& x : q) {
    x /= largest;
    norm += x * x;
  }
  norm = std::sqrt(norm);
  for (int n = 0; n < 4; n++) v[n] = q[n] / norm;
  return largest * norm;
}

// An SU(2) element whose a0 has the density sqrt(1 - a0^2) exp(alpha a0), its
// direction uniform on the sphere.
void su2HeatbathElement(double alpha, RandomEngine& engine, double a[4]) {
  a[0] = su2HeatbathA0(alpha, engine);
  const double cos_theta = 2 * uniform(engine) - 1;
  const double phi = kTwoPi * uniform(engine);
  const double radius = std::sqrt(std::max(0.0, 1 - a[0] * a[0]));
  const double across = radius * std::sqrt(std::max(0.0, 1 - cos_theta * cos_theta));
  a[1] = across * std::cos(phi);
  a[2] = across * std::sin(phi);
  a[3] = radius * cos_theta;
}

// Every pass: for mu = 0..3 and parity p = 0, 1 the staple of mu, then
// update(U_mu(x), A(x), x) and reunitarisation of every link of parity p.
template <class SiteUpdate>
void updatePass(GaugeLinksD& U, const std::vector<int> (&sites)[2], SiteUpdate&& update) {
  LatticeColourMatrixD A(U[0]._norl);
  for (int mu = 0; mu < Nd; mu++)
    for (int p = 0; p < 2; p++) {
      gaugeStaple(A, U, mu, 1.0, 0.0);
      const std::vector<int>& list = sites[p];
      LatticeColourMatrixD& links = U[mu];
      threadFor(list.size(), [&](int n) {
        const int o = list[n];
        update(links._odata[o], A._odata[o], o);
        reunitarise(links._odata[o]);
      });
    }
}

void checkBeta(double beta) {
  NORL_CHECK_SAYING(std::isfinite(beta) && beta >= 0, kSource,
                    formatMessage("Norl: the heatbath needs a finite beta >= 0, not %g", beta));
}

}  // namespace

double su2HeatbathA0(double alpha, RandomEngine& engine) {
  // A NaN would never be accepted: stop instead of looping.
  NORL_CHECK_SAYING(alpha >= 0, kSource,
                    formatMessage("Norl: the SU(2) heatbath needs alpha = 2 beta k / 3 >= 0, not %g", alpha));
  if (alpha < kDiscBelow) {
    for (;;) {
      const double radius2 = uniform(engine);
      const double angle = kTwoPi * uniform(engine);
      const double a0 = std::sqrt(radius2) * std::cos(angle);
      if (uniform(engine) < std::exp(alpha * (a0 - 1))) return a0;
    }
  }
  // lambda^2 = (1 - a0) / 2 from the Gamma(3/2) density lambda exp(-2 alpha
  // lambda^2) d(lambda^2) (an exponential and half a squared normal), kept
  // with probability sqrt(1 - lambda^2).
  for (;;) {
    const double e1 = -std::log1p(-uniform(engine));
    const double c = std::cos(kTwoPi * uniform(engine));
    const double e2 = -std::log1p(-uniform(engine));
    const double lambda2 = (e1 + c * c * e2) / (2 * alpha);
    const double r = uniform(engine);
    if (r * r <= 1 - lambda2) return 1 - 2 * lambda2;
  }
}

void heatbathLink(vColourMatrixD& link, const vColourMatrixD& staple, double beta, RandomEngine& engine) {
  Colour& U = link()();
  Colour W = U * staple()();
  for (const auto& sub : kSubgroups) {
    double v[4], x[4];
    const double k = su2Part(W, sub[0], sub[1], v);
    su2HeatbathElement(2 * beta * k / 3, engine, x);
    const Su2Matrix r = product(matrixOf(x), adjointOf(matrixOf(v)));
    leftMultiply(U, r, sub[0], sub[1]);
    leftMultiply(W, r, sub[0], sub[1]);
  }
}

void overrelaxLink(vColourMatrixD& link, const vColourMatrixD& staple) {
  Colour& U = link()();
  Colour W = U * staple()();
  for (const auto& sub : kSubgroups) {
    double v[4];
    if (su2Part(W, sub[0], sub[1], v) == 0) continue;
    const Su2Matrix vdag = adjointOf(matrixOf(v));
    const Su2Matrix r = product(vdag, vdag);
    leftMultiply(U, r, sub[0], sub[1]);
    leftMultiply(W, r, sub[0], sub[1]);
  }
}

void haarLink(vColourMatrixD& link, RandomEngine& engine) {
  std::normal_distribution<double> normal;
  for (int i = 0; i < Nc; i++)
    for (int j = 0; j < Nc; j++) {
      const double re = normal(engine);
      const double im = normal(engine);
      splat(link()()(i, j), ComplexD(re, im));
    }
  reunitarise(link);
}

QuenchedUpdate::QuenchedUpdate(NorlBase* layout) : _layout(layout) {
  NORL_CHECK_SAYING(layout->_inner_sites == 1 && (int)layout->_fdimensions.size() == Nd, kSource,
                    "Norl: the quenched updates work on four-dimensional double-precision layouts "
                    "(SIMD layout 1.1.1.1)");
  bool full = true, even = true;
  for (int d = 0; d < Nd; d++) {
    full = full && layout->CheckerBoarded(d) == 0;
    even = even && layout->_fdimensions[d] % 2 == 0;
  }
  NORL_CHECK_SAYING(full, kSource, "Norl: the quenched updates work on full layouts, not on one parity");
  NORL_CHECK_SAYING(even, kSource,
                    formatMessage("Norl: the quenched updates need even extents, so that the parity of a "
                                  "site is periodic (lattice %s)",
                                  layout->LatticeText().c_str()));
  std::vector<int> x;
  for (int o = 0; o < layout->_outer_sites; o++) {
    layout->RankIndexToGlobalCoor(layout->ThisRank(), o, 0, x);
    int sum = 0;
    for (int c : x) sum += c;
    _sites[sum % 2].push_back(o);
  }
}

void QuenchedUpdate::heatbathPass(GaugeLinksD& U, NorlParallelRNG& rng, double beta) const {
  checkBeta(beta);
  checkLinks(U);
  conformable(rng._layout, _layout);
  updatePass(U, _sites, [&](vColourMatrixD& link, const vColourMatrixD& staple, int o) {
    heatbathLink(link, staple, beta, rng._engines[o]);
  });
}

void QuenchedUpdate::overrelaxPass(GaugeLinksD& U) const {
  checkLinks(U);
  updatePass(U, _sites, [](vColourMatrixD& link, const vColourMatrixD& staple, int) { overrelaxLink(link, staple); });
}

void QuenchedUpdate::sweep(GaugeLinksD& U, NorlParallelRNG& rng, double beta, int overrelax) const {
  NORL_CHECK_SAYING(overrelax >= 0, kSource,
                    formatMessage("Norl: a sweep needs a count of overrelaxation passes >= 0, not %d", overrelax));
  heatbathPass(U, rng, beta);
  for (int n = 0; n < overrelax; n++) overrelaxPass(U);
}

void QuenchedUpdate::checkLinks(const GaugeLinksD& U) const {
  NORL_CHECK_SAYING((int)U.size() == Nd, kSource,
                    formatMessage("Norl: the quenched updates need the links of %d directions, not %d", Nd,
                                  (int)U.size()));
  for (const LatticeColourMatrixD& links : U) conformable(links._norl, _layout);
}

void heatbathSweep(LatticeGaugeFieldD& U, NorlParallelRNG& rng, double beta, int overrelax) {
  const QuenchedUpdate update(U._norl);
  GaugeLinksD links = gaugeLinks(U);
  update.sweep(links, rng, beta, overrelax);
  setGaugeField(U, links);
}

void coldStart(LatticeGaugeFieldD& U) {
  threadFor(U._odata.size(), [&](int o) {
    for (int mu = 0; mu < Nd; mu++) {
      Colour& link = U._odata[o](mu)();
      zeroit(link);
      for (int i = 0; i < Nc; i++) splat(link(i, i), ComplexD(1.0, 0.0));
    }
  });
}

void hotStart(LatticeGaugeFieldD& U, NorlParallelRNG& rng) {
  conformable(rng._layout, U._norl);
  GaugeLinksD links = gaugeLinks(U);
  threadFor(U._odata.size(), [&](int o) {
    for (int mu = 0; mu < Nd; mu++) haarLink(links[mu]._odata[o], rng._engines[o]);
  });
  setGaugeField(U, links);
}

}  // namespace QCD
}  // namespace Norl
