// Norl_hmc_integrator.h: the molecular-dynamics integrators, nested on time
// scales (Sexton-Weingarten).
//
//   IntegratorScheme             leapfrog, omelyan, omf4
//   integratorSchemeFromName(name, scheme)
//                                "leapfrog", "omelyan", "omf4"; false for any
//                                other name
//   integratorSchemeName(scheme) the same names back
//   IntegratorLevel{steps, monomials}
//                                one time scale: its number of steps and the
//                                monomials whose forces act on it (not owned)
//   Integrator(scheme, tau, levels)
//     .integrate(U, P)           (U, P) moved over the trajectory length tau
//     .forceCount(k)             the force evaluations of level k so far
//
// One step of length dt of a level alternates momentum moves P -= a_j dt F
// and link moves of length b_j dt, F the sum of the level's monomials'
// forces (in their order), with
//   leapfrog   a = 1/2, 1/2                         b = 1
//   omelyan    a = l, 1 - 2l, l                     b = 1/2, 1/2
//              (l = 0.1931833275037836, the second-order minimum norm)
//   omf4       a = r1, r3, 1/2-r1-r3, 1/2-r1-r3, r3, r1
//              b = r2, r4, 1-2(r2+r4), r4, r2
//              (r1 = 0.08398315262876693, r2 = 0.2539785108410595,
//               r3 = 0.6822365335719091, r4 = -0.03230286765269967:
//               openQCD's fourth-order scheme)
// Level 0, the outermost, makes its steps over tau: dt = tau / steps. A link
// move of level k over a time t is a whole integration of level k + 1 over t
// in that level's steps, dt = t / steps(k+1); the link move of the innermost
// level is U <- exp(t P) U (moveLinks). The last momentum move of a step and
// the first of the next are made as one (the two coefficients added), so a
// step of a scheme costs one force evaluation less than its a's. Every
// scheme is symmetric: integrating back with flipped momenta retraces the
// trajectory up to rounding. A level without monomials moves no momenta.
//
// At least one level, every steps >= 1, tau finite and positive (checked).
// integrate is collective; U and P are links on the monomials' layout.
#pragma once

#include <string>
#include <vector>

#include "qcd/hmc/Norl_hmc_monomial.h"

namespace Norl {
namespace QCD {

enum class IntegratorScheme { leapfrog, omelyan, omf4 };

bool integratorSchemeFromName(const std::string& name, IntegratorScheme& scheme);
std::string integratorSchemeName(IntegratorScheme scheme);

struct IntegratorLevel {
  int steps;
  std::vector<Monomial*> monomials;
};

class Integrator {
 public:
  Integrator(IntegratorScheme scheme, double tau, std::vector<IntegratorLevel> levels);
  void integrate(GaugeLinksD& U, GaugeLinksD& P);
  long forceCount(int level) const { return _force_count.at(level); }
  IntegratorScheme scheme() const { return _scheme; }
  double tau() const { return _tau; }
  const std::vector<IntegratorLevel>& levels() const { return _levels; }

 private:
  void integrateLevel(int k, double t, GaugeLinksD& U, GaugeLinksD& P);
  void kick(int k, double eps, const GaugeLinksD& U, GaugeLinksD& P);

  IntegratorScheme _scheme;
  double _tau;
  std::vector<IntegratorLevel> _levels;
  std::vector<double> _a, _b;
  std::vector<long> _force_count;
  GaugeLinksD _force, _term;
};

}  // namespace QCD
}  // namespace Norl
