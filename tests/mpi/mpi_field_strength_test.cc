// The clover field strength and the flow observables across processes: on
// every process layout of the run, the field strength of fixed-seed SU(3)
// links is the one-process field bit for bit, and the plaquette energy, the
// clover energy and the charge are the one-process bits (their sums exact).
#include <cstdio>

#include "mpi_test_main.h"
#include "mpi_test_util.h"
#include "norl_random_fill.h"

using namespace Norl;
using namespace Norl::QCD;
using namespace mpi_test;

TEST(MpiFieldStrength, FieldStrengthAndObservablesAreTheOneProcessBits) {
  for (auto mpi : processLayouts()) {
    SCOPED_TRACE("processes " + layoutText(mpi));
    std::vector<int> latt({8, 8, 8, 8}), simd({1, 1, 1, 1});
    NorlCartesian layout(latt, simd, mpi);
    LatticeGaugeFieldD gauge(&layout);
    norl_test::randomSu3Fill(gauge, {71, 72});
    const GaugeLinksD U = gaugeLinks(gauge);

    LatticeColourMatrixD F(&layout);
    for (int mu = 0; mu < 4; mu++)
      for (int nu = mu + 1; nu < 4; nu++) {
        fieldStrength(F, U, mu, nu);
        expectAsOneProcess("F_" + std::to_string(mu) + std::to_string(nu), fingerprint(F).text());
      }
    const CloverObservables clover = cloverObservables(U);
    expectAsOneProcess("clover_energy", bits(clover.energy));
    expectAsOneProcess("charge", bits(clover.charge));
    expectAsOneProcess("plaquette_energy", bits(energyDensityPlaquette(U)));
  }
}
