// The Wilson-clover operator D = (4 + m) - Dhop / 2 + c_sw (i/4) sigma.F and
// its clover blocks, in both precisions: c_sw = 0 against WilsonDirac bit
// for bit, the blocks against a dense site-by-site construction from the
// Gamma matrices and the field strength on a thermalised configuration, unit
// links, gamma_5 hermiticity and the even-odd blocks, gauge covariance, the
// inverse and log det of the blocks against dense linear algebra of the
// test's own, the free-field spectrum under each boundary condition, and the
// report of blocks that cannot be inverted.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <string>

#include "Norl.h"
#include "dirac_test_geometry.h"
#include "norl_random_fill.h"
#include "norl_test_support.h"

using namespace Norl;
using namespace Norl::QCD;
using norl_test::DiracGeometry;
using norl_test::sameBits;

namespace {

typedef std::complex<double> C;
typedef std::array<std::array<C, 12>, 12> Dense12;
typedef std::array<std::array<C, 6>, 6> Dense6;
typedef vSpinColourVectorD::scalar_object SpinColour;
typedef CloverFieldD::scalar_object CloverSite;

const Gamma::GammaMatrix kGamma[4] = {Gamma::GammaX, Gamma::GammaY, Gamma::GammaZ, Gamma::GammaT};
const std::string kThermalised = "ddalphaamg/ddalphaamg_b6.00_4x4x4x4.nersc";

// A gauge field on the layouts of DiracGeometry, in double precision and in
// the precision of Field: unit links, gaussian ones, or a file's.
template <class Field>
struct Operands {
  typedef typename Field::vector_object::vector_type vtype;
  DiracGeometry g;
  LatticeGaugeFieldD gaugeD;
  Lattice<LorentzColourMatrixOf<vtype>> gauge;
  Operands(std::vector<int> latt, const std::string& links) : g(latt), gaugeD(&g.fullD), gauge(full()) {
    LatticeGaugeField gaugeF(&g.fullF);
    if (links == "unit") {
      norl_test::unitGauge(gaugeF);
      precisionChange(gaugeD, gaugeF);
    } else if (links == "gaussian") {
      norl_test::randomGauge(gaugeF, 11);
      precisionChange(gaugeD, gaugeF);
    } else {
      NerscField header;
      readNerscConfiguration(gaugeD, header, norl_test::fixture(links));
    }
    precisionChange(gauge, gaugeD);
  }
  NorlBase* full() { return g.full((Field*)nullptr); }
  NorlRedBlackCartesian* half() { return g.half((Field*)nullptr); }
  Field random(int seed) {
    FermionField f(&g.fullF);
    norl_test::randomField(f, seed);
    Field out(full());
    precisionChange(out, f);
    return out;
  }
  Field parity(const Field& f, int cb) {
    Field h(half());
    pickCheckerboard(cb, h, f);
    return h;
  }
};

template <class Field>
double relativeDifference(const Field& a, const Field& b) {
  Field d(a._norl);
  d.checkerboard = b.checkerboard;
  d = a - b;
  return std::sqrt(norm2(d) / norm2(b));
}

template <class Field>
double adjointMismatch(const Field& a, const Field& Ab, const Field& Adaga, const Field& b) {
  return std::abs(innerProduct(a, Ab) - innerProduct(Adaga, b)) / std::sqrt(norm2(a) * norm2(Ab));
}

template <class Field>
double tolerance() {
  return std::is_same<Field, FermionFieldD>::value ? 1e-13 : 2e-6;
}

// gamma_mu as a 4x4 matrix: its columns are gamma_mu applied to the basis.
std::array<std::array<C, 4>, 4> gammaMatrix(int mu) {
  std::array<std::array<C, 4>, 4> m;
  for (int b = 0; b < 4; b++) {
    SpinColour e;
    zeroit(e);
    e()(b)(0) = 1.0;
    const SpinColour column = Gamma(kGamma[mu]) * e;
    for (int a = 0; a < 4; a++) m[a][b] = column()(a)(0);
  }
  return m;
}

// (4 + m) + c_sw (i/4) sum over ordered mu != nu of sigma_mu,nu x F_mu,nu,
// sigma_mu,nu = (i/2)(gamma_mu gamma_nu - gamma_nu gamma_mu), on spin-colour
// index 3 s + c; F[mu][nu] the field strength at the site.
Dense12 denseSiteTerm(double mass, double csw, const vColourMatrixD::scalar_object F[4][4]) {
  Dense12 S{};
  for (int i = 0; i < 12; i++) S[i][i] = 4 + mass;
  for (int mu = 0; mu < 4; mu++)
    for (int nu = 0; nu < 4; nu++) {
      if (mu == nu) continue;
      const auto gm = gammaMatrix(mu), gn = gammaMatrix(nu);
      for (int s = 0; s < 4; s++)
        for (int t = 0; t < 4; t++) {
          C commutator = 0;
          for (int k = 0; k < 4; k++) commutator += gm[s][k] * gn[k][t] - gn[s][k] * gm[k][t];
          const C sigma = C(0, 0.5) * commutator;
          for (int a = 0; a < 3; a++)
            for (int b = 0; b < 3; b++) S[3 * s + a][3 * t + b] += csw * C(0, 0.25) * sigma * F[mu][nu]()()(a, b);
        }
    }
  return S;
}

// The two blocks of a site of the library's storage, read back by cloverEntry.
Dense6 block(const CloverSite& site, int chirality) {
  Dense6 m;
  for (int i = 0; i < 6; i++)
    for (int j = 0; j < 6; j++) m[i][j] = cloverEntry(site, chirality, i, j);
  return m;
}

// The field strength of every ordered plane, as the library computes it.
struct FieldStrengths {
  std::vector<LatticeColourMatrixD> F;
  explicit FieldStrengths(const LatticeGaugeFieldD& gauge) {
    const GaugeLinksD U = gaugeLinks(gauge);
    for (int p = 0; p < 16; p++) {
      F.emplace_back(gauge._norl);
      fieldStrength(F.back(), U, p / 4, p % 4);
    }
  }
  void at(const std::vector<int>& x, vColourMatrixD::scalar_object out[4][4]) const {
    for (int p = 0; p < 16; p++) peekSite(out[p / 4][p % 4], F[p], x);
  }
};

template <class Field>
FermionFieldD widened(const Field& f, NorlBase* layoutD) {
  FermionFieldD d(layoutD);
  precisionChange(d, f);
  return d;
}

template <class Field>
class WilsonCloverTyped : public ::testing::Test {};
typedef ::testing::Types<FermionField, FermionFieldD> Precisions;
TYPED_TEST_SUITE(WilsonCloverTyped, Precisions);

// Every slot, both parities, with the boundary phases given to both.
TYPED_TEST(WilsonCloverTyped, AtZeroCswEverySlotIsWilsonDiracBitForBit) {
  typedef TypeParam Field;
  Operands<Field> s({4, 4, 4, 8}, "gaussian");
  const FermionBoundary boundaries[] = {FermionBoundary(), FermionBoundary::antiperiodicTime().twisted(0, 0.3)};
  for (const FermionBoundary& bc : boundaries) {
    WilsonClover<Field> Dc(s.gauge, s.half(), 0.1, 0.0, bc);
    WilsonDirac<Field> Dw(s.gauge, s.half(), 0.1, bc);
    EXPECT_EQ(Dc.MFlops(), Dw.MFlops());
    EXPECT_EQ(Dc.MpcFlops(), Dw.MpcFlops());
    const Field b = s.random(1);
    Field c(s.full()), w(s.full());
    EXPECT_EQ(Dc.M(b, c), Dw.M(b, w));
    EXPECT_TRUE(sameBits(c, w));
    EXPECT_EQ(Dc.Mdag(b, c), Dw.Mdag(b, w));
    EXPECT_TRUE(sameBits(c, w));
    for (int cb = 0; cb < 2; cb++) {
      SCOPED_TRACE("parity " + std::to_string(cb));
      const Field h = s.parity(b, cb);
      Field hc(s.half()), hw(s.half());
      EXPECT_EQ(Dc.Mpc(h, hc), Dw.Mpc(h, hw));
      EXPECT_TRUE(sameBits(hc, hw));
      EXPECT_EQ(Dc.MpcDag(h, hc), Dw.MpcDag(h, hw));
      EXPECT_TRUE(sameBits(hc, hw));
      Dc.Meooe(h, hc), Dw.Meooe(h, hw);
      EXPECT_TRUE(sameBits(hc, hw));
      Dc.MooeeInv(h, hc), Dw.MooeeInv(h, hw);
      EXPECT_TRUE(sameBits(hc, hw));
      Dc.Mooee(h, hc), Dw.Mooee(h, hw);
      EXPECT_TRUE(sameBits(hc, hw));
    }
  }
}

// F = 0 on unit links: the blocks are 4 + m exactly, and the whole operator
// is the Wilson operator's bits (the block product of a diagonal adds zeros).
TYPED_TEST(WilsonCloverTyped, OnUnitLinksTheCloverTermVanishes) {
  typedef TypeParam Field;
  Operands<Field> s({4, 4, 4, 8}, "unit");
  for (double mass : {0.1, -0.5}) {
    WilsonClover<Field> Dc(s.gauge, s.half(), mass, 1.76, FermionBoundary::antiperiodicTime());
    WilsonDirac<Field> Dw(s.gauge, s.half(), mass, FermionBoundary::antiperiodicTime());
    typename WilsonClover<Field>::BlockField expect(s.full());
    typename WilsonClover<Field>::BlockField::scalar_object diagonal;
    zeroit(diagonal);
    typedef typename Field::vector_object::scalar_type::value_type Real;
    for (int chi = 0; chi < 2; chi++)
      for (int k = 0; k < 3; k++) diagonal(chi)(k) = {Real(4 + mass), Real(4 + mass)};
    expect = Zero();
    for (int n = 0; n < s.g.volume(); n++) {
      std::vector<int> x = s.g.coor(n);
      pokeSite(diagonal, expect, x);
    }
    EXPECT_TRUE(sameBits(Dc.Blocks(), expect)) << "mass " << mass;
    const Field b = s.random(2);
    Field c(s.full()), w(s.full());
    EXPECT_EQ(Dc.M(b, c), Dw.M(b, w));
    EXPECT_TRUE(sameBits(c, w));
    const Field h = s.parity(b, 1);
    Field hc(s.half()), hw(s.half());
    Dc.Mpc(h, hc);
    Dw.Mpc(h, hw);
    EXPECT_LT(relativeDifference(hc, hw), tolerance<Field>());
  }
}

// On a thermalised configuration, at every site: both blocks against the
// dense 12 x 12 site term, whose entries between the chiralities vanish; and
// the operator minus the Wilson operator against the dense clover term.
TYPED_TEST(WilsonCloverTyped, BlocksAreTheDenseSiteTermOfSigmaAndF) {
  typedef TypeParam Field;
  Operands<Field> s({4, 4, 4, 4}, kThermalised);
  const double mass = -0.2, csw = 1.76;
  WilsonClover<Field> Dc(s.gauge, s.half(), mass, csw);
  WilsonDirac<Field> Dw(s.gauge, s.half(), mass);
  WilsonCloverD DcD(s.gaugeD, nullptr, mass, csw);
  const FieldStrengths strengths(s.gaugeD);
  const Field b = s.random(3);
  Field c(s.full()), w(s.full());
  Dc.M(b, c);
  Dw.M(b, w);
  const FermionFieldD bD = widened(b, &s.g.fullD), cD = widened(c, &s.g.fullD), wD = widened(w, &s.g.fullD);
  double block_error = 0, mixing = 0, apply_error = 0, scale = 0;
  for (int n = 0; n < s.g.volume(); n++) {
    std::vector<int> x = s.g.coor(n);
    vColourMatrixD::scalar_object F[4][4];
    strengths.at(x, F);
    const Dense12 S = denseSiteTerm(mass, csw, F);
    CloverSite site;
    peekSite(site, DcD.Blocks(), x);
    for (int chi = 0; chi < 2; chi++) {
      const Dense6 A = block(site, chi);
      for (int i = 0; i < 6; i++)
        for (int j = 0; j < 6; j++) {
          block_error = std::max(block_error, std::abs(A[i][j] - S[6 * chi + i][6 * chi + j]));
          mixing = std::max(mixing, std::abs(S[6 * chi + i][6 * (1 - chi) + j]));
        }
    }
    SpinColour in, clover, wilson;
    peekSite(in, bD, x);
    peekSite(clover, cD, x);
    peekSite(wilson, wD, x);
    for (int i = 0; i < 12; i++) {
      C expect = 0;
      for (int j = 0; j < 12; j++) expect += (S[i][j] - (i == j ? 4 + mass : 0.0)) * in()(j / 3)(j % 3);
      const C got = clover()(i / 3)(i % 3) - wilson()(i / 3)(i % 3);
      apply_error = std::max(apply_error, std::abs(got - expect));
      scale = std::max(scale, std::abs(expect));
    }
  }
  EXPECT_LT(block_error, 1e-14);
  EXPECT_EQ(mixing, 0.0);
  EXPECT_GT(scale, 0.1);
  EXPECT_LT(apply_error / scale, (std::is_same<Field, FermionFieldD>::value ? 1e-13 : 1e-5));
}

// On a thermalised configuration with antiperiodic time and a twist in x:
// D^dag is the adjoint and gamma_5 D gamma_5; the even-odd blocks put
// together give D; the Schur operator of either parity is the composition of
// the blocks, its adjoint the adjoint, and gamma_5-hermitian too.
TYPED_TEST(WilsonCloverTyped, Gamma5HermiticityAndTheEvenOddBlocks) {
  typedef TypeParam Field;
  Operands<Field> s({4, 4, 4, 4}, kThermalised);
  WilsonClover<Field> D(s.gauge, s.half(), -0.3, 1.76, FermionBoundary::antiperiodicTime().twisted(0, 0.7));
  const Gamma g5(Gamma::Gamma5);
  const Field a = s.random(4), b = s.random(5);
  Field Db(s.full()), Dda(s.full()), Ddb(s.full()), g5b(s.full()), t(s.full()), g5Dg5b(s.full());
  D.M(b, Db);
  D.Mdag(a, Dda);
  D.Mdag(b, Ddb);
  EXPECT_LT(adjointMismatch(a, Db, Dda, b), tolerance<Field>());
  EXPECT_GT(relativeDifference(Db, Ddb), 0.1);
  g5b = g5 * b;
  D.M(g5b, t);
  g5Dg5b = g5 * t;
  EXPECT_LT(relativeDifference(g5Dg5b, Ddb), tolerance<Field>());

  Field rebuilt(s.full());
  for (int cb = 0; cb < 2; cb++) {
    SCOPED_TRACE("parity " + std::to_string(cb));
    const Field h = s.parity(b, cb), other = s.parity(b, 1 - cb), ha = s.parity(a, cb);
    Field diag(s.half()), hop(s.half()), sum(s.half());
    D.Mooee(h, diag);
    D.Meooe(other, hop);
    sum.checkerboard = cb;
    sum = diag + hop;
    setCheckerboard(rebuilt, sum);

    // Mpc = Mooee - Meooe MooeeInv Meooe, from the base class's composition.
    Field x(s.half()), y(s.half()), z(s.half()), expect(s.half()), Mh(s.half()), Mda(s.half());
    D.Meooe(h, x);
    D.MooeeInv(x, y);
    D.Meooe(y, z);
    D.Mooee(h, x);
    expect.checkerboard = cb;
    expect = x - z;
    const double n2 = D.Mpc(h, Mh);
    EXPECT_EQ(Mh.checkerboard, cb);
    EXPECT_LT(relativeDifference(Mh, expect), tolerance<Field>());
    EXPECT_NEAR(n2, norm2(Mh), 1e-12 * n2);
    D.MpcDag(ha, Mda);
    EXPECT_LT(adjointMismatch(ha, Mh, Mda, h), tolerance<Field>());
    Field g5h(s.half()), g5Mg5h(s.half()), Mdh(s.half());
    g5h.checkerboard = cb;
    g5h = g5 * h;
    D.Mpc(g5h, x);
    g5Mg5h.checkerboard = cb;
    g5Mg5h = g5 * x;
    D.MpcDag(h, Mdh);
    EXPECT_LT(relativeDifference(g5Mg5h, Mdh), tolerance<Field>());
    EXPECT_GT(relativeDifference(Mh, Mdh), 0.1);
  }
  EXPECT_LT(relativeDifference(rebuilt, Db), tolerance<Field>());
}

// D[U^g] (g psi) = g D[U] psi for U^g_mu(x) = g(x) U_mu(x) g(x + mu)^dag,
// whole and Schur forms, with twisted and antiperiodic boundaries (the
// phases commute with g).
TEST(WilsonClover, GaugeCovariance) {
  Operands<FermionFieldD> s({4, 4, 4, 8}, "unit");
  norl_test::randomSu3Fill(s.gaugeD, {21, 22});
  LatticeColourMatrixD g(&s.g.fullD);
  norl_test::randomSu3Fill(g, {23});
  LatticeGaugeFieldD transformed(&s.g.fullD);
  for (int mu = 0; mu < 4; mu++) {
    LatticeColourMatrixD U = peekLorentz(s.gaugeD, mu), Ug(&s.g.fullD);
    Ug = g * U * adj(Cshift(g, mu, 1));
    pokeLorentz(transformed, Ug, mu);
  }
  const FermionBoundary bc = FermionBoundary::antiperiodicTime().twisted(1, -1.1);
  WilsonCloverD D(s.gaugeD, s.half(), 0.05, 1.9, bc), Dg(transformed, s.half(), 0.05, 1.9, bc);
  const FermionFieldD psi = s.random(6);
  FermionFieldD gpsi(&s.g.fullD), out(&s.g.fullD), gout(&s.g.fullD), expect(&s.g.fullD);
  gpsi = g * psi;
  D.M(psi, out);
  Dg.M(gpsi, gout);
  expect = g * out;
  EXPECT_LT(relativeDifference(gout, expect), 1e-13);
  for (int cb = 0; cb < 2; cb++) {
    LatticeColourMatrixD gh(&s.g.halfD);
    pickCheckerboard(cb, gh, g);
    const FermionFieldD h = s.parity(psi, cb);
    FermionFieldD gh_psi(&s.g.halfD), mh(&s.g.halfD), gmh(&s.g.halfD), e(&s.g.halfD);
    gh_psi.checkerboard = cb;
    gh_psi = gh * h;
    D.Mpc(h, mh);
    Dg.Mpc(gh_psi, gmh);
    e.checkerboard = cb;
    e = gh * mh;
    EXPECT_LT(relativeDifference(gmh, e), 1e-13) << "parity " << cb;
  }
}

// A A^-1 = 1 per block to 1e-12, on a thermalised configuration at a usual
// mass and at one where the blocks are indefinite; MooeeInv undoes Mooee.
TEST(WilsonClover, BlocksTimesTheirInversesAreTheIdentity) {
  Operands<FermionFieldD> s({4, 4, 4, 4}, kThermalised);
  const struct {
    double mass, csw;
    bool indefinite;
  } cases[] = {{-0.2, 1.76, false}, {-3.5, 1.76, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE("mass " + std::to_string(c.mass));
    WilsonCloverD D(s.gaugeD, s.half(), c.mass, c.csw);
    EXPECT_TRUE(D.Inversion().invertible);
    EXPECT_GT(D.Inversion().worst_condition, 1.0);
    EXPECT_LT(D.Inversion().worst_condition, kCloverConditionLimit);
    double worst = 0, lowest_diagonal = 1e300;
    for (int cb = 0; cb < 2; cb++)
      for (int n = 0; n < s.g.volume(); n++) {
        std::vector<int> x = s.g.coor(n);
        if ((x[0] + x[1] + x[2] + x[3]) % 2 != cb) continue;
        CloverSite a, ainv;
        peekSite(a, D.Blocks(cb), x);
        peekSite(ainv, D.InverseBlocks(cb), x);
        for (int chi = 0; chi < 2; chi++) {
          const Dense6 A = block(a, chi), B = block(ainv, chi);
          for (int i = 0; i < 6; i++) {
            lowest_diagonal = std::min(lowest_diagonal, A[i][i].real());
            for (int j = 0; j < 6; j++) {
              C product = 0;
              for (int k = 0; k < 6; k++) product += A[i][k] * B[k][j];
              worst = std::max(worst, std::abs(product - C(i == j ? 1 : 0, 0)));
            }
          }
        }
      }
    EXPECT_LT(worst, 1e-12);
    EXPECT_EQ(lowest_diagonal < 0, c.indefinite) << lowest_diagonal;
    const FermionFieldD h = s.parity(s.random(7), 1);
    FermionFieldD Ah(&s.g.halfD), back(&s.g.halfD);
    D.Mooee(h, Ah);
    D.MooeeInv(Ah, back);
    EXPECT_LT(relativeDifference(back, h), 1e-12);
  }
}

// ln |det| by Gaussian elimination with partial pivoting in long double.
long double logAbsDet(Dense6 A) {
  std::array<std::array<std::complex<long double>, 6>, 6> m;
  for (int i = 0; i < 6; i++)
    for (int j = 0; j < 6; j++) m[i][j] = A[i][j];
  long double log_det = 0;
  for (int k = 0; k < 6; k++) {
    int pivot = k;
    for (int i = k + 1; i < 6; i++)
      if (std::abs(m[i][k]) > std::abs(m[pivot][k])) pivot = i;
    std::swap(m[k], m[pivot]);
    log_det += std::log(std::abs(m[k][k]));
    for (int i = k + 1; i < 6; i++) {
      const std::complex<long double> f = m[i][k] / m[k][k];
      for (int j = k; j < 6; j++) m[i][j] -= f * m[k][j];
    }
  }
  return log_det;
}

TEST(WilsonClover, LogDetOfEachParityIsTheSumOfTheBlockDeterminants) {
  Operands<FermionFieldD> d({4, 4, 4, 4}, kThermalised);
  Operands<FermionField> f({4, 4, 4, 4}, kThermalised);
  for (double mass : {0.1, -3.9}) {
    WilsonCloverD D(d.gaugeD, d.half(), mass, 2.5);
    WilsonCloverF DF(f.gauge, f.half(), mass, 2.5);
    for (int cb = 0; cb < 2; cb++) {
      long double expect = 0;
      for (int n = 0; n < d.g.volume(); n++) {
        std::vector<int> x = d.g.coor(n);
        if ((x[0] + x[1] + x[2] + x[3]) % 2 != cb) continue;
        CloverSite a;
        peekSite(a, D.Blocks(cb), x);
        expect += logAbsDet(block(a, 0)) + logAbsDet(block(a, 1));
      }
      EXPECT_NEAR(D.LogDetMooee(cb), (double)expect, 1e-12 * std::abs((double)expect)) << mass << " " << cb;
      EXPECT_NEAR(DF.LogDetMooee(cb), (double)expect, 1e-5 * std::abs((double)expect)) << mass << " " << cb;
    }
  }
  WilsonCloverD W(d.gaugeD, d.half(), -0.5, 0.0);
  EXPECT_EQ(W.LogDetMooee(0), 128 * 12 * std::log(3.5));
}

// e^{ipx} u goes to e^{ipx} D(p) u for every momentum the boundary allows,
// p_mu = (2 pi n + theta_mu) / L_mu, and all twelve u: the whole spectrum of
// the free operator (a complete basis). A momentum of the periodic lattice
// is no eigenvector of the antiperiodic operator. The clover term vanishes
// on unit links.
TEST(WilsonClover, FreeFieldSpectrumFollowsTheBoundaryMomenta) {
  std::vector<int> latt{4, 2, 2, 6}, simd{1, 1, 1, 1}, mpi{1, 1, 1, 1};
  NorlCartesian layout(latt, simd, mpi);
  LatticeGaugeFieldD unit(&layout);
  {
    std::vector<int> simdF{1, 1, 1, 2};
    NorlCartesian layoutF(latt, simdF, mpi);
    LatticeGaugeField u(&layoutF);
    norl_test::unitGauge(u);
    precisionChange(unit, u);
  }
  const double mass = 0.3;
  auto wave = [&](const double p[4], const SpinColour& u) {
    FermionFieldD f(&layout);
    for (int n = 0; n < 96; n++) {
      std::vector<int> x;
      IndexToCoor(n, latt, x);
      double phase = 0;
      for (int mu = 0; mu < 4; mu++) phase += p[mu] * x[mu];
      SpinColour v;
      for (int sp = 0; sp < 4; sp++)
        for (int c = 0; c < 3; c++) v()(sp)(c) = u()(sp)(c) * std::polar(1.0, phase);
      pokeSite(v, f, x);
    }
    return f;
  };
  // D(p) u = (4 + m - sum cos p) u - i sum sin p_mu gamma_mu u
  auto momentumSpace = [&](const double p[4], const SpinColour& u) {
    SpinColour r = u;
    double a = 4 + mass;
    for (int mu = 0; mu < 4; mu++) a -= std::cos(p[mu]);
    for (int sp = 0; sp < 4; sp++)
      for (int c = 0; c < 3; c++) r()(sp)(c) *= a;
    for (int mu = 0; mu < 4; mu++) {
      const SpinColour gu = Gamma(kGamma[mu]) * u;
      for (int sp = 0; sp < 4; sp++)
        for (int c = 0; c < 3; c++) r()(sp)(c) += C(0, -std::sin(p[mu])) * gu()(sp)(c);
    }
    return r;
  };
  const struct {
    const char* name;
    FermionBoundary bc;
    double theta[4];
  } cases[] = {{"periodic", FermionBoundary(), {0, 0, 0, 0}},
               {"antiperiodic t", FermionBoundary::antiperiodicTime(), {0, 0, 0, M_PI}},
               {"antiperiodic t, twisted x", FermionBoundary::antiperiodicTime().twisted(0, 0.9), {0.9, 0, 0, M_PI}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WilsonDiracD Dw(unit, nullptr, mass, c.bc);
    WilsonCloverD Dc(unit, nullptr, mass, 1.76, c.bc);
    double worst = 0;
    for (int n = 0; n < 96; n++) {
      std::vector<int> k;
      IndexToCoor(n, latt, k);
      double p[4];
      for (int mu = 0; mu < 4; mu++) p[mu] = (2 * M_PI * k[mu] + c.theta[mu]) / latt[mu];
      for (int e = 0; e < 12; e++) {
        SpinColour u;
        zeroit(u);
        u()(e / 3)(e % 3) = 1.0;
        const FermionFieldD in = wave(p, u), expect = wave(p, momentumSpace(p, u));
        FermionFieldD out(&layout);
        Dw.M(in, out);
        worst = std::max(worst, relativeDifference(out, expect));
        Dc.M(in, out);
        worst = std::max(worst, relativeDifference(out, expect));
      }
    }
    EXPECT_LT(worst, 1e-14);
    if (!c.bc.periodic()) {
      const double p[4] = {0, 0, 0, 2 * M_PI / latt[3]};
      SpinColour u;
      zeroit(u);
      u()(0)(0) = 1.0;
      const FermionFieldD in = wave(p, u), expect = wave(p, momentumSpace(p, u));
      FermionFieldD out(&layout);
      Dc.M(in, out);
      EXPECT_GT(relativeDifference(out, expect), 0.1);
    }
  }
}

// Identity blocks but for a zero block at one site and a nearly singular one
// (eigenvalue 1e-14) at an earlier one, in the lattice's order: the report
// names the earlier, and the worst estimate is the zero pivot's.
TEST(WilsonClover, InversionReportsTheFirstBlockThatCannotBeInverted) {
  std::vector<int> latt{4, 4, 4, 4}, simd{1, 1, 1, 1}, mpi{1, 1, 1, 1};
  NorlCartesian layout(latt, simd, mpi);
  CloverFieldD blocks(&layout), inverse(&layout);
  CloverSite one, zero, nearly;
  zeroit(one);
  for (int chi = 0; chi < 2; chi++)
    for (int k = 0; k < 3; k++) one(chi)(k) = {1.0, 1.0};
  zeroit(zero);
  nearly = one;
  nearly(1)(2) = {1.0, 1e-14};
  for (int n = 0; n < 256; n++) {
    std::vector<int> x;
    IndexToCoor(n, latt, x);
    pokeSite(one, blocks, x);
  }
  CloverInversion report = invertCloverBlocks(inverse, blocks, false);
  EXPECT_TRUE(report.invertible);
  EXPECT_EQ(report.worst_condition, 1.0);
  CloverFieldD difference(&layout);
  difference = inverse - blocks;
  EXPECT_EQ(norm2(difference), 0.0);

  std::vector<int> late{3, 1, 0, 2}, early{1, 2, 3, 1};
  pokeSite(zero, blocks, late);
  pokeSite(nearly, blocks, early);
  report = invertCloverBlocks(inverse, blocks, false);
  EXPECT_FALSE(report.invertible);
  EXPECT_EQ(report.site, early);
  EXPECT_NEAR(report.condition, 1e14, 1e-2 * 1e14);
  EXPECT_EQ(report.worst_condition, INFINITY);
}

}  // namespace
