#include "qcd/gauge/Norl_qcd_gauge_observables.h"

#include <vector>

#include "Norl_tensor_unary.h"
#include "lattice/Norl_lattice_arith.h"
#include "lattice/Norl_lattice_cshift.h"
#include "lattice/Norl_lattice_reduction.h"

namespace Norl {
namespace QCD {

namespace {

std::vector<LatticeColourMatrix> links(const LatticeGaugeField& U) {
  std::vector<LatticeColourMatrix> links;
  for (int mu = 0; mu < Nd; mu++) links.push_back(peekLorentz(U, mu));
  return links;
}

// tr P_mu,nu at every site.
void planeTrace(ComplexField& out, const std::vector<LatticeColourMatrix>& U, int mu, int nu) {
  LatticeColourMatrix loop(out._norl);
  loop = U[mu] * Cshift(U[nu], mu, 1) * adj(Cshift(U[mu], nu, 1)) * adj(U[nu]);
  out = trace(loop);
}

// The sum of the real parts over the lattice, exact until one rounding to
// double precision: the same bits on every layout.
double realSum(const ComplexField& field) { return reduction_detail::componentSums(field)[0].round(); }

}  // namespace

void plaquetteField(ComplexField& out, const LatticeGaugeField& U) {
  const std::vector<LatticeColourMatrix> u = links(U);
  ComplexField plane(U._norl);
  out = Zero();
  for (int mu = 1; mu < Nd; mu++)
    for (int nu = 0; nu < mu; nu++) {
      planeTrace(plane, u, mu, nu);
      out = out + plane;
    }
}

void linkTraceField(ComplexField& out, const LatticeGaugeField& U) {
  out = Zero();
  for (int mu = 0; mu < Nd; mu++) out = out + trace(peekLorentz(U, mu));
}

double averagePlaquette(const LatticeGaugeField& U) {
  const std::vector<LatticeColourMatrix> u = links(U);
  ComplexField plane(U._norl);
  double total = 0;
  for (int mu = 1; mu < Nd; mu++)
    for (int nu = 0; nu < mu; nu++) {
      planeTrace(plane, u, mu, nu);
      total += realSum(plane);
    }
  return total / (double)U._norl->_global_sites / 6.0 / 3.0;
}

double averageLinkTrace(const LatticeGaugeField& U) {
  ComplexField tr(U._norl);
  double total = 0;
  for (int mu = 0; mu < Nd; mu++) {
    tr = trace(peekLorentz(U, mu));
    total += realSum(tr);
  }
  return total / (double)U._norl->_global_sites / 4.0 / 3.0;
}

}  // namespace QCD
}  // namespace Norl
