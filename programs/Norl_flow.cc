// Norl_flow: the gradient flow of a NERSC, ILDG or SciDAC gauge configuration
// (told by its content), its energy density and topological charge along the
// flow, and the scales t0 and w0.
//
//   Norl_flow FILE [--epsilon E] [--tmax T] [--every N] [--flow wilson|symanzik]
//             [--mpi a.b.c.d] [--omp N]
//
// Reads the configuration, as stored, into double precision and integrates
// the flow (Norl_qcd_gradient_flow.h) with floor(T / E + 1/2) steps of size
// E, t_n = n E (defaults: E = 0.01, T = L^2 / 32 with L the smallest extent,
// N = 10, the Wilson flow). It prints
//   plaquette P                        Re tr P / 3 of the file's links, %.12f
//   flow t E_plaq E_clov t2E_clov Q    at t = 0 and after every N-th step:
//                                      t in %.6f, the others in %.12e
//   t0 X                               (or "t0 not reached by t = T")
//   w0 Y                               (or "w0 not reached by t = T")
//   max step error X                   the largest error estimate of a step
// with E_plaq and E_clov the plaquette and clover energy densities, Q the
// clover charge (Norl_qcd_field_strength.h), t0 and w0 = sqrt(w0^2) from the
// history of t^2 E_clov at every step (flowScales, reference 0.3) in %.8f,
// T the last flow time in %.6f, the error in %.3e.
//
// Every sum is exact, so the output is the same bits on every process layout
// (--mpi, in an MPI build) and thread count (--omp, in a threaded build).
// Unknown options and a missing FILE or value exit with status 2 and a usage
// text; a bad value, a file that cannot be opened or holds no NERSC or ILDG header,
// and data that fail the header's checksum, plaquette or link trace exit with
// status 1 and a line naming them. What the reader refuses in a header it has
// parsed (an unknown FLOATING_POINT, a short payload) stops the program with
// the reader's message.
#include <Norl.h>
#include <parallelIO/NorlGaugeFile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>

using namespace Norl;
using namespace Norl::QCD;

namespace {

[[noreturn]] void usage(const std::string& problem) {
  std::fprintf(stderr,
               "Norl_flow: %s\n"
               "usage: Norl_flow FILE [--epsilon E] [--tmax T] [--every N] [--flow wilson|symanzik]\n"
               "         [--mpi a.b.c.d] [--omp N]\n",
               problem.c_str());
  std::exit(2);
}

[[noreturn]] void fail(const std::string& problem) {
  std::fprintf(stderr, "Norl_flow: %s\n", problem.c_str());
  std::exit(1);
}

const char* const kStartOptions[] = {"--mpi", "--omp"};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) usage("missing FILE");
  const std::string file = argv[1];
  if (file.rfind("--", 0) == 0) usage("missing FILE");
  double epsilon = 0.01, tmax = -1;
  long every = 10;
  std::string flow_name = "wilson";
  std::vector<char*> start{argv[0]};
  for (int i = 2; i < argc; i++) {
    const std::string option = argv[i];
    const bool known = option == "--epsilon" || option == "--tmax" || option == "--every" || option == "--flow" ||
                       std::find(std::begin(kStartOptions), std::end(kStartOptions), option) != std::end(kStartOptions);
    if (!known) usage("unknown option " + option);
    if (i + 1 >= argc) usage("missing value after " + option);
    const std::string value = argv[++i];
    if (option == "--mpi" || option == "--omp") {
      start.insert(start.end(), {argv[i - 1], argv[i]});
    } else if (option == "--epsilon") {
      if (!NorlCmdOptionNumber(value, epsilon) || epsilon <= 0) fail("--epsilon needs a positive number, not \"" + value + "\"");
    } else if (option == "--tmax") {
      if (!NorlCmdOptionNumber(value, tmax) || tmax < 0) fail("--tmax needs a number >= 0, not \"" + value + "\"");
    } else if (option == "--every") {
      if (!NorlCmdOptionNumber(value, every) || every < 1 || every > 1000000000)
        fail("--every needs a positive integer, not \"" + value + "\"");
    } else if (value == "wilson" || value == "symanzik") {
      flow_name = value;
    } else {
      fail("--flow is wilson or symanzik, not \"" + value + "\"");
    }
  }
  const FlowAction action = flow_name == "wilson" ? FlowAction::Wilson : FlowAction::Symanzik;

  // Start-up with the library's options only.
  int start_argc = (int)start.size();
  start.push_back(nullptr);
  char** start_argv = start.data();
  Norl_init(&start_argc, &start_argv);

  // The configuration in double precision.
  std::vector<int> dims, simd{1, 1, 1, 1}, mpi = NorlDefaultMpi();
  const std::string unreadable = gaugeFileDimensionsProblem(file, dims);
  if (!unreadable.empty()) fail(file + ": " + unreadable);
  NorlCartesian layout(dims, simd, mpi);
  LatticeGaugeFieldD U(&layout);
  GaugeFileInfo info;
  const std::string problem = checkGaugeConfiguration(U, file, info);
  if (!problem.empty()) fail(file + ": " + problem);
  GaugeLinksD V = gaugeLinks(U);

  // The flow.
  const int L = *std::min_element(dims.begin(), dims.end());
  if (tmax < 0) tmax = L * L / 32.0;
  const long steps = (long)std::floor(tmax / epsilon + 0.5);
  std::printf("plaquette %.12f\n", info.plaquette);
  std::vector<double> times, energies;
  double max_error = 0;
  for (long n = 0;; n++) {
    const double t = n * epsilon;
    const CloverObservables clover = cloverObservables(V);
    times.push_back(t);
    energies.push_back(clover.energy);
    if (n % every == 0)
      std::printf("flow %.6f %.12e %.12e %.12e %.12e\n", t, energyDensityPlaquette(V), clover.energy,
                  t * t * clover.energy, clover.charge);
    if (n == steps) break;
    max_error = std::max(max_error, gradientFlowStep(V, epsilon, action).max_error);
  }

  // The scales.
  const FlowScales scales = flowScales(times, energies);
  const double last = times.back();
  if (scales.t0)
    std::printf("t0 %.8f\n", *scales.t0);
  else
    std::printf("t0 not reached by t = %.6f\n", last);
  if (scales.w0_squared)
    std::printf("w0 %.8f\n", std::sqrt(*scales.w0_squared));
  else
    std::printf("w0 not reached by t = %.6f\n", last);
  std::printf("max step error %.3e\n", max_error);

  Norl_finalize();
  return 0;
}
