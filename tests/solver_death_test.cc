// A solve that cannot converge stops with one line naming the solver, the
// true residual, the tolerance and the iterations, then the assertion report;
// a mass that leaves a diagonal block without an inverse stops the even-odd
// forms with their message.
#include <gtest/gtest.h>

#include <csignal>

#include "Norl.h"
#include "dirac_test_geometry.h"
#include "norl_test_support.h"

using namespace Norl;
using namespace Norl::QCD;
using norl_test::DiracGeometry;
using norl_test::literal;

namespace {

// WTERMSIG means something only for a child ended by a signal, so WIFSIGNALED is tested first; a
// normal exit, whatever its code, gives false.
bool aborted(const norl_test::ChildRun& run) { return WIFSIGNALED(run.status) && WTERMSIG(run.status) == SIGABRT; }

// D = -Dhop / 2 on unit links at mass -4: D(p) = 0 at p = (0, 0, pi, pi).
struct Singular {
  // Declared first because the fields below are built on the layouts it owns.
  DiracGeometry g{{4, 4, 4, 4}};
  LatticeGaugeField gaugeF{&g.fullF};
  LatticeGaugeFieldD gaugeD{&g.fullD};
  FermionFieldD b{&g.fullD}, x{&g.fullD};
  // At p = (0, 0, pi, pi) the cosines 1 + 1 - 1 - 1 add to 0 and each sine is 0, so with 4 + mass
  // = 0 nothing of D is left. A random source generally has a part along such modes that D x
  // cannot produce, which keeps the residual finite. The source is drawn in single precision and
  // widened.
  Singular() {
    norl_test::unitGauge(gaugeF);
    precisionChange(gaugeD, gaugeF);
    FermionField bF(&g.fullF);
    norl_test::randomField(bF, 3);
    precisionChange(b, bF);
    x = Zero();
  }
};

TEST(SolverDeathTest, SolversThatCannotConvergeStopWithTheTrueResidual) {
  const std::string report = literal("../lib/qcd/solver/Norl_solver_control:") + "[0-9]+: " +
                             literal("Norl::SolverReport Norl::solveToTrueResidual(const char*, const SolverControl&, "
                                     "Problem&) [with Problem = ") +
                             ".*" + literal("]: Assertion `report.converged' failed.") + "\n";
  struct Case {
    const char* name;
    std::function<void(Singular&, const SolverControl&)> solve;
    std::string ending;  // after the count
  };
  const Case cases[] = {
      {"conjugate gradient on Mdag M",
       [](Singular& s, const SolverControl& c) {
         WilsonDiracD D(s.gaugeD, &s.g.halfD, -4.0);
         solveNormalCG(D, s.b, s.x, c);
       },
       literal(")")},
      {"BiCGStab",
       [](Singular& s, const SolverControl& c) {
         WilsonDiracD D(s.gaugeD, &s.g.halfD, -4.0);
         solveBiCGStab(D, s.b, s.x, c);
       },
       literal(")")},
      {"mixed-precision defect correction",
       [](Singular& s, const SolverControl& c) {
         WilsonDiracD D(s.gaugeD, &s.g.halfD, -4.0);
         WilsonDiracF DF(s.gaugeF, &s.g.halfF, -4.0);
         solveMixedPrecision<FermionField>(
             D, &s.g.fullF,
             [&](const FermionField& r, FermionField& e, const SolverControl& inner) {
               return solveNormalCG(DF, r, e, inner);
             },
             s.b, s.x, c);
       },
       literal(")")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto run = norl_test::runChild([&] {
      Singular s;
      SolverControl control;
      control.max_iterations = 200;
      c.solve(s, control);
    });
    EXPECT_TRUE(aborted(run));
    EXPECT_TRUE(::testing::internal::RE::FullMatch(
        run.err, literal(std::string("Norl: ") + c.name + " did not converge: true residual ") + "[-0-9.e+naif]+" +
                     literal(" > tolerance 1.000e-10 after 200 iterations (at most 200") + c.ending +
                     "\nsolver_death_test: " + report))
        << run.err;
  }
}

TEST(SolverDeathTest, MassMinusFourHasNoInverseDiagonalBlock) {
  auto run = norl_test::runChild([] {
    Singular s;
    WilsonDiracD D(s.gaugeD, &s.g.halfD, -4.0);
    solveSchurCG(D, &s.g.halfD, s.b, s.x, SolverControl());
  });
  EXPECT_TRUE(aborted(run));
  // Compares the first line only, leaving the assertion report after it open. Without a newline,
  // find gives npos and substr keeps the whole text.
  EXPECT_EQ(run.err.substr(0, run.err.find('\n')),
            "Norl: mass -4 makes the diagonal block 4 + mass of the Wilson-Dirac operator zero: it has no inverse and "
            "the even-odd form does not exist");

  run = norl_test::runChild([] {
    Singular s;
    WilsonMatrix W(s.gaugeF, -4.0);
    FermionField in(&s.g.fullF), out(&s.g.fullF);
    in = Zero();
    // The same mass gives -2 (4 - 4) = 0 in this operator's normalisation. The input and output
    // are distinct fields, so only the mass can stop the call.
    W.MooeeInv(in, out);
  });
  EXPECT_TRUE(aborted(run));
  EXPECT_EQ(run.err.substr(0, run.err.find('\n')),
            "Norl: mass -4 makes the diagonal block -2 (4 + mass) of the Wilson operator zero: it has no inverse");
}

}  // namespace
