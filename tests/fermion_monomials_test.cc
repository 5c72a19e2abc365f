// The quark determinants of the HMC on 4^4 in double precision: each
// monomial's force against the symmetric numerical derivative of its action
// along random su(3) directions at random links (Wilson and clover, periodic
// and antiperiodic in time, random and thermalised links, the Hasenbusch
// ratio with and without clover); the heatbath giving S = eta^dag eta with
// eta of variance 1/2 per real component; the ratio at equal masses; the
// factorisation det D = det A_oo det Mhat behind the log det term, against
// dense determinants on 2^4; gauge covariance of action and force; the same
// bits with 1 and 3 thread shares; mixed-precision force solves and force
// solves from the last solution.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Norl.h"
#include "norl_gauge_fields.h"
#include "norl_test_support.h"

using namespace Norl;
using namespace Norl::QCD;
using norl_test::sameBits;

namespace {

const std::string kThermalised = "ddalphaamg/ddalphaamg_b6.00_4x4x4x4.nersc";

struct Lattice4 {
  std::vector<int> latt, simd{1, 1, 1, 1}, mpi{1, 1, 1, 1};
  NorlCartesian full;
  NorlRedBlackCartesian half;
  explicit Lattice4(std::vector<int> l = {4, 4, 4, 4}) : latt(l), full(latt, simd, mpi), half(latt, simd, mpi) {}
  GaugeLinksD links(const std::string& kind) {
    if (kind == "random") return norl_test::randomGaugeLinks(&full, 5, 0.6);
    LatticeGaugeFieldD gauge(&full);
    NerscField header;
    readNerscConfiguration(gauge, header, norl_test::fixture(kThermalised));
    return gaugeLinks(gauge);
  }
};

FermionMonomialParameters parameters(double mass, double csw, bool antiperiodic) {
  FermionMonomialParameters p;
  p.mass = mass;
  p.csw = csw;
  p.boundary = antiperiodic ? FermionBoundary::antiperiodicTime() : FermionBoundary();
  p.action_tolerance = 1e-14;
  p.force_tolerance = 1e-14;
  return p;
}

std::unique_ptr<EvenOddFermionMonomial> monomial(NorlRedBlackCartesian* half, const FermionMonomialParameters& p,
                                                 double heavy_mass) {
  if (std::isnan(heavy_mass)) return std::make_unique<TwoFlavourMonomial>(half, p);
  return std::make_unique<HasenbuschRatioMonomial>(half, p, heavy_mass);
}

void seed(NorlParallelRNG& rng, int s) {
  fixedSeed seeds({s, 3, 5, 7});
  rng.Seed(seeds);
}

vColourMatrixD siteMatrix(const LatticeColourMatrixD& field, const std::vector<int>& x) {
  vColourMatrixD::scalar_object s;
  peekSite(s, field, x);
  vColourMatrixD v;
  static_assert(sizeof(s) == sizeof(v), "one site per register");
  std::memcpy((void*)&v, (const void*)&s, sizeof v);
  return v;
}

// U with U_mu(x) -> exp(t X) U_mu(x), X = sum_a X^a T^a.
GaugeLinksD moved(const GaugeLinksD& U, int mu, const std::vector<int>& x, const double X[8], double t) {
  double tX[8];
  for (int a = 0; a < 8; a++) tX[a] = t * X[a];
  const vColourMatrixD v = su3Exp(algebraMatrix(tX)) * siteMatrix(U[mu], x);
  vColourMatrixD::scalar_object s;
  std::memcpy((void*)&s, (const void*)&v, sizeof v);
  GaugeLinksD V = U;
  pokeSite(s, V[mu], x);
  return V;
}

double largestEntry(const GaugeLinksD& F) {
  double largest = 0;
  for (int mu = 0; mu < Nd; mu++)
    for (size_t ss = 0; ss < F[mu]._odata.size(); ss++)
      for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
          largest = std::max(largest, std::abs(su3_detail::at(F[mu]._odata[ss], i, j)));
  return largest;
}

// eta as refresh draws it from a generator seeded with s: its even sites.
FermionFieldD drawnEta(Lattice4& l, int s) {
  NorlParallelRNG rng(&l.full);
  seed(rng, s);
  FermionFieldD eta(&l.full), even(&l.half);
  rng.fill(eta, rng._normal);
  eta = M_SQRT1_2 * eta;
  pickCheckerboard(0, even, eta);
  return even;
}

// -2 sum_{x odd} ln |det A_oo(x)| of the operator of mass m at U (c_sw != 0).
double logDetTerm(Lattice4& l, const GaugeLinksD& U, double mass, const FermionMonomialParameters& p) {
  if (p.csw == 0) return 0;
  LatticeGaugeFieldD gauge(&l.full);
  setGaugeField(gauge, U);
  WilsonCloverD D(gauge, &l.half, mass, p.csw, p.boundary);
  return -2 * D.LogDetMooee(1);
}

struct ForceCase {
  const char* what;
  const char* links;
  double mass, csw;
  bool antiperiodic;
  double heavy_mass;  // NaN: the two-flavour monomial
};

const ForceCase kForceCases[] = {
    {"Wilson, periodic", "random", 0.3, 0.0, false, NAN},
    {"Wilson, antiperiodic in t", "thermalised", 0.1, 0.0, true, NAN},
    {"clover, periodic", "thermalised", 0.1, 1.76, false, NAN},
    {"clover, antiperiodic in t", "random", 0.3, 1.76, true, NAN},
    {"ratio, Wilson", "thermalised", 0.1, 0.0, true, 0.4},
    {"ratio, clover", "random", 0.2, 1.76, true, 0.5},
};

}  // namespace

