// Norl_pion: the pion correlator of a gauge configuration (a NERSC, ILDG or
// SciDAC file, told by its content) with Wilson or Wilson-clover fermions.
//
//   Norl_pion FILE [--mass M | --kappa K] [--csw C] [--bc-t periodic|antiperiodic]
//             [--source x.y.z.t] [--tol T]
//             [--solver cg|eo-cg|mixed|bicgstab|mg] [--max-iterations N]
//             [--mg-levels 2] [--mg-block a.b.c.d] [--mg-vectors N]
//             [--simd-dim D] [--mpi a.b.c.d] [--omp N]
//
// Reads the configuration at the size the file gives, solves D S = delta
// for the twelve spin-colour point sources at the source site with
// D = (4 + M) - Dhop / 2 + C (i/4) sigma.F, the Wilson-clover operator
// (M = 1/(2K) - 4 when the hopping parameter K > 0 is given instead of the
// mass; C = c_sw, 0 for plain Wilson fermions; periodic in space, in time as
// --bc-t says; defaults: mass 0.1, c_sw 0, periodic, source 0.0.0.0,
// tolerance 1e-10 on |b - D S| / |b|, solver mixed: even-odd CG in single
// precision corrected in double, the fastest that meets the tolerance) and
// prints the file's plaquette, the solver, the iterations of all twelve
// solves, the worst true residual, the seconds and Gflop/s of the solves,
// then for t = 0 .. T-1
//   pion t C(t)     C(t) = sum over spatial x, spin and colour of
//                          |S(x, t_source + t)|^2, in %.12e.
// The configuration is read in single precision; the double-precision
// solvers work on those links converted to double (the clover blocks are
// built from the double-precision links for both). --mpi is the process
// layout of an MPI build (one process otherwise), --omp the thread count of a
// threaded build (one thread otherwise).
//
// Every sum is exact, so the output apart from the seconds (and setup seconds)
// and Gflop/s lines is the same bits on every process layout, thread count and
// SIMD layout. What runs is therefore chosen from the lattice alone: the
// even-odd forms need even extents, and in single precision one extent divisible by four, whose two
// SIMD lanes then hold an even number of planes each; where the lattice has
// none, mixed uses CG on Mdag M inside. The single-precision lanes are split
// along --simd-dim D, by default the highest dimension whose extent on each
// process allows that (divisible by four for the even-odd forms, else by
// two). With c_sw != 0 the even-odd solvers (eo-cg, mixed) stop at a clover
// block that cannot be inverted, with its message, before any solve.
// --solver mg is the two-level multigrid (Norl_mg_multigrid.h: flexible
// GMRES in double preconditioned by the cycle, smoothing on the even-odd
// form where the single-precision lanes allow one) with aggregates of
// --mg-block sites (default 4.4.4.4; each extent at least 2 and dividing the
// local lattice) and --mg-vectors test vectors (default 20); its setup runs
// once, before the twelve solves, and prints one more line, "setup seconds
// S", before "seconds" (which counts the solves only). A bad
// file stops with the reader's message; a solve that does not
// converge within --max-iterations (default 10000 per source) stops with the
// solver's message and a failure status. Bad options (among them both --mass
// and --kappa), and a --simd-dim or process layout that leaves no such
// extent, exit with status 2 and a usage text.
#include <Norl.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

using namespace Norl;
using namespace Norl::QCD;

