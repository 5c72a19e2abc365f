// The two-level multigrid across processes, on the 8^4 thermalised fixture
// with aggregates of 2^4 (a coarse lattice of 4^4, whose local extent is 1
// along the dimensions split four ways): the coarse operator applied to a
// vector set from global coarse coordinates, the iterations, true residual
// and solution of a clover solve, setup included, are the one-process bits
// on every process layout of the run.
#include <cstdio>

#include "mpi_test_main.h"
#include "mpi_test_util.h"
#include "norl_random_fill.h"

using namespace Norl;
using namespace Norl::QCD;
using namespace mpi_test;

TEST(MpiMultigrid, SetupAndSolveAreTheOneProcessBits) {
  for (auto mpi : processLayouts()) {
    SCOPED_TRACE("processes " + layoutText(mpi));
    std::vector<int> latt({8, 8, 8, 8}), simdD({1, 1, 1, 1}), simdF = simdFor(latt, mpi);
    NorlCartesian fullD(latt, simdD, mpi), fullF(latt, simdF, mpi);
    NorlRedBlackCartesian halfF(latt, simdF, mpi);
    LatticeGaugeFieldD gaugeD(&fullD);
    NerscField header;
    readNerscConfiguration(gaugeD, header, std::string(NORL_FIXTURE_DIR) + "/ddalphaamg/ddalphaamg_b6.00_8x8x8x8.nersc");
    LatticeGaugeField gaugeF(&fullF);
    precisionChange(gaugeF, gaugeD);
    const double mass = massFromKappa(0.1345), csw = 1.769;
    const FermionBoundary bc = FermionBoundary::antiperiodicTime();
    WilsonCloverD DD(gaugeD, nullptr, mass, csw, bc);
    WilsonCloverF DF(gaugeF, &halfF, mass, csw, bc);
    MultigridParams params;
    params.block = {2, 2, 2, 2};
    params.vectors = 6;
    Multigrid mg(gaugeD, DD, DF, params);
    mg.setup();

    const CoarseGrid& grid = mg.grid();
    CoarseVector<float> c(&grid), Dc(&grid);
    for (int a = 0; a < grid.sites(); a++) {
      const std::vector<int> g = grid.globalCoor(a);
      const int n = g[0] + 4 * (g[1] + 4 * (g[2] + 4 * g[3]));
      for (int i = 0; i < grid.N(); i++) c.site(a)[i] = std::complex<float>(std::sin(n + 0.1f * i), std::cos(3 * n - i));
    }
    mg.coarseOperator().M(c, Dc);
    const ComplexD cDc = innerProduct(c, Dc);
    expectAsOneProcess("coarse_re", bits(cDc.real()));
    expectAsOneProcess("coarse_im", bits(cDc.imag()));

    FermionFieldD b(&fullD), x(&fullD);
    norl_test::randomFill(b, {41}, norl_test::Draw::Normal);
    x = Zero();
    SolverControl control;
    control.tolerance = 1e-10;
    const SolverReport report = solveMultigrid(mg, b, x, control, wilsonFlops(DD));
    EXPECT_TRUE(report.converged);
    expectAsOneProcess("iterations", std::to_string(report.iterations));
    expectAsOneProcess("residual", bits(report.residual));
    expectAsOneProcess("x", fingerprint(x).text());
  }
}
