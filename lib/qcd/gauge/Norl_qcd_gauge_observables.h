// Norl_qcd_gauge_observables.h: the plaquette and the link trace of a gauge
// field, the two numbers by which a configuration is checked.
//
// The plaquette in the plane (mu, nu) at x is
//   P_mu,nu(x) = U_mu(x) U_nu(x + mu) U_mu(x + nu)^dag U_nu(x)^dag,
// periodic in every direction.
//
//   plaquetteField(out, U)   out(x) = sum over the six planes mu > nu of
//                            tr P_mu,nu(x), in the field's precision
//   linkTraceField(out, U)   out(x) = sum over mu of tr U_mu(x)
//   averagePlaquette(U)      Re tr P / 3 averaged over sites and planes,
//   averageLinkTrace(U)      Re tr U / 3 averaged over sites and directions:
//                            the PLAQUETTE and LINK_TRACE of a gauge file.
//                            The loops are multiplied in the field's
//                            precision; each plane or direction is summed
//                            over the lattice exactly and rounded once to
//                            double, the same bits on every layout.
//
// Each is declared for the single-precision gauge field (out a ComplexField)
// and the double-precision one (out a QCD::ComplexFieldD); one implementation
// serves both. All are collective (the averages end in a global sum); out
// lives on U's layout.
#pragma once

#include "lattice/Norl_lattice_types.h"
#include "qcd/Norl_qcd_precision_types.h"

namespace Norl {
namespace QCD {

void plaquetteField(ComplexField& out, const LatticeGaugeField& U);
void plaquetteField(ComplexFieldD& out, const LatticeGaugeFieldD& U);
void linkTraceField(ComplexField& out, const LatticeGaugeField& U);
void linkTraceField(ComplexFieldD& out, const LatticeGaugeFieldD& U);
double averagePlaquette(const LatticeGaugeField& U);
double averagePlaquette(const LatticeGaugeFieldD& U);
double averageLinkTrace(const LatticeGaugeField& U);
double averageLinkTrace(const LatticeGaugeFieldD& U);

}  // namespace QCD
}  // namespace Norl
