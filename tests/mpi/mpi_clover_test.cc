// The Wilson-clover operator across processes. On every process layout of the
// run, with fixed-seed SU(3) links and a boundary antiperiodic in time and
// twisted in x: the clover blocks, their inverses, the whole and Schur
// operators and an even-odd solution are the one-process fields bit for bit,
// in double precision and in single precision on two SIMD layouts (where the
// processes leave the lanes an even extent); the log
// det of each parity, the worst condition estimate and the solve's
// iterations and residual are the one-process bits; and the first block that
// cannot be inverted is the same site on every layout.
#include <cstdio>

#include "mpi_test_main.h"
#include "mpi_test_util.h"
#include "norl_random_fill.h"

using namespace Norl;
using namespace Norl::QCD;
using namespace mpi_test;

namespace {


const FermionBoundary kBoundary = FermionBoundary::antiperiodicTime().twisted(0, 0.4);
const double kMass = -0.2, kCsw = 1.76;

// The operator's fields and numbers, under keys that do not name the layout:
// the single-precision ones must not depend on the SIMD layout either.
template <class Field>
void expectTheOneProcessOperator(WilsonClover<Field>& D, const Field& in, const std::string& precision) {
  NorlBase* half = D.HalfLayout();
  expectAsOneProcess("blocks_" + precision, fingerprint(D.Blocks()).text());
  Field out(in._norl);
  D.M(in, out);
  expectAsOneProcess("M_" + precision, fingerprint(out).text());
  D.Mdag(in, out);
  expectAsOneProcess("Mdag_" + precision, fingerprint(out).text());
  for (int cb = 0; cb < 2; cb++) {
    const std::string p = std::to_string(cb) + "_" + precision;
    expectAsOneProcess("inverse_" + p, fingerprint(D.InverseBlocks(cb)).text());
    expectAsOneProcess("logdet_" + p, bits(D.LogDetMooee(cb)));
    Field h(half), Mh(half);
    pickCheckerboard(cb, h, in);
    expectAsOneProcess("Mpc_norm_" + p, bits(D.Mpc(h, Mh)));
    expectAsOneProcess("Mpc_" + p, fingerprint(Mh).text());
    D.MpcDag(h, Mh);
    expectAsOneProcess("MpcDag_" + p, fingerprint(Mh).text());
  }
  expectAsOneProcess("worst_condition_" + precision, bits(D.Inversion().worst_condition));
}

}  // namespace

TEST(MpiClover, OperatorsAndSolutionsAreTheOneProcessBits) {
  for (auto mpi : processLayouts()) {
    SCOPED_TRACE("processes " + layoutText(mpi));
    std::vector<int> latt({8, 8, 8, 8}), simdD({1, 1, 1, 1});
    NorlCartesian fullD(latt, simdD, mpi);
    NorlRedBlackCartesian halfD(latt, simdD, mpi);
    LatticeGaugeFieldD gaugeD(&fullD);
    norl_test::randomSu3Fill(gaugeD, {31, 32});
    FermionFieldD inD(&fullD);
    norl_test::randomFill(inD, {33}, norl_test::Draw::Normal);

    WilsonCloverD D(gaugeD, &halfD, kMass, kCsw, kBoundary);
    expectTheOneProcessOperator(D, inD, "double");
    FermionFieldD x(&fullD);
    x = Zero();
    SolverControl control;
    control.tolerance = 1e-10;
    const SolverReport report = solveSchurCG(D, &halfD, inD, x, control, wilsonFlops(D));
    expectAsOneProcess("solve_iterations", std::to_string(report.iterations));
    expectAsOneProcess("solve_residual", bits(report.residual));
    expectAsOneProcess("solve_x", fingerprint(x).text());

    // Lanes along t and along x, where each lane's local extent stays even
    // (the red-black form needs it).
    for (std::vector<int> simdF : {std::vector<int>{1, 1, 1, 2}, std::vector<int>{2, 1, 1, 1}}) {
      const int d = simdF[0] == 2 ? 0 : 3;
      if ((latt[d] / mpi[d]) % 4 != 0) continue;
      SCOPED_TRACE("lanes " + layoutText(simdF));
      NorlCartesian fullF(latt, simdF, mpi);
      NorlRedBlackCartesian halfF(latt, simdF, mpi);
      LatticeGaugeField gaugeF(&fullF);
      precisionChange(gaugeF, gaugeD);
      FermionField inF(&fullF);
      precisionChange(inF, inD);
      WilsonCloverF DF(gaugeF, &halfF, kMass, kCsw, kBoundary);
      expectTheOneProcessOperator(DF, inF, "single");
    }
  }
}

// Identity blocks but for a zero block at the lattice's last site and a
// nearly singular one at an earlier site, which most layouts put on other
// processes: every process reports the earlier one.
TEST(MpiClover, TheFirstBlockThatCannotBeInvertedIsOneSiteOnEveryLayout) {
  for (auto mpi : processLayouts()) {
    SCOPED_TRACE("processes " + layoutText(mpi));
    std::vector<int> latt({8, 8, 8, 8}), simd({1, 1, 1, 1});
    NorlCartesian layout(latt, simd, mpi);
    CloverFieldD blocks(&layout), inverse(&layout);
    CloverFieldD::scalar_object one, zero, nearly;
    zeroit(one);
    for (int chi = 0; chi < 2; chi++)
      for (int k = 0; k < 3; k++) one(chi)(k) = {1.0, 1.0};
    zeroit(zero);
    nearly = one;
    nearly(1)(1) = {1.0, 1e-13};
    for (int n = 0; n < 4096; n++) {
      std::vector<int> site;
      IndexToCoor(n, latt, site);
      pokeSite(one, blocks, site);
    }
    std::vector<int> last{7, 7, 7, 7}, early{5, 6, 1, 3};
    pokeSite(zero, blocks, last);
    pokeSite(nearly, blocks, early);
    const CloverInversion report = invertCloverBlocks(inverse, blocks, false);
    EXPECT_FALSE(report.invertible);
    EXPECT_EQ(report.site, early);
    EXPECT_EQ(report.worst_condition, INFINITY);
    expectAsOneProcess("first_failure_condition", bits(report.condition));
  }
}
