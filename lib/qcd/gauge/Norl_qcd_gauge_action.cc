#include "qcd/gauge/Norl_qcd_gauge_action.h"

#include "lattice/Norl_lattice_cshift.h"
#include "lattice/Norl_lattice_reduction.h"
#include "qcd/gauge/Norl_qcd_su3_algebra.h"

namespace Norl {
namespace QCD {

namespace {

// Adds the exact sum over the lattice of Re tr loop to total.
void addRealTrace(ExactSum& total, const LatticeColourMatrixD& loop) {
  total.merge(reduction_detail::componentSums(trace(loop))[0]);
}

}  // namespace

namespace {

// The plaquette staples of the (mu, nu) plane, added to A_mu and A_nu (either
// may be null: its part is skipped). With a = U_mu(x) U_nu(x+mu) and
// b = U_nu(x) U_mu(x+nu), the plaquette at x is a b^dag and its four links
// get, each as the loop started along itself:
//   U_mu(x):    U_nu(x+mu) b^dag          U_nu(x):    U_mu(x+nu) a^dag
//   U_mu(x+nu): a^dag U_nu(x), moved up   U_nu(x+mu): b^dag U_mu(x), moved up
// so a plane costs two shifts in and two out, and six products a site.
void addPlaneStaples(LatticeColourMatrixD* A_mu, LatticeColourMatrixD* A_nu, const GaugeLinksD& U, int mu, int nu,
                     double c0) {
  NorlBase* norl = U[mu]._norl;
  const LatticeColourMatrixD U_nu_at_mu = Cshift(U[nu], mu, 1), U_mu_at_nu = Cshift(U[mu], nu, 1);
  LatticeColourMatrixD up_mu(norl), up_nu(norl);
  threadFor(U[mu]._odata.size(), [&](int ss) {
    const vColourMatrixD a = U[mu]._odata[ss] * U_nu_at_mu._odata[ss];
    const vColourMatrixD b = U[nu]._odata[ss] * U_mu_at_nu._odata[ss];
    const vColourMatrixD ad = adj(a), bd = adj(b);
    if (A_mu) {
      A_mu->_odata[ss] = A_mu->_odata[ss] + c0 * (U_nu_at_mu._odata[ss] * bd);
      up_mu._odata[ss] = c0 * (ad * U[nu]._odata[ss]);
    }
    if (A_nu) {
      A_nu->_odata[ss] = A_nu->_odata[ss] + c0 * (U_mu_at_nu._odata[ss] * ad);
      up_nu._odata[ss] = c0 * (bd * U[mu]._odata[ss]);
    }
  });
  if (A_mu) *A_mu = *A_mu + Cshift(up_mu, nu, -1);
  if (A_nu) *A_nu = *A_nu + Cshift(up_nu, mu, -1);
}

// The link from x to x + sign e_rho: U_rho(x), or U_rho(x - rho)^dag.
LatticeColourMatrixD signedLink(const GaugeLinksD& U, int rho, int sign) {
  if (sign > 0) return U[rho];
  return Cshift(adj(U[rho]), rho, -1);
}

// The rectangle staples of direction mu times c1, added to A.
void addRectangleStaples(LatticeColourMatrixD& A, const GaugeLinksD& U, int mu, double c1) {
  LatticeColourMatrixD paths(A._norl);
  paths = Zero();
  const LatticeColourMatrixD up_mu = Cshift(U[mu], mu, 1), down_mu = Cshift(U[mu], mu, -1);
  for (int rho = 0; rho < Nd; rho++) {
    if (rho == mu) continue;
    for (int sign : {1, -1}) {
      // staple(x): x -> x+nu -> x+nu+mu -> x+mu, nu = sign e_rho
      const LatticeColourMatrixD L = signedLink(U, rho, sign);
      const LatticeColourMatrixD L_mu = Cshift(L, mu, 1);
      const LatticeColourMatrixD staple = L * Cshift(U[mu], rho, sign) * adj(L_mu);
      paths = paths + staple * Cshift(staple, mu, 1) * adj(up_mu) + adj(down_mu) * Cshift(staple, mu, -1) * staple +
              L * Cshift(staple, rho, sign) * adj(L_mu);
    }
  }
  A = A + c1 * adj(paths);
}

}  // namespace

void gaugeStaple(LatticeColourMatrixD& A, const GaugeLinksD& U, int mu, double c0, double c1) {
  A = Zero();
  for (int nu = 0; nu < Nd; nu++)
    if (nu != mu) addPlaneStaples(&A, nullptr, U, mu, nu, c0);
  if (c1 != 0) addRectangleStaples(A, U, mu, c1);
}

void gaugeStaples(GaugeLinksD& A, const GaugeLinksD& U, double c0, double c1) {
  A.resize(Nd, LatticeColourMatrixD(U[0]._norl));
  for (auto& a : A) a = Zero();
  for (int mu = 0; mu < Nd; mu++)
    for (int nu = mu + 1; nu < Nd; nu++) addPlaneStaples(&A[mu], &A[nu], U, mu, nu, c0);
  if (c1 != 0)
    for (int mu = 0; mu < Nd; mu++) addRectangleStaples(A[mu], U, mu, c1);
}

double plaquetteTraceSum(const GaugeLinksD& U) {
  ExactSum total;
  for (int mu = 0; mu < Nd; mu++)
    for (int nu = mu + 1; nu < Nd; nu++)
      addRealTrace(total, U[mu] * Cshift(U[nu], mu, 1) * adj(Cshift(U[mu], nu, 1)) * adj(U[nu]));
  return total.round();
}

double rectangleTraceSum(const GaugeLinksD& U) {
  ExactSum total;
  for (int mu = 0; mu < Nd; mu++) {
    const LatticeColourMatrixD U_mu_at_mu = Cshift(U[mu], mu, 1);
    for (int nu = 0; nu < Nd; nu++) {
      if (nu == mu) continue;
      const LatticeColourMatrixD U_nu_at_2mu = Cshift(Cshift(U[nu], mu, 1), mu, 1);
      const LatticeColourMatrixD U_mu_at_mu_nu = Cshift(U_mu_at_mu, nu, 1);
      const LatticeColourMatrixD U_mu_at_nu = Cshift(U[mu], nu, 1);
      addRealTrace(total,
                   U[mu] * U_mu_at_mu * U_nu_at_2mu * adj(U_mu_at_mu_nu) * adj(U_mu_at_nu) * adj(U[nu]));
    }
  }
  return total.round();
}

double gaugeActionValue(const GaugeAction& action, const GaugeLinksD& U) {
  const double sites = (double)U[0]._norl->_global_sites;
  double value = action.c0() * (3.0 * 6.0 * sites - plaquetteTraceSum(U));
  if (action.c1 != 0) value += action.c1 * (3.0 * 12.0 * sites - rectangleTraceSum(U));
  return action.beta / 3.0 * value;
}

void gaugeForce(GaugeLinksD& F, const GaugeAction& action, const GaugeLinksD& U) {
  GaugeLinksD A;
  gaugeStaples(A, U, action.c0(), action.c1);
  F.resize(Nd, LatticeColourMatrixD(U[0]._norl));
  const double scale = action.beta / 6.0;
  for (int mu = 0; mu < Nd; mu++)
    threadFor(U[mu]._odata.size(), [&](int ss) {
      F[mu]._odata[ss] = scale * antihermitianTraceless(U[mu]._odata[ss] * A[mu]._odata[ss]);
    });
}

}  // namespace QCD
}  // namespace Norl
