#include "qcd/gauge/Norl_qcd_gradient_flow.h"

#include <cmath>

#include "Norl_assert.h"
#include "Norl_threads.h"
#include "qcd/gauge/Norl_qcd_gauge_action.h"
#include "qcd/gauge/Norl_qcd_su3_algebra.h"

namespace Norl {
namespace QCD {

namespace {

constexpr const char* kSource = "qcd/gauge/Norl_qcd_gradient_flow";

void checkLinks(const GaugeLinksD& V) {
  NORL_CHECK_SAYING(V.size() == (size_t)Nd, kSource,
                    formatMessage("Norl: the gradient flow needs %d link fields, got %zu", Nd, V.size()));
  su3_detail::checkOneSitePerRegister(V[0]._norl);
}

// f(mu, ss) for every link of the sites of each thread's share.
template <class Func>
void eachLink(const GaugeLinksD& V, Func&& f) {
  threadFor((int)V[0]._odata.size(), [&](int ss) {
    for (int mu = 0; mu < Nd; mu++) f(mu, ss);
  });
}

// largest = max(largest, d); a NaN, once in, stays.
void keepLarger(double& largest, double d) {
  if (d > largest || d != d) largest = d;
}

// The largest modulus of the entries of a - b.
double maxEntryDifference(const vColourMatrixD& a, const vColourMatrixD& b) {
  double largest = 0;
  for (int i = 0; i < Nc; i++)
    for (int j = 0; j < Nc; j++) keepLarger(largest, std::abs(su3_detail::at(a, i, j) - su3_detail::at(b, i, j)));
  return largest;
}

// The first point of (x, y) at or above level, interpolated linearly from
// the point before it.
std::optional<double> firstCrossing(const std::vector<double>& x, const std::vector<double>& y, double level) {
  for (size_t n = 0; n < y.size(); n++) {
    if (!(y[n] >= level)) continue;
    if (n == 0) return x[0];
    return x[n - 1] + (level - y[n - 1]) * (x[n] - x[n - 1]) / (y[n] - y[n - 1]);
  }
  return std::nullopt;
}

}  // namespace

double flowActionC1(FlowAction action) { return action == FlowAction::Symanzik ? -1.0 / 12.0 : 0.0; }

void flowGenerator(GaugeLinksD& Z, const GaugeLinksD& V, FlowAction action) {
  checkLinks(V);
  const double c1 = flowActionC1(action);
  projectedStaples(Z, V, 1.0 - 8.0 * c1, c1, -1.0);
}

FlowStep gradientFlowStep(GaugeLinksD& V, double epsilon, FlowAction action) {
  checkLinks(V);
  NorlBase* norl = V[0]._norl;
  GaugeLinksD Z, X(Nd, LatticeColourMatrixD(norl)), second = V;

  // W1 = exp(X0) W0, X0 = Z0/4
  flowGenerator(Z, V, action);
  eachLink(V, [&](int mu, int ss) {
    X[mu]._odata[ss] = (epsilon / 4.0) * Z[mu]._odata[ss];
    V[mu]._odata[ss] = su3Exp(X[mu]._odata[ss]) * V[mu]._odata[ss];
  });

  // V' = exp(2 Z1 - Z0) W0; W2 = exp(X1) W1, X1 = 8/9 Z1 - 17/36 Z0
  flowGenerator(Z, V, action);
  eachLink(V, [&](int mu, int ss) {
    const vColourMatrixD Z1 = epsilon * Z[mu]._odata[ss], X0 = X[mu]._odata[ss];
    second[mu]._odata[ss] = su3Exp(2.0 * Z1 - 4.0 * X0) * second[mu]._odata[ss];
    X[mu]._odata[ss] = (8.0 / 9.0) * Z1 - (17.0 / 9.0) * X0;
    V[mu]._odata[ss] = su3Exp(X[mu]._odata[ss]) * V[mu]._odata[ss];
  });

  // V(t + eps) = exp(X2) W2, X2 = 3/4 Z2 - X1, and its distance from V'
  flowGenerator(Z, V, action);
  std::vector<double> largest(threadShareCount(), 0.0);
  threadShares((int)V[0]._odata.size(), [&](int t, int begin, int end) {
    double mine = 0;
    for (int ss = begin; ss < end; ss++)
      for (int mu = 0; mu < Nd; mu++) {
        const vColourMatrixD X2 = (0.75 * epsilon) * Z[mu]._odata[ss] - X[mu]._odata[ss];
        V[mu]._odata[ss] = su3Exp(X2) * V[mu]._odata[ss];
        keepLarger(mine, maxEntryDifference(V[mu]._odata[ss], second[mu]._odata[ss]));
      }
    largest[t] = mine;
  });
  FlowStep step{0.0};
  for (double d : largest) keepLarger(step.max_error, d);
  norl->GlobalMax(step.max_error);
  return step;
}

FlowScales flowScales(const std::vector<double>& t, const std::vector<double>& E, double reference) {
  NORL_CHECK_SAYING(t.size() == E.size(), kSource,
                    formatMessage("Norl: a flow history of %zu times and %zu energies", t.size(), E.size()));
  for (size_t n = 1; n < t.size(); n++)
    NORL_CHECK_SAYING(t[n] > t[n - 1], kSource,
                      formatMessage("Norl: the flow times must increase (t[%zu] = %g after %g)", n, t[n], t[n - 1]));
  std::vector<double> y, midpoints, W;
  for (size_t n = 0; n < t.size(); n++) y.push_back(t[n] * t[n] * E[n]);
  for (size_t n = 0; n + 1 < t.size(); n++) {
    const double mid = 0.5 * (t[n] + t[n + 1]);
    midpoints.push_back(mid);
    W.push_back(mid * (y[n + 1] - y[n]) / (t[n + 1] - t[n]));
  }
  return FlowScales{firstCrossing(t, y, reference), firstCrossing(midpoints, W, reference)};
}

}  // namespace QCD
}  // namespace Norl
