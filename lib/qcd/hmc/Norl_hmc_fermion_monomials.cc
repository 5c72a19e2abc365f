#include "qcd/hmc/Norl_hmc_fermion_monomials.h"

#include <cmath>

#include "Norl_assert.h"
#include "lattice/Norl_lattice_checkerboard.h"
#include "lattice/Norl_lattice_field_ops.h"
#include "qcd/fermion/Norl_qcd_wilson_clover_force.h"
#include "lattice/Norl_lattice_precision.h"
#include "qcd/solver/Norl_solver_cg.h"
#include "qcd/solver/Norl_solver_mixed.h"

namespace Norl {
namespace QCD {

namespace {

constexpr const char* kSource = "qcd/hmc/Norl_hmc_fermion_monomials";

// A x = b for a hermitian positive A on half fields by CG, stopping on the
// true relative residual |b - A x| / |b| (Norl_solver_control.h).
template <class Field, class Op>
struct PositiveSystem {
  Op& A;
  const Field& b;
  Field& x;
  double bnorm;
  double flops = 0;
  double trueResidual() {
    Field Ax(b._norl), r(b._norl);
    A(x, Ax);
    r.checkerboard = b.checkerboard;
    return std::sqrt(assignNorm2(r, b - Ax)) / bnorm;
  }
  int refine(double target, int iterations) { return conjugateGradient(A, b, x, target * bnorm, iterations, 0, flops); }
};

// Mhat^dag Mhat of a double-precision operator as the whole operator M of a
// sparse matrix, for the defect correction's residual.
struct NormalSchur : SparseMatrixBase<FermionFieldD> {
  WilsonCloverD& D;
  FermionFieldD t;
  NormalSchur(WilsonCloverD& D_, NorlBase* half) : D(D_), t(half) {}
  double M(const FermionFieldD& in, FermionFieldD& out) override {
    D.Mpc(in, t);
    return D.MpcDag(t, out);
  }
  double Mdag(const FermionFieldD& in, FermionFieldD& out) override { return M(in, out); }
};

// Two sites per register along the last dimension whose extent on each
// process is a multiple of 4 (even on each lane, as the red-black form
// needs); empty if there is none.
std::vector<int> singlePrecisionSimd(const NorlBase* layout) {
  const std::vector<int>& L = layout->_fdimensions;
  const std::vector<int>& P = layout->_processors;
  for (int d = (int)L.size() - 1; d >= 0; d--)
    if ((L[d] / P[d]) % 4 == 0) {
      std::vector<int> simd(L.size(), 1);
      simd[d] = 2;
      return simd;
    }
  return {};
}

LatticeGaugeFieldD gaugeField(const GaugeLinksD& U) {
  checkGaugeLinks(U);
  LatticeGaugeFieldD gauge(U[0]._norl);
  setGaugeField(gauge, U);
  return gauge;
}

}  // namespace

EvenOddFermionMonomial::EvenOddFermionMonomial(NorlRedBlackCartesian* half, const FermionMonomialParameters& p)
    : _half(half), _p(p), _phi(half) {
  NORL_CHECK_SAYING(half != nullptr && half->_inner_sites == 1, kSource,
                    "Norl: a fermion monomial lives on the red-black form of a double-precision layout");
  NORL_CHECK_SAYING(std::isfinite(p.mass) && std::isfinite(p.csw) && p.action_tolerance > 0 &&
                        p.force_tolerance > 0 && p.max_iterations > 0,
                    kSource,
                    "Norl: a fermion monomial needs a finite mass and c_sw, tolerances above zero and at least one "
                    "iteration");
  _phi.checkerboard = 0;
  _phi = Zero();
  if (!p.mixed_precision) return;
  std::vector<int> simd = singlePrecisionSimd(half);
  NORL_CHECK_SAYING(!simd.empty(), kSource,
                    "Norl: mixed-precision force solves need a dimension whose extent on each process is a multiple "
                    "of 4");
  std::vector<int> latt = half->_fdimensions, mpi = half->_processors;
  _fullF.reset(new NorlCartesian(latt, simd, mpi));
  _halfF.reset(new NorlRedBlackCartesian(latt, simd, mpi));
}

EvenOddFermionMonomial::Operator::Operator(const GaugeLinksD& U, NorlRedBlackCartesian* half,
                                           const FermionMonomialParameters& p, double mass)
    : gauge(gaugeField(U)), D(gauge, half, mass, p.csw, p.boundary) {}

void EvenOddFermionMonomial::setPseudofermion(const FermionFieldD& phi) {
  NORL_CHECK_SAYING(phi._norl == _half && phi.checkerboard == 0, kSource,
                    "Norl: a pseudofermion is an even half field on the monomial's red-black layout");
  _phi = phi;
  _last_force_solution.reset();
}

FermionFieldD EvenOddFermionMonomial::evenField() const {
  FermionFieldD f(_half);
  f.checkerboard = 0;
  f = Zero();
  return f;
}

FermionFieldD EvenOddFermionMonomial::drawEta(const GaugeLinksD& U, NorlParallelRNG& rng) const {
  checkGaugeLinks(U);
  FermionFieldD eta(U[0]._norl);
  rng.fill(eta, rng._normal);
  eta = M_SQRT1_2 * eta;
  FermionFieldD even = evenField();
  pickCheckerboard(0, even, eta);
  return even;
}

void EvenOddFermionMonomial::solve(WilsonCloverD& D, bool dag_last, const FermionFieldD& b, FermionFieldD& x,
                                   double tolerance) {
  FermionFieldD t(_half);
  auto A = [&](const FermionFieldD& in, FermionFieldD& out) {
    if (dag_last) {
      D.MpcDag(in, t);
      D.Mpc(t, out);
    } else {
      D.Mpc(in, t);
      D.MpcDag(t, out);
    }
  };
  PositiveSystem<FermionFieldD, decltype(A)> system{A, b, x, std::sqrt(norm2(b))};
  SolverControl control;
  control.tolerance = tolerance;
  control.max_iterations = _p.max_iterations;
  _iterations += solveToTrueResidual(dag_last ? "CG on Mhat Mhat^dag of a fermion monomial"
                                              : "CG on Mhat^dag Mhat of a fermion monomial",
                                     control, system)
                     .iterations;
}

void EvenOddFermionMonomial::forceSolve(Operator& op, const FermionFieldD& b, FermionFieldD& x) {
  if (_p.start_from_last_force && _last_force_solution.has_value()) x = *_last_force_solution;
  if (_p.mixed_precision)
    mixedSolve(op, b, x);
  else
    solve(op.D, false, b, x, _p.force_tolerance);
  if (_p.start_from_last_force) _last_force_solution = x;
}

void EvenOddFermionMonomial::mixedSolve(Operator& op, const FermionFieldD& b, FermionFieldD& x) {
  LatticeGaugeField gaugeF(_fullF.get());
  precisionChange(gaugeF, op.gauge);
  WilsonCloverF DF(gaugeF, _halfF.get(), op.D.Mass(), _p.csw, _p.boundary);
  FermionField tF(_halfF.get());
  auto AF = [&](const FermionField& in, FermionField& out) {
    DF.Mpc(in, tF);
    DF.MpcDag(tF, out);
  };
  auto inner = [&](const FermionField& r, FermionField& e, const SolverControl& c) {
    e.checkerboard = r.checkerboard;
    PositiveSystem<FermionField, decltype(AF)> system{AF, r, e, std::sqrt(norm2(r))};
    return solveToTrueResidual("single-precision CG on Mhat^dag Mhat of a fermion monomial", c, system);
  };
  NormalSchur A(op.D, _half);
  SolverControl control;
  control.tolerance = _p.force_tolerance;
  control.max_iterations = _p.max_iterations;
  _iterations += solveMixedPrecision<FermionField>(A, _halfF.get(), inner, b, x, control).iterations;
}

FermionFieldD EvenOddFermionMonomial::wholeField(WilsonCloverD& D, const FermionFieldD& x, bool dag) const {
  FermionFieldD hop(_half), odd(_half), whole(D.FullLayout());
  if (dag)
    D.MeooeDag(x, hop);
  else
    D.Meooe(x, hop);
  D.MooeeInv(hop, odd);
  odd = -1.0 * odd;
  setCheckerboard(whole, x);
  setCheckerboard(whole, odd);
  return whole;
}

////////////////////////////////////////////////////////////////////////////////
TwoFlavourMonomial::TwoFlavourMonomial(NorlRedBlackCartesian* half, const FermionMonomialParameters& p)
    : EvenOddFermionMonomial(half, p) {}

std::string TwoFlavourMonomial::name() const {
  return formatMessage("two flavours (mass %g, c_sw %g)", _p.mass, _p.csw);
}

void TwoFlavourMonomial::refresh(const GaugeLinksD& U, NorlParallelRNG& rng) {
  _last_force_solution.reset();
  const FermionFieldD eta = drawEta(U, rng);
  Operator op(U, _half, _p, _p.mass);
  op.D.MpcDag(eta, _phi);
}

double TwoFlavourMonomial::action(const GaugeLinksD& U) {
  Operator op(U, _half, _p, _p.mass);
  FermionFieldD X = evenField(), Y = evenField();
  solve(op.D, false, _phi, X, _p.action_tolerance);
  const double yy = op.D.Mpc(X, Y);
  double S = 2 * innerProduct(_phi, X).real() - yy;
  if (_p.csw != 0) S -= 2 * op.D.LogDetMooee(1);
  return S;
}

void TwoFlavourMonomial::force(GaugeLinksD& F, const GaugeLinksD& U) {
  Operator op(U, _half, _p, _p.mass);
  FermionFieldD X = evenField(), Y = evenField();
  forceSolve(op, _phi, X);
  op.D.Mpc(X, Y);
  WilsonCloverDerivative derivative(U, _p.csw, _p.boundary);
  derivative.addBilinear(-2, wholeField(op.D, Y, true), wholeField(op.D, X, false));
  if (_p.csw != 0) derivative.addLogDet(-2, op.D.InverseBlocks(1));
  derivative.force(F);
}

////////////////////////////////////////////////////////////////////////////////
HasenbuschRatioMonomial::HasenbuschRatioMonomial(NorlRedBlackCartesian* half, const FermionMonomialParameters& p,
                                                 double heavy_mass)
    : EvenOddFermionMonomial(half, p), _heavy_mass(heavy_mass) {
  NORL_CHECK_SAYING(std::isfinite(heavy_mass), kSource, "Norl: the heavy mass of a Hasenbusch ratio is not finite");
}

std::string HasenbuschRatioMonomial::name() const {
  return formatMessage("Hasenbusch ratio (mass %g over %g, c_sw %g)", _p.mass, _heavy_mass, _p.csw);
}

// Mhat2^dag phi = Mhat1^dag eta through Mhat2 Mhat2^dag phi = Mhat2 Mhat1^dag eta.
void HasenbuschRatioMonomial::refresh(const GaugeLinksD& U, NorlParallelRNG& rng) {
  _last_force_solution.reset();
  const FermionFieldD eta = drawEta(U, rng);
  Operator light(U, _half, _p, _p.mass), heavy(U, _half, _p, _heavy_mass);
  FermionFieldD t = evenField(), b = evenField();
  light.D.MpcDag(eta, t);
  heavy.D.Mpc(t, b);
  _phi = Zero();
  solve(heavy.D, true, b, _phi, _p.action_tolerance);
}

double HasenbuschRatioMonomial::action(const GaugeLinksD& U) {
  Operator light(U, _half, _p, _p.mass), heavy(U, _half, _p, _heavy_mass);
  FermionFieldD chi = evenField(), X = evenField(), Y = evenField();
  heavy.D.MpcDag(_phi, chi);
  solve(light.D, false, chi, X, _p.action_tolerance);
  const double yy = light.D.Mpc(X, Y);
  double S = 2 * innerProduct(chi, X).real() - yy;
  if (_p.csw != 0) S -= 2 * (light.D.LogDetMooee(1) - heavy.D.LogDetMooee(1));
  return S;
}

void HasenbuschRatioMonomial::force(GaugeLinksD& F, const GaugeLinksD& U) {
  Operator light(U, _half, _p, _p.mass), heavy(U, _half, _p, _heavy_mass);
  FermionFieldD chi = evenField(), X = evenField(), Y = evenField();
  heavy.D.MpcDag(_phi, chi);
  forceSolve(light, chi, X);
  light.D.Mpc(X, Y);
  WilsonCloverDerivative derivative(U, _p.csw, _p.boundary);
  derivative.addBilinear(-2, wholeField(light.D, Y, true), wholeField(light.D, X, false));
  derivative.addBilinear(2, wholeField(heavy.D, _phi, true), wholeField(heavy.D, X, false));
  if (_p.csw != 0) {
    derivative.addLogDet(-2, light.D.InverseBlocks(1));
    derivative.addLogDet(2, heavy.D.InverseBlocks(1));
  }
  derivative.force(F);
}

}  // namespace QCD
}  // namespace Norl
