// Quenched updates across processes: a chain of heatbath and overrelaxation
// sweeps from a hot start, whose staples reach across process boundaries, is
// the same bits on every process layout as on one process, and leaves every
// site's engine in the same state.
#include <cstdio>

#include "mpi_test_main.h"
#include "mpi_test_util.h"

using namespace Norl;
using namespace Norl::QCD;
using namespace mpi_test;

TEST(MpiHeatbath, ChainIsTheSameOnEveryLayout) {
  for (auto mpi : processLayouts()) {
    SCOPED_TRACE("processes " + layoutText(mpi));
    std::vector<int> latt{4, 4, 4, 4}, simd{1, 1, 1, 1};
    NorlCartesian layout(latt, simd, mpi);
    NorlParallelRNG rng(&layout);
    fixedSeed seed({3, 1, 4, 1});
    rng.Seed(seed);
    LatticeGaugeFieldD U(&layout);
    hotStart(U, rng);
    expectAsOneProcess("hot_start", fingerprint(U).text());
    for (int n = 0; n < 3; n++) heatbathSweep(U, rng, 5.7, 2);
    expectAsOneProcess("chain", fingerprint(U).text());
    char bits[32];
    std::snprintf(bits, sizeof bits, "%a", plaquetteTraceSum(gaugeLinks(U)));
    expectAsOneProcess("plaquette", bits);
    // The engines after the chain: the next hot start.
    hotStart(U, rng);
    expectAsOneProcess("engines_after_chain", fingerprint(U).text());
  }
}
