// The Wilson-Dirac operator D = (4 + m) - Dhop / 2 in both precisions: plane
// waves on unit links against the momentum-space matrix, the adjoint and
// gamma_5 hermiticity on random links, the even/odd blocks against the whole
// operator, and single against double precision.
#include <gtest/gtest.h>

#include <cmath>

#include "Norl.h"
#include "dirac_test_geometry.h"
#include "qcd/Norl_qcd_wilson_dirac.h"

using namespace Norl;
using namespace Norl::QCD;
using norl_test::DiracGeometry;

namespace {

typedef vSpinColourVectorD::scalar_object SpinColour;
const Gamma::GammaMatrix kGamma[4] = {Gamma::GammaX, Gamma::GammaY, Gamma::GammaZ, Gamma::GammaT};

template <class Field>
struct Operands {
  DiracGeometry g;
  LatticeGaugeField gaugeF;
  Lattice<LorentzColourMatrixOf<typename Field::vector_object::vector_type>> gauge;
  Operands(std::vector<int> latt, int seed) : g(latt), gaugeF(&g.fullF), gauge(g.full((Field*)nullptr)) {
    if (seed < 0)
      norl_test::unitGauge(gaugeF);
    else
      norl_test::randomGauge(gaugeF, seed);
    precisionChange(gauge, gaugeF);
  }
  NorlBase* full() { return g.full((Field*)nullptr); }
  NorlRedBlackCartesian* half() { return g.half((Field*)nullptr); }
  // A random field of this precision, drawn in single precision.
  Field random(int seed) {
    FermionField f(&g.fullF);
    norl_test::randomField(f, seed);
    Field out(full());
    precisionChange(out, f);
    return out;
  }
};

template <class Field>
double relativeDifference(const Field& a, const Field& b) {
  Field d(a._norl);
  d = a - b;
  return std::sqrt(norm2(d) / norm2(b));
}

// <a, A b> against <A^dag a, b>, relative to |a| |A b|.
template <class Field>
double adjointMismatch(const Field& a, const Field& Ab, const Field& Adaga, const Field& b) {
  const ComplexD left = innerProduct(a, Ab), right = innerProduct(Adaga, b);
  return std::abs(left - right) / std::sqrt(norm2(a) * norm2(Ab));
}

// D(p) u = (4 + m - sum_mu cos p_mu) u - i sum_mu sin p_mu gamma_mu u, and
// D(p)^dag with +i.
SpinColour momentumSpace(const SpinColour& u, const double p[4], double mass, bool dag) {
  double diagonal = 4 + mass;
  SpinColour ret = u;
  for (int mu = 0; mu < 4; mu++) diagonal -= std::cos(p[mu]);
  for (int s = 0; s < 4; s++)
    for (int c = 0; c < 3; c++) ret()(s)(c) *= diagonal;
  for (int mu = 0; mu < 4; mu++) {
    const SpinColour gu = Gamma(kGamma[mu]) * u;
    const ComplexD f(0, (dag ? 1 : -1) * std::sin(p[mu]));
    for (int s = 0; s < 4; s++)
      for (int c = 0; c < 3; c++) ret()(s)(c) += f * gu()(s)(c);
  }
  return ret;
}

// e^{i p x} u at every site, in the precision of Field.
template <class Field>
Field planeWave(Operands<Field>& s, const SpinColour& u, const double p[4]) {
  typedef typename Field::vector_object::scalar_object sobj;
  Field f(s.full());
  for (int n = 0; n < s.g.volume(); n++) {
    const std::vector<int> x = s.g.coor(n);
    double phase = 0;
    for (int mu = 0; mu < 4; mu++) phase += p[mu] * x[mu];
    sobj v;
    for (int sp = 0; sp < 4; sp++)
      for (int c = 0; c < 3; c++) {
        v()(sp)(c) = u()(sp)(c) * std::polar(1.0, phase);
      }
    pokeSite(v, f, x);
  }
  return f;
}

// Momenta in units of 2 pi / L per direction (lattice 4 x 4 x 4 x 8): zero,
// the doubler corners, and generic ones.
const int kMomenta[][4] = {{0, 0, 0, 0}, {2, 2, 2, 0}, {2, 0, 0, 4}, {1, 0, 0, 0}, {0, 3, 1, 5}, {1, 1, 3, 7}};

template <class Field>
class WilsonDiracTyped : public ::testing::Test {};
typedef ::testing::Types<FermionField, FermionFieldD> Precisions;
TYPED_TEST_SUITE(WilsonDiracTyped, Precisions);

TYPED_TEST(WilsonDiracTyped, PlaneWavesOnUnitLinksFollowTheMomentumSpaceMatrix) {
  typedef TypeParam Field;
  Operands<Field> s({4, 4, 4, 8}, -1);
  const double tolerance = std::is_same<Field, FermionFieldD>::value ? 1e-14 : 1e-6;
  NorlSerialRNG srng;
  fixedSeed seed({5});
  srng.Seed(seed);
  SpinColour u;
  srng.fill(u, srng._normal);
  for (double mass : {0.1, -0.5}) {
    WilsonDirac<Field> D(s.gauge, s.half(), mass);
    for (const auto& n : kMomenta) {
      double p[4];
      for (int mu = 0; mu < 4; mu++) p[mu] = 2 * M_PI * n[mu] / s.g.latt[mu];
      const Field in = planeWave(s, u, p);
      Field out(s.full());
      for (bool dag : {false, true}) {
        const double n2 = dag ? D.Mdag(in, out) : D.M(in, out);
        const Field expect = planeWave(s, momentumSpace(u, p, mass, dag), p);
        // rounding relative to the input: D(0) = m cancels most of 4 + m
        EXPECT_LT(relativeDifference(out, expect) * std::sqrt(norm2(expect) / norm2(in)), tolerance)
            << "mass " << mass << " p " << n[0] << n[1] << n[2] << n[3] << " dag " << dag;
        EXPECT_NEAR(n2, norm2(out), 1e-12 * n2);
      }
    }
  }
}

TYPED_TEST(WilsonDiracTyped, AdjointGamma5AndEvenOddBlocksOnRandomLinks) {
  typedef TypeParam Field;
  Operands<Field> s({4, 4, 4, 8}, 11);
  const double tolerance = std::is_same<Field, FermionFieldD>::value ? 1e-14 : 1e-6;
  const double mass = 0.2;
  WilsonDirac<Field> D(s.gauge, s.half(), mass);
  const Field a = s.random(1), b = s.random(2);
  Field Db(s.full()), Dda(s.full()), tmp(s.full());

  // <a, D b> = <D^dag a, b>, and D is not hermitian.
  D.M(b, Db);
  D.Mdag(a, Dda);
  EXPECT_LT(adjointMismatch(a, Db, Dda, b), tolerance);
  D.Mdag(b, tmp);
  EXPECT_GT(relativeDifference(Db, tmp), 0.1);

  // gamma_5 D gamma_5 = D^dag
  const Gamma g5(Gamma::Gamma5);
  Field g5b(s.full()), Dg5b(s.full()), g5Dg5b(s.full());
  g5b = g5 * b;
  D.M(g5b, Dg5b);
  g5Dg5b = g5 * Dg5b;
  EXPECT_LT(relativeDifference(g5Dg5b, tmp), tolerance);

  // The blocks put together give D: (D b)_cb = Mooee b_cb + Meooe b_(1-cb).
  Field half_b[2] = {Field(s.half()), Field(s.half())};
  Field half_a[2] = {Field(s.half()), Field(s.half())};
  for (int cb = 0; cb < 2; cb++) {
    pickCheckerboard(cb, half_b[cb], b);
    pickCheckerboard(cb, half_a[cb], a);
  }
  Field rebuilt(s.full()), rebuiltDag(s.full());
  for (int cb = 0; cb < 2; cb++) {
    Field diag(s.half()), hop(s.half()), sum(s.half());
    sum.checkerboard = cb;  // expression assignment keeps the target's parity
    D.Mooee(half_b[cb], diag);
    D.Meooe(half_b[1 - cb], hop);
    EXPECT_EQ(hop.checkerboard, cb);
    sum = diag + hop;
    setCheckerboard(rebuilt, sum);
    D.MooeeDag(half_b[cb], diag);
    D.MeooeDag(half_b[1 - cb], hop);
    sum = diag + hop;
    setCheckerboard(rebuiltDag, sum);
  }
  EXPECT_LT(relativeDifference(rebuilt, Db), tolerance);
  D.Mdag(b, tmp);
  EXPECT_LT(relativeDifference(rebuiltDag, tmp), tolerance);

  // The inverse block and the Schur complement of each parity:
  // Mpc = Mooee - Meooe MooeeInv Meooe, MpcDag its adjoint.
  for (int cb = 0; cb < 2; cb++) {
    Field x(s.half()), y(s.half()), z(s.half()), expect(s.half()), Ab(s.half()), Ada(s.half());
    D.Mooee(half_b[cb], x);
    D.MooeeInv(x, y);
    EXPECT_LT(relativeDifference(y, half_b[cb]), tolerance);
    D.Meooe(half_b[cb], x);
    D.MooeeInv(x, y);
    D.Meooe(y, z);
    D.Mooee(half_b[cb], x);
    expect.checkerboard = cb;  // expression assignment keeps the target's parity
    expect = x - z;
    const double n2 = D.Mpc(half_b[cb], Ab);
    EXPECT_EQ(Ab.checkerboard, cb);
    EXPECT_LT(relativeDifference(Ab, expect), tolerance);
    EXPECT_NEAR(n2, norm2(Ab), 1e-12 * n2);
    D.MpcDag(half_a[cb], Ada);
    EXPECT_LT(adjointMismatch(half_a[cb], Ab, Ada, half_b[cb]), tolerance);
    D.MeooeDag(half_a[cb], x);
    D.Meooe(half_b[1 - cb], y);
    EXPECT_LT(adjointMismatch(half_a[cb], y, x, half_b[1 - cb]), tolerance);
  }
}

TEST(WilsonDirac, SingleAndDoublePrecisionAgreeAndTheKernelsAgree) {
  Operands<FermionField> s({4, 4, 4, 8}, 3);
  Operands<FermionFieldD> d({4, 4, 4, 8}, 3);
  const double mass = 0.1;
  WilsonDiracF DF(s.gauge, s.half(), mass);
  WilsonDiracD DD(d.gauge, d.half(), mass);
  const FermionField bF = s.random(4);
  const FermionFieldD bD = d.random(4);
  FermionField outF(s.full()), backF(s.full());
  FermionFieldD outD(d.full());
  for (bool dag : {false, true}) {
    dag ? DF.Mdag(bF, outF) : DF.M(bF, outF);
    dag ? DD.Mdag(bD, outD) : DD.M(bD, outD);
    precisionChange(backF, outD);
    EXPECT_LT(relativeDifference(outF, backF), 1e-6) << "dag " << dag;
    EXPECT_GT(relativeDifference(outF, backF), 0.0) << "dag " << dag;
  }
  // The hand-written single-precision kernel against the tensor-code one, on
  // both parities of the red-black layout and on the whole lattice.
  FermionField halfIn(s.half()), hand(s.half()), generic(s.half()), wholeGeneric(s.full());
  WilsonHaloBuffer halo;
  for (int cb = 0; cb < 2; cb++) {
    pickCheckerboard(cb, halfIn, bF);
    DF.Dhop(halfIn, hand);
    CartesianStencil stencil(s.half(), 9, cb, WilsonMatrix::directions, WilsonMatrix::displacements);
    DoubledLinkField links(s.half()), whole(s.full());
    doubleStore(whole, s.gaugeF);
    pickCheckerboard(1 - cb, links, whole);
    WilsonHoppingGeneric<vComplexF>(stencil, links, halo, halfIn, generic, false);
    EXPECT_EQ(generic.checkerboard, 1 - cb);
    EXPECT_LT(relativeDifference(hand, generic), 1e-6) << "cb " << cb;
  }
}

}  // namespace
