// Norl_heatbath: a quenched ensemble of the Wilson gauge action.
//
//   Norl_heatbath --beta B --size X.Y.Z.T [--start cold|hot|FILE] [--sweeps N]
//                 [--overrelax K] [--save-every M] [--prefix P] [--seed S]
//                 [--format nersc|ildg] [--mpi a.b.c.d] [--omp N]
//
// One sweep is one Cabibbo-Marinari heatbath pass followed by K
// overrelaxation passes over all links (default K = 4), in double precision.
// After each sweep it prints
//   sweep N plaquette P seconds S          P in %.12f
// and every M sweeps, and after the last, writes the configuration P.N in
// 64 bits (NERSC 4D_SU3_GAUGE_3x3, IEEE64BIG, SEQUENCE_NUMBER = N, or with
// --format ildg an ILDG file with the SciDAC records, sequence number N) and
// the state of the random number generator beside it, P.N.rng. Defaults: a cold start,
// N = 1, M = 0 (only after the last sweep), P = ckpoint_lat, seed S = 1.
//
// --start FILE resumes from a configuration (either format, told by its
// content) and the generator state FILE.rng beside it (--seed is then ignored): the N sweeps of the run are numbered
// M+1 .. M+N with M the file's SEQUENCE_NUMBER. A run resumed at sweep M
// writes the same files as one that never stopped, apart from the dates in
// the headers, on any process layout and thread count: every random number
// comes from the generator of its own site, and every sum is exact.
//
// beta must be a finite positive number, N at least 1, K and M at least 0,
// every local extent even and at least 2 (the links of one direction and one
// parity are updated together); a bad value stops with a message and status
// 1, an unknown option with the usage text and status 2.
#include <Norl.h>
#include <parallelIO/NorlGaugeFile.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace Norl;
using namespace Norl::QCD;

namespace {

const char* const kUsage =
    "usage: Norl_heatbath --beta B --size X.Y.Z.T [--start cold|hot|FILE] [--sweeps N]\n"
    "         [--overrelax K] [--save-every M] [--prefix P] [--seed S] [--format nersc|ildg]\n"
    "         [--mpi a.b.c.d] [--omp N]\n";

[[noreturn]] void usage(const std::string& problem) {
  std::fprintf(stderr, "Norl_heatbath: %s\n%s", problem.c_str(), kUsage);
  std::exit(2);
}

[[noreturn]] void badValue(const std::string& problem) {
  std::fprintf(stderr, "Norl_heatbath: %s\n", problem.c_str());
  std::exit(1);
}

// The library's start-up options, passed on to Norl_init.
bool isStartOption(const std::string& option) { return option == "--mpi" || option == "--omp"; }

void writeCheckpoint(const LatticeGaugeFieldD& U, const NorlParallelRNG& rng, const std::string& prefix, int sweep,
                     GaugeFileFormat format) {
  const std::string file = prefix + "." + std::to_string(sweep);
  writeGaugeConfiguration(U, file, format, 64, sweep);
  writeRngState(rng, file + ".rng");
}

}  // namespace

int main(int argc, char** argv) {
  // Options
  double beta = 0;
  bool have_beta = false;
  std::string size_text, start_from = "cold", prefix = "ckpoint_lat";
  long sweeps = 1, overrelax = 4, save_every = 0, seed = 1;
  GaugeFileFormat format = GaugeFileFormat::nersc;
  std::vector<char*> start{argv[0]};
  for (int i = 1; i < argc; i++) {
    const std::string option = argv[i];
    if (i + 1 >= argc) usage(option.rfind("--", 0) == 0 ? "missing value after " + option : "unexpected " + option);
    const std::string value = argv[++i];
    long number = 0;
    if (isStartOption(option)) {
      start.insert(start.end(), {argv[i - 1], argv[i]});
    } else if (option == "--beta") {
      if (!NorlCmdOptionNumber(value, beta) || !std::isfinite(beta) || beta <= 0)
        badValue("--beta " + value + " is not a finite positive number");
      have_beta = true;
    } else if (option == "--size") {
      size_text = value;
    } else if (option == "--start") {
      start_from = value;
    } else if (option == "--sweeps") {
      if (!NorlCmdOptionNumber(value, number) || number < 1 || number > 1000000000) badValue("--sweeps " + value + " is not a positive integer");
      sweeps = number;
    } else if (option == "--overrelax") {
      if (!NorlCmdOptionNumber(value, number) || number < 0 || number > 1000) badValue("--overrelax " + value + " is not an integer from 0 to 1000");
      overrelax = number;
    } else if (option == "--save-every") {
      if (!NorlCmdOptionNumber(value, number) || number < 0 || number > 1000000000) badValue("--save-every " + value + " is not a non-negative integer");
      save_every = number;
    } else if (option == "--format") {
      if (!gaugeFileWriteFormat(value, format)) badValue("--format " + value + " is not nersc or ildg");
    } else if (option == "--prefix") {
      if (value.empty()) badValue("--prefix is empty");
      prefix = value;
    } else if (option == "--seed") {
      if (!NorlCmdOptionNumber(value, number) || number < INT32_MIN || number > INT32_MAX) badValue("--seed " + value + " is not a 32-bit integer");
      seed = number;
    } else {
      usage("unknown option " + option);
    }
  }
  if (!have_beta) usage("missing --beta");
  if (size_text.empty()) usage("missing --size");
  std::vector<int> size;
  std::string text = size_text;
  NorlCmdOptionIntVector(text, size);
  if (size.size() != 4) badValue("--size " + size_text + " is not four extents X.Y.Z.T");

  // Start-up and layout
  int start_argc = (int)start.size();
  start.push_back(nullptr);
  char** start_argv = start.data();
  Norl_init(&start_argc, &start_argv);
  std::vector<int> simd{1, 1, 1, 1}, mpi = NorlDefaultMpi();
  for (int d = 0; d < 4; d++) {
    const int processes = d < (int)mpi.size() && mpi[d] > 0 ? mpi[d] : 1;
    if (size[d] < 2 || size[d] % processes != 0 || (size[d] / processes) % 2 != 0)
      badValue("--size " + size_text + ": every local extent must be even and at least 2 (process layout " +
               extentsText(mpi) + ")");
  }
  NorlCartesian layout(size, simd, mpi);
  LatticeGaugeFieldD U(&layout);
  NorlParallelRNG rng(&layout);
  const QuenchedUpdate update(&layout);

  // Start: cold, hot, or a checkpoint and its generator state
  int first = 0;
  if (start_from == "cold" || start_from == "hot") {
    fixedSeed seeds({(int)seed});
    rng.Seed(seeds);
    if (start_from == "cold")
      coldStart(U);
    else
      hotStart(U, rng);
  } else {
    const GaugeFileInfo info = readGaugeConfiguration(U, start_from);
    readRngState(rng, start_from + ".rng");
    first = info.sequence_number;
  }

  // Sweeps
  GaugeLinksD links = gaugeLinks(U);
  for (long n = 1; n <= sweeps; n++) {
    const int sweep = first + (int)n;
    const auto begin = std::chrono::steady_clock::now();
    update.sweep(links, rng, beta, (int)overrelax);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    setGaugeField(U, links);
    std::printf("sweep %d plaquette %.12f seconds %.3f\n", sweep, averagePlaquette(U), seconds);
    std::fflush(stdout);
    if ((save_every > 0 && n % save_every == 0) || n == sweeps) writeCheckpoint(U, rng, prefix, sweep, format);
  }

  Norl_finalize();
  return 0;
}