// dS/dt along X at three random links (one across the time boundary), from the force (sum_a X^a F^a) and
// from (S(e^{hX} U) - S(e^{-hX} U)) / 2h with the pseudofermion held fixed.
TEST(FermionMonomials, ForceIsTheDerivativeOfTheAction) {
  Lattice4 l;
  std::mt19937 pick(11);
  std::normal_distribution<double> normal;
  for (const ForceCase& c : kForceCases) {
    SCOPED_TRACE(c.what);
    const GaugeLinksD U = l.links(c.links);
    auto m = monomial(&l.half, parameters(c.mass, c.csw, c.antiperiodic), c.heavy_mass);
    NorlParallelRNG rng(&l.full);
    seed(rng, 21);
    m->refresh(U, rng);
    GaugeLinksD F;
    m->force(F, U);
    for (int k = 0; k < 3; k++) {
      // The first link hops across the time boundary, where the phase is.
      const int mu = k == 0 ? 3 : pick() % 4;
      std::vector<int> x{int(pick() % 4), int(pick() % 4), int(pick() % 4), int(pick() % 4)};
      if (k == 0) x[3] = 3;
      double X[8], f[8];
      for (double& xa : X) xa = normal(pick);
      algebraVector(siteMatrix(F[mu], x), f);
      double analytic = 0;
      for (int a = 0; a < 8; a++) analytic += X[a] * f[a];
      const double h = 1e-4;
      const double numeric = (m->action(moved(U, mu, x, X, h)) - m->action(moved(U, mu, x, X, -h))) / (2 * h);
      EXPECT_NEAR(analytic, numeric, 1e-6 * std::abs(numeric)) << "link " << mu << " at " << x[0] << x[1] << x[2] << x[3];
    }
  }
}

// action() right after refresh is eta^dag eta plus the log det terms, eta the
// field the generator draws, of mean |eta|^2 = 12 per site (variance 1/2 per
// real component); the solves count their iterations.
TEST(FermionMonomials, RefreshGivesTheActionOfTheDrawnField) {
  Lattice4 l;
  const GaugeLinksD U = l.links("thermalised");
  const FermionFieldD eta = drawnEta(l, 4);
  const double etaeta = norm2(eta);
  EXPECT_NEAR(etaeta / (12.0 * 128), 1.0, 0.1);
  for (double csw : {0.0, 1.76})
    for (double heavy : {(double)NAN, 0.6}) {
      SCOPED_TRACE("c_sw " + std::to_string(csw) + (std::isnan(heavy) ? ", two flavours" : ", ratio"));
      const FermionMonomialParameters p = parameters(0.05, csw, true);
      auto m = monomial(&l.half, p, heavy);
      NorlParallelRNG rng(&l.full);
      seed(rng, 4);
      m->refresh(U, rng);
      double logdets = logDetTerm(l, U, p.mass, p);
      if (!std::isnan(heavy)) logdets -= logDetTerm(l, U, heavy, p);
      EXPECT_NEAR(m->action(U) - logdets, etaeta, 1e-11 * etaeta);
      EXPECT_GT(m->iterations(), 0);
    }
}

// At m2 = m the ratio is one: its action is eta^dag eta, its force zero to
// the solves' residual, next to the force of the two-flavour term.
TEST(FermionMonomials, RatioOfEqualMassesIsOne) {
  Lattice4 l;
  const GaugeLinksD U = l.links("random");
  const FermionFieldD eta = drawnEta(l, 8);
  for (double csw : {0.0, 1.76}) {
    SCOPED_TRACE("c_sw " + std::to_string(csw));
    const FermionMonomialParameters p = parameters(0.2, csw, true);
    HasenbuschRatioMonomial ratio(&l.half, p, p.mass);
    TwoFlavourMonomial two(&l.half, p);
    NorlParallelRNG rng(&l.full), rng2(&l.full);
    seed(rng, 8);
    seed(rng2, 8);
    ratio.refresh(U, rng);
    two.refresh(U, rng2);
    EXPECT_NEAR(ratio.action(U), norm2(eta), 1e-12 * norm2(eta));
    GaugeLinksD F, F2;
    ratio.force(F, U);
    two.force(F2, U);
    EXPECT_LT(largestEntry(F), 1e-11 * largestEntry(F2));
    EXPECT_GT(largestEntry(F2), 0.1);
  }
}

