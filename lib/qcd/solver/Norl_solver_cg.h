// Norl_solver_cg.h: conjugate gradient on the normal equations, on the whole
// lattice and on one parity.
//
//   conjugateGradient(A, rhs, x, target, iterations, flops)
//       the iteration itself: A(in, out) applies a hermitian positive
//       operator; x (the initial guess) is refined until the recursive
//       residual |rhs - A x| is at most target, or for the given number of
//       iterations; returns the iterations done and adds the flops spent
//       (A's own: the caller's count of each application, opFlops)
//   solveNormalCG(D, b, x, control, flops)
//       D x = b through D^dag D x = D^dag b (MdagM), x whole-lattice fields
//   solveSchurCG(D, half, b, x, control, flops)
//       the same with the even/odd blocks: on the odd sites
//         Mpc x_o = b_o - Meooe MooeeInv b_e,
//       solved through MpcDagMpc, then x_e = MooeeInv (b_e - Meooe x_o).
//       b and x are whole-lattice fields; half is the red-black layout of
//       their lattice, the one D's Meooe and Mpc act on.
// Both stop on |b - D x| / |b| <= control.tolerance with D the whole
// operator (M), so the answer is the one asked for whatever the conditioning
// of the normal equations (Norl_solver_control.h), and report the true
// residual. x holds the initial guess (zero, or a better one) and must not be
// b. Sums are taken in double precision in either precision of fields.
#pragma once

#include <cmath>

#include "lattice/Norl_lattice_checkerboard.h"
#include "lattice/Norl_lattice_field_ops.h"
#include "qcd/solver/Norl_solver_control.h"
#include "qcd/Norl_sparse_matrix.h"

namespace Norl {

template <class Field, class Op>
inline int conjugateGradient(Op&& A, const Field& rhs, Field& x, double target, int iterations, double opFlops,
                             double& flops) {
  const double lin = linearFlops(rhs);
  Field r(rhs), p(rhs), Ap(rhs);
  A(x, Ap);
  double rr = assignNorm2(r, rhs - Ap);
  flops += opFlops + 2 * lin;
  p = r;
  const double target2 = target * target;
  int k = 0;
  while (rr > target2 && k < iterations) {
    A(p, Ap);
    const double pAp = innerProduct(p, Ap).real();
    const double a = rr / pAp;
    x = x + a * p;
    const double next = assignNorm2(r, r - a * Ap);
    p = r + (next / rr) * p;
    rr = next;
    flops += opFlops + 5 * lin;
    k++;
  }
  return k;
}

namespace solver_detail {

template <class Field>
inline double relativeResidual(SparseMatrixBase<Field>& D, const Field& b, const Field& x, double bnorm,
                               double& flops, double Mflops) {
  Field Dx(b._norl);
  D.M(x, Dx);
  Field r(b._norl);
  r.checkerboard = b.checkerboard;
  const double rr = assignNorm2(r, b - Dx);
  flops += Mflops + 2 * linearFlops(b);
  return std::sqrt(rr) / bnorm;
}

template <class Field>
struct NormalEquations {
  SparseMatrixBase<Field>& D;
  const Field& b;
  Field& x;
  OperatorFlops cost;
  Field rhs;
  double bnorm;
  double flops = 0;
  NormalEquations(SparseMatrixBase<Field>& D_, const Field& b_, Field& x_, const OperatorFlops& c)
      : D(D_), b(b_), x(x_), cost(c), rhs(b_._norl), bnorm(std::sqrt(norm2(b_))) {
    D.Mdag(b, rhs);
    flops += cost.M;
  }
  double trueResidual() { return relativeResidual(D, b, x, bnorm, flops, cost.M); }
  int refine(double target, int iterations) {
    // |D^dag r| <= |D^dag| |r|, with |D^dag| estimated by |D^dag b| / |b|.
    const double scale = std::sqrt(norm2(rhs));
    auto A = [&](const Field& in, Field& out) {
      double ni, no;
      D.MdagM(in, out, ni, no);
    };
    return conjugateGradient(A, rhs, x, target * scale, iterations, 2 * cost.M, flops);
  }
};

template <class Field>
struct SchurEquations {
  CheckerBoardedSparseMatrixBase<Field>& D;
  const Field& b;
  Field& x;
  OperatorFlops cost;
  NorlBase* half;
  Field b_e, b_o, x_o, rhs;
  double bnorm;
  double flops = 0;
  SchurEquations(CheckerBoardedSparseMatrixBase<Field>& D_, NorlBase* half_, const Field& b_, Field& x_,
                 const OperatorFlops& c)
      : D(D_), b(b_), x(x_), cost(c), half(half_), b_e(half_), b_o(half_), x_o(half_), rhs(half_),
        bnorm(std::sqrt(norm2(b_))) {
    pickCheckerboard(0, b_e, b);
    pickCheckerboard(1, b_o, b);
    pickCheckerboard(1, x_o, x);
    // rhs := MpcDag (b_o - Meooe MooeeInv b_e)
    Field t(half), u(half), src(half);
    D.MooeeInv(b_e, t);
    D.Meooe(t, u);
    src.checkerboard = 1;
    src = b_o - u;
    D.MpcDag(src, rhs);
    flops += 0.5 * cost.M + cost.Mpc + linearFlops(src);
    rebuild();
  }
  // x_e := MooeeInv (b_e - Meooe x_o); both parities into x.
  void rebuild() {
    Field t(half), u(half), x_e(half);
    D.Meooe(x_o, t);
    u.checkerboard = 0;
    u = b_e - t;
    D.MooeeInv(u, x_e);
    setCheckerboard(x, x_e);
    setCheckerboard(x, x_o);
    flops += 0.5 * cost.M + linearFlops(u);
  }
  double trueResidual() { return relativeResidual(D, b, x, bnorm, flops, cost.M); }
  int refine(double target, int iterations) {
    const double scale = std::sqrt(norm2(rhs));
    auto A = [&](const Field& in, Field& out) {
      double ni, no;
      D.MpcDagMpc(in, out, ni, no);
    };
    const int k = conjugateGradient(A, rhs, x_o, target * scale, iterations, 2 * cost.Mpc, flops);
    rebuild();
    return k;
  }
};

}  // namespace solver_detail

template <class Field>
inline SolverReport solveNormalCG(SparseMatrixBase<Field>& D, const Field& b, Field& x,
                                  const SolverControl& control, const OperatorFlops& flops = OperatorFlops()) {
  solver_detail::NormalEquations<Field> problem(D, b, x, flops);
  return solveToTrueResidual("conjugate gradient on Mdag M", control, problem);
}

template <class Field>
inline SolverReport solveSchurCG(CheckerBoardedSparseMatrixBase<Field>& D, NorlBase* half, const Field& b, Field& x,
                                 const SolverControl& control, const OperatorFlops& flops = OperatorFlops()) {
  solver_detail::SchurEquations<Field> problem(D, half, b, x, flops);
  return solveToTrueResidual("even-odd conjugate gradient on MpcDag Mpc", control, problem);
}

}  // namespace Norl
