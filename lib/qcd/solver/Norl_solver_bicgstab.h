// Norl_solver_bicgstab.h: the stabilised bi-conjugate gradient method on the
// operator itself.
//
//   solveBiCGStab(D, b, x, control, flops)
//       D x = b with whole-lattice fields and M, x holding the initial guess
//       (and not b); the shadow residual is the residual at each (re)start.
// Each iteration applies M twice. The iteration stops when its recursive
// residual is below the target, the true residual |b - D x| / |b| is then
// computed and the method restarted from x while it misses the tolerance
// (Norl_solver_control.h). A breakdown (<r0, r> or <r0, v> vanishing)
// restarts as well. Sums are taken in double precision.
#pragma once

#include <cmath>

#include "lattice/Norl_lattice_field_ops.h"
#include "qcd/solver/Norl_solver_cg.h"
#include "qcd/solver/Norl_solver_control.h"
#include "qcd/Norl_sparse_matrix.h"

namespace Norl {

namespace solver_detail {

template <class Field>
struct BiCGStabEquations {
  SparseMatrixBase<Field>& D;
  const Field& b;
  Field& x;
  OperatorFlops cost;
  double bnorm;
  double flops = 0;
  BiCGStabEquations(SparseMatrixBase<Field>& D_, const Field& b_, Field& x_, const OperatorFlops& c)
      : D(D_), b(b_), x(x_), cost(c), bnorm(std::sqrt(norm2(b_))) {}
  double trueResidual() { return relativeResidual(D, b, x, bnorm, flops, cost.M); }
  int refine(double target, int iterations) {
    const double lin = linearFlops(b);
    Field r(b._norl), r0(b._norl), p(b._norl), v(b._norl), s(b._norl), t(b._norl);
    D.M(x, v);
    double rr = assignNorm2(r, b - v);
    r0 = r;
    p = r;
    ComplexD rho = ComplexD(rr, 0);
    flops += cost.M + 2 * lin;
    const double target2 = target * target * bnorm * bnorm;
    int k = 0;
    while (rr > target2 && k < iterations) {
      D.M(p, v);
      const ComplexD r0v = innerProduct(r0, v);
      if (std::abs(r0v) == 0.0) break;
      const ComplexD alpha = rho / r0v;
      s = r - alpha * v;
      D.M(s, t);
      const double tt = norm2(t);
      const ComplexD omega = tt > 0 ? innerProduct(t, s) / tt : ComplexD(0, 0);
      x = x + alpha * p + omega * s;
      rr = assignNorm2(r, s - omega * t);
      const ComplexD next = innerProduct(r0, r);
      flops += 2 * cost.M + 16 * lin;
      k++;
      if (std::abs(next) == 0.0 || std::abs(omega) == 0.0) break;
      const ComplexD beta = (next / rho) * (alpha / omega);
      p = r + beta * (p - omega * v);
      flops += 4 * lin;
      rho = next;
    }
    return k;
  }
};

}  // namespace solver_detail

template <class Field>
inline SolverReport solveBiCGStab(SparseMatrixBase<Field>& D, const Field& b, Field& x, const SolverControl& control,
                                  const OperatorFlops& flops = OperatorFlops()) {
  solver_detail::BiCGStabEquations<Field> problem(D, b, x, flops);
  return solveToTrueResidual("BiCGStab", control, problem);
}

}  // namespace Norl