namespace {

typedef std::complex<double> C;

// ln |det| of a dense n x n matrix (column-major columns), by Gaussian
// elimination with partial pivoting.
double logAbsDet(std::vector<std::vector<C>> a) {
  const int n = (int)a.size();
  double sum = 0;
  for (int k = 0; k < n; k++) {
    int p = k;
    for (int i = k + 1; i < n; i++)
      if (std::abs(a[k][i]) > std::abs(a[k][p])) p = i;
    for (int j = 0; j < n; j++) std::swap(a[j][k], a[j][p]);
    const C pivot = a[k][k];
    sum += std::log(std::abs(pivot));
    for (int i = k + 1; i < n; i++) {
      const C f = a[k][i] / pivot;
      for (int j = k; j < n; j++) a[j][i] -= f * a[j][k];
    }
  }
  return sum;
}

// The columns of an operator on fields of a layout and parity, by applying it
// to each unit vector.
template <class Apply>
std::vector<std::vector<C>> denseColumns(NorlBase* layout, int cb, Apply apply) {
  const int sites = layout->_outer_sites;
  std::vector<std::vector<C>> columns;
  FermionFieldD e(layout), out(layout);
  for (int ss = 0; ss < sites; ss++)
    for (int k = 0; k < 12; k++) {
      e.checkerboard = cb;
      e = Zero();
      C* leaves = reinterpret_cast<C*>(&e._odata[ss]);
      leaves[k] = 1.0;
      apply(e, out);
      std::vector<C> column;
      for (int s = 0; s < sites; s++) {
        const C* o = reinterpret_cast<const C*>(&out._odata[s]);
        column.insert(column.end(), o, o + 12);
      }
      columns.push_back(column);
    }
  return columns;
}

}  // namespace

// det D = det A_oo det Mhat, Mhat the even-site Schur operator of the
// monomials: the log det term of the action is the odd parity's, and with it
// TwoFlavour(m2) + Ratio(m, m2) is ln det(D(m)^dag D(m)) whatever m2.
TEST(FermionMonomials, LogDetTermCompletesTheDeterminant) {
  Lattice4 l({2, 2, 2, 2});
  const GaugeLinksD U = norl_test::randomGaugeLinks(&l.full, 9, 0.8);
  LatticeGaugeFieldD gauge(&l.full);
  setGaugeField(gauge, U);
  for (double mass : {-0.3, 0.4}) {
    WilsonCloverD D(gauge, &l.half, mass, 1.76, FermionBoundary::antiperiodicTime());
    const double whole = logAbsDet(denseColumns(&l.full, 0, [&](const FermionFieldD& in, FermionFieldD& out) {
      D.M(in, out);
    }));
    const double schur = logAbsDet(denseColumns(&l.half, 0, [&](const FermionFieldD& in, FermionFieldD& out) {
      D.Mpc(in, out);
    }));
    EXPECT_NEAR(D.LogDetMooee(1) + schur, whole, 1e-11 * std::abs(whole)) << "mass " << mass;
    EXPECT_GT(std::abs(D.LogDetMooee(0) - D.LogDetMooee(1)), 1e-3);
  }
}

// U -> g U g^dag, phi -> g phi: the same action and the force g F g^dag.
TEST(FermionMonomials, ActionAndForceAreGaugeCovariant) {
  Lattice4 l;
  const GaugeLinksD U = l.links("random");
  NorlParallelRNG grng(&l.full);
  seed(grng, 31);
  const LatticeColourMatrixD g = norl_test::randomSU3Field(grng, 1.0);
  const GaugeLinksD V = norl_test::gaugeTransformed(U, g);
  LatticeColourMatrixD g_even(&l.half);
  pickCheckerboard(0, g_even, g);
  for (double heavy : {(double)NAN, 0.7}) {
    SCOPED_TRACE(std::isnan(heavy) ? "two flavours" : "ratio");
    auto m = monomial(&l.half, parameters(0.1, 1.76, true), heavy);
    NorlParallelRNG rng(&l.full);
    seed(rng, 2);
    m->refresh(U, rng);
    const double S = m->action(U);
    GaugeLinksD F, G;
    m->force(F, U);
    FermionFieldD phi(&l.half);
    phi.checkerboard = 0;
    phi = g_even * m->pseudofermion();
    m->setPseudofermion(phi);
    EXPECT_NEAR(m->action(V), S, 1e-12 * std::abs(S));
    m->force(G, V);
    for (int mu = 0; mu < Nd; mu++) F[mu] = g * F[mu] * adj(g);
    EXPECT_LT(norl_test::maxLinkDifference(F, G), 1e-10 * largestEntry(F));
  }
}

