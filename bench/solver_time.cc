// solver_time: time to solution of the Wilson-Dirac solvers on NERSC
// configurations, against the rate of the hopping kernel they run on.
//
//   solver_time FILE... [--mass 0.1] [--tol 1e-10] [--reps 3]
//
// For each file (e.g. 16^4 near-unit and random configurations written by
// nersc_make_config): the Dhop kernel's Mflop/s in single precision (the
// hand-written kernel) and in double precision (tensor code), on whole and
// half fields; then each solver (CG on Mdag M, even-odd CG, BiCGStab, all in
// double; mixed: even-odd CG in single with double-precision defect
// correction) on one point source: iterations, true residual, seconds (the
// median of --reps solves), the solver's Gflop/s and its ratio to the rate of
// the kernel it runs on (single half-field Dhop for mixed, double otherwise),
// the ratio of its time with exact sums to its time with plain double sums,
// and the speed-ups of even-odd over CG and of mixed over even-odd.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_timing.h"
#include "parallelIO/NorlNerscHeader.h"

using namespace Norl;
using namespace Norl::QCD;

namespace {

std::vector<int> dimensionsOf(const std::string& file) {
  std::vector<int> dims;
  if (!nerscFileDimensions(file, dims)) {
    std::fprintf(stderr, "solver_time: %s: not a readable NERSC header\n", file.c_str());
    std::exit(1);
  }
  return dims;
}

// Mflop/s of the hopping term on field in (1320 flop per output site).
template <class Op, class Field>
double dhopRate(Op& D, const Field& in, int reps) {
  Field out(in._norl);
  const double sites = (double)in._norl->_outer_sites * in._norl->_inner_sites;
  const int nloop = std::max(10, (int)(2e8 / (1320 * sites)));
  std::vector<double> rates;
  for (int r = 0; r < reps; r++) {
    const double us = bench::timeLoop(nloop, [&] { D.Dhop(in, out); });
    rates.push_back(1320 * sites * nloop / us);
  }
  return bench::median(rates);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> files;
  double mass = 0.1, tol = 1e-10;
  int reps = 3;
  for (int i = 1; i < argc; i++) {
    const std::string a = argv[i];
    if (a == "--mass" && i + 1 < argc)
      mass = std::atof(argv[++i]);
    else if (a == "--tol" && i + 1 < argc)
      tol = std::atof(argv[++i]);
    else if (a == "--reps" && i + 1 < argc)
      reps = std::max(1, std::atoi(argv[++i]));
    else
      files.push_back(a);
  }
  if (files.empty()) {
    std::fprintf(stderr, "usage: solver_time FILE... [--mass M] [--tol T] [--reps N]\n");
    return 2;
  }
  int no_argc = 1;
  Norl_init(&no_argc, &argv);

  for (const std::string& file : files) {
    std::vector<int> dims = dimensionsOf(file), simdF{1, 1, 1, 2}, simdD{1, 1, 1, 1}, mpi{1, 1, 1, 1};
    NorlCartesian fullF(dims, simdF, mpi), fullD(dims, simdD, mpi);
    NorlRedBlackCartesian halfF(dims, simdF, mpi), halfD(dims, simdD, mpi);
    LatticeGaugeField gaugeF(&fullF);
    NerscField header;
    readNerscConfiguration(gaugeF, header, file);
    LatticeGaugeFieldD gaugeD(&fullD);
    precisionChange(gaugeD, gaugeF);
    WilsonDiracF DF(gaugeF, &halfF, mass);
    WilsonDiracD DD(gaugeD, &halfD, mass);

    std::printf("%s: %d.%d.%d.%d, plaquette %.6f, mass %g, tolerance %g\n", file.c_str(), dims[0], dims[1], dims[2],
                dims[3], averagePlaquette(gaugeF), mass, tol);
    FermionField wholeF(&fullF), halfInF(&halfF);
    FermionFieldD wholeD(&fullD), halfInD(&halfD);
    NorlParallelRNG rng(&fullF);
    fixedSeed seed({5});
    rng.Seed(seed);
    rng.fill(wholeF, rng._normal);
    precisionChange(wholeD, wholeF);
    pickCheckerboard(0, halfInF, wholeF);
    pickCheckerboard(0, halfInD, wholeD);
    const double kF = dhopRate(DF, wholeF, reps), kFh = dhopRate(DF, halfInF, reps);
    const double kD = dhopRate(DD, wholeD, reps), kDh = dhopRate(DD, halfInD, reps);
    std::printf("  Dhop Mflop/s: single %.0f (half field %.0f), double %.0f (half field %.0f)\n", kF, kFh, kD, kDh);

    FermionFieldD b(&fullD), x(&fullD);
    b = Zero();
    vSpinColourVectorD::scalar_object delta;
    zeroit(delta);
    delta()(0)(0) = 1.0;
    pokeSite(delta, b, std::vector<int>{0, 0, 0, 0});
    SolverControl control;
    control.tolerance = tol;
    control.max_iterations = 100000;
    const char* names[] = {"cg", "eo-cg", "bicgstab", "mixed"};
    double seconds[4];
    for (int s = 0; s < 4; s++) {
      // Each repetition solves with exact sums and with plain double sums
      // (--norl-fast-reductions), the one that goes first alternating.
      std::vector<double> times, fast_times;
      SolverReport report;
      auto solve = [&](bool fast) {
        NorlReductions::_fast = fast;
        x = Zero();
        SolverReport r;
        if (s == 0) r = solveNormalCG(DD, b, x, control, wilsonFlops(DD));
        if (s == 1) r = solveSchurCG(DD, &halfD, b, x, control, wilsonFlops(DD));
        if (s == 2) r = solveBiCGStab(DD, b, x, control, wilsonFlops(DD));
        if (s == 3)
          r = solveMixedPrecision<FermionField>(
              DD, &fullF,
              [&](const FermionField& rF, FermionField& eF, const SolverControl& c) {
                return solveSchurCG(DF, &halfF, rF, eF, c, wilsonFlops(DF));
              },
              b, x, control, wilsonFlops(DD));
        NorlReductions::_fast = false;
        if (fast)
          fast_times.push_back(r.seconds);
        else {
          times.push_back(r.seconds);
          report = r;
        }
      };
      for (int r = 0; r < reps; r++) bench::alternately(r, [&] { solve(false); }, [&] { solve(true); });
      seconds[s] = bench::median(times);
      const double gflops = report.flops / seconds[s] * 1e-9;
      const double kernel = s == 3 ? kFh : (s == 1 ? kDh : kD);
      std::printf(
          "  %-8s iterations %6d  residual %.2e  seconds %8.3f  Gflop/s %6.2f  (%3.0f%% of its Dhop)  exact/fast sums "
          "%.2fx\n",
          names[s], report.iterations, report.residual, seconds[s], gflops, 100 * gflops * 1e3 / kernel,
          seconds[s] / bench::median(fast_times));
    }
    std::printf("  eo-cg over cg: %.2fx faster; mixed over eo-cg: %.2fx faster\n", seconds[0] / seconds[1],
                seconds[1] / seconds[3]);
  }
  Norl_finalize();
  return 0;
}
