// The two-level multigrid, level by level: the prolongator's orthonormality
// and chirality, the coarse operator against P^dag D P and its gamma_5
// hermiticity (several aggregations, among them coarse extents 1 and 2 where
// two points name one aggregate), the coarse solves (even-odd where the
// coarse extents allow) to their tolerance, the two-level method with the
// exact low modes of the free operator and exact coarse solves, and
// solutions of D x = b on the thermalised fixtures that agree with the
// even-odd CG's at several masses, Wilson and clover; the setup and solve
// give the same bits run to run.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "dirac_test_geometry.h"
#include "norl_test_support.h"

using namespace Norl;
using namespace Norl::QCD;
using norl_test::DiracGeometry;

namespace {

const std::string kConfig4 = "ddalphaamg/ddalphaamg_b6.00_4x4x4x4.nersc";
const std::string kConfig8 = "ddalphaamg/ddalphaamg_b6.00_8x8x8x8.nersc";

// One lattice with its links in both precisions and the operator on them.
struct Problem {
  DiracGeometry g;
  LatticeGaugeFieldD UD;
  LatticeGaugeField UF;
  std::unique_ptr<WilsonCloverD> DD;
  std::unique_ptr<WilsonCloverF> DF;
  Problem(const std::vector<int>& latt, const std::string& config, double mass, double csw,
          const FermionBoundary& bc = FermionBoundary::antiperiodicTime())
      : g(latt), UD(&g.fullD), UF(&g.fullF) {
    if (config.empty()) {
      norl_test::unitGauge(UF);
      precisionChange(UD, UF);
    } else {
      NerscField header;
      readNerscConfiguration(UD, header, norl_test::fixture(config));
      precisionChange(UF, UD);
    }
    DD.reset(new WilsonCloverD(UD, &g.halfD, mass, csw, bc));
    DF.reset(new WilsonCloverF(UF, &g.halfF, mass, csw, bc));
  }
};

MultigridParams params(std::vector<int> block, int vectors) {
  MultigridParams p;
  p.block = block;
  p.vectors = vectors;
  return p;
}

void randomCoarse(CoarseVector<float>& c, int seed) {
  std::mt19937 gen(seed);
  std::normal_distribution<float> normal;
  for (int a = 0; a < c._grid->sites(); a++)
    for (int n = 0; n < c._grid->N(); n++) c.site(a)[n] = std::complex<float>(normal(gen), normal(gen));
}

double relativeDistance(const CoarseVector<float>& x, const CoarseVector<float>& y) {
  CoarseVector<float> d(x);
  mgAxpy(d, ComplexD(-1, 0), y);
  return std::sqrt(norm2(d) / norm2(y));
}

// gamma_5 on the coarse space: +1 on the first N/2 components.
void coarseGamma5(CoarseVector<float>& c) {
  const int N = c._grid->N();
  for (int a = 0; a < c._grid->sites(); a++)
    for (int n = N / 2; n < N; n++) c.site(a)[n] = -c.site(a)[n];
}

struct Aggregation {
  std::vector<int> latt, block;
  std::string config;
  double csw;
};

// P^dag P = 1 (orthonormal on every aggregate and chirality), P keeps the
// chirality, and D_c = P^dag D P, gamma_5-hermitian, on random coarse
// vectors; coarse extents 1, 2 and 4, Wilson and clover, antiperiodic in time
// and twisted in x.
TEST(Multigrid, CoarseOperatorIsTheGalerkinProduct) {
  const Aggregation cases[] = {
      {{4, 4, 4, 4}, {4, 4, 4, 4}, kConfig4, 0},      // coarse 1^4: every point the aggregate itself
      {{4, 4, 4, 4}, {2, 2, 2, 2}, kConfig4, 1.76},   // coarse 2^4: a + mu = a - mu
      {{8, 8, 8, 8}, {2, 2, 4, 2}, kConfig8, 1.76},   // coarse 4.4.2.4: distinct neighbours
  };
  for (const Aggregation& c : cases) {
    SCOPED_TRACE(extentsText(c.block) + " blocks, c_sw " + std::to_string(c.csw));
    Problem p(c.latt, c.config, massFromKappa(0.13), c.csw,
              FermionBoundary::antiperiodicTime().twisted(0, 0.3));
    MultigridParams mp = params(c.block, 4);
    mp.relax_steps = 1;
    mp.bootstrap = 0;
    Multigrid mg(p.UD, *p.DD, *p.DF, mp);
    mg.setup();
    const CoarseGrid& grid = mg.grid();
    CoarseVector<float> x(&grid), y(&grid), Px(&grid), Dcx(&grid), PDPx(&grid);
    randomCoarse(x, 7);
    randomCoarse(y, 8);
    FermionField f(&p.g.fullF), Df(&p.g.fullF);
    mg.prolongator().prolong(x, f);
    mg.prolongator().restrict(f, Px);
    EXPECT_LT(relativeDistance(Px, x), 1e-6);
    // |P x| = |x|: orthonormality to single precision.
    EXPECT_NEAR(norm2(f) / norm2(x), 1.0, 1e-6);
    // Chirality 0 only: the prolonged field has no spins 2, 3.
    CoarseVector<float> x0(x);
    coarseGamma5(x0);
    mgAxpy(x0, ComplexD(1, 0), x);  // 2 x on chirality 0, zero on 1
    mg.prolongator().prolong(x0, f);
    FermionField g5f(&p.g.fullF);
    g5f = Gamma(Gamma::Gamma5) * f;
    g5f = g5f - f;
    EXPECT_EQ(norm2(g5f), 0.0);

    mg.prolongator().prolong(x, f);
    p.DF->M(f, Df);
    mg.prolongator().restrict(Df, PDPx);
    mg.coarseOperator().M(x, Dcx);
    EXPECT_LT(relativeDistance(Dcx, PDPx), 5e-6);  // both sides summed in single precision
    // (y, g5 Dc g5 x) = (Dc y, x)
    CoarseVector<float> g5x(x), Dcg5x(&grid), Dcy(&grid);
    coarseGamma5(g5x);
    mg.coarseOperator().M(g5x, Dcg5x);
    coarseGamma5(Dcg5x);
    mg.coarseOperator().M(y, Dcy);
    const ComplexD left = innerProduct(y, Dcg5x), right = innerProduct(Dcy, x);
    EXPECT_LT(std::abs(left - right), 2e-6 * std::abs(right));
  }
}

// Free field, m = 0.0005: the twelve constant spinors are the exact lowest
// eigenvectors (D = m on them). As six test vectors split by chirality they
// span every aggregate's constants; with coarse solves to 1e-12 and eight
// smoothing steps before and after, the method then converges in a handful
// of outer iterations (8), to the even-odd CG's solution.
TEST(Multigrid, ExactLowModesAndCoarseSolvesConvergeInAFewIterations) {
  const double mass = 0.0005;
  Problem p({8, 8, 8, 8}, "", mass, 0, FermionBoundary());
  MultigridParams mp = params({4, 4, 4, 4}, 6);
  mp.coarse_tolerance = 1e-12;
  mp.coarse_max_iterations = 2000;
  mp.smoother = MultigridParams::kGmres;
  mp.smoother_steps = 8;
  mp.pre_smoothing = true;
  std::vector<FermionFieldD> modes(6, FermionFieldD(&p.g.fullD));
  for (int k = 0; k < 6; k++) {
    vSpinColourVectorD::scalar_object s;
    zeroit(s);
    s()(k % 2)(k / 2) = 1.0;
    s()(k % 2 + 2)(k / 2) = 1.0;
    for (int n = 0; n < p.g.volume(); n++) pokeSite(s, modes[k], p.g.coor(n));
  }
  FermionFieldD b(&p.g.fullD), x(&p.g.fullD), xcg(&p.g.fullD);
  norl_test::randomField(b, 11);
  SolverControl control;
  control.tolerance = 1e-10;
  Multigrid mg(p.UD, *p.DD, *p.DF, mp);
  mg.setTestVectors(modes);
  x = Zero();
  const SolverReport r = solveMultigrid(mg, b, x, control, wilsonFlops(*p.DD));
  EXPECT_TRUE(r.converged);
  EXPECT_LE(r.iterations, 10);
  xcg = Zero();
  solveSchurCG(*p.DD, &p.g.halfD, b, xcg, control, wilsonFlops(*p.DD));
  xcg = xcg - x;
  EXPECT_LT(std::sqrt(norm2(xcg) / norm2(x)), 1e-7);
}

struct CoarseCase {
  std::vector<int> block;
  double kappa, csw;
  bool even_odd;
};

// D_c e = r to the asked tolerance, the residual recomputed with M, from zero
// and from a random start. Even coarse extents (coarse 4^4 and 2^4, Wilson
// and clover) take the Schur complement on the even sites: its self
// inverses (odd sites) are A_8^-1 to single-precision rounding and it needs
// clearly fewer GMRES steps than the whole lattice to the same residual. An
// odd extent (coarse 4.4.4.1) keeps the whole-lattice solve. The steps are
// counted.
TEST(Multigrid, CoarseSolveMeetsItsTolerance) {
  const CoarseCase cases[] = {
      {{2, 2, 2, 2}, 0.156, 0, true},
      {{4, 4, 4, 4}, 0.1345, 1.769, true},
      {{2, 2, 2, 8}, 0.150, 0, false},
  };
  for (const CoarseCase& c : cases) {
    SCOPED_TRACE(extentsText(c.block) + " blocks, kappa " + std::to_string(c.kappa) + " c_sw " +
                 std::to_string(c.csw));
    Problem p({8, 8, 8, 8}, kConfig8, massFromKappa(c.kappa), c.csw);
    MultigridParams mp = params(c.block, 6);
    mp.bootstrap = 0;
    Multigrid mg(p.UD, *p.DD, *p.DF, mp);
    mg.setup();
    const CoarseGrid& grid = mg.grid();
    const CoarseOperator& Dc = mg.coarseOperator();
    const int N = grid.N();
    EXPECT_EQ(grid.evenOdd(), c.even_odd);
    for (int a : c.even_odd ? grid.sitesOf(CoarseGrid::kOdd) : std::vector<int>()) {
      double worst = 0;
      for (int i = 0; i < N; i++)
        for (int j = 0; j < N; j++) {
          std::complex<double> sum = i == j ? -1.0 : 0.0;
          for (int k = 0; k < N; k++)
            sum += std::complex<double>(Dc.selfInverse(a)[k * N + i]) *
                   std::complex<double>(Dc.block(a, CoarseOperator::kSelf)[j * N + k]);
          worst = std::max(worst, std::abs(sum));
        }
      EXPECT_LT(worst, 5e-7) << "site " << a;
    }
    CoarseVector<float> r(&grid), e(&grid), De(&grid);
    randomCoarse(r, 3);
    const double tolerance = 1e-4;
    for (int start = 0; start < 2; start++) {
      if (start == 1) randomCoarse(e, 4);
      const long steps_before = mg.coarseSteps(), solves_before = mg.coarseSolves();
      const int steps = mg.coarseSolve(r, e, tolerance);
      EXPECT_EQ(mg.coarseSteps(), steps_before + steps);
      EXPECT_EQ(mg.coarseSolves(), solves_before + 1);
      Dc.M(e, De);
      EXPECT_LT(relativeDistance(De, r), tolerance);
      if (start == 1 || !c.even_odd) continue;
      CoarseVector<float> x(&grid);
      double residual;
      auto A = [&](const CoarseVector<float>& in, CoarseVector<float>& out) { Dc.M(in, out); };
      auto none = [](const CoarseVector<float>&, CoarseVector<float>&) {};
      auto make = [&] { return CoarseVector<float>(&grid); };
      const int whole = gmres(A, none, false, r, x, make, mp.coarse_restart, tolerance * std::sqrt(norm2(r)),
                              mp.coarse_max_iterations, residual);
      EXPECT_LT(4 * steps, 3 * whole);
    }
  }
}

struct Mass {
  std::vector<int> latt, block;
  std::string config;
  double kappa, csw;
  MultigridParams::Smoother smoother;
};

// The adaptive setup on the thermalised fixtures, with each smoother: the
// multigrid solution solves D x = b to the tolerance (recomputed here) and
// agrees with the even-odd CG's, in fewer outer iterations than CG's; a
// second setup and solve give the same bits.
TEST(Multigrid, SolvesAgreeWithEvenOddCG) {
  const Mass cases[] = {
      {{4, 4, 4, 4}, {2, 2, 2, 2}, kConfig4, 0.150, 0, MultigridParams::kSap},
      {{4, 4, 4, 4}, {2, 2, 2, 2}, kConfig4, 0.135, 1.769, MultigridParams::kGmres},
      {{8, 8, 8, 8}, {4, 4, 4, 4}, kConfig8, 0.150, 0, MultigridParams::kGmres},
      {{8, 8, 8, 8}, {4, 4, 4, 4}, kConfig8, 0.156, 0, MultigridParams::kSap},
      {{8, 8, 8, 8}, {4, 4, 4, 4}, kConfig8, 0.1345, 1.769, MultigridParams::kSap},
      {{8, 8, 8, 8}, {4, 4, 4, 4}, kConfig8, 0.156, 0, MultigridParams::kEvenOddGmres},
      {{8, 8, 8, 8}, {2, 2, 4, 2}, kConfig8, 0.1345, 1.769, MultigridParams::kEvenOddGmres},
  };
  for (const Mass& c : cases) {
    SCOPED_TRACE(extentsText(c.latt) + " kappa " + std::to_string(c.kappa) + " c_sw " + std::to_string(c.csw));
    Problem p(c.latt, c.config, massFromKappa(c.kappa), c.csw);
    MultigridParams mp = params(c.block, 8);
    mp.smoother = c.smoother;
    Multigrid mg(p.UD, *p.DD, *p.DF, mp);
    EXPECT_GT(mg.setup(), 0.0);
    FermionFieldD b(&p.g.fullD), x(&p.g.fullD), xcg(&p.g.fullD), r(&p.g.fullD);
    norl_test::randomField(b, 5);
    SolverControl control;
    control.tolerance = 1e-10;
    x = Zero();
    const SolverReport report = solveMultigrid(mg, b, x, control, wilsonFlops(*p.DD));
    EXPECT_TRUE(report.converged);
    EXPECT_EQ(report.setup_seconds, mg.setupSeconds());
    EXPECT_GT(report.flops, report.iterations * p.DD->MFlops());
    p.DD->M(x, r);
    r = b - r;
    EXPECT_LE(std::sqrt(norm2(r) / norm2(b)), control.tolerance);
    xcg = Zero();
    const SolverReport cg = solveSchurCG(*p.DD, &p.g.halfD, b, xcg, control, wilsonFlops(*p.DD));
    EXPECT_LT(report.iterations, cg.iterations);
    xcg = xcg - x;
    EXPECT_LT(std::sqrt(norm2(xcg) / norm2(x)), 1e-7);
    // Run to run: the same setup and solution bits.
    Multigrid again(p.UD, *p.DD, *p.DF, mp);
    again.setup();
    FermionFieldD y(&p.g.fullD);
    y = Zero();
    const SolverReport second = solveMultigrid(again, b, y, control, wilsonFlops(*p.DD));
    EXPECT_EQ(second.iterations, report.iterations);
    EXPECT_EQ(second.residual, report.residual);
    y = y - x;
    EXPECT_EQ(norm2(y), 0.0);
  }
}

// A new setup for links moved as by a molecular dynamics step, from the old
// test vectors: the updated multigrid solves the new operator (its solution
// the even-odd CG's on the new links) in about the iterations of a fresh setup
// there.
TEST(Multigrid, UpdateFollowsMovedLinks) {
  Problem p({8, 8, 8, 8}, kConfig8, massFromKappa(0.1345), 1.769);
  MultigridParams mp = params({4, 4, 4, 4}, 8);
  Multigrid mg(p.UD, *p.DD, *p.DF, mp);
  mg.setup();

  NorlParallelRNG rng(&p.g.fullD);
  fixedSeed seed({3, 5});
  rng.Seed(seed);
  GaugeLinksD P, links = gaugeLinks(p.UD);
  drawMomenta(P, rng);
  moveLinks(links, P, 0.05);
  LatticeGaugeFieldD UD(&p.g.fullD);
  setGaugeField(UD, links);
  LatticeGaugeField UF(&p.g.fullF);
  precisionChange(UF, UD);
  WilsonCloverD DD(UD, &p.g.halfD, p.DD->Mass(), p.DD->Csw(), p.DD->Boundary());
  WilsonCloverF DF(UF, &p.g.halfF, p.DF->Mass(), p.DF->Csw(), p.DF->Boundary());
  const double update_seconds = mg.update(UD, DD, DF);
  EXPECT_EQ(mg.setupSeconds(), update_seconds);

  FermionFieldD b(&p.g.fullD), x(&p.g.fullD), xcg(&p.g.fullD);
  norl_test::randomField(b, 5);
  SolverControl control;
  control.tolerance = 1e-10;
  x = Zero();
  const SolverReport updated = solveMultigrid(mg, b, x, control, wilsonFlops(DD));
  EXPECT_TRUE(updated.converged);
  xcg = Zero();
  solveSchurCG(DD, &p.g.halfD, b, xcg, control, wilsonFlops(DD));
  xcg = xcg - x;
  EXPECT_LT(std::sqrt(norm2(xcg) / norm2(x)), 1e-7);

  Multigrid fresh(UD, DD, DF, mp);
  fresh.setup();
  x = Zero();
  const SolverReport anew = solveMultigrid(fresh, b, x, control, wilsonFlops(DD));
  EXPECT_LE(updated.iterations, anew.iterations + anew.iterations / 4);
}

}  // namespace
