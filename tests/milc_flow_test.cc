// The gradient flow and the clover observables against MILC's published flow
// of its sample lattice (tests/fixtures/milc): the lattice read here from
// MILC's own format, its checksums and plaquette; then the Wilson and the
// Symanzik flow of step 0.1 and, at every printed time, MILC's three columns.
//
// What MILC prints. Each row is "WFLOW t Et Es charge" with, from the clover
// field strength F_mu,nu of Norl_qcd_field_strength.h with its trace removed,
// F0 = F - tr(F)/3,
//   Et = -sum_i tr(F0_i4 F0_i4),   Es = -sum_{i<j} tr(F0_ij F0_ij)
// (i, j spatial, 4 = t), both averaged over the sites, so Et + Es is the
// clover energy density of traceless F, and charge = -(1/(4 pi^2)) sum_x
// Re tr[F0_01 F0_23 + F0_02 F0_31 + F0_03 F0_12]. These are computed here
// from the library's F and must reproduce MILC's six printed digits: within
// half a unit of the last digit, plus 1e-7 relative for Et, Es and 3e-8
// absolute for the charge, the room MILC's single-precision arithmetic needs
// (a double-precision flow lands within 4e-8 relative and 1.5e-8 absolute
// of the rounded values).
//
// The library's own E_clov and Q keep the trace of F. -tr(F F) exceeds
// -tr(F0 F0) by |tr F|^2 / 3, so E_clov = Et + Es + (1/3) sum_{mu<nu}
// |tr F_mu,nu|^2 (averaged), and Q exceeds the traceless charge by
// -(1/(4 pi^2)) sum_x (1/3) Re[tr F_01 tr F_23 + ...]; both identities hold
// here to rounding. Against MILC's columns the trace shows on the rough
// starting field (E_clov 0.99 % above Et + Es at t = 0, Q 0.012 above the
// charge) and fades as the flow smooths it: E_clov is held within 1 % of
// Et + Es at t = 0, 0.15 % at t = 0.1, 0.03 % from t = 0.2 on, and Q within
// 1e-5 of the charge from t = 0.4 on.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "Norl.h"
#include "norl_milc_lattice.h"

using namespace Norl;
using namespace Norl::QCD;

namespace {

const std::string kDir = std::string(NORL_FIXTURE_DIR) + "/milc/";

norl_test::MilcLattice sampleLattice() {
  norl_test::MilcLattice lattice;
  std::string problem;
  EXPECT_TRUE(norl_test::readMilcLattice(kDir + "lat.sample.l4448", lattice, problem)) << problem;
  return lattice;
}

struct Row {
  double t, Et, Es, charge;
};

std::vector<Row> printedRows(const std::string& file) {
  std::ifstream in(kDir + file);
  std::vector<Row> rows;
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string label;
    Row r;
    if (words >> label >> r.t >> r.Et >> r.Es >> r.charge && label == "WFLOW") rows.push_back(r);
  }
  return rows;
}

// Half a unit in the last of six significant digits of a printed value.
double halfUnit(double printed) { return 0.5 * std::pow(10.0, std::floor(std::log10(std::fabs(printed))) - 5); }

// Re tr(a b) summed over the sites (one process).
double realTraceSum(const LatticeColourMatrixD& a, const LatticeColourMatrixD& b) {
  double total = 0;
  for (size_t ss = 0; ss < a._odata.size(); ss++) {
    const vColourMatrixD m = a._odata[ss] * b._odata[ss];
    for (int i = 0; i < Nc; i++) total += su3_detail::at(m, i, i).real();
  }
  return total;
}

ComplexD traceAt(const LatticeColourMatrixD& F, size_t ss) {
  ComplexD t = 0;
  for (int i = 0; i < Nc; i++) t += su3_detail::at(F._odata[ss], i, i);
  return t;
}

// MILC's columns from traceless F, and the trace parts by which the
// library's E_clov and Q exceed them.
struct Columns {
  double Et = 0, Es = 0, charge = 0, energy_trace = 0, charge_trace = 0;
};

