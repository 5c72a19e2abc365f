// Norl_hmc_gauge_monomial.h: the gauge action as a monomial of the
// molecular-dynamics Hamiltonian (Norl_hmc_monomial.h).
//
//   GaugeMonomial(GaugeAction{beta, c1})
//     action(U)    gaugeActionValue: (beta/3) sum [c0 Re tr(1 - P) + c1 Re tr(1 - R)]
//     force(F, U)  gaugeForce: F_mu(x) = (beta/6) P_ah(U_mu(x) A_mu(x))
//     refresh      nothing (no auxiliary fields); iterations() 0
#pragma once

#include "qcd/gauge/Norl_qcd_gauge_action.h"
#include "qcd/hmc/Norl_hmc_monomial.h"

namespace Norl {
namespace QCD {

class GaugeMonomial : public Monomial {
 public:
  explicit GaugeMonomial(const GaugeAction& action) : _action(action) {}
  std::string name() const override { return "gauge"; }
  void refresh(const GaugeLinksD&, NorlParallelRNG&) override {}
  double action(const GaugeLinksD& U) override { return gaugeActionValue(_action, U); }
  void force(GaugeLinksD& F, const GaugeLinksD& U) override { gaugeForce(F, _action, U); }
  const GaugeAction& gaugeAction() const { return _action; }

 private:
  GaugeAction _action;
};

}  // namespace QCD
}  // namespace Norl
