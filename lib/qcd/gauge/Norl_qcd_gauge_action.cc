#include "qcd/gauge/Norl_qcd_gauge_action.h"

#include "lattice/Norl_lattice_cshift.h"
#include "lattice/Norl_lattice_reduction.h"
#include "qcd/gauge/Norl_qcd_su3_algebra.h"

namespace Norl {
namespace QCD {

namespace {

// The link from x to x + sign e_rho: U_rho(x), or U_rho(x - rho)^dag.
LatticeColourMatrixD signedLink(const GaugeLinksD& U, int rho, int sign) {
  if (sign > 0) return U[rho];
  return Cshift(adj(U[rho]), rho, -1);
}

// Adds the exact sum over the lattice of Re tr loop to total.
void addRealTrace(ExactSum& total, const LatticeColourMatrixD& loop) {
  total.merge(reduction_detail::componentSums(trace(loop))[0]);
}

}  // namespace

void gaugeStaple(LatticeColourMatrixD& A, const GaugeLinksD& U, int mu, double c0, double c1) {
  LatticeColourMatrixD paths(A._norl), up_mu(A._norl), down_mu(A._norl);
  paths = Zero();
  if (c1 != 0) {
    up_mu = Cshift(U[mu], mu, 1);
    down_mu = Cshift(U[mu], mu, -1);
  }
  for (int rho = 0; rho < Nd; rho++) {
    if (rho == mu) continue;
    for (int sign : {1, -1}) {
      // staple(x): x -> x+nu -> x+nu+mu -> x+mu, nu = sign e_rho
      const LatticeColourMatrixD L = signedLink(U, rho, sign);
      const LatticeColourMatrixD L_mu = Cshift(L, mu, 1);
      const LatticeColourMatrixD staple = L * Cshift(U[mu], rho, sign) * adj(L_mu);
      paths = paths + c0 * staple;
      if (c1 == 0) continue;
      const LatticeColourMatrixD rectangles = staple * Cshift(staple, mu, 1) * adj(up_mu) +
                                              adj(down_mu) * Cshift(staple, mu, -1) * staple +
                                              L * Cshift(staple, rho, sign) * adj(L_mu);
      paths = paths + c1 * rectangles;
    }
  }
  A = adj(paths);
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
  LatticeColourMatrixD A(U[0]._norl), M(U[0]._norl);
  F.resize(Nd, LatticeColourMatrixD(U[0]._norl));
  const double scale = action.beta / 6.0;
  for (int mu = 0; mu < Nd; mu++) {
    gaugeStaple(A, U, mu, action.c0(), action.c1);
    M = U[mu] * A;
    antihermitianTraceless(F[mu], M);
    F[mu] = scale * F[mu];
  }
}

}  // namespace QCD
}  // namespace Norl
