// The clover field strength and the observables of the gradient flow, against
// references that share none of their code: the clover built leaf by leaf from
// the links in plain complex arithmetic, gauge transformations, constant
// abelian fluxes in closed form, and the single-precision plaquette.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>

#include "norl_random_fill.h"
#include "norl_test_support.h"

using namespace Norl;
using namespace Norl::QCD;

namespace {

typedef std::complex<double> Cd;

// Plain 3x3 complex matrices for the references.
struct Mat {
  Cd m[3][3] = {};
};
Mat operator*(const Mat& a, const Mat& b) {
  Mat c;
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++)
      for (int k = 0; k < 3; k++) c.m[i][j] += a.m[i][k] * b.m[k][j];
  return c;
}
Mat operator+(const Mat& a, const Mat& b) {
  Mat c;
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) c.m[i][j] = a.m[i][j] + b.m[i][j];
  return c;
}
Mat dag(const Mat& a) {
  Mat c;
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) c.m[i][j] = std::conj(a.m[j][i]);
  return c;
}
Cd tr(const Mat& a) { return a.m[0][0] + a.m[1][1] + a.m[2][2]; }

// The sites of one process's lattice, dimension 0 fastest.
struct Sites {
  std::vector<int> dims;
  int volume;
  explicit Sites(const std::vector<int>& d) : dims(d), volume(d[0] * d[1] * d[2] * d[3]) {}
  std::vector<int> coor(int n) const {
    std::vector<int> x;
    IndexToCoor(n, dims, x);
    return x;
  }
  int index(std::vector<int> x) const {
    int n = 0;
    for (int d = 3; d >= 0; d--) n = n * dims[d] + ((x[d] % dims[d]) + dims[d]) % dims[d];
    return n;
  }
  int step(int n, int mu, int s) const {
    std::vector<int> x = coor(n);
    x[mu] += s;
    return index(x);
  }
};

// Every link of U as a plain matrix, links[n][mu] at global site n.
std::vector<std::array<Mat, 4>> plainLinks(const LatticeGaugeFieldD& U, const Sites& sites) {
  std::vector<std::array<Mat, 4>> links(sites.volume);
  LatticeGaugeFieldD::scalar_object s;
  for (int n = 0; n < sites.volume; n++) {
    std::vector<int> x = sites.coor(n);
    peekSite(s, U, x);
    for (int mu = 0; mu < 4; mu++)
      for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) links[n][mu].m[i][j] = s(mu)()(i, j);
  }
  return links;
}

Mat plainMatrix(const LatticeColourMatrixD& field, const std::vector<int>& x) {
  LatticeColourMatrixD::scalar_object s;
  std::vector<int> y = x;
  peekSite(s, field, y);
  Mat m;
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) m.m[i][j] = s()()(i, j);
  return m;
}

double maxDifference(const Mat& a, const Mat& b) {
  double d = 0;
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) d = std::max(d, std::abs(a.m[i][j] - b.m[i][j]));
  return d;
}

// (Q - Q^dag) / 8 of the header, the four leaves written out from the links
// as the loops they are.
Mat cloverReference(const std::vector<std::array<Mat, 4>>& u, const Sites& s, int n, int mu, int nu) {
  const int xm = s.step(n, mu, -1), xn = s.step(n, nu, -1), xp = s.step(n, mu, 1), xq = s.step(n, nu, 1);
  const int xmq = s.step(xm, nu, 1), xmn = s.step(xm, nu, -1), xnp = s.step(xn, mu, 1);
  const Mat leaves = u[n][mu] * u[xp][nu] * dag(u[xq][mu]) * dag(u[n][nu]) +
                     u[n][nu] * dag(u[xmq][mu]) * dag(u[xm][nu]) * u[xm][mu] +
                     dag(u[xm][mu]) * dag(u[xmn][nu]) * u[xmn][mu] * u[xn][nu] +
                     dag(u[xn][nu]) * u[xn][mu] * u[xnp][nu] * dag(u[n][mu]);
  Mat f;
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) f.m[i][j] = (leaves.m[i][j] - std::conj(leaves.m[j][i])) / 8.0;
  return f;
}

