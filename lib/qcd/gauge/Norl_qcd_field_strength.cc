#include "qcd/gauge/Norl_qcd_field_strength.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "Norl_assert.h"
#include "Norl_tensor_scalars.h"
#include "Norl_threads.h"
#include "lattice/Norl_lattice_cshift.h"
#include "lattice/Norl_lattice_reduction.h"
#include "lattice/Norl_site_terms.h"
#include "qcd/gauge/Norl_qcd_gauge_action.h"

namespace Norl {
namespace QCD {

namespace {

constexpr const char* kSource = "qcd/gauge/Norl_qcd_field_strength";

// The sums over the lattice of `parts` terms per site, term(ss, t) setting
// t[0 .. parts) at outer site ss (double-precision fields hold one site per
// outer site), each sum exact until its one rounding.
template <int parts, class Term>
std::array<double, parts> exactSiteSums(NorlBase* norl, Term term) {
  const std::vector<ExactSum> sums = reduction_detail::siteSums<ExactSum>(
      norl, norl->_outer_sites, NorlThread::_threads, parts, 1, [&](ExactSum* acc, int ss) {
        double t[parts];
        term(ss, t);
        for (int k = 0; k < parts; k++) acc[k].add(t[k]);
      });
  std::array<double, parts> rounded;
  for (int k = 0; k < parts; k++) rounded[k] = sums[k].round();
  return rounded;
}

// The fields of one plane's clover, allocated once for all the planes that
// one call measures.
struct CloverWork {
  LatticeColourMatrixD Bmu, Anu, Q, R, V, W;
  explicit CloverWork(NorlBase* norl) : Bmu(norl), Anu(norl), Q(norl), R(norl), V(norl), W(norl) {}
};

// F_mu,nu of the header from four shifts and eight products per site, for
// mu < nu, times sign. With A = U_mu, B = U_nu, A' = A(x + nu),
// B' = B(x + mu), D = A B' and C = (B A')^dag, Q_mu,nu(x) is
//   D C                            leaf (+mu, +nu) at x
//   + V(x - nu) A^dag              leaf (-nu, +mu) at x, V = B^dag D
//   + R(x - mu)                    leaves (+nu, -mu) and (-mu, -nu) at x,
//                                  R = B' C A + A^dag V(x - nu).
void planeFieldStrength(LatticeColourMatrixD& F, const GaugeLinksD& U, int mu, int nu, double sign,
                        CloverWork& w) {
  const int N = U[0]._norl->_outer_sites;
  const LatticeColourMatrixD &A = U[mu], &B = U[nu];
  Cshift(w.Bmu, B, mu, 1);
  Cshift(w.Anu, A, nu, 1);
  threadFor(N, [&](int ss) {
    const vColourMatrixD D = A._odata[ss] * w.Bmu._odata[ss];
    const vColourMatrixD C = adj(B._odata[ss] * w.Anu._odata[ss]);
    w.Q._odata[ss] = D * C;
    w.R._odata[ss] = w.Bmu._odata[ss] * (C * A._odata[ss]);
    w.V._odata[ss] = adj(B._odata[ss]) * D;
  });
  Cshift(w.W, w.V, nu, -1);
  threadFor(N, [&](int ss) {
    const vColourMatrixD At = adj(A._odata[ss]);
    w.Q._odata[ss] = w.Q._odata[ss] + w.W._odata[ss] * At;
    w.R._odata[ss] = w.R._odata[ss] + At * w.W._odata[ss];
  });
  Cshift(w.V, w.R, mu, -1);
  const double eighth = 0.125 * sign;
  threadFor(N, [&](int ss) {
    const vColourMatrixD q = w.Q._odata[ss] + w.V._odata[ss];
    F._odata[ss] = eighth * (q - adj(q));
  });
}

// F_mu,nu for any two directions, after the checks of the header: computed
// in the plane (min, max), negated for mu > nu, zero for mu = nu.
void checkedFieldStrength(LatticeColourMatrixD& F, const GaugeLinksD& U, int mu, int nu, CloverWork& w) {
  conformable(F, U[0]);
  NORL_CHECK_SAYING(mu >= 0 && mu < Nd && nu >= 0 && nu < Nd, kSource,
                    formatMessage("Norl: field strength F_%d,%d outside the directions 0 .. %d", mu, nu, Nd - 1));
  if (mu == nu)
    F = Zero();
  else
    planeFieldStrength(F, U, std::min(mu, nu), std::max(mu, nu), mu < nu ? 1.0 : -1.0, w);
}

}  // namespace

void fieldStrength(LatticeColourMatrixD& F, const GaugeLinksD& U, int mu, int nu) {
  checkGaugeLinks(U);
  CloverWork w(U[0]._norl);
  checkedFieldStrength(F, U, mu, nu, w);
}

// The planes two at a time, as the charge pairs them: F_01 F_23, F_02 F_31,
// F_03 F_12, the six planes once each. F is anti-hermitian to the bit (the
// difference q - q^dag is), so Re tr(F G) = -Re <F, G> (siteInnerProducts)
// for two of them and -tr(F F) = |F|^2 (siteNorms).
CloverObservables cloverObservables(const GaugeLinksD& U) {
  checkGaugeLinks(U);
  NorlBase* norl = U[0]._norl;
  const int N = norl->_outer_sites;
  constexpr int kPairs[3][4] = {{0, 1, 2, 3}, {0, 2, 3, 1}, {0, 3, 1, 2}};
  CloverWork w(norl);
  LatticeColourMatrixD F(norl), G(norl);
  std::vector<double> energy(N, 0.0), charge(N, 0.0);
  for (const auto& pair : kPairs) {
    checkedFieldStrength(F, U, pair[0], pair[1], w);
    checkedFieldStrength(G, U, pair[2], pair[3], w);
    threadFor(N, [&](int ss) {
      double f, g, re, im;
      siteNorms(F._odata[ss], &f);
      siteNorms(G._odata[ss], &g);
      siteInnerProducts(F._odata[ss], G._odata[ss], &re, &im);
      energy[ss] += f + g;
      charge[ss] -= re;
    });
  }
  const std::array<double, 2> sums = exactSiteSums<2>(norl, [&](int ss, double t[2]) {
    t[0] = energy[ss];
    t[1] = charge[ss];
  });
  return {sums[0] / (double)norl->_global_sites, -sums[1] / (4 * M_PI * M_PI)};
}

double energyDensityClover(const GaugeLinksD& U) { return cloverObservables(U).energy; }
double topologicalCharge(const GaugeLinksD& U) { return cloverObservables(U).charge; }

double energyDensityPlaquette(const GaugeLinksD& U) {
  checkGaugeLinks(U);
  return 2 * plaquetteDefectSum(U) / (double)U[0]._norl->_global_sites;
}

}  // namespace QCD
}  // namespace Norl
