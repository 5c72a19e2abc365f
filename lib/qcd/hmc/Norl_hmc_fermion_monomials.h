// Norl_hmc_fermion_monomials.h: the quark determinants of the HMC, two
// flavours of Wilson or Wilson-clover quarks, even-odd preconditioned, and the
// Hasenbusch ratio of two masses, as monomials (Norl_hmc_monomial.h).
//
// The operator is WilsonClover (Norl_qcd_wilson_clover.h), D = A - 1/2 Dhop,
// of mass m (= 1/(2 kappa) - 4), c_sw and the fermion boundary phases; with
// the site blocks A and the hopping term between the parities,
//   det D = det A_oo det Mhat,   Mhat = A_ee - 1/4 Dhop A_oo^-1 Dhop
// on the even sites (WilsonClover::Mpc on an even half field).
//
//   TwoFlavourMonomial(half, p)   det(D^dag D):
//     S = phi^dag (Mhat^dag Mhat)^-1 phi  - 2 sum_{x odd} ln |det A_oo(x)|
//   HasenbuschRatioMonomial(half, p, heavy_mass)
//                                 det(D(m)^dag D(m)) / det(D(m2)^dag D(m2)),
//                                 m = p.mass, m2 = heavy_mass:
//     S = phi^dag Mhat2 (Mhat1^dag Mhat1)^-1 Mhat2^dag phi
//         - 2 sum_{x odd} [ln |det A_oo^(m)(x)| - ln |det A_oo^(m2)(x)|]
// The log det terms are there for c_sw != 0 only (at c_sw = 0 they are
// constants). TwoFlavour(m2) and Ratio(m, m2) together are det(D(m)^dag D(m)).
//
// refresh(U, rng) draws eta on the whole layout of U with density
// exp(-eta^dag eta) (each real component normal of variance 1/2, from each
// site's own engine: every layout draws the same field), keeps its even
// sites and sets phi so that S = eta^dag eta (the pseudofermion part) at U:
// phi = Mhat^dag eta; for the ratio phi = Mhat2^-dag Mhat1^dag eta (one solve
// of Mhat2 Mhat2^dag, to action_tolerance).
//
// action(U) solves (Mhat1^dag Mhat1) X = chi (chi = phi, or Mhat2^dag phi) to
// the relative true residual action_tolerance by CG on the even sites and
// returns 2 Re(chi^dag X) - |Mhat1 X|^2, the pseudofermion action with an
// error of second order in the residual, plus the log det terms: all double
// precision, every sum exact (the same bits on every layout and thread
// count).
//
// force(F, U) solves to force_tolerance, in double precision or, with
// mixed_precision, by defect correction (solveMixedPrecision): the residual
// of Mhat1^dag Mhat1 in double precision, each correction from CG on the
// single-precision operator of the same links (the hand-written kernel), on
// layouts with two sites per register along the last dimension whose extent
// on each process is a multiple of 4 (one must exist: checked when the
// monomial is built). Single-precision arithmetic does not depend on the SIMD
// layout, so the force is the same bits on every layout either way. With
// Y = Mhat1 X
//   dS = -2 Re(Y^dag dMhat1 X) [+ 2 Re(phi^dag dMhat2 X) for the ratio]
//        - 2 sum_odd tr(A1^-1 dA1) [+ 2 sum_odd tr(A2^-1 dA2)].
// For the Schur operator, Re(Y^dag dMhat X) = Re(Q^dag dD P) with the whole
// fields P = (X, 1/2 A_oo^-1 Dhop X), Q = (Y, 1/2 A_oo^-1 DhopDag Y) (even,
// odd sites): the derivatives of A_ee, of A_oo^-1 and of both hopping terms
// in one bilinear of D, whose force WilsonCloverDerivative
// (Norl_qcd_wilson_clover_force.h) gives, with the log det terms.
// With start_from_last_force, each force solve after the first since the
// last refresh (or setPseudofermion) starts from the previous force
// solution X instead of zero: the links have moved by one step of the
// integrator since, so it is close. The result then depends on the previous
// force call, within the tolerance; refresh forgets it, so a trajectory's
// forces depend only on its own start (and a run resumed at a trajectory
// boundary stays the same bits). It saves a little in double precision
// (159 -> 148 iterations for clover on 8^4, one step of 0.05 on; see
// bench/fermion_force) and nothing in mixed precision, where each
// single-precision solve reduces the residual by a fixed factor.
//
// pseudofermion() and setPseudofermion(phi) read and set phi (an even half
// field on half).
// iterations() counts every CG iteration of refresh, action and force (the
// single-precision ones of a mixed solve). bench/fermion_force times a force
// evaluation both ways.
// Preconditions (checked where used): U on a double-precision whole-lattice
// layout, half its red-black form; the solves converge within
// max_iterations or stop the program with the solver's report.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Norl_cartesian.h"
#include "Norl_red_black.h"
#include "qcd/fermion/Norl_qcd_fermion_boundary.h"
#include "qcd/fermion/Norl_qcd_wilson_clover.h"
#include "qcd/hmc/Norl_hmc_monomial.h"