// The sign of the permutation (a, b, c, d) of (0, 1, 2, 3); 0 if not one.
int epsilon(int a, int b, int c, int d) {
  int p[4] = {a, b, c, d}, sign = 1;
  for (int i = 0; i < 4; i++)
    for (int j = i + 1; j < 4; j++) {
      if (p[i] == p[j]) return 0;
      if (p[i] > p[j]) sign = -sign;
    }
  return sign;
}

struct Observables {
  double plaquette_energy, clover_energy, charge;
};
Observables measure(const GaugeLinksD& U) {
  const CloverObservables clover = cloverObservables(U);
  return {energyDensityPlaquette(U), clover.energy, clover.charge};
}

void expectRelativelyNear(double value, double expected, double tolerance, const char* what) {
  EXPECT_NEAR(value, expected, tolerance * std::abs(expected)) << what;
}

class FieldStrength : public ::testing::Test {
 protected:
  std::vector<int> simd{1, 1, 1, 1}, mpi{1, 1, 1, 1};
};

}  // namespace

// Gaussian links (not unitary, so that no identity of SU(3) can hide a wrong
// leaf) on a lattice of four different extents: F in all twelve ordered
// planes at every site, and the three observables summed site by site from
// the reference F with their definitions' traces.
TEST_F(FieldStrength, MatchesTheCloverBuiltLeafByLeaf) {
  std::vector<int> latt{3, 4, 2, 5};
  NorlCartesian layout(latt, simd, mpi);
  LatticeGaugeFieldD gauge(&layout);
  norl_test::randomFill(gauge, {11, 12}, norl_test::Draw::Normal);
  const GaugeLinksD U = gaugeLinks(gauge);
  const Sites sites(latt);
  const auto u = plainLinks(gauge, sites);

  std::vector<std::vector<Mat>> ref(16, std::vector<Mat>(sites.volume));
  LatticeColourMatrixD F(&layout);
  for (int mu = 0; mu < 4; mu++)
    for (int nu = 0; nu < 4; nu++) {
      if (mu == nu) continue;
      fieldStrength(F, U, mu, nu);
      double diff = 0, size = 0;
      for (int n = 0; n < sites.volume; n++) {
        ref[4 * mu + nu][n] = cloverReference(u, sites, n, mu, nu);
        diff = std::max(diff, maxDifference(plainMatrix(F, sites.coor(n)), ref[4 * mu + nu][n]));
        size = std::max(size, maxDifference(ref[4 * mu + nu][n], Mat()));
      }
      EXPECT_LE(diff, 1e-13 * size) << "F_" << mu << "," << nu;
    }

  double plaquette = 0, energy = 0, charge = 0;
  for (int n = 0; n < sites.volume; n++)
    for (int mu = 0; mu < 4; mu++)
      for (int nu = 0; nu < 4; nu++) {
        if (mu == nu) continue;
        const auto& f = ref[4 * mu + nu][n];
        energy += -0.5 * tr(f * f).real();
        if (mu < nu) {
          const int xp = sites.step(n, mu, 1), xq = sites.step(n, nu, 1);
          plaquette += 2 * (3 - tr(u[n][mu] * u[xp][nu] * dag(u[xq][mu]) * dag(u[n][nu])).real());
        }
        for (int rho = 0; rho < 4; rho++)
          for (int sigma = 0; sigma < 4; sigma++) {
            const int e = epsilon(mu, nu, rho, sigma);
            if (e) charge += -e * tr(f * ref[4 * rho + sigma][n]).real() / (32 * M_PI * M_PI);
          }
      }
  const Observables o = measure(U);
  expectRelativelyNear(o.plaquette_energy, plaquette / sites.volume, 1e-13, "E_plaq");
  expectRelativelyNear(o.clover_energy, energy / sites.volume, 1e-13, "E_clov");
  expectRelativelyNear(o.charge, charge, 1e-12, "Q");
  EXPECT_GT(std::abs(charge), 1e-3);
  EXPECT_EQ(energyDensityClover(U), o.clover_energy);
  EXPECT_EQ(topologicalCharge(U), o.charge);
}

