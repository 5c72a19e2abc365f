#include "qcd/hmc/Norl_hmc_integrator.h"

#include <cmath>

#include "Norl_assert.h"
#include "qcd/hmc/Norl_hmc_momenta.h"

namespace Norl {
namespace QCD {

namespace {
constexpr const char* kSource = "qcd/hmc/Norl_hmc_integrator";
constexpr double kOmelyanLambda = 0.1931833275037836;
constexpr double kOmf4[4] = {0.08398315262876693, 0.2539785108410595, 0.6822365335719091, -0.03230286765269967};

void addTo(GaugeLinksD& total, const GaugeLinksD& term) {
  for (int mu = 0; mu < Nd; mu++) {
    conformable(total[mu], term[mu]);
    threadFor(total[mu]._odata.size(), [&](int ss) { total[mu]._odata[ss] = total[mu]._odata[ss] + term[mu]._odata[ss]; });
  }
}
}  // namespace

bool integratorSchemeFromName(const std::string& name, IntegratorScheme& scheme) {
  for (IntegratorScheme s : {IntegratorScheme::leapfrog, IntegratorScheme::omelyan, IntegratorScheme::omf4})
    if (name == integratorSchemeName(s)) {
      scheme = s;
      return true;
    }
  return false;
}

std::string integratorSchemeName(IntegratorScheme scheme) {
  switch (scheme) {
    case IntegratorScheme::leapfrog: return "leapfrog";
    case IntegratorScheme::omelyan: return "omelyan";
    case IntegratorScheme::omf4: return "omf4";
  }
  return "";
}

Integrator::Integrator(IntegratorScheme scheme, double tau, std::vector<IntegratorLevel> levels)
    : _scheme(scheme), _tau(tau), _levels(std::move(levels)), _force_count(_levels.size(), 0) {
  NORL_CHECK_SAYING(!_levels.empty() && std::isfinite(tau) && tau > 0, kSource,
                    formatMessage("Norl: an integrator needs at least one level and a finite positive tau "
                                  "(%zu levels, tau %g)", _levels.size(), tau));
  for (size_t k = 0; k < _levels.size(); k++)
    NORL_CHECK_SAYING(_levels[k].steps >= 1, kSource,
                      formatMessage("Norl: integrator level %zu has %d steps, not at least 1", k, _levels[k].steps));
  const double l = kOmelyanLambda, r1 = kOmf4[0], r2 = kOmf4[1], r3 = kOmf4[2], r4 = kOmf4[3];
  switch (scheme) {
    case IntegratorScheme::leapfrog: _a = {0.5, 0.5}, _b = {1.0}; break;
    case IntegratorScheme::omelyan: _a = {l, 1 - 2 * l, l}, _b = {0.5, 0.5}; break;
    case IntegratorScheme::omf4:
      _a = {r1, r3, 0.5 - r1 - r3, 0.5 - r1 - r3, r3, r1};
      _b = {r2, r4, 1 - 2 * (r2 + r4), r4, r2};
      break;
  }
}

void Integrator::integrate(GaugeLinksD& U, GaugeLinksD& P) {
  checkGaugeLinks(U);
  checkGaugeLinks(P);
  _force.resize(Nd, LatticeColourMatrixD(U[0]._norl));
  integrateLevel(0, _tau, U, P);
}

void Integrator::integrateLevel(int k, double t, GaugeLinksD& U, GaugeLinksD& P) {
  const int steps = _levels[k].steps;
  const double dt = t / steps;
  const bool innermost = k + 1 == (int)_levels.size();
  double pending = _a[0] * dt;
  for (int s = 0; s < steps; s++) {
    for (size_t j = 0; j < _b.size(); j++) {
      kick(k, pending, U, P);
      if (innermost)
        moveLinks(U, P, _b[j] * dt);
      else
        integrateLevel(k + 1, _b[j] * dt, U, P);
      pending = _a[j + 1] * dt;
    }
    if (s + 1 < steps) pending += _a[0] * dt;
  }
  kick(k, pending, U, P);
}

void Integrator::kick(int k, double eps, const GaugeLinksD& U, GaugeLinksD& P) {
  const std::vector<Monomial*>& monomials = _levels[k].monomials;
  if (monomials.empty()) return;
  monomials[0]->force(_force, U);
  for (size_t i = 1; i < monomials.size(); i++) {
    monomials[i]->force(_term, U);
    addTo(_force, _term);
  }
  _force_count[k]++;
  moveMomenta(P, _force, eps);
}

}  // namespace QCD
}  // namespace Norl
