// Hybrid Monte Carlo trajectories across processes: momenta, nested
// integration (forces whose staples reach across process boundaries), the
// energy differences and the accept/reject number are the same bits on every
// process layout as on one process, accepted or rejected.
#include <cstdio>

#include "mpi_test_main.h"
#include "mpi_test_util.h"

using namespace Norl;
using namespace Norl::QCD;
using namespace mpi_test;

TEST(MpiHmc, TrajectoriesAreTheSameOnEveryLayout) {
  for (auto mpi : processLayouts()) {
    SCOPED_TRACE("processes " + layoutText(mpi));
    std::vector<int> latt{4, 4, 4, 8}, simd{1, 1, 1, 1};
    NorlCartesian layout(latt, simd, mpi);
    NorlParallelRNG rng(&layout);
    fixedSeed seed({2, 7, 1, 8});
    rng.Seed(seed);
    LatticeGaugeFieldD field(&layout);
    hotStart(field, rng);
    GaugeLinksD U = gaugeLinks(field);
    GaugeMonomial A(GaugeAction{4.0, 0.0}), B(GaugeAction{1.7, -1.0 / 12});
    Integrator integrator(IntegratorScheme::omf4, 1.0, {{1, {&A}}, {2, {&B}}});
    std::string results;
    for (int n = 0; n < 3; n++) {
      const TrajectoryResult r = hmcTrajectory(U, rng, integrator, {&A, &B});
      char line[160];
      std::snprintf(line, sizeof line, "%a,%a,%a,%d,%a;", r.H_old, r.H_new, r.dH, (int)r.accepted, r.uniform);
      results += line;
    }
    expectAsOneProcess("trajectories", results);
    for (int mu = 0; mu < Nd; mu++) expectAsOneProcess("links_" + std::to_string(mu), fingerprint(U[mu]).text());
    const ReversibilityResult back = reversibilityCheck(U, rng, integrator, {&A, &B});
    char bits[80];
    std::snprintf(bits, sizeof bits, "%a,%a", back.dH, back.dU);
    expectAsOneProcess("reversibility", bits);
    GaugeLinksD P;
    drawMomenta(P, rng);
    expectAsOneProcess("momenta_after", fingerprint(P[3]).text());
  }
}
