#include "qcd/gauge/Norl_qcd_gauge_observables.h"

#include <vector>

#include "Norl_tensor_unary.h"
#include "lattice/Norl_lattice_arith.h"
#include "lattice/Norl_lattice_cshift.h"
#include "lattice/Norl_lattice_reduction.h"

namespace Norl {
namespace QCD {

namespace {

// The fields of one precision, by the SIMD leaf vtype.
template <class vtype>
using GaugeOf = Lattice<LorentzColourMatrixOf<vtype>>;
template <class vtype>
using MatrixFieldOf = Lattice<ColourMatrixOf<vtype>>;
template <class vtype>
using ComplexFieldOf = Lattice<ComplexOf<vtype>>;

template <class vtype>
std::vector<MatrixFieldOf<vtype>> links(const GaugeOf<vtype>& U) {
  std::vector<MatrixFieldOf<vtype>> links;
  for (int mu = 0; mu < Nd; mu++) links.push_back(peekLorentz(U, mu));
  return links;
}

// tr P_mu,nu at every site.
template <class vtype>
void planeTrace(ComplexFieldOf<vtype>& out, const std::vector<MatrixFieldOf<vtype>>& U, int mu, int nu) {
  MatrixFieldOf<vtype> loop(out._norl);
  loop = U[mu] * Cshift(U[nu], mu, 1) * adj(Cshift(U[mu], nu, 1)) * adj(U[nu]);
  out = trace(loop);
}

// The sum of the real parts over the lattice, exact until one rounding to
// double precision: the same bits on every layout.
template <class vtype>
double realSum(const ComplexFieldOf<vtype>& field) {
  return reduction_detail::componentSums(field)[0].round();
}

template <class vtype>
void plaquettes(ComplexFieldOf<vtype>& out, const GaugeOf<vtype>& U) {
  const std::vector<MatrixFieldOf<vtype>> u = links(U);
  ComplexFieldOf<vtype> plane(U._norl);
  out = Zero();
  for (int mu = 1; mu < Nd; mu++)
    for (int nu = 0; nu < mu; nu++) {
      planeTrace(plane, u, mu, nu);
      out = out + plane;
    }
}

template <class vtype>
void linkTraces(ComplexFieldOf<vtype>& out, const GaugeOf<vtype>& U) {
  out = Zero();
  for (int mu = 0; mu < Nd; mu++) out = out + trace(peekLorentz(U, mu));
}

template <class vtype>
double plaquetteAverage(const GaugeOf<vtype>& U) {
  const std::vector<MatrixFieldOf<vtype>> u = links(U);
  ComplexFieldOf<vtype> plane(U._norl);
  double total = 0;
  for (int mu = 1; mu < Nd; mu++)
    for (int nu = 0; nu < mu; nu++) {
      planeTrace(plane, u, mu, nu);
      total += realSum(plane);
    }
  return total / (double)U._norl->_global_sites / 6.0 / 3.0;
}

template <class vtype>
double linkTraceAverage(const GaugeOf<vtype>& U) {
  ComplexFieldOf<vtype> tr(U._norl);
  double total = 0;
  for (int mu = 0; mu < Nd; mu++) {
    tr = trace(peekLorentz(U, mu));
    total += realSum(tr);
  }
  return total / (double)U._norl->_global_sites / 4.0 / 3.0;
}

}  // namespace

void plaquetteField(ComplexField& out, const LatticeGaugeField& U) { plaquettes(out, U); }
void plaquetteField(ComplexFieldD& out, const LatticeGaugeFieldD& U) { plaquettes(out, U); }
void linkTraceField(ComplexField& out, const LatticeGaugeField& U) { linkTraces(out, U); }
void linkTraceField(ComplexFieldD& out, const LatticeGaugeFieldD& U) { linkTraces(out, U); }
double averagePlaquette(const LatticeGaugeField& U) { return plaquetteAverage(U); }
double averagePlaquette(const LatticeGaugeFieldD& U) { return plaquetteAverage(U); }
double averageLinkTrace(const LatticeGaugeField& U) { return linkTraceAverage(U); }
double averageLinkTrace(const LatticeGaugeFieldD& U) { return linkTraceAverage(U); }

}  // namespace QCD
}  // namespace Norl