// F + F^dag, F_mu,nu + F_nu,mu and F_mu,mu are zero to the bit.
TEST_F(FieldStrength, IsAntiHermitianAndAntisymmetricExactly) {
  std::vector<int> latt{4, 4, 4, 4};
  NorlCartesian layout(latt, simd, mpi);
  LatticeGaugeFieldD gauge(&layout);
  norl_test::randomSu3Fill(gauge, {21});
  const GaugeLinksD U = gaugeLinks(gauge);
  LatticeColourMatrixD F(&layout), G(&layout), sum(&layout);
  for (int mu = 0; mu < 4; mu++)
    for (int nu = 0; nu < 4; nu++) {
      SCOPED_TRACE("F_" + std::to_string(mu) + "," + std::to_string(nu));
      fieldStrength(F, U, mu, nu);
      fieldStrength(G, U, nu, mu);
      sum = F + adj(F);
      EXPECT_EQ(norm2(sum), 0.0);
      sum = F + G;
      EXPECT_EQ(norm2(sum), 0.0);
      EXPECT_EQ(norm2(F) == 0.0, mu == nu);
    }
}

// U_mu(x) -> g(x) U_mu(x) g(x + mu)^dag: every leaf starts and ends at x, so
// F(x) -> g(x) F(x) g(x)^dag and the traces do not change.
TEST_F(FieldStrength, IsGaugeCovariantAndTheObservablesGaugeInvariant) {
  std::vector<int> latt{4, 4, 4, 4};
  NorlCartesian layout(latt, simd, mpi);
  LatticeGaugeFieldD gauge(&layout);
  LatticeColourMatrixD g(&layout);
  norl_test::randomSu3Fill(gauge, {31});
  norl_test::randomSu3Fill(g, {32});
  const GaugeLinksD U = gaugeLinks(gauge);
  GaugeLinksD V = U;
  for (int mu = 0; mu < 4; mu++) V[mu] = g * U[mu] * adj(Cshift(g, mu, 1));

  const Observables before = measure(U), after = measure(V);
  expectRelativelyNear(after.plaquette_energy, before.plaquette_energy, 1e-12, "E_plaq");
  expectRelativelyNear(after.clover_energy, before.clover_energy, 1e-12, "E_clov");
  expectRelativelyNear(after.charge, before.charge, 1e-12, "Q");
  EXPECT_GT(std::abs(before.charge), 1e-3);

  LatticeColourMatrixD F(&layout), FV(&layout), diff(&layout);
  for (int mu = 0; mu < 4; mu++)
    for (int nu = mu + 1; nu < 4; nu++) {
      fieldStrength(F, U, mu, nu);
      fieldStrength(FV, V, mu, nu);
      diff = FV - g * F * adj(g);
      EXPECT_LE(std::sqrt(norm2(diff) / norm2(F)), 1e-14) << "F_" << mu << "," << nu;
    }
}

// The plaquette energy is 36 (1 - <P>) with <P> the plaquette of the gauge
// file: the same SU(3) links in single precision (their double-precision
// copy exact), averaged by averagePlaquette in single-precision products.
TEST_F(FieldStrength, PlaquetteEnergyIsThirtySixTimesOneMinusThePlaquette) {
  std::vector<int> latt{4, 4, 4, 4}, simdF{1, 1, 1, 2};
  NorlCartesian layoutF(latt, simdF, mpi), layout(latt, simd, mpi);
  LatticeGaugeField single(&layoutF);
  LatticeGaugeFieldD gauge(&layout);
  norl_test::randomSu3Fill(single, {41});
  precisionChange(gauge, single);
  const double plaquette = averagePlaquette(single);
  EXPECT_NEAR(energyDensityPlaquette(gaugeLinks(gauge)), 36 * (1 - plaquette), 36 * 1e-6);
  EXPECT_GT(std::abs(plaquette), 1e-3);
}

