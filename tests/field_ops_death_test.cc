// Misused field operations and Wilson-Dirac slots stop with their one-line
// message before the assertion report.
#include <gtest/gtest.h>

#include <csignal>
#include <functional>

#include "Norl.h"
#include "dirac_test_geometry.h"
#include "norl_test_support.h"

using namespace Norl;
using namespace Norl::QCD;
using norl_test::DiracGeometry;

namespace {

// Each misuse must abort its own process, and the message must come first on the error output with
// the assertion report after it.
TEST(FieldOpsDeathTest, MisuseStopsWithItsMessage) {
  struct Case {
    const char* message;
    std::function<void(DiracGeometry&)> misuse;
  };
  const Case cases[] = {
      {"Norl: projectParity takes a whole-lattice field (a half field holds one parity already)",
       [](DiracGeometry& g) {
         // The field is built on the red-black layout, so it has just one parity to begin with.
         FermionField h(&g.halfF);
         h = Zero();
         projectParity(h, 0);
       }},
      {"Norl: sliceNorm2 takes a whole-lattice field and one of its 4 dimensions (got 4)",
       [](DiracGeometry& g) {
         FermionField f(&g.fullF);
         f = Zero();
         // Dimensions count from 0 to 3, which makes 4 the first value out of range.
         sliceNorm2(f, 4);
       }},
      {"Norl: precisionChange needs two layouts of one lattice and process layout (both whole or both red-black), "
       "each with as many SIMD lanes as its field's leaves",
       [](DiracGeometry& g) {
         FermionField f(&g.fullF);
         // The lattice is the same on both sides, but the source is whole and the target
         // red-black, so their sites do not correspond.
         FermionFieldD h(&g.halfD);
         f = Zero();
         precisionChange(h, f);
       }},
      {"Norl: Meooe of the Wilson-Dirac operator acts on half fields of its red-black layout",
       [](DiracGeometry& g) {
         LatticeGaugeField U(&g.fullF);
         norl_test::unitGauge(U);
         // The operator gets no red-black layout here, and the fields passed to Meooe are
         // whole-lattice ones.
         WilsonDiracF D(U, nullptr, 0.1);
         FermionField in(&g.fullF), out(&g.fullF);
         in = Zero();
         D.Meooe(in, out);
       }},
      {"Norl: M and Mdag of the Wilson-Dirac operator act on whole-lattice fields",
       [](DiracGeometry& g) {
         LatticeGaugeField U(&g.fullF);
         norl_test::unitGauge(U);
         // This is the reverse of the case above: the operator does have its red-black layout, but
         // M is handed half fields.
         WilsonDiracF D(U, &g.halfF, 0.1);
         FermionField in(&g.halfF), out(&g.halfF);
         in = Zero();
         D.M(in, out);
       }},
  };
  for (const Case& c : cases) {
    // The geometry is also built inside the child, so every case starts afresh and an abort leaves
    // the test process able to go on to the next case.
    auto run = norl_test::runChild([&] {
      DiracGeometry g({4, 4, 4, 8});
      c.misuse(g);
    });
    EXPECT_TRUE(WIFSIGNALED(run.status) && WTERMSIG(run.status) == SIGABRT) << c.message;
    const std::vector<std::string> lines = norl_test::lines(run.err);
    // This has to be an ASSERT because the checks below index both lines, and fewer than two would
    // be read out of bounds.
    ASSERT_EQ(lines.size(), 2u) << run.err;
    EXPECT_EQ(lines[0], c.message);
    EXPECT_NE(lines[1].find("Assertion `"), std::string::npos) << lines[1];
  }
}

}  // namespace
