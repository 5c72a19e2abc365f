#include "qcd/gauge/Norl_qcd_stout.h"

#include "Norl_assert.h"
#include "Norl_threads.h"
#include "qcd/gauge/Norl_qcd_gradient_flow.h"
#include "qcd/gauge/Norl_qcd_su3_algebra.h"

namespace Norl {
namespace QCD {

namespace {
constexpr const char* kSource = "qcd/gauge/Norl_qcd_stout";
}  // namespace

GaugeLinksD stoutSmeared(const GaugeLinksD& U, double rho, int steps) {
  NORL_CHECK_SAYING(steps >= 0, kSource, formatMessage("Norl: stout smearing of %d steps", steps));
  GaugeLinksD V = U, Z;
  for (int n = 0; n < steps; n++) {
    flowGenerator(Z, V, FlowAction::Wilson);
    threadFor((int)V[0]._odata.size(), [&](int ss) {
      for (int mu = 0; mu < Nd; mu++) V[mu]._odata[ss] = su3Exp(rho * Z[mu]._odata[ss]) * V[mu]._odata[ss];
    });
  }
  return V;
}

}  // namespace QCD
}  // namespace Norl