namespace {

// A constant abelian flux: n quanta through the ordered plane (a, b), the
// plaquette P_a,b(x) = exp(i f diag(charge)) at every site, f = 2 pi n /
// (L_a L_b), charges integers of sum 0 (links in SU(3)). With
//   U_b(x) = exp(i f charge x_a),
//   U_a(x) = exp(-i f charge L_a x_b) on the slice x_a = L_a - 1, 1 elsewhere,
// the plaquette is exp(i f charge) inside, and at x_a = L_a - 1 too, the twist
// of U_a making up for the jump of U_b from x_a = L_a - 1 to 0; the flux's
// quantisation makes it periodic in x_b. The links of another plane do not
// change its plaquettes, so fluxes in different planes add.
struct Flux {
  int a, b, n;
  int charge[3];
};

struct FluxCase {
  const char* name;
  std::vector<int> lattice;
  std::vector<Flux> fluxes;
};

double fluxAngle(const Flux& flux, const std::vector<int>& latt) {
  return 2 * M_PI * flux.n / (latt[flux.a] * latt[flux.b]);
}

void fillFluxes(LatticeGaugeFieldD& U, const FluxCase& c) {
  const Sites sites(c.lattice);
  LatticeGaugeFieldD::scalar_object links;
  for (int n = 0; n < sites.volume; n++) {
    std::vector<int> x = sites.coor(n);
    double phase[4][3] = {};
    for (const Flux& flux : c.fluxes) {
      const double f = fluxAngle(flux, c.lattice);
      const int La = c.lattice[flux.a];
      for (int k = 0; k < 3; k++) {
        phase[flux.b][k] += f * flux.charge[k] * x[flux.a];
        if (x[flux.a] == La - 1) phase[flux.a][k] -= f * flux.charge[k] * La * x[flux.b];
      }
    }
    for (int mu = 0; mu < 4; mu++)
      for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) links(mu)()(i, j) = i == j ? std::polar(1.0, phase[mu][i]) : Cd(0);
    pokeSite(links, U, x);
  }
}

const std::vector<FluxCase> kFluxCases = {
    {"unit links", {4, 4, 4, 4}, {}},
    {"one flux, no charge", {4, 6, 4, 4}, {{0, 1, 1, {1, -1, 0}}}},
    {"(0,1) and (2,3)", {4, 4, 4, 4}, {{0, 1, 1, {1, -1, 0}}, {2, 3, 1, {1, 0, -1}}}},
    {"(0,1) and (2,3) on a finer lattice", {8, 8, 8, 8}, {{0, 1, 1, {1, -1, 0}}, {2, 3, 1, {1, 0, -1}}}},
    {"(0,2) and (1,3), two quanta", {6, 4, 6, 4}, {{0, 2, 2, {1, 1, -2}}, {1, 3, -1, {2, -1, -1}}}},
    {"(3,0) and (1,2), reversed", {4, 6, 6, 4}, {{3, 0, 1, {1, -1, 0}}, {1, 2, 3, {1, -1, 0}}}},
    {"three planes", {4, 6, 4, 6}, {{0, 1, 1, {1, -1, 0}}, {2, 3, -2, {2, -1, -1}}, {1, 3, 1, {0, 1, -1}}}},
};

}  // namespace