// The force solved in mixed precision to 1e-10 is the double-precision one
// to about that; a tolerance single precision cannot reach alone.
TEST(FermionMonomials, MixedPrecisionForceSolvesReachTheTolerance) {
  Lattice4 l;
  const GaugeLinksD U = l.links("thermalised");
  for (double heavy : {(double)NAN, 0.5}) {
    SCOPED_TRACE(std::isnan(heavy) ? "two flavours" : "ratio");
    FermionMonomialParameters p = parameters(0.05, 1.76, true);
    GaugeLinksD F[2];
    for (int mixed = 0; mixed < 2; mixed++) {
      p.mixed_precision = mixed;
      p.force_tolerance = mixed ? 1e-10 : 1e-14;
      auto m = monomial(&l.half, p, heavy);
      NorlParallelRNG rng(&l.full);
      seed(rng, 12);
      m->refresh(U, rng);
      m->force(F[mixed], U);
    }
    EXPECT_LT(norl_test::maxLinkDifference(F[0], F[1]), 1e-8 * largestEntry(F[0]));
    EXPECT_GT(norl_test::maxLinkDifference(F[0], F[1]), 0);
  }
}

// Starting from the last force solution: the force one step on is the one
// solved from zero, to the tolerance (in fewer iterations in double
// precision); after refresh
// the first force is again the one from zero, bit for bit.
TEST(FermionMonomials, ForceSolvesFromTheLastSolution) {
  Lattice4 l;
  const GaugeLinksD U = l.links("thermalised");
  NorlParallelRNG mrng(&l.full);
  seed(mrng, 14);
  GaugeLinksD V = U;
  for (int mu = 0; mu < Nd; mu++) {
    LatticeColourMatrixD E(&l.full);
    E = norl_test::randomSU3Field(mrng, 0.02);
    V[mu] = E * U[mu];
  }
  for (bool mixed : {false, true}) {
    SCOPED_TRACE(mixed ? "mixed precision" : "double precision");
    FermionMonomialParameters p = parameters(0.05, 1.76, true);
    p.force_tolerance = 1e-10;
    p.mixed_precision = mixed;
    TwoFlavourMonomial fresh(&l.half, p);
    p.start_from_last_force = true;
    TwoFlavourMonomial chrono(&l.half, p);
    NorlParallelRNG rng(&l.full), rng2(&l.full);
    seed(rng, 15);
    seed(rng2, 15);
    fresh.refresh(U, rng);
    chrono.refresh(U, rng2);
    GaugeLinksD F0, F1, G0, G1;
    fresh.force(F0, U);
    chrono.force(G0, U);
    const long zero_start = fresh.iterations();
    fresh.force(F1, V);
    const long before = chrono.iterations();
    chrono.force(G1, V);
    // A mixed solve reduces the residual by a fixed factor per single-precision
    // solve: a start closer by less than that factor saves nothing there.
    if (!mixed) EXPECT_LT(chrono.iterations() - before, fresh.iterations() - zero_start);
    EXPECT_LT(norl_test::maxLinkDifference(F1, G1), 1e-8 * largestEntry(F1));
    NorlParallelRNG rng3(&l.full);
    seed(rng3, 15);
    chrono.refresh(U, rng3);
    chrono.force(G1, U);
    for (int mu = 0; mu < Nd; mu++) EXPECT_TRUE(sameBits(F0[mu], G1[mu])) << "direction " << mu;
  }
}

TEST(FermionMonomials, OneAndThreeThreadSharesGiveTheSameBits) {
  Lattice4 l;
  const GaugeLinksD U = l.links("thermalised");
  FermionMonomialParameters p = parameters(0.1, 1.76, true);
  p.force_tolerance = 1e-9;
  p.action_tolerance = 1e-12;
  double S[2];
  GaugeLinksD F[2];
  for (int t = 0; t < 2; t++) {
    norl_test::ThreadCount threads(t ? 3 : 1);
    HasenbuschRatioMonomial m(&l.half, p, 0.4);
    NorlParallelRNG rng(&l.full);
    seed(rng, 6);
    m.refresh(U, rng);
    S[t] = m.action(U);
    m.force(F[t], U);
  }
  EXPECT_TRUE(sameBits(S[0], S[1]));
  for (int mu = 0; mu < Nd; mu++) EXPECT_TRUE(sameBits(F[0][mu], F[1][mu])) << "direction " << mu;
}
