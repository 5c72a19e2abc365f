// Gauge-field algorithms across processes, on every process layout of the
// run: the gradient flow (staples of both actions, the stage exponentials and
// the step's error estimate, a global maximum) and stout smearing give the
// one-process bits; the global maximum is the largest of all processes.
#include <cmath>
#include <limits>

#include "mpi_test_main.h"
#include "mpi_test_util.h"
#include "norl_gauge_fields.h"

using namespace Norl;
using namespace Norl::QCD;
using namespace mpi_test;

namespace {

const std::vector<int> kLatt({4, 4, 4, 8});

template <class Func>
void onEveryLayout(Func&& f) {
  for (auto mpi : processLayouts()) {
    SCOPED_TRACE("processes " + layoutText(mpi));
    std::vector<int> latt = kLatt, simd{1, 1, 1, 1};
    NorlCartesian layout(latt, simd, mpi);
    f(layout);
  }
}

std::string bitsOf(double x) {
  uint64_t w;
  std::memcpy(&w, &x, sizeof w);
  return std::to_string(w);
}

}  // namespace

TEST(MpiGauge, FlowAndStoutGiveTheOneProcessBits) {
  onEveryLayout([](NorlCartesian& layout) {
    const GaugeLinksD U = norl_test::randomGaugeLinks(&layout, 21, 0.9);
    for (FlowAction action : {FlowAction::Wilson, FlowAction::Symanzik}) {
      const std::string key = action == FlowAction::Wilson ? "wilson" : "symanzik";
      GaugeLinksD V = U;
      std::string errors;
      for (int n = 0; n < 3; n++) errors += bitsOf(gradientFlowStep(V, 0.05, action).max_error) + ",";
      expectAsOneProcess("flow_errors_" + key, errors);
      for (int mu = 0; mu < Nd; mu++) expectAsOneProcess("flow_" + key + std::to_string(mu), fingerprint(V[mu]).text());
    }
    const GaugeLinksD S = stoutSmeared(U, 0.1, 2);
    for (int mu = 0; mu < Nd; mu++) expectAsOneProcess("stout_" + std::to_string(mu), fingerprint(S[mu]).text());
  });
}

TEST(MpiGauge, GlobalMaxIsTheLargestOfAllProcesses) {
  onEveryLayout([](NorlCartesian& layout) {
    const int n = layout._nprocesses, rank = layout.ThisRank();
    // Ranks hold -1, -2, ... except one in the middle, which holds the largest.
    double value = rank == n / 2 ? 0.5 : -1.0 - rank;
    layout.GlobalMax(value);
    EXPECT_EQ(value, 0.5);
    double nan = rank == n - 1 ? std::numeric_limits<double>::quiet_NaN() : 1.0;
    layout.GlobalMax(nan);
    EXPECT_TRUE(std::isnan(nan));
  });
}