// In a constant flux every leaf is the plaquette exp(i theta), theta =
// f diag(charge), so F_a,b = i sin(theta) and
//   E_plaq = 2 sum_flux sum_k (1 - cos theta_k)
//   E_clov = sum_flux sum_k sin^2 theta_k
//   Q = V / (32 pi^2) sum over eps_abcd of -tr(F_ab F_cd)
//     = V / (4 pi^2) sum_pairs eps sum_k sin theta_k sin theta'_k,
// which tends to the integer N = sum_pairs eps n n' (charge . charge') as sin
// theta tends to theta, the pairs of fluxes in disjoint planes. For
// 0 <= x, y < sqrt 6, x (1 - x^2 / 6) <= sin x <= x gives
//   0 <= xy - sin x sin y <= xy (x^2 + y^2) / 6,
// the leading artefact: |Q - N| is at most the sum B of these bounds and,
// for one pair of fluxes, more than half of it.
TEST_F(FieldStrength, ConstantAbelianFluxesGiveTheirClosedForms) {
  for (const FluxCase& c : kFluxCases) {
    SCOPED_TRACE(c.name);
    std::vector<int> latt = c.lattice;
    NorlCartesian layout(latt, simd, mpi);
    LatticeGaugeFieldD gauge(&layout);
    fillFluxes(gauge, c);
    const double volume = layout._global_sites;

    double plaquette = 0, energy = 0, charge = 0, artefact = 0;
    int integer = 0;
    for (size_t i = 0; i < c.fluxes.size(); i++) {
      const Flux& p = c.fluxes[i];
      for (int k = 0; k < 3; k++) {
        const double theta = fluxAngle(p, latt) * p.charge[k];
        plaquette += 2 * (1 - std::cos(theta));
        energy += std::sin(theta) * std::sin(theta);
      }
      for (size_t j = i + 1; j < c.fluxes.size(); j++) {
        const Flux& q = c.fluxes[j];
        const int e = epsilon(p.a, p.b, q.a, q.b);
        for (int k = 0; k < 3; k++) {
          const double x = fluxAngle(p, latt) * p.charge[k], y = fluxAngle(q, latt) * q.charge[k];
          charge += e * volume / (4 * M_PI * M_PI) * std::sin(x) * std::sin(y);
          integer += e * p.n * q.n * p.charge[k] * q.charge[k];
          artefact += std::abs(e * volume / (4 * M_PI * M_PI) * x * y) * (x * x + y * y) / 6;
        }
      }
    }

    const Observables o = measure(gaugeLinks(gauge));
    if (c.fluxes.empty()) {
      EXPECT_EQ(o.plaquette_energy, 0.0);
      EXPECT_EQ(o.clover_energy, 0.0);
      EXPECT_EQ(o.charge, 0.0);
      continue;
    }
    expectRelativelyNear(o.plaquette_energy, plaquette, 1e-12, "E_plaq");
    expectRelativelyNear(o.clover_energy, energy, 1e-12, "E_clov");
    EXPECT_NEAR(o.charge, charge, 1e-12 * std::max(1.0, std::abs(charge))) << "Q";
    if (integer != 0) {
      EXPECT_LE(std::abs(o.charge - integer), artefact) << "Q = " << o.charge;
      EXPECT_GT(std::abs(o.charge - integer), artefact / 2) << "Q = " << o.charge;
    }
  }
}

// The global sums are exact: the same bits for any number of thread shares.
TEST_F(FieldStrength, ObservablesAreTheSameBitsOnEveryThreadCount) {
  std::vector<int> latt{4, 4, 4, 4};
  NorlCartesian layout(latt, simd, mpi);
  LatticeGaugeFieldD gauge(&layout);
  norl_test::randomSu3Fill(gauge, {51});
  const GaugeLinksD U = gaugeLinks(gauge);
  Observables one;
  {
    norl_test::ThreadCount threads(1);
    one = measure(U);
  }
  for (int T : {2, 3, 5}) {
    norl_test::ThreadCount threads(T);
    const Observables o = measure(U);
    EXPECT_TRUE(norl_test::sameBits(o.plaquette_energy, one.plaquette_energy)) << T << " threads";
    EXPECT_TRUE(norl_test::sameBits(o.clover_energy, one.clover_energy)) << T << " threads";
    EXPECT_TRUE(norl_test::sameBits(o.charge, one.charge)) << T << " threads";
  }
}

// The links as four fields and back.
TEST_F(FieldStrength, GaugeLinksRoundTrip) {
  std::vector<int> latt{4, 4, 4, 4};
  NorlCartesian layout(latt, simd, mpi);
  LatticeGaugeFieldD gauge(&layout), back(&layout);
  norl_test::randomFill(gauge, {61}, norl_test::Draw::Normal);
  const GaugeLinksD U = gaugeLinks(gauge);
  ASSERT_EQ(U.size(), 4u);
  for (int mu = 0; mu < 4; mu++) EXPECT_TRUE(norl_test::sameBits(U[mu]._odata, peekLorentz(gauge, mu)._odata));
  back = Zero();
  setGaugeField(back, U);
  EXPECT_TRUE(norl_test::sameBits(back._odata, gauge._odata));
}
