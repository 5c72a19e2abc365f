// The quark determinants of the HMC across processes: on every process layout
// of the run and with one and three thread shares (three where the run has at
// most two processes), the two-flavour clover monomial (force solves in
// double precision, and in mixed precision from the last solution) and a
// Hasenbusch ratio on 8^4 draw the same pseudofermion, and their actions,
// forces and solver iterations are the one-process bits.
#include <cstdio>

#include "mpi_test_main.h"
#include "mpi_test_util.h"
#include "norl_gauge_fields.h"
#include "norl_thread_count.h"

using namespace Norl;
using namespace Norl::QCD;
using namespace mpi_test;

namespace {


void expectTheOneProcessMonomial(EvenOddFermionMonomial& m, const GaugeLinksD& U, NorlParallelRNG& rng,
                                 const std::string& what) {
  m.refresh(U, rng);
  expectAsOneProcess(what + "_phi", fingerprint(m.pseudofermion()).text());
  expectAsOneProcess(what + "_action", bits(m.action(U)));
  // A second force starts from the first's solution where the monomial asks.
  for (int k = 0; k < 2; k++) {
    GaugeLinksD F;
    m.force(F, U);
    for (int mu = 0; mu < Nd; mu++)
      expectAsOneProcess(what + "_force_" + std::to_string(k) + "_" + std::to_string(mu), fingerprint(F[mu]).text());
  }
  expectAsOneProcess(what + "_iterations", std::to_string(m.iterations()));
}

}  // namespace

TEST(MpiFermionMonomials, ActionsAndForcesAreTheOneProcessBits) {
  // Three thread shares where the processes leave the cores for them.
  std::vector<int> thread_counts{1};
  if (worldSize() * 3 <= 8) thread_counts.push_back(3);
  for (auto mpi : processLayouts())
    for (int threads : thread_counts) {
      SCOPED_TRACE("processes " + layoutText(mpi) + ", thread shares " + std::to_string(threads));
      norl_test::ThreadCount count(threads);
      std::vector<int> latt({8, 8, 8, 8}), simd({1, 1, 1, 1});
      NorlCartesian full(latt, simd, mpi);
      NorlRedBlackCartesian half(latt, simd, mpi);
      const GaugeLinksD U = norl_test::randomGaugeLinks(&full, 41, 0.5);
      NorlParallelRNG rng(&full);
      fixedSeed seeds({42, 43});
      rng.Seed(seeds);
      FermionMonomialParameters p;
      p.mass = 0.3;
      p.csw = 1.76;
      p.boundary = FermionBoundary::antiperiodicTime().twisted(0, 0.4);
      TwoFlavourMonomial two(&half, p);
      expectTheOneProcessMonomial(two, U, rng, "two_flavours");
      HasenbuschRatioMonomial ratio(&half, p, 0.4);
      expectTheOneProcessMonomial(ratio, U, rng, "ratio");
      p.mixed_precision = true;
      p.start_from_last_force = true;
      TwoFlavourMonomial mixed(&half, p);
      expectTheOneProcessMonomial(mixed, U, rng, "two_flavours_mixed");
    }
}
