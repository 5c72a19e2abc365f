// Norl_solver_mixed.h: mixed-precision defect correction.
//
//   solveMixedPrecision<FieldF>(D, layoutF, inner, b, x, control, flops,
//                               inner_tolerance)
//       D x = b in the precision of b and x (double), each step solving for
//       the correction in single precision:
//         r = b - D x             outer precision, the true residual
//         e ~ D^-1 r              inner(rF, eF, innerControl), single
//         x = x + e
//       inner(const FieldF& r, FieldF& e, const SolverControl& c) is any
//       solver of this library on the single-precision operator (for Wilson
//       fermions the even-odd CG on the hand-written kernel), e starts at
//       zero; it returns its SolverReport. layoutF is the whole-lattice
//       layout of the single-precision fields (precisionChange converts).
// Each inner solve reduces the residual by inner_tolerance (1e-5 unless
// given: single precision cannot do much better), or to what the outer
// tolerance still needs; the inner solver is told not to stop the program
// and is given the iterations that are left. Iterations and flops of the
// report are those of the inner solves plus the outer residuals; it stops on
// the outer true residual (Norl_solver_control.h).
#pragma once

#include <algorithm>
#include <cmath>

#include "lattice/Norl_lattice_field_ops.h"
#include "lattice/Norl_lattice_precision.h"
#include "qcd/solver/Norl_solver_control.h"
#include "qcd/Norl_sparse_matrix.h"

namespace Norl {

namespace solver_detail {

template <class FieldF, class FieldD, class Inner>
struct DefectCorrection {
  SparseMatrixBase<FieldD>& D;
  NorlBase* layoutF;
  Inner& inner;
  const FieldD& b;
  FieldD& x;
  OperatorFlops cost;
  double inner_tolerance;
  FieldD r;
  double bnorm, rnorm = 0;
  double flops = 0;
  DefectCorrection(SparseMatrixBase<FieldD>& D_, NorlBase* layoutF_, Inner& inner_, const FieldD& b_, FieldD& x_,
                   const OperatorFlops& c, double inner_tol)
      : D(D_), layoutF(layoutF_), inner(inner_), b(b_), x(x_), cost(c), inner_tolerance(inner_tol), r(b_._norl),
        bnorm(std::sqrt(norm2(b_))) {}
  double trueResidual() {
    FieldD Dx(b._norl);
    D.M(x, Dx);
    rnorm = std::sqrt(assignNorm2(r, b - Dx));
    flops += cost.M + 2 * linearFlops(b);
    return rnorm / bnorm;
  }
  int refine(double target, int iterations) {
    FieldF rF(layoutF), eF(layoutF);
    precisionChange(rF, r);
    eF = Zero();
    SolverControl c;
    c.tolerance = std::max(inner_tolerance, target * bnorm / rnorm);
    c.max_iterations = iterations;
    c.stop_on_failure = false;
    const SolverReport report = inner(rF, eF, c);
    FieldD e(b._norl);
    precisionChange(e, eF);
    x = x + e;
    flops += report.flops + linearFlops(b);
    return report.iterations;
  }
};

}  // namespace solver_detail

template <class FieldF, class FieldD, class Inner>
inline SolverReport solveMixedPrecision(SparseMatrixBase<FieldD>& D, NorlBase* layoutF, Inner&& inner, const FieldD& b,
                                        FieldD& x, const SolverControl& control,
                                        const OperatorFlops& flops = OperatorFlops(), double inner_tolerance = 1e-5) {
  solver_detail::DefectCorrection<FieldF, FieldD, std::remove_reference_t<Inner>> problem(D, layoutF, inner, b, x,
                                                                                        flops, inner_tolerance);
  return solveToTrueResidual("mixed-precision defect correction", control, problem);
}

}  // namespace Norl
