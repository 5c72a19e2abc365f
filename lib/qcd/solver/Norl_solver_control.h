// Norl_solver_control.h: what every solver of Norl takes and reports, and the
// loop that makes them stop on the true residual.
//
//   SolverControl   tolerance: the target of |b - D x| / |b|;
//                   max_iterations: the most iterations (operator applications
//                   of the iteration proper; restarts count theirs);
//                   stop_on_failure: a solve that does not reach the
//                   tolerance within the count stops the program with a
//                   message (the default) or returns converged = false
//   OperatorFlops   flop counts of one application of M (or Mdag) on a whole
//                   field and of Mpc (or MpcDag) on a half field; 0 where
//                   unknown. wilsonFlops(D) gives those of WilsonDirac
//   SolverReport    iterations, the true relative residual at the end,
//                   flops, seconds, converged; setup_seconds: the time of a
//                   preparation made before the solve and not included in
//                   seconds (the multigrid setup; 0 for the Krylov solvers)
//   linearFlops(f)  flops of one axpy, inner product or norm over f
//
// solveToTrueResidual(name, control, problem) is the loop the solvers share.
// problem.trueResidual() returns |b - D x| / |b| of the current solution,
// computed in the precision of the outer fields with sums in double;
// problem.refine(target, iterations) improves the solution until the
// solver's own (recursively updated) residual is below target times |b| and
// returns the iterations it took, at most the ones given. The iterated
// residual drifts away from the true one, so after each refinement the true
// residual is computed and, while it misses the tolerance, the target is
// lowered in proportion (by at least a half) and the solver restarted from
// the current solution.
// Running out of iterations gives
//   "Norl: NAME did not converge: true residual R > tolerance T after N
//    iterations (at most M)"
// and the assertion report, or converged = false; a solver that can make no
// more progress (a breakdown, or its own residual already below any target)
// or a residual that is not a number stops the same way before the count is
// used up, with "(at most M; no progress)".
#pragma once

#include <cmath>

#include "Norl_assert.h"
#include "Norl_init.h"
#include "lattice/Norl_lattice_base.h"

namespace Norl {

struct SolverControl {
  double tolerance = 1e-10;
  int max_iterations = 10000;
  bool stop_on_failure = true;
};

struct OperatorFlops {
  double M = 0;    // per application on a whole field
  double Mpc = 0;  // per application on a half field
};

struct SolverReport {
  int iterations = 0;
  double residual = 0;  // |b - D x| / |b| at the end
  double flops = 0;
  double seconds = 0;
  bool converged = false;
  double setup_seconds = 0;
};

// Two flops (a multiply and an add) per real number of the field.
template <class vobj>
inline double linearFlops(const Lattice<vobj>& f) {
  return 2.0 * (sizeof(typename vobj::scalar_object) / sizeof(typename vobj::scalar_type::value_type)) *
         f._norl->_outer_sites * f._norl->_inner_sites * f._norl->_nprocesses;
}

namespace solver_detail {
static inline const char* source() { return NORL_HEADER_SOURCE("qcd/solver/Norl_solver_control"); }
}  // namespace solver_detail

template <class Problem>
inline SolverReport solveToTrueResidual(const char* name, const SolverControl& control, Problem& problem) {
  SolverReport report;
  const double start = usecond();
  double target = control.tolerance;
  constexpr int kIdleRounds = 30;
  int rounds = 0, idle = 0;
  bool stalled = false;
  for (;;) {
    report.residual = problem.trueResidual();
    if (report.residual <= control.tolerance) {
      report.converged = true;
      break;
    }
    const int left = control.max_iterations - report.iterations;
    stalled = !std::isfinite(report.residual);
    if (left <= 0 || stalled) break;
    if (rounds++ > 0) target *= 0.5 * control.tolerance / report.residual;
    const int done = problem.refine(target, left);
    report.iterations += done;
    // A solver whose own residual stays below a target lowered 2^30 times
    // has nothing more to give in this precision.
    idle = done == 0 ? idle + 1 : 0;
    stalled = idle == kIdleRounds;
    if (stalled) break;
  }
  report.flops = problem.flops;
  report.seconds = 1e-6 * (usecond() - start);
  if (!report.converged && control.stop_on_failure)
    NORL_CHECK_SAYING(report.converged, solver_detail::source(),
                      formatMessage("Norl: %s did not converge: true residual %.3e > tolerance %.3e after %d "
                                    "iterations (at most %d%s)",
                                    name, report.residual, control.tolerance, report.iterations,
                                    control.max_iterations, stalled ? "; no progress" : ""));
  return report;
}

}  // namespace Norl
