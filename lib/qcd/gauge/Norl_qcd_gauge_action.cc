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

// Work fields of the plaquette staples, made once per call.
struct PlaneWork {
  LatticeColourMatrixD U_nu_at_mu, U_mu_at_nu, up_mu, up_nu, moved;
  explicit PlaneWork(NorlBase* norl) : U_nu_at_mu(norl), U_mu_at_nu(norl), up_mu(norl), up_nu(norl), moved(norl) {}
};

// The plaquette staples of the (mu, nu) plane, added to A_mu and A_nu (either
// may be null: its part is skipped). With a = U_mu(x) U_nu(x+mu) and
// b = U_nu(x) U_mu(x+nu), the plaquette at x is a b^dag and its four links
// get, each as the loop started along itself:
//   U_mu(x):    U_nu(x+mu) b^dag          U_nu(x):    U_mu(x+nu) a^dag
//   U_mu(x+nu): a^dag U_nu(x), moved up   U_nu(x+mu): b^dag U_mu(x), moved up
// so a plane costs two shifts in and two out, and six products a site.
void addPlaneStaples(LatticeColourMatrixD* A_mu, LatticeColourMatrixD* A_nu, const GaugeLinksD& U, int mu, int nu,
                     double c0, PlaneWork& w) {
  Cshift(w.U_nu_at_mu, U[nu], mu, 1);
  Cshift(w.U_mu_at_nu, U[mu], nu, 1);
  threadFor(U[mu]._odata.size(), [&](int ss) {
    const vColourMatrixD a = U[mu]._odata[ss] * w.U_nu_at_mu._odata[ss];
    const vColourMatrixD b = U[nu]._odata[ss] * w.U_mu_at_nu._odata[ss];
    const vColourMatrixD ad = adj(a), bd = adj(b);
    if (A_mu) {
      A_mu->_odata[ss] = A_mu->_odata[ss] + c0 * (w.U_nu_at_mu._odata[ss] * bd);
      w.up_mu._odata[ss] = c0 * (ad * U[nu]._odata[ss]);
    }
    if (A_nu) {
      A_nu->_odata[ss] = A_nu->_odata[ss] + c0 * (w.U_mu_at_nu._odata[ss] * ad);
      w.up_nu._odata[ss] = c0 * (bd * U[mu]._odata[ss]);
    }
  });
  if (A_mu) {
    Cshift(w.moved, w.up_mu, nu, -1);
    *A_mu = *A_mu + w.moved;
  }
  if (A_nu) {
    Cshift(w.moved, w.up_nu, mu, -1);
    *A_nu = *A_nu + w.moved;
  }
}

// The rectangle staples of direction mu times c1, added to A. For each nu =
// +-e_rho the plaquette staple T_nu (U_mu(x) T_nu(x) is the plaquette at x
// along mu and nu) makes the three rectangles through the link: the two long
// along mu are U_mu(x+mu) T(x+mu) T(x) and T(x) T(x-mu) U_mu(x-mu), the one
// long along nu is L(x+mu) T(x+nu) L(x)^dag, L(x) the link from x to x+nu.
// (Each product passes one link forth and back, which is the rectangle for
// special unitary links.) Nine shifts and sixteen products per site for
// each rho.
void addRectangleStaples(LatticeColourMatrixD& A, const GaugeLinksD& U, int mu, double c1, PlaneWork& w) {
  NorlBase* norl = A._norl;
  LatticeColourMatrixD paths(norl), T_up(norl), T_down(norl);
  paths = Zero();
  const auto& U_mu = U[mu]._odata;
  // paths += f(shift of g by (dim, shift)) site by site, g filled first.
  auto addShifted = [&](int dim, int shift, auto g, auto f) {
    threadFor(norl->_outer_sites, [&](int ss) { w.up_mu._odata[ss] = g(ss); });
    Cshift(w.moved, w.up_mu, dim, shift);
    threadFor(norl->_outer_sites, [&](int ss) { paths._odata[ss] = paths._odata[ss] + f(ss, w.moved._odata[ss]); });
  };
  for (int rho = 0; rho < Nd; rho++) {
    if (rho == mu) continue;
    const auto& U_rho = U[rho]._odata;
    const auto& U_rho_at_mu = w.U_nu_at_mu._odata;
    Cshift(w.U_nu_at_mu, U[rho], mu, 1);
    Cshift(w.U_mu_at_nu, U[mu], rho, 1);
    threadFor(norl->_outer_sites, [&](int ss) {
      const vColourMatrixD a = U_mu[ss] * U_rho_at_mu[ss];
      const vColourMatrixD b = U_rho[ss] * w.U_mu_at_nu._odata[ss];
      T_up._odata[ss] = U_rho_at_mu[ss] * adj(b);
      w.up_nu._odata[ss] = adj(a) * U_rho[ss];
    });
    Cshift(T_down, w.up_nu, rho, -1);
    for (const LatticeColourMatrixD* T : {&T_up, &T_down}) {
      const auto& t = T->_odata;
      addShifted(mu, 1, [&](int ss) { return U_mu[ss] * t[ss]; }, [&](int ss, const vColourMatrixD& m) { return m * t[ss]; });
      addShifted(mu, -1, [&](int ss) { return t[ss] * U_mu[ss]; }, [&](int ss, const vColourMatrixD& m) { return t[ss] * m; });
    }
    addShifted(rho, 1, [&](int ss) { return T_up._odata[ss]; },
               [&](int ss, const vColourMatrixD& m) { return U_rho_at_mu[ss] * m * adj(U_rho[ss]); });
    addShifted(rho, -1, [&](int ss) { return adj(U_rho_at_mu[ss]) * T_down._odata[ss] * U_rho[ss]; },
               [&](int, const vColourMatrixD& m) { return m; });
  }
  A = A + c1 * paths;
}

}  // namespace