namespace Norl {
namespace QCD {

struct FermionMonomialParameters {
  double mass;  // m = 1/(2 kappa) - 4
  double csw = 0;
  FermionBoundary boundary = FermionBoundary::antiperiodicTime();
  double action_tolerance = 1e-12;  // relative residual of the action solves
  double force_tolerance = 1e-9;    // of the force solves
  int max_iterations = 10000;
  bool mixed_precision = false;     // the force solves in single precision, corrected in double
  bool start_from_last_force = false;  // a force solve starts from the previous one's solution
};

// What the two monomials share: the pseudofermion on the even sites and the
// solves with the operators of the current links.
class EvenOddFermionMonomial : public Monomial {
 public:
  long iterations() const override { return _iterations; }
  const FermionMonomialParameters& parameters() const { return _p; }
  // phi, an even half field (refresh sets it; a test or a restart may too).
  const FermionFieldD& pseudofermion() const { return _phi; }
  void setPseudofermion(const FermionFieldD& phi);

 protected:
  EvenOddFermionMonomial(NorlRedBlackCartesian* half, const FermionMonomialParameters& p);

  // The operator of mass m at U, with its even-odd form.
  struct Operator {
    LatticeGaugeFieldD gauge;
    WilsonCloverD D;
    Operator(const GaugeLinksD& U, NorlRedBlackCartesian* half, const FermionMonomialParameters& p, double mass);
  };
  // eta on the even sites, drawn as the header says.
  FermionFieldD drawEta(const GaugeLinksD& U, NorlParallelRNG& rng) const;
  // x := A^-1 b on the even sites, A = Mhat^dag Mhat (or Mhat Mhat^dag with
  // dag_last), from the x given, to the tolerance given.
  void solve(WilsonCloverD& D, bool dag_last, const FermionFieldD& b, FermionFieldD& x, double tolerance);
  // The same for A = Mhat^dag Mhat of op to force_tolerance, in mixed
  // precision if asked, from the last force solution if asked (else from x).
  void forceSolve(Operator& op, const FermionFieldD& b, FermionFieldD& x);
  void mixedSolve(Operator& op, const FermionFieldD& b, FermionFieldD& x);
  // The whole field (x, -A_oo^-1 Meooe x) (MeooeDag with dag).
  FermionFieldD wholeField(WilsonCloverD& D, const FermionFieldD& x, bool dag) const;
  FermionFieldD evenField() const;  // zero

  NorlRedBlackCartesian* _half;
  std::unique_ptr<NorlCartesian> _fullF;  // the single-precision layouts (mixed_precision)
  std::unique_ptr<NorlRedBlackCartesian> _halfF;
  FermionMonomialParameters _p;
  FermionFieldD _phi;
  std::optional<FermionFieldD> _last_force_solution;  // start_from_last_force, since the last refresh
  long _iterations = 0;
};

class TwoFlavourMonomial : public EvenOddFermionMonomial {
 public:
  TwoFlavourMonomial(NorlRedBlackCartesian* half, const FermionMonomialParameters& p);
  std::string name() const override;
  void refresh(const GaugeLinksD& U, NorlParallelRNG& rng) override;
  double action(const GaugeLinksD& U) override;
  void force(GaugeLinksD& F, const GaugeLinksD& U) override;
};

class HasenbuschRatioMonomial : public EvenOddFermionMonomial {
 public:
  HasenbuschRatioMonomial(NorlRedBlackCartesian* half, const FermionMonomialParameters& p, double heavy_mass);
  std::string name() const override;
  void refresh(const GaugeLinksD& U, NorlParallelRNG& rng) override;
  double action(const GaugeLinksD& U) override;
  void force(GaugeLinksD& F, const GaugeLinksD& U) override;
  double heavyMass() const { return _heavy_mass; }

 private:
  double _heavy_mass;
};

}  // namespace QCD
}  // namespace Norl
