// The field arithmetic of solver loops against site-by-site references:
// scalars of every kind on either side, compound assignment, unary minus,
// norm2 and assignNorm2, projectParity, sliceNorm2, and precisionChange
// between single and double precision on whole and half fields.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>

#include "Norl.h"
#include "dirac_test_geometry.h"

using namespace Norl;
using namespace Norl::QCD;
using norl_test::DiracGeometry;

namespace {

typedef vSpinColourVector::scalar_object SiteF;
typedef vSpinColourVectorD::scalar_object SiteD;

// max over sites and components of |got - f(a, b)| for site values a, b.
template <class Field, class F>
double maxSiteError(DiracGeometry& g, const Field& got, const Field& a, const Field& b, F&& f) {
  // The site type follows from the field, so one helper serves both precisions. Values are widened
  // to double before f is applied, which keeps the reference more accurate than a single-precision
  // result.
  typedef typename Field::vector_object::scalar_object sobj;
  double worst = 0;
  for (int n = 0; n < g.volume(); n++) {
    sobj x, y, z;
    peekSite(x, a, g.coor(n));
    peekSite(y, b, g.coor(n));
    peekSite(z, got, g.coor(n));
    for (int s = 0; s < 4; s++)
      for (int c = 0; c < 3; c++) {
        const std::complex<double> expect = f(std::complex<double>(x()(s)(c)), std::complex<double>(y()(s)(c)));
        worst = std::max(worst, std::abs(std::complex<double>(z()(s)(c)) - expect));
      }
  }
  return worst;
}

// Each typed test below runs once in single and once in double precision.
template <class Field>
class FieldOps : public ::testing::Test {};
typedef ::testing::Types<FermionField, FermionFieldD> Precisions;
TYPED_TEST_SUITE(FieldOps, Precisions);

TYPED_TEST(FieldOps, ScalarsOnEitherSideAndCompoundAssignment) {
  typedef TypeParam Field;
  DiracGeometry g({4, 4, 4, 8});
  // The null pointer is never a field; it passes the type alone, so that the layout returned suits
  // the field's precision.
  NorlBase* layout = g.full((Field*)nullptr);
  FermionField aF(&g.fullF), bF(&g.fullF);
  norl_test::randomField(aF, 1);
  norl_test::randomField(bF, 2);
  Field a(layout), b(layout), out(layout);
  // Random values are drawn in single precision and then converted, so both runs work on the same
  // numbers. For FermionField this is a conversion to its own precision.
  precisionChange(a, aF);
  precisionChange(b, bF);
  const bool single = std::is_same<Field, FermionField>::value;
  // The bound is absolute, a modest multiple of the rounding of each precision for field values of
  // order one.
  const double tol = single ? 1e-5 : 1e-14;
  const double d = 0.75;
  const float f = -1.5f;
  const ComplexD zd(0.25, -2.0);
  const ComplexF zf(-0.5f, 1.25f);
  typedef std::complex<double> C;
  // rounded as the field's precision rounds the scalar
  const C zfd(zf), zdd = single ? C(ComplexF(zd)) : zd;
  // The four scalars used here are exact in single precision, so this rounding leaves them as they
  // are. A value such as 0.1 would differ, and the reference would then need the rounded one.
  const double dd = single ? (double)(float)d : d;

  out = a * d + b;
  EXPECT_LT(maxSiteError(g, out, a, b, [&](C x, C y) { return x * dd + y; }), tol);
  out = d * a - b * f;
  EXPECT_LT(maxSiteError(g, out, a, b, [&](C x, C y) { return dd * x - y * (double)f; }), tol);
  out = a * zd + zd * b;
  EXPECT_LT(maxSiteError(g, out, a, b, [&](C x, C y) { return x * zdd + zdd * y; }), tol);
  out = zf * a - b * zf;
  EXPECT_LT(maxSiteError(g, out, a, b, [&](C x, C y) { return zfd * x - y * zfd; }), tol);
  out = -a;
  // Negation only flips signs and never rounds, so the error must be exactly zero, not merely
  // below the tolerance.
  EXPECT_EQ(maxSiteError(g, out, a, b, [&](C x, C) { return -x; }), 0.0);
  out = -(a - b) * d;
  EXPECT_LT(maxSiteError(g, out, a, b, [&](C x, C y) { return -(x - y) * dd; }), tol);

  // The compound steps build on each other: out is a, then a + b, then a - b once 2b is taken
  // away, and finally (a - b) times zd. Reordering them invalidates the references.
  out = a;
  out += b;
  EXPECT_LT(maxSiteError(g, out, a, b, [&](C x, C y) { return x + y; }), tol);
  out -= 2.0 * b;
  EXPECT_LT(maxSiteError(g, out, a, b, [&](C x, C y) { return x - y; }), tol);
  out *= zd;
  // The factor has magnitude about 2.02 and scales up the rounding errors already in out, hence
  // the wider bound.
  EXPECT_LT(maxSiteError(g, out, a, b, [&](C x, C y) { return (x - y) * zdd; }), 4 * tol);

  // norm2 is squaredNorm; assignNorm2 assigns and returns the new norm.
  EXPECT_EQ(norm2(a), squaredNorm(a));
  // The returned norm is compared with a separate norm2 of the stored field, so it must describe
  // what was actually written.
  const double n = assignNorm2(out, a - 0.5 * b);
  EXPECT_LT(maxSiteError(g, out, a, b, [&](C x, C y) { return x - 0.5 * y; }), tol);
  EXPECT_NEAR(n, norm2(out), 1e-13 * n);
  // reading the target while writing it
  const double n2 = assignNorm2(out, out * 2.0);
  // Doubling every component multiplies the squared norm by 2 * 2 = 4. The result also relies on
  // each site being read before it is overwritten.
  EXPECT_NEAR(n2, 4 * n, 1e-13 * n2);
}

TYPED_TEST(FieldOps, ParityProjectionAndSliceNorms) {
  typedef TypeParam Field;
  typedef typename Field::vector_object::scalar_object sobj;
  DiracGeometry g({4, 4, 4, 8});
  NorlBase* layout = g.full((Field*)nullptr);
  FermionField aF(&g.fullF);
  norl_test::randomField(aF, 3);
  Field a(layout);
  precisionChange(a, aF);
  // The lattice is 4, 4, 4, 8, so direction 3 has eight slices and direction 0 has four.
  std::vector<double> slices(8, 0.0), x_slices(4, 0.0);
  double even_norm = 0;
  for (int n = 0; n < g.volume(); n++) {
    const std::vector<int> x = g.coor(n);
    sobj s;
    peekSite(s, a, x);
    double site = 0;
    for (int sp = 0; sp < 4; sp++)
      for (int c = 0; c < 3; c++) site += std::norm(std::complex<double>(s()(sp)(c)));
    // One site adds to a slice in each direction: site (1, 0, 2, 5) goes into slices[5] and
    // x_slices[1], and its even coordinate sum of 8 also puts it in even_norm.
    slices[x[3]] += site;
    x_slices[x[0]] += site;
    if ((x[0] + x[1] + x[2] + x[3]) % 2 == 0) even_norm += site;
  }
  // The result is indexed by the coordinate along the chosen direction. An outer and an inner
  // direction of the site order are both tried.
  const std::vector<double> t = sliceNorm2(a, 3), xs = sliceNorm2(a, 0);
  ASSERT_EQ(t.size(), 8u);
  ASSERT_EQ(xs.size(), 4u);
  for (int i = 0; i < 8; i++) EXPECT_NEAR(t[i], slices[i], 1e-6 * slices[i]) << "t " << i;
  for (int i = 0; i < 4; i++) EXPECT_NEAR(xs[i], x_slices[i], 1e-6 * x_slices[i]) << "x " << i;

  for (int cb = 0; cb < 2; cb++) {
    const Field p = projectParity(a, cb);
    for (int n = 0; n < g.volume(); n++) {
      const std::vector<int> x = g.coor(n);
      sobj got, want;
      peekSite(got, p, x);
      peekSite(want, a, x);
      // Sites of the other parity must be zero and those of parity cb untouched. The comparison is
      // by bytes, so even a negative zero would fail.
      if ((x[0] + x[1] + x[2] + x[3]) % 2 != cb) zeroit(want);
      ASSERT_EQ(std::memcmp(&got, &want, sizeof(sobj)), 0) << "cb " << cb << " site " << n;
    }
    if (cb == 0) EXPECT_NEAR(norm2(p), even_norm, 1e-6 * even_norm);
  }
}

TEST(FieldOps, PrecisionChangeKeepsSitesAndParity) {
  DiracGeometry g({4, 4, 4, 8});
  FermionField aF(&g.fullF), backF(&g.fullF);
  norl_test::randomField(aF, 4);
  FermionFieldD aD(&g.fullD);
  // Every single-precision value has an exact double, so the sites are compared without a
  // tolerance.
  precisionChange(aD, aF);
  for (int n = 0; n < g.volume(); n++) {
    SiteF f;
    SiteD d;
    peekSite(f, aF, g.coor(n));
    peekSite(d, aD, g.coor(n));
    for (int s = 0; s < 4; s++)
      for (int c = 0; c < 3; c++) ASSERT_EQ(std::complex<double>(f()(s)(c)), d()(s)(c)) << "site " << n;
  }
  // Back to single precision: exact for values that came from it, rounded to
  // nearest otherwise.
  precisionChange(backF, aD);
  // Both fields share one layout, which allows their whole storage to be compared at once instead
  // of site by site.
  EXPECT_EQ(std::memcmp(backF._odata.data(), aF._odata.data(), sizeof(vSpinColourVector) * aF._odata.size()), 0);
  FermionFieldD third(&g.fullD);
  // Dividing by three gives doubles that in general have no exact single-precision form, so the
  // way back really has to round.
  third = aD * (1.0 / 3.0);
  precisionChange(backF, third);
  SiteD d;
  SiteF f;
  peekSite(d, third, g.coor(5));
  peekSite(f, backF, g.coor(5));
  // The reference uses the language's own double-to-float conversion on one sample component, spin
  // 2 and colour 1 of site 5.
  EXPECT_EQ(f()(2)(1), ComplexF((float)d()(2)(1).real(), (float)d()(2)(1).imag()));

  // Half fields: the parity goes along.
  for (int cb = 0; cb < 2; cb++) {
    FermionField hF(&g.halfF), hback(&g.halfF);
    FermionFieldD hD(&g.halfD);
    // The half field takes its parity from cb here, and the conversion must hand that on to hD,
    // because setCheckerboard below needs to know which sites to fill.
    pickCheckerboard(cb, hF, aF);
    precisionChange(hD, hF);
    EXPECT_EQ(hD.checkerboard, cb);
    FermionFieldD wholeD(&g.fullD);
    // A half field supplies just one parity, so the other sites must be zeroed first to match the
    // projected field.
    wholeD = Zero();
    setCheckerboard(wholeD, hD);
    FermionField parityF = projectParity(aF, cb);
    FermionFieldD parityD(&g.fullD);
    precisionChange(parityD, parityF);
    FermionFieldD diff(&g.fullD);
    // Two routes meet here: convert the half field and place it in a whole one, or project the
    // whole field and convert that. A zero norm means they agree at every site.
    diff = wholeD - parityD;
    EXPECT_EQ(norm2(diff), 0.0) << "cb " << cb;
  }
}

}  // namespace
