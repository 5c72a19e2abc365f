// The Wilson operator: analytic cases with unit links (constant spinor, point
// source), random links against a site-by-site reference built here from
// peekSite values, the adjoint and the even/odd forms, repeated application.
#include <gtest/gtest.h>

#include <cmath>

#include "Norl.h"
#include "norl_test_support.h"

using namespace Norl;
using namespace Norl::QCD;

namespace {

typedef vSpinColourVector::scalar_object SpinColour;
typedef vColourMatrix::scalar_object ColourMatrix;
typedef LatticeGaugeField::vector_object::scalar_object Links;

const Gamma::GammaMatrix kGamma[4] = {Gamma::GammaX, Gamma::GammaY, Gamma::GammaZ, Gamma::GammaT};

// A layout, a seeded parallel generator on it and a gauge field, unset until
// a test asks for unit or random links.
struct Geometry {
  std::vector<int> latt, simd, mpi{1, 1, 1, 1};
  NorlCartesian layout;
  NorlParallelRNG rng;
  LatticeGaugeField gauge;
  Geometry(std::vector<int> l, std::vector<int> s, std::vector<int> seeds)
      : latt(l), simd(s), layout(latt, simd, mpi), rng(&layout), gauge(&layout) {
    fixedSeed seed(seeds);
    rng.Seed(seed);
  }
  int volume() const { return latt[0] * latt[1] * latt[2] * latt[3]; }
  std::vector<int> coor(int n) const {
    std::vector<int> x;
    IndexToCoor(n, latt, x);
    return x;
  }
  void unitLinks() {
    Links one;
    zeroit(one);
    for (int mu = 0; mu < 4; mu++)
      for (int c = 0; c < 3; c++) one(mu)()(c, c) = 1.0f;
    vLorentzColourMatrix v;
    std::vector<Links> lanes(2, one);
    merge(v, lanes);
    for (auto& site : gauge._odata) site = v;
  }
  // Gaussian links, then Gaussian fermion fields in the order given.
  void randomLinks() { rng.fill(gauge, rng._normal); }
  void randomFermions(std::initializer_list<FermionField*> fields) {
    for (FermionField* f : fields) rng.fill(*f, rng._normal);
  }
};

// A Gaussian spinor from a serial generator seeded with seed.
SpinColour gaussianSpinor(int seed) {
  SpinColour psi;
  NorlSerialRNG srng;
  fixedSeed seeds({seed});
  srng.Seed(seeds);
  srng.fill(psi, srng._normal);
  return psi;
}

double maxDiff(const SpinColour& a, const SpinColour& b) {
  double m = 0;
  for (int s = 0; s < 4; s++)
    for (int c = 0; c < 3; c++) m = std::max(m, (double)std::abs(a()(s)(c) - b()(s)(c)));
  return m;
}

TEST(Wilson, UnitLinksConstantSpinorGivesEightPsi) {
  Geometry g({4, 4, 4, 4}, {1, 1, 1, 2}, {1});
  g.unitLinks();
  const SpinColour psi = gaussianSpinor(9);
  FermionField in(&g.layout), out(&g.layout);
  for (int n = 0; n < g.volume(); n++) pokeSite(psi, in, g.coor(n));
  WilsonMatrix Dw(g.gauge, 0.1);
  Dw.M(in, out);
  SpinColour eight = psi + psi;
  eight = eight + eight;
  eight = eight + eight;
  for (int n = 0; n < g.volume(); n++) {
    SpinColour o;
    peekSite(o, out, g.coor(n));
    ASSERT_LT(maxDiff(o, eight), 1e-5) << "site " << n;
  }
}

// out(x0 - mu) = (1 + gamma_mu) psi, out(x0 + mu) = (1 - gamma_mu) psi, zero
// elsewhere; the adjoint swaps the two.
TEST(Wilson, UnitLinksPointSource) {
  Geometry g({4, 4, 6, 4}, {1, 1, 2, 1}, {2});
  g.unitLinks();
  const SpinColour psi = gaussianSpinor(4);
  FermionField in(&g.layout), out(&g.layout), outdag(&g.layout);
  in = Zero();
  const std::vector<int> x0{1, 3, 5, 0};
  pokeSite(psi, in, x0);
  WilsonMatrix Dw(g.gauge, 0.0);
  Dw.M(in, out);
  Dw.Mdag(in, outdag);
  for (int dag = 0; dag < 2; dag++) {
    std::vector<SpinColour> expect(g.volume(), zeroed<SpinColour>());
    auto index = [&](std::vector<int> x) { return x[0] + 4 * (x[1] + 4 * (x[2] + 6 * x[3])); };
    for (int mu = 0; mu < 4; mu++) {
      const Gamma G(kGamma[mu]);
      const SpinColour plus = psi + G * psi, minus = psi - G * psi;
      std::vector<int> back = x0, fwd = x0;
      back[mu] = (back[mu] - 1 + g.latt[mu]) % g.latt[mu];
      fwd[mu] = (fwd[mu] + 1) % g.latt[mu];
      expect[index(back)] = expect[index(back)] + (dag ? minus : plus);
      expect[index(fwd)] = expect[index(fwd)] + (dag ? plus : minus);
    }
    for (int n = 0; n < g.volume(); n++) {
      SpinColour o;
      peekSite(o, dag ? outdag : out, g.coor(n));
      ASSERT_LT(maxDiff(o, expect[index(g.coor(n))]), 1e-6) << "site " << n << " dag " << dag;
    }
  }
}

// The sum of the formula for one site, from peeked links and spinors.
SpinColour referenceSite(const std::vector<Links>& U, const std::vector<SpinColour>& psi, const Geometry& g,
                         const std::vector<int>& x, bool dag) {
  auto at = [&](std::vector<int> y) { return y[0] + g.latt[0] * (y[1] + g.latt[1] * (y[2] + g.latt[2] * y[3])); };
  SpinColour sum = zeroed<SpinColour>();
  for (int mu = 0; mu < 4; mu++) {
    const Gamma G(kGamma[mu]);
    std::vector<int> fwd = x, back = x;
    fwd[mu] = (x[mu] + 1) % g.latt[mu];
    back[mu] = (x[mu] - 1 + g.latt[mu]) % g.latt[mu];
    ColourMatrix Uf, Ub;
    Uf() = U[at(x)](mu);
    Ub() = U[at(back)](mu);
    const SpinColour a = Uf * psi[at(fwd)];
    const SpinColour b = adj(Ub) * psi[at(back)];
    sum = sum + (dag ? a - G * a : a + G * a);
    sum = sum + (dag ? b + G * b : b - G * b);
  }
  return sum;
}

// Every SIMD split; and a lattice whose slices are large enough for the
// operator to visit its sites in cache-blocked columns (one block of 8 cut
// short along the third dimension).
TEST(Wilson, RandomLinksMatchSiteBySiteReference) {
  const std::vector<std::pair<std::vector<int>, std::vector<int> > > layouts{
      {{4, 4, 4, 6}, {1, 1, 1, 2}}, {{4, 4, 4, 6}, {2, 1, 1, 1}}, {{4, 4, 4, 6}, {1, 2, 1, 1}},
      {{32, 32, 10, 2}, {1, 1, 1, 2}}};
  for (const auto& [latt, simd] : layouts) {
    Geometry g(latt, simd, {5, 6});
    FermionField in(&g.layout), out(&g.layout), outdag(&g.layout);
    g.randomLinks();
    g.randomFermions({&in});
    WilsonMatrix Dw(g.gauge, 0.2);
    Dw.Dhop(in, out);
    Dw.DhopDag(in, outdag);
    std::vector<Links> U(g.volume());
    std::vector<SpinColour> psi(g.volume());
    for (int n = 0; n < g.volume(); n++) {
      peekSite(U[n], g.gauge, g.coor(n));
      peekSite(psi[n], in, g.coor(n));
    }
    for (int n = 0; n < g.volume(); n++) {
      SpinColour o, od;
      peekSite(o, out, g.coor(n));
      peekSite(od, outdag, g.coor(n));
      ASSERT_LT(maxDiff(o, referenceSite(U, psi, g, g.coor(n), false)), 2e-4) << "site " << n;
      ASSERT_LT(maxDiff(od, referenceSite(U, psi, g, g.coor(n), true)), 2e-4) << "site " << n;
    }
  }
}

// <a, A b> against <A^dag a, b>, relative to |a| |A b|.
double adjointMismatch(const FermionField& a, const FermionField& Ab, const FermionField& Adaga,
                       const FermionField& b) {
  const ComplexD left = innerProduct(a, Ab), right = innerProduct(Adaga, b);
  return std::abs(left - right) / std::sqrt(squaredNorm(a) * squaredNorm(Ab));
}

TEST(Wilson, AdjointsAndEvenOddForms) {
  Geometry g({4, 4, 4, 8}, {1, 1, 1, 2}, {7});
  FermionField a(&g.layout), b(&g.layout), Ab(&g.layout), Adaga(&g.layout), tmp(&g.layout);
  g.randomLinks();
  g.randomFermions({&a, &b});
  const double mass = 0.3;
  WilsonMatrix Dw(g.gauge, mass);
  SparseMatrixBase<FermionField>& S = Dw;
  CheckerBoardedSparseMatrixBase<FermionField>& C = Dw;

  EXPECT_EQ(S.M(b, Ab), 0.0);
  EXPECT_EQ(S.Mdag(a, Adaga), 0.0);
  EXPECT_LT(adjointMismatch(a, Ab, Adaga, b), 1e-6);
  FermionField diff(&g.layout);
  diff = Ab - Adaga;  // the hopping term is not hermitian
  EXPECT_GT(squaredNorm(diff), 1.0);

  C.Meooe(b, Ab);
  C.MeooeDag(a, Adaga);
  EXPECT_LT(adjointMismatch(a, Ab, Adaga, b), 1e-6);

  const double nAb = C.Mpc(b, Ab);
  EXPECT_NEAR(nAb, squaredNorm(Ab), 1e-6 * nAb);
  C.MpcDag(a, Adaga);
  EXPECT_LT(adjointMismatch(a, Ab, Adaga, b), 1e-6);

  // The blocks are those of -2 D, D = (4 + m) - Dhop / 2:
  // Mpc = -2 (4 + m) b + Dhop Dhop b / (2 (4 + m))
  FermionField d1(&g.layout), d2(&g.layout), expect(&g.layout);
  Dw.Dhop(b, d1);
  Dw.Dhop(d1, d2);
  vComplexF s1, s2;
  splat(s1, ComplexF(-2 * (4 + mass), 0));
  splat(s2, ComplexF(-1 / (2 * (4 + mass)), 0));
  expect = s1 * b - s2 * d2;
  diff = expect - Ab;
  EXPECT_LT(squaredNorm(diff), 1e-10 * squaredNorm(expect));

  // The diagonal blocks write -2 (4 + m) b and its inverse.
  C.Mooee(b, tmp);
  diff = tmp - s1 * b;
  EXPECT_LT(squaredNorm(diff), 1e-10 * squaredNorm(b));
  C.MooeeInv(tmp, Ab);
  diff = Ab - b;
  EXPECT_LT(squaredNorm(diff), 1e-10 * squaredNorm(b));
  C.MooeeDag(b, tmp);
  C.MooeeInvDag(tmp, Ab);
  diff = Ab - b;
  EXPECT_LT(squaredNorm(diff), 1e-10 * squaredNorm(b));

  double ni = -1, no = -1;
  S.MdagM(b, Ab, ni, no);
  EXPECT_EQ(ni, 0.0);
  EXPECT_EQ(no, 0.0);
  EXPECT_GT(innerProduct(b, Ab).real(), 0.0);  // <b, Mdag M b> = |M b|^2
  C.MpcDagMpc(b, Ab, ni, no);
  C.Mpc(b, tmp);
  EXPECT_EQ(ni, squaredNorm(tmp));
  FermionField tmp2(&g.layout);
  EXPECT_EQ(no, C.MpcDag(tmp, tmp2));
}

TEST(Wilson, RepeatedApplicationIsIdentical) {
  Geometry g({4, 4, 4, 4}, {1, 1, 1, 2}, {8});
  FermionField in(&g.layout), out1(&g.layout), out2(&g.layout);
  g.randomLinks();
  g.randomFermions({&in});
  WilsonMatrix Dw(g.gauge, 0.1);
  Dw.M(in, out1);
  for (int i = 0; i < 3; i++) Dw.M(in, out2);
  EXPECT_TRUE(norl_test::sameBits(out1, out2));
  // The operator keeps its own links.
  g.gauge = Zero();
  Dw.M(in, out2);
  EXPECT_TRUE(norl_test::sameBits(out1, out2));
}

}  // namespace
