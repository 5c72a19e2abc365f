// The flow, its scales and stout smearing stop on inputs they cannot take,
// with a line that says what was wrong before the report.
#include <gtest/gtest.h>

#include <csignal>
#include <functional>

#include "Norl.h"
#include "norl_gauge_fields.h"
#include "norl_test_support.h"

using namespace Norl;
using namespace Norl::QCD;
using norl_test::kAnyFunction;
using norl_test::kAnyLine;
using norl_test::literal;
using norl_test::reportPattern;

TEST(GradientFlowDeathTest, BadInputsStopWithAMessage) {
  std::vector<int> latt{4, 4, 4, 4}, simd{1, 1, 1, 1}, mpi{1, 1, 1, 1};
  NorlCartesian layout(latt, simd, mpi);
  const GaugeLinksD U = norl_test::randomGaugeLinks(&layout, 1, 0.5);
  struct Case {
    const char* source;
    std::function<void()> call;
    std::string message, condition;
  };
  const Case cases[] = {
      {"qcd/gauge/Norl_qcd_gradient_flow",
       [&] {
         GaugeLinksD three(U.begin(), U.begin() + 3);
         gradientFlowStep(three, 0.01, FlowAction::Wilson);
       },
       "Norl: the gradient flow needs 4 link fields, got 3", "V.size() == (size_t)Nd"},
      {"qcd/gauge/Norl_qcd_gradient_flow", [] { flowScales({0.0, 0.1}, {1.0}); },
       "Norl: a flow history of 2 times and 1 energies", "t.size() == E.size()"},
      {"qcd/gauge/Norl_qcd_gradient_flow", [] { flowScales({0.0, 0.1, 0.1}, {1.0, 1.0, 1.0}); },
       "Norl: the flow times must increase (t[2] = 0.1 after 0.1)", "t[n] > t[n - 1]"},
      {"qcd/gauge/Norl_qcd_stout", [&] { stoutSmeared(U, 0.1, -1); }, "Norl: stout smearing of -1 steps",
       "steps >= 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const norl_test::ChildRun run = norl_test::runChild(c.call);
    EXPECT_TRUE(run.killedBy(SIGABRT));
    EXPECT_TRUE(::testing::internal::RE::FullMatch(
        run.err, literal(c.message + "\n") + reportPattern(c.source, kAnyLine, kAnyFunction, c.condition)))
        << run.err;
  }
}
