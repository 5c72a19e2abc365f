// su(3) tools and gauge actions against references that do not share their
// code: the exponential against a scaled Taylor series in long double, the
// staple against the change of the action when one link changes, the force
// against a numerical derivative of the action, the action against a gauge
// transformation.
#include <Norl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <array>
#include <complex>
#include <cstring>
#include <random>

#include "norl_gauge_fields.h"
#include "norl_monomial_checks.h"

using namespace Norl;
using namespace Norl::QCD;

namespace {

typedef std::complex<long double> ComplexL;
typedef std::array<std::array<ComplexL, 3>, 3> MatrixL;

MatrixL toLong(const vColourMatrixD& m) {
  MatrixL r;
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) {
      const ComplexD z = sumLanes(m()()(i, j));
      r[i][j] = ComplexL(z.real(), z.imag());
    }
  return r;
}

MatrixL product(const MatrixL& a, const MatrixL& b) {
  MatrixL r{};
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++)
      for (int k = 0; k < 3; k++) r[i][j] += a[i][k] * b[k][j];
  return r;
}

// exp(X) by a Taylor series of X / 2^k (norm below 1/2) to 30 terms, squared
// k times, in long double.
MatrixL taylorExp(const vColourMatrixD& X) {
  MatrixL x = toLong(X);
  long double norm = 0;
  for (auto& row : x)
    for (auto& z : row) norm += std::norm(z);
  int k = 0;
  while (std::sqrt(norm) > 0.5L) norm /= 4, k++;
  for (auto& row : x)
    for (auto& z : row) z = std::ldexp(z.real(), -k) + ComplexL(0, std::ldexp(z.imag(), -k));
  MatrixL sum{}, term{};
  for (int i = 0; i < 3; i++) sum[i][i] = term[i][i] = 1;
  for (int n = 1; n <= 30; n++) {
    term = product(term, x);
    for (auto& row : term)
      for (auto& z : row) z /= (long double)n;
    for (int i = 0; i < 3; i++)
      for (int j = 0; j < 3; j++) sum[i][j] += term[i][j];
  }
  for (int s = 0; s < k; s++) sum = product(sum, sum);
  return sum;
}

double maxDifference(const MatrixL& a, const MatrixL& b) {
  long double d = 0;
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) d = std::max(d, std::abs(a[i][j] - b[i][j]));
  return (double)d;
}

// max |U U^dag - 1| and |det U - 1|
double unitarityDefect(const vColourMatrixD& U) {
  const MatrixL u = toLong(U);
  MatrixL ud;
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) ud[i][j] = std::conj(u[j][i]);
  MatrixL one{};
  for (int i = 0; i < 3; i++) one[i][i] = 1;
  const ComplexL det = u[0][0] * (u[1][1] * u[2][2] - u[1][2] * u[2][1]) -
                       u[0][1] * (u[1][0] * u[2][2] - u[1][2] * u[2][0]) +
                       u[0][2] * (u[1][0] * u[2][1] - u[1][1] * u[2][0]);
  return std::max(maxDifference(product(u, ud), one), (double)std::abs(det - ComplexL(1)));
}

vColourMatrixD diagonalAlgebra(double a, double b) {  // i diag(a, b, -a-b)
  double x[8] = {0, 0, a - b, 0, 0, 0, 0, (a + b) * std::sqrt(3.0)};
  return algebraMatrix(x);
}

vColourMatrixD randomAlgebra(std::mt19937& engine, double norm) {
  std::normal_distribution<double> normal;
  double x[8], size = 0;
  for (double& xa : x) xa = normal(engine), size += xa * xa;
  for (double& xa : x) xa *= norm / std::sqrt(size);
  return algebraMatrix(x);
}

}  // namespace

