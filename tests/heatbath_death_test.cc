// The quenched updates stop with a line saying what is wrong, then the
// assertion report: a layout they cannot split into two parities, a beta or
// an overrelaxation count out of range, a staple of NaNs (which no draw would
// accept), links of the wrong number of directions, a generator on another
// layout.
#include <gtest/gtest.h>

#include <csignal>
#include <cmath>

#include "Norl.h"
#include "norl_test_support.h"

using namespace Norl;
using namespace Norl::QCD;

namespace {

bool aborted(const norl_test::ChildRun& run) { return WIFSIGNALED(run.status) && WTERMSIG(run.status) == SIGABRT; }

std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

struct Lattice4 {
  std::vector<int> latt{4, 4, 4, 4}, simd{1, 1, 1, 1}, mpi{1, 1, 1, 1};
  NorlCartesian layout{latt, simd, mpi};
  NorlParallelRNG rng{&layout};
  LatticeGaugeFieldD U{&layout};
  Lattice4() {
    fixedSeed seeds({1, 2});
    rng.Seed(seeds);
    coldStart(U);
  }
};

}  // namespace

TEST(HeatbathDeathTest, ReportsWhatIsWrong) {
  const struct {
    const char* name;
    std::function<void()> body;
    std::string message;
    const char* condition;
  } cases[] = {
      {"odd extent",
       [] {
         std::vector<int> latt{4, 4, 4, 3}, simd{1, 1, 1, 1}, mpi{1, 1, 1, 1};
         NorlCartesian layout(latt, simd, mpi);
         QuenchedUpdate update(&layout);
       },
       "Norl: the quenched updates need even extents, so that the parity of a site is periodic (lattice 4.4.4.3)",
       "even"},
      {"one parity",
       [] {
         std::vector<int> latt{4, 4, 4, 4}, simd{1, 1, 1, 1}, mpi{1, 1, 1, 1};
         NorlRedBlackCartesian layout(latt, simd, mpi);
         QuenchedUpdate update(&layout);
       },
       "Norl: the quenched updates work on full layouts, not on one parity", "full"},
      {"single-precision layout",
       [] {
         std::vector<int> latt{4, 4, 4, 4}, simd{1, 1, 1, 2}, mpi{1, 1, 1, 1};
         NorlCartesian layout(latt, simd, mpi);
         QuenchedUpdate update(&layout);
       },
       "Norl: the quenched updates work on four-dimensional double-precision layouts (SIMD layout 1.1.1.1)",
       "layout->_inner_sites == 1 && (int)layout->_fdimensions.size() == Nd"},
      {"negative beta", [] { Lattice4 l; heatbathSweep(l.U, l.rng, -1.0, 0); },
       "Norl: the heatbath needs a finite beta >= 0, not -1", "std::isfinite(beta) && beta >= 0"},
      {"beta not a number", [] { Lattice4 l; heatbathSweep(l.U, l.rng, std::nan(""), 0); },
       "Norl: the heatbath needs a finite beta >= 0, not nan", "std::isfinite(beta) && beta >= 0"},
      {"negative overrelaxation count", [] { Lattice4 l; heatbathSweep(l.U, l.rng, 6.0, -1); },
       "Norl: a sweep needs a count of overrelaxation passes >= 0, not -1", "overrelax >= 0"},
      {"staple of NaNs",
       [] {
         vColourMatrixD U, A;
         RandomEngine engine(1);
         haarLink(U, engine);
         A = U;
         splat(A()()(0, 0), ComplexD(std::nan(""), 0.0));
         heatbathLink(U, A, 6.0, engine);
       },
       "Norl: the SU(2) heatbath needs alpha = 2 beta k / 3 >= 0, not nan", "alpha >= 0"},
      {"three directions",
       [] {
         Lattice4 l;
         GaugeLinksD links = gaugeLinks(l.U);
         links.pop_back();
         QuenchedUpdate(&l.layout).overrelaxPass(links);
       },
       "Norl: the quenched updates need the links of 4 directions, not 3", "(int)U.size() == Nd"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto run = norl_test::runChild(c.body);
    EXPECT_TRUE(aborted(run));
    EXPECT_EQ(firstLine(run.err), c.message) << run.err;
    EXPECT_NE(run.err.find(std::string("Assertion `") + c.condition + "' failed."), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("qcd/gauge/Norl_qcd_heatbath:"), std::string::npos) << run.err;
  }
}

// The generator must live on the links' layout (another layout of the same
// lattice has other engines).
TEST(HeatbathDeathTest, GeneratorOnAnotherLayout) {
  const auto run = norl_test::runChild([] {
    Lattice4 a, b;
    heatbathSweep(a.U, b.rng, 6.0, 0);
  });
  EXPECT_TRUE(aborted(run));
  EXPECT_NE(run.err.find("Assertion `lhs == rhs' failed."), std::string::npos) << run.err;
}