namespace {

[[noreturn]] void usage(const std::string& problem) {
  std::fprintf(stderr,
               "Norl_pion: %s\n"
               "usage: Norl_pion FILE [--mass M | --kappa K] [--csw C] [--bc-t periodic|antiperiodic]\n"
               "         [--source x.y.z.t] [--tol T]\n"
               "         [--solver cg|eo-cg|mixed|bicgstab|mg] [--max-iterations N]\n"
               "         [--mg-levels 2] [--mg-block a.b.c.d] [--mg-vectors N]\n"
               "         [--simd-dim D] [--mpi a.b.c.d] [--omp N]\n",
               problem.c_str());
  std::exit(2);
}

// Whether the lattice has the even-odd forms in single precision: even
// extents and one divisible by four to split across the two lanes.
bool evenOddSingle(const std::vector<int>& dims) {
  bool all_even = true, quarter = false;
  for (int d : dims) all_even = all_even && d % 2 == 0, quarter = quarter || d % 4 == 0;
  return all_even && quarter;
}

// The highest dimension whose local extent divides into two lanes of a
// multiple of `planes` planes each, or -1.
int laneDimension(const std::vector<int>& local, int planes) {
  for (int d = 3; d >= 0; d--)
    if (local[d] % (2 * planes) == 0) return d;
  return -1;
}

// The library's start-up options, passed on to Norl_init; the others are the
// program's own.
const char* const kStartOptions[] = {"--mpi", "--omp"};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) usage("missing FILE");
  const std::string file = argv[1];
  double mass = 0.1, kappa = 0, csw = 0, tolerance = 1e-10;
  bool mass_given = false;
  FermionBoundary boundary;
  long max_iterations = 10000, simd_dim = -1;
  std::vector<int> source{0, 0, 0, 0};
  std::string solver = "mixed";
  MultigridParams mg_params;
  std::vector<char*> start{argv[0]};
  for (int i = 2; i < argc; i++) {
    const std::string option = argv[i];
    if (i + 1 >= argc) usage("missing value after " + option);
    const std::string value = argv[++i];
    if (std::find(std::begin(kStartOptions), std::end(kStartOptions), option) != std::end(kStartOptions)) {
      start.insert(start.end(), {argv[i - 1], argv[i]});
    } else if (option == "--mass") {
      if (!NorlCmdOptionNumber(value, mass)) usage("--mass needs a number");
      mass_given = true;
    } else if (option == "--kappa") {
      if (!NorlCmdOptionNumber(value, kappa) || kappa <= 0) usage("--kappa needs a positive number");
    } else if (option == "--csw") {
      if (!NorlCmdOptionNumber(value, csw)) usage("--csw needs a number");
    } else if (option == "--bc-t") {
      if (value != "periodic" && value != "antiperiodic") usage("--bc-t is periodic or antiperiodic");
      boundary = value == "antiperiodic" ? FermionBoundary::antiperiodicTime() : FermionBoundary();
    } else if (option == "--tol") {
      if (!NorlCmdOptionNumber(value, tolerance) || tolerance <= 0) usage("--tol needs a positive number");
    } else if (option == "--max-iterations") {
      if (!NorlCmdOptionNumber(value, max_iterations) || max_iterations < 1 || max_iterations > 100000000)
        usage("--max-iterations needs a positive integer");
    } else if (option == "--simd-dim") {
      if (!NorlCmdOptionNumber(value, simd_dim) || simd_dim < 0 || simd_dim > 3) usage("--simd-dim is 0, 1, 2 or 3");
    } else if (option == "--source") {
      std::string text = value;
      source.clear();
      NorlCmdOptionIntVector(text, source);
      if (source.size() != 4) usage("--source needs four coordinates, e.g. 0.0.0.0");
    } else if (option == "--solver") {
      solver = value;
      if (solver != "cg" && solver != "eo-cg" && solver != "mixed" && solver != "bicgstab" && solver != "mg")
        usage("--solver is cg, eo-cg, mixed, bicgstab or mg");
    } else if (option == "--mg-levels") {
      long levels;
      if (!NorlCmdOptionNumber(value, levels) || levels != 2) usage("--mg-levels is 2 (two levels)");
    } else if (option == "--mg-block") {
      std::string text = value;
      mg_params.block.clear();
      NorlCmdOptionIntVector(text, mg_params.block);
      if (mg_params.block.size() != 4 || *std::min_element(mg_params.block.begin(), mg_params.block.end()) < 2)
        usage("--mg-block needs four extents of at least 2, e.g. 4.4.4.4");
    } else if (option == "--mg-vectors") {
      long vectors;
      if (!NorlCmdOptionNumber(value, vectors) || vectors < 1 || vectors > 64)
        usage("--mg-vectors needs an integer from 1 to 64");
      mg_params.vectors = (int)vectors;
    } else {
      usage("unknown option " + option);
    }
  }
  if (mass_given && kappa > 0) usage("--mass and --kappa are alternatives: give one");
  if (kappa > 0) mass = massFromKappa(kappa);

  // Start-up with the library's options only.
  int start_argc = (int)start.size();
  start.push_back(nullptr);
  char** start_argv = start.data();
  Norl_init(&start_argc, &start_argv);

  std::vector<int> dims = gaugeFileExtents(file);
  for (int d = 0; d < 4; d++)
    if (source[d] < 0 || source[d] >= dims[d])
      usage("--source lies outside the " + extentsText(dims) + " lattice of " + file);
  bool all_even = true;
  for (int d : dims) all_even = all_even && d % 2 == 0;
  if (solver == "eo-cg" && !all_even) usage("--solver eo-cg needs even extents");
  for (int d = 0; solver == "mg" && d < 4; d++)
    if (dims[d] % mg_params.block[d] != 0)
      usage("--mg-block " + extentsText(mg_params.block) + " does not divide the " + extentsText(dims) + " lattice");
  if (laneDimension(dims, 1) < 0) usage(file + " has no even extent to split across the SIMD lanes");

  std::vector<int> simdF{1, 1, 1, 1}, simdD{1, 1, 1, 1}, mpi = NorlDefaultMpi();
  NorlCartesian fullD(dims, simdD, mpi);  // checks the process layout
  const bool even_odd_single = evenOddSingle(dims);
  const int planes = even_odd_single ? 2 : 1;
  const std::vector<int>& local = fullD._locdimensions;
  const int split = simd_dim < 0 ? laneDimension(local, planes) : (int)simd_dim;
  const std::string lanes = "divisible by " + std::to_string(2 * planes) + " to split across the SIMD lanes";
  if (split < 0) usage("the local lattice " + extentsText(local) + " has no extent " + lanes);
  if (local[split] % (2 * planes) != 0)
    usage("--simd-dim " + std::to_string(split) + " needs a local extent " + lanes + " (the local lattice is " +
          extentsText(local) + ")");
  simdF[split] = 2;
  NorlCartesian fullF(dims, simdF, mpi);
  LatticeGaugeField gaugeF(&fullF);
  const GaugeFileInfo info = readGaugeConfiguration(gaugeF, file);
  LatticeGaugeFieldD gaugeD(&fullD);
  precisionChange(gaugeD, gaugeF);

  // The even-odd form (and its inverse clover blocks) only for the solver
  // that runs on it.
  std::unique_ptr<NorlRedBlackCartesian> halfF, halfD;
  if ((solver == "mixed" || solver == "mg") && even_odd_single) halfF.reset(new NorlRedBlackCartesian(dims, simdF, mpi));
  if (solver == "eo-cg") halfD.reset(new NorlRedBlackCartesian(dims, simdD, mpi));
  WilsonCloverF DF(gaugeF, halfF.get(), mass, csw, boundary);
  WilsonCloverD DD(gaugeD, halfD.get(), mass, csw, boundary);

  std::unique_ptr<Multigrid> mg;
  double setup_seconds = 0;
  if (solver == "mg") {
    // The smoother works on the even-odd form where the lanes allow it.
    if (!halfF) mg_params.smoother = MultigridParams::kGmres;
    mg.reset(new Multigrid(gaugeD, DD, DF, mg_params));
    setup_seconds = mg->setup();
  }

  SolverControl control;
  control.tolerance = tolerance;
  control.max_iterations = (int)max_iterations;
  auto inner = [&](const FermionField& r, FermionField& e, const SolverControl& c) {
    return halfF ? solveSchurCG(DF, halfF.get(), r, e, c, wilsonFlops(DF)) : solveNormalCG(DF, r, e, c, wilsonFlops(DF));
  };
  auto solve = [&](const FermionFieldD& b, FermionFieldD& x) {
    x = Zero();
    if (solver == "cg") return solveNormalCG(DD, b, x, control, wilsonFlops(DD));
    if (solver == "eo-cg") return solveSchurCG(DD, halfD.get(), b, x, control, wilsonFlops(DD));
    if (solver == "bicgstab") return solveBiCGStab(DD, b, x, control, wilsonFlops(DD));
    if (solver == "mg") return solveMultigrid(*mg, b, x, control, wilsonFlops(DD));
    return solveMixedPrecision<FermionField>(DD, &fullF, inner, b, x, control, wilsonFlops(DD));
  };

  const int T = dims[3];
  std::vector<double> slices(T, 0.0);
  long iterations = 0;
  double worst = 0, flops = 0, seconds = 0;
  FermionFieldD b(&fullD), S(&fullD);
  typedef vSpinColourVectorD::scalar_object SpinColourD;
  for (int s = 0; s < Ns; s++)
    for (int c = 0; c < Nc; c++) {
      SpinColourD delta;
      zeroit(delta);
      delta()(s)(c) = 1.0;
      b = Zero();
      pokeSite(delta, b, source);
      const SolverReport report = solve(b, S);
      iterations += report.iterations;
      worst = std::max(worst, report.residual);
      flops += report.flops;
      seconds += report.seconds;
      const std::vector<double> norms = sliceNorm2(S, 3);
      for (int t = 0; t < T; t++) slices[t] += norms[t];
    }

  std::printf("plaquette %.10f\n", info.plaquette);
  std::printf("solver %s\n", solver.c_str());
  std::printf("iterations %ld\n", iterations);
  std::printf("residual %.3e\n", worst);
  if (mg) std::printf("setup seconds %.3f\n", setup_seconds);
  std::printf("seconds %.3f\n", seconds);
  std::printf("Gflop/s %.3f\n", seconds > 0 ? flops / seconds * 1e-9 : 0.0);
  for (int t = 0; t < T; t++) std::printf("pion %d %.12e\n", t, slices[(source[3] + t) % T]);

  Norl_finalize();
  return 0;
}