Columns milcColumns(const GaugeLinksD& V) {
  NorlBase* layout = V[0]._norl;
  const double sites = layout->_global_sites;
  std::vector<std::vector<LatticeColourMatrixD>> F(Nd, std::vector<LatticeColourMatrixD>(Nd, LatticeColourMatrixD(layout)));
  std::vector<std::vector<LatticeColourMatrixD>> F0 = F;
  for (int mu = 0; mu < Nd; mu++)
    for (int nu = 0; nu < Nd; nu++) {
      if (mu == nu) continue;
      fieldStrength(F[mu][nu], V, mu, nu);
      F0[mu][nu] = F[mu][nu];
      for (size_t ss = 0; ss < F0[mu][nu]._odata.size(); ss++) {
        const ComplexD third = traceAt(F[mu][nu], ss) / 3.0;
        for (int i = 0; i < Nc; i++)
          su3_detail::set(F0[mu][nu]._odata[ss], i, i, su3_detail::at(F0[mu][nu]._odata[ss], i, i) - third);
      }
    }
  Columns c;
  for (int mu = 0; mu < Nd; mu++)
    for (int nu = mu + 1; nu < Nd; nu++) {
      (nu == 3 ? c.Et : c.Es) -= realTraceSum(F0[mu][nu], F0[mu][nu]) / sites;
      for (size_t ss = 0; ss < F[mu][nu]._odata.size(); ss++) c.energy_trace += std::norm(traceAt(F[mu][nu], ss)) / 3.0 / sites;
    }
  const int planes[3][4] = {{0, 1, 2, 3}, {0, 2, 3, 1}, {0, 3, 1, 2}};
  const double norm = -1.0 / (4 * M_PI * M_PI);
  for (const auto& p : planes) {
    c.charge += norm * realTraceSum(F0[p[0]][p[1]], F0[p[2]][p[3]]);
    for (size_t ss = 0; ss < F[0][1]._odata.size(); ss++)
      c.charge_trace += norm * (traceAt(F[p[0]][p[1]], ss) * traceAt(F[p[2]][p[3]], ss)).real() / 3.0;
  }
  return c;
}

}  // namespace

TEST(MilcSample, ReaderChecksumsAndPlaquette) {
  const norl_test::MilcLattice lattice = sampleLattice();
  EXPECT_EQ(lattice.dims, (std::vector<int>{4, 4, 4, 8}));
  EXPECT_EQ(lattice.time_stamp, "Wed Oct 10 14:27:08 2001");
  EXPECT_EQ(lattice.sum29, 0x13f3b413u);
  EXPECT_EQ(lattice.sum31, 0x161f7ddeu);
  EXPECT_EQ(lattice.computed29, lattice.sum29);
  EXPECT_EQ(lattice.computed31, lattice.sum31);
  std::vector<int> dims = lattice.dims, simd{1, 1, 1, 1}, mpi{1, 1, 1, 1};
  NorlCartesian layout(dims, simd, mpi);
  const GaugeLinksD U = norl_test::milcLinks(lattice, &layout);
  const double plaquette = plaquetteTraceSum(U) / (18.0 * 512);
  EXPECT_NEAR(plaquette, 0.5690557, 5e-8);
  EXPECT_NEAR(energyDensityPlaquette(U), 36 * (1 - plaquette), 1e-12);
}

TEST(MilcSample, FlowsReproduceThePrintedEnergiesAndCharge) {
  const norl_test::MilcLattice lattice = sampleLattice();
  std::vector<int> dims = lattice.dims, simd{1, 1, 1, 1}, mpi{1, 1, 1, 1};
  NorlCartesian layout(dims, simd, mpi);
  const GaugeLinksD U = norl_test::milcLinks(lattice, &layout);
  struct Case {
    const char* file;
    FlowAction action;
    size_t rows;
  };
  for (const Case& c : {Case{"wilson_flow.1.sample-out", FlowAction::Wilson, 10},
                        Case{"wilson_flow.2.sample-out", FlowAction::Symanzik, 11}}) {
    SCOPED_TRACE(c.file);
    const std::vector<Row> rows = printedRows(c.file);
    ASSERT_EQ(rows.size(), c.rows);
    GaugeLinksD V = U;
    double worst_energy = 0, worst_charge = 0;
    for (size_t n = 0; n < rows.size(); n++) {
      const Row& r = rows[n];
      SCOPED_TRACE("t = " + std::to_string(r.t));
      ASSERT_NEAR(r.t, 0.1 * n, 1e-12);
      if (n > 0) gradientFlowStep(V, 0.1, c.action);
      const Columns mine = milcColumns(V);
      for (auto [got, printed] : {std::pair<double, double>{mine.Et, r.Et}, {mine.Es, r.Es}}) {
        EXPECT_NEAR(got, printed, halfUnit(printed) + 1e-7 * printed);
        worst_energy = std::max(worst_energy, (std::fabs(got - printed) - halfUnit(printed)) / printed);
      }
      EXPECT_NEAR(mine.charge, r.charge, halfUnit(r.charge) + 3e-8);
      worst_charge = std::max(worst_charge, std::fabs(mine.charge - r.charge) - halfUnit(r.charge));

      // The library's observables, trace kept.
      const CloverObservables clover = cloverObservables(V);
      EXPECT_NEAR(clover.energy, mine.Et + mine.Es + mine.energy_trace, 1e-14);
      EXPECT_NEAR(clover.charge, mine.charge + mine.charge_trace, 1e-14);
      const double printed_energy = r.Et + r.Es;
      const double energy_room = n == 0 ? 1e-2 : n == 1 ? 1.5e-3 : 3e-4;
      EXPECT_NEAR(clover.energy / printed_energy, 1.0, energy_room);
      if (r.t >= 0.4) EXPECT_NEAR(clover.charge, r.charge, 1e-5);
    }
    std::printf("%s: beyond the rounding of the print, Et and Es within %.1e relative, the charge within %.1e\n", c.file,
                worst_energy, worst_charge);
  }
}