TEST(Su3Algebra, ExponentialMatchesTheTaylorSeriesAtEveryNorm) {
  std::mt19937 engine(11);
  // Random directions at norms on both sides of the switch between the
  // series and the closed form, and the special cases of the closed form:
  // degenerate eigenvalues (c0 = +-c0max), c0 = 0, and a tiny matrix.
  std::vector<std::pair<std::string, vColourMatrixD>> cases;
  for (double norm : {1e-9, 1e-3, 0.3, 1.0, 1.4, 1.5, 3.0, 8.0, 30.0})
    for (int n = 0; n < 20; n++) cases.push_back({"norm " + std::to_string(norm), randomAlgebra(engine, norm)});
  for (double s : {0.01, 0.9, 1.3, 5.0}) {
    cases.push_back({"degenerate +" + std::to_string(s), diagonalAlgebra(s, s)});
    cases.push_back({"degenerate -" + std::to_string(s), diagonalAlgebra(-s, -s)});
    cases.push_back({"c0 = 0 at " + std::to_string(s), diagonalAlgebra(s, -s)});
    cases.push_back({"near degenerate " + std::to_string(s), diagonalAlgebra(s, s * (1 + 1e-9))});
  }
  for (const auto& [name, X] : cases) {
    SCOPED_TRACE(name);
    const vColourMatrixD U = su3Exp(X);
    double norm = 0;
    for (int i = 0; i < 3; i++)
      for (int j = 0; j < 3; j++) norm += std::norm(sumLanes(X()()(i, j)));
    EXPECT_LT(maxDifference(toLong(U), taylorExp(X)), 4e-16 * (4 + std::sqrt(norm)));
    EXPECT_LT(unitarityDefect(U), 2e-15);
  }
}

TEST(Su3Algebra, ExponentialOfHugeMatricesStaysSpecialUnitary) {
  std::mt19937 engine(5);
  for (double norm : {1e2, 1e4, 1e6}) {
    SCOPED_TRACE(norm);
    for (int n = 0; n < 10; n++) {
      const vColourMatrixD X = randomAlgebra(engine, norm);
      const vColourMatrixD U = su3Exp(X), half = su3Exp(0.5 * X);
      EXPECT_LT(unitarityDefect(U), 4e-15);
      // exp(X) = exp(X/2)^2 up to the rounding of X itself (relative 1e-16)
      EXPECT_LT(maxDifference(toLong(U), toLong(half * half)), 4e-15 * norm);
    }
  }
}

TEST(Su3Algebra, ProjectionGeneratorsAndReunitarisation) {
  std::mt19937 engine(3);
  std::normal_distribution<double> normal;
  for (int n = 0; n < 20; n++) {
    // The generators: components survive a round trip and give -tr X^2.
    double x[8], y[8], norm2 = 0;
    for (double& xa : x) xa = normal(engine), norm2 += xa * xa;
    const vColourMatrixD X = algebraMatrix(x);
    algebraVector(X, y);
    for (int a = 0; a < 8; a++) EXPECT_NEAR(y[a], x[a], 1e-15 * (1 + std::fabs(x[a])));
    EXPECT_NEAR(-sumLanes(trace(X * X)()()()).real(), norm2 / 2, 1e-14 * norm2);
    // P_ah keeps an algebra element and maps any matrix into the algebra.
    const MatrixL kept = toLong(antihermitianTraceless(X)), original = toLong(X);
    EXPECT_LT(maxDifference(kept, original), 1e-16);
    vColourMatrixD M;
    for (int i = 0; i < 3; i++)
      for (int j = 0; j < 3; j++) splat(M()()(i, j), ComplexD(normal(engine), normal(engine)));
    const MatrixL p = toLong(antihermitianTraceless(M)), m = toLong(M);
    ComplexL tr = 0;
    for (int i = 0; i < 3; i++) {
      tr += p[i][i];
      for (int j = 0; j < 3; j++) {
        EXPECT_LT(std::abs(p[i][j] + std::conj(p[j][i])), 1e-15);
        if (i != j) EXPECT_LT(std::abs(p[i][j] - (m[i][j] - std::conj(m[j][i])) / 2.0L), 1e-15);
      }
    }
    EXPECT_LT(std::abs(tr), 1e-15);
    // Reunitarisation of a perturbed link: special unitary, and close to it.
    vColourMatrixD U = su3Exp(X), V = U + 1e-6 * M;
    reunitarise(V);
    EXPECT_LT(unitarityDefect(V), 1e-15);
    EXPECT_LT(maxDifference(toLong(V), toLong(U)), 1e-5);
  }
}