void gaugeStaple(LatticeColourMatrixD& A, const GaugeLinksD& U, int mu, double c0, double c1) {
  PlaneWork work(A._norl);
  A = Zero();
  for (int nu = 0; nu < Nd; nu++)
    if (nu != mu) addPlaneStaples(&A, nullptr, U, mu, nu, c0, work);
  if (c1 != 0) addRectangleStaples(A, U, mu, c1, work);
}

void gaugeStaples(GaugeLinksD& A, const GaugeLinksD& U, double c0, double c1) {
  A.resize(Nd, LatticeColourMatrixD(U[0]._norl));
  for (auto& a : A) a = Zero();
  PlaneWork work(U[0]._norl);
  for (int mu = 0; mu < Nd; mu++)
    for (int nu = mu + 1; nu < Nd; nu++) addPlaneStaples(&A[mu], &A[nu], U, mu, nu, c0, work);
  if (c1 != 0)
    for (int mu = 0; mu < Nd; mu++) addRectangleStaples(A[mu], U, mu, c1, work);
}

double plaquetteDefectSum(const GaugeLinksD& U) {
  NorlBase* norl = U[0]._norl;
  const int N = norl->_outer_sites;
  LatticeColourMatrixD U_nu_at_mu(norl), U_mu_at_nu(norl);
  std::vector<double> defects(N, 0.0);
  for (int mu = 0; mu < Nd; mu++)
    for (int nu = mu + 1; nu < Nd; nu++) {
      Cshift(U_nu_at_mu, U[nu], mu, 1);
      Cshift(U_mu_at_nu, U[mu], nu, 1);
      threadFor(N, [&](int ss) {
        const vColourMatrixD plaquette =
            (U[mu]._odata[ss] * U_nu_at_mu._odata[ss]) * adj(U[nu]._odata[ss] * U_mu_at_nu._odata[ss]);
        double trace = 0;
        for (int i = 0; i < Nc; i++) trace += sumLanes(plaquette()()(i, i)).real();
        defects[ss] += Nc - trace;
      });
    }
  // One site per outer site: the double-precision layouts.
  const std::vector<ExactSum> total = reduction_detail::siteSums<ExactSum>(
      norl, N, NorlThread::_threads, 1, 1, [&](ExactSum* acc, int ss) { acc[0].add(defects[ss]); });
  return total[0].round();
}

double plaquetteTraceSum(const GaugeLinksD& U) {
  return Nc * 6.0 * (double)U[0]._norl->_global_sites - plaquetteDefectSum(U);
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
  double value = action.c0() * plaquetteDefectSum(U);
  if (action.c1 != 0) value += action.c1 * (3.0 * 12.0 * sites - rectangleTraceSum(U));
  return action.beta / 3.0 * value;
}

void projectedStaples(GaugeLinksD& P, const GaugeLinksD& U, double c0, double c1, double scale) {
  GaugeLinksD A;
  gaugeStaples(A, U, c0, c1);
  P.resize(Nd, LatticeColourMatrixD(U[0]._norl));
  for (int mu = 0; mu < Nd; mu++)
    threadFor(U[mu]._odata.size(), [&](int ss) {
      P[mu]._odata[ss] = scale * antihermitianTraceless(U[mu]._odata[ss] * A[mu]._odata[ss]);
    });
}

void gaugeForce(GaugeLinksD& F, const GaugeAction& action, const GaugeLinksD& U) {
  projectedStaples(F, U, action.c0(), action.c1, action.beta / 6.0);
}

}  // namespace QCD
}  // namespace Norl