namespace {

struct ActionCase {
  const char* name;
  double c1;
};
const ActionCase kActions[] = {{"Wilson", 0.0}, {"Symanzik", -1.0 / 12}, {"Iwasaki", -0.331}, {"DBW2", -1.4088}};

struct Lattice4 {
  std::vector<int> latt{4, 4, 4, 4}, simd{1, 1, 1, 1}, mpi{1, 1, 1, 1};
  NorlCartesian layout{latt, simd, mpi};
};

// The exact sum over the lattice of -2 Re tr(X_mu F_mu): dS along X.
double derivativeAlong(const GaugeLinksD& X, const GaugeLinksD& F) {
  ExactSum total;
  for (int mu = 0; mu < Nd; mu++) {
    const LatticeColourMatrixD XF = X[mu] * F[mu];
    total.merge(reduction_detail::componentSums(trace(XF))[0]);
  }
  return -2 * total.round();
}

using norl_test::moved;

}  // namespace

TEST(GaugeAction, UnitLinksAndGaugeInvariance) {
  Lattice4 lat;
  const GaugeLinksD unit = norl_test::randomGaugeLinks(&lat.layout, 1, 0.0);
  EXPECT_EQ(plaquetteTraceSum(unit), 18.0 * 256);
  EXPECT_EQ(rectangleTraceSum(unit), 36.0 * 256);
  const GaugeLinksD U = norl_test::randomGaugeLinks(&lat.layout, 2, 0.4);
  NorlParallelRNG rng(&lat.layout);
  fixedSeed seeds({7, 7, 7});
  rng.Seed(seeds);
  const GaugeLinksD V = norl_test::gaugeTransformed(U, norl_test::randomSU3Field(rng, 2.0));
  for (const auto& c : kActions) {
    SCOPED_TRACE(c.name);
    const GaugeAction action{6.0, c.c1};
    EXPECT_EQ(gaugeActionValue(action, unit), 0.0);
    const double S = gaugeActionValue(action, U);
    EXPECT_GT(S, 0.0);
    EXPECT_NEAR(gaugeActionValue(action, V), S, 1e-12 * S);
  }
}

TEST(GaugeAction, StapleGivesTheActionOfEachLink) {
  // S depends on one link U_mu(x) through -(beta/3) Re tr(U_mu(x) A_mu(x)):
  // replacing it by V changes S by -(beta/3) Re tr((V - U) A).
  Lattice4 lat;
  const GaugeLinksD U = norl_test::randomGaugeLinks(&lat.layout, 3, 0.5);
  std::mt19937 engine(8);
  const std::vector<std::vector<int>> sites = {{0, 0, 0, 0}, {3, 1, 2, 0}, {1, 3, 3, 3}};
  for (const auto& c : kActions) {
    SCOPED_TRACE(c.name);
    const GaugeAction action{5.5, c.c1};
    const double S = gaugeActionValue(action, U);
    LatticeColourMatrixD A(&lat.layout);
    for (int mu = 0; mu < Nd; mu++) {
      gaugeStaple(A, U, mu, action.c0(), action.c1);
      for (const auto& x : sites) {
        vColourMatrixD::scalar_object u, a, v;
        peekSite(u, U[mu], x);
        peekSite(a, A, x);
        vColourMatrixD V = su3Exp(randomAlgebra(engine, 1.0));
        std::memcpy((void*)&v, (const void*)&V, sizeof(v));
        GaugeLinksD W = U;
        pokeSite(v, W[mu], x);
        const double change = trace((v - u) * a)()()().real();
        const double expected = -action.beta / 3 * change;
        EXPECT_NEAR(gaugeActionValue(action, W) - S, expected, 1e-12 * S) << "mu " << mu;
      }
    }
  }
}

TEST(GaugeAction, ForceIsTheDerivativeOfTheAction) {
  Lattice4 lat;
  const GaugeLinksD U = norl_test::randomGaugeLinks(&lat.layout, 4, 0.6);
  NorlParallelRNG rng(&lat.layout);
  fixedSeed seeds({9, 1});
  rng.Seed(seeds);
  GaugeLinksD X(Nd, LatticeColourMatrixD(&lat.layout));
  for (auto& x : X) gaussianAlgebraField(x, rng);
  for (const auto& c : kActions) {
    SCOPED_TRACE(c.name);
    const GaugeAction action{6.0, c.c1};
    GaugeLinksD F;
    gaugeForce(F, action, U);
    // Fourth-order symmetric difference.
    const double h = 1e-3;
    auto S = [&](double t) { return gaugeActionValue(action, moved(U, X, t)); };
    const double numerical = (8 * (S(h) - S(-h)) - (S(2 * h) - S(-2 * h))) / (12 * h);
    const double analytic = derivativeAlong(X, F);
    EXPECT_NEAR(analytic, numerical, 1e-8 * std::fabs(numerical));
  }
}
