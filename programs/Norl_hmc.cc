// Norl_hmc: dynamical ensembles by the hybrid Monte Carlo.
//
//   Norl_hmc RUNCARD [--reversibility] [--mpi a.b.c.d] [--omp N]
//
// RUNCARD is a TOML file (hmc_run_card.h lists its tables and keys): the
// lattice, the start (cold, hot or a configuration file, NERSC or ILDG, with
// its generator state FILE.rng beside it), the number of trajectories, the
// seed, the checkpoints, the integrator (scheme, tau, steps per level) and
// the monomials, each on its level. The card is read and checked in full
// before any work.
//
// Each trajectory prints
//   trajectory N dH X accept 0|1 plaquette P seconds S
// (dH %.6e, P %.12f, S %.3f), numbered on from the start configuration's
// SEQUENCE_NUMBER (0 for cold and hot starts), and the run ends with
//   acceptance A               %.4f, the fraction accepted
//   exp(-dH) M +- E            %.6f, the mean over the run's trajectories and
//                              its standard error (0 for one trajectory)
// The history PREFIX.csv has the header
//   trajectory,dH,accept,plaquette,iterations_1,...,iterations_K,seconds
// and one row per trajectory: the solver iterations of each [[monomial]] in
// the trajectory, in card order (0 for the gauge action). A run started from
// a file keeps the rows of an existing history with the same header up to
// the file's trajectory and continues it; any other run starts a new one.
//
// With save_every = M > 0 the configuration is written after every
// trajectory whose number is a multiple of M, and after the run's last, as
// PREFIX.N (NERSC 4D_SU3_GAUGE_3x3, IEEE64BIG, SEQUENCE_NUMBER = N) with the
// generator state PREFIX.N.rng. Both are written through replacing files,
// so a run killed at any moment leaves every earlier checkpoint as it was.
// Every random number comes from the generator of its own site (the
// accept/reject number from site 0's) and every sum is exact, so a run
// resumed from PREFIX.N writes what the run that never stopped wrote (dates
// aside), on any process layout and thread count.
//
// --reversibility makes one trajectory forward from the start, flips the
// momenta, integrates back and prints
//   reversibility dH X dU Y    |H_back - H_start| and max |U_back - U_start|, %.6e
// and writes nothing.
//
// A bad run card stops with a message naming the key (and its line) and
// status 1, a command line the usage text does not allow with status 2.
#include <Norl.h>
#include <parallelIO/NorlGaugeFile.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "hmc_run_card.h"

using namespace Norl;
using namespace Norl::QCD;

namespace {

const char* const kUsage = "usage: Norl_hmc RUNCARD [--reversibility] [--mpi a.b.c.d] [--omp N]\n";

[[noreturn]] void usage(const std::string& problem) {
  std::fprintf(stderr, "Norl_hmc: %s\n%s", problem.c_str(), kUsage);
  std::exit(2);
}

[[noreturn]] void badValue(const std::string& problem) {
  std::fprintf(stderr, "Norl_hmc: %s\n", problem.c_str());
  std::exit(1);
}

std::string historyHeader(const HmcCard& card) {
  std::string header = "trajectory,dH,accept,plaquette";
  for (size_t i = 1; i <= card.monomials.size(); i++) header += ",iterations_" + std::to_string(i);
  return header + ",seconds";
}

// The history's lines to keep: those of an existing file with this header
// up to trajectory last (a run continued from it), else the header alone.
std::vector<std::string> historyKept(const std::string& file, const std::string& header, bool continued, int last) {
  std::vector<std::string> kept{header};
  std::ifstream in(file);
  std::string line;
  if (!continued || !std::getline(in, line) || line != header) return kept;
  while (std::getline(in, line))
    if (std::atol(line.c_str()) <= last) kept.push_back(line);
  return kept;
}

void writeCheckpoint(const LatticeGaugeFieldD& U, const NorlParallelRNG& rng, const std::string& prefix, int trajectory) {
  const std::string file = prefix + "." + std::to_string(trajectory);
  writeGaugeConfiguration(U, file, GaugeFileFormat::nersc, 64, trajectory);
  writeRngState(rng, file + ".rng");
}

}  // namespace

int main(int argc, char** argv) {
  // Options
  std::string card_file;
  bool reversibility = false;
  std::vector<char*> start{argv[0]};
  for (int i = 1; i < argc; i++) {
    const std::string option = argv[i];
    if (option == "--reversibility") {
      reversibility = true;
    } else if (option == "--mpi" || option == "--omp") {
      if (i + 1 >= argc) usage("missing value after " + option);
      start.insert(start.end(), {argv[i], argv[i + 1]});
      i++;
    } else if (option.rfind("--", 0) == 0) {
      usage("unknown option " + option);
    } else if (card_file.empty()) {
      card_file = option;
    } else {
      usage("unexpected " + option);
    }
  }
  if (card_file.empty()) usage("missing RUNCARD");

  // Run card
  const HmcCard card = readHmcCard(card_file);
  if (card.from != "cold" && card.from != "hot") {
    std::vector<int> dims;
    const std::string problem = gaugeFileDimensionsProblem(card.from, dims);
    if (!problem.empty()) badValue(card_file + ":" + std::to_string(card.from_line) + ": start.from " + card.from + ": " + problem);
    if (dims != card.size)
      badValue(card_file + ":" + std::to_string(card.from_line) + ": start.from " + card.from + " has the lattice " +
               extentsText(dims) + ", not lattice.size " + extentsText(card.size));
  }

  // Start-up and layout
  int start_argc = (int)start.size();
  start.push_back(nullptr);
  char** start_argv = start.data();
  Norl_init(&start_argc, &start_argv);
  std::vector<int> simd{1, 1, 1, 1}, mpi = NorlDefaultMpi();
  for (int d = 0; d < 4; d++) {
    const int processes = d < (int)mpi.size() && mpi[d] > 0 ? mpi[d] : 1;
    if (card.size[d] < 2 || card.size[d] % processes != 0 || (card.size[d] / processes) % 2 != 0)
      badValue(card_file + ":" + std::to_string(card.size_line) + ": lattice.size " + extentsText(card.size) +
               ": every local extent must be even and at least 2 (process layout " + extentsText(mpi) + ")");
  }
  std::vector<int> size = card.size;
  NorlCartesian layout(size, simd, mpi);
  NorlRedBlackCartesian half(size, simd, mpi);
  LatticeGaugeFieldD U(&layout);
  NorlParallelRNG rng(&layout);

  // Monomials, in card order, and the integrator's levels
  std::vector<std::unique_ptr<Monomial>> owned;
  std::vector<Monomial*> monomials;
  std::vector<IntegratorLevel> levels;
  for (int steps : card.steps) levels.push_back({steps, {}});
  for (const MonomialCard& m : card.monomials) {
    const FermionMonomialParameters p{m.mass, m.csw, m.boundary, m.action_tolerance, m.force_tolerance,
                                      m.max_iterations, m.mixed_precision, m.start_from_last_force};
    if (m.kind == "gauge")
      owned.push_back(std::make_unique<GaugeMonomial>(GaugeAction{m.beta, m.c1}));
    else if (m.kind == "fermion")
      owned.push_back(std::make_unique<TwoFlavourMonomial>(&half, p));
    else
      owned.push_back(std::make_unique<HasenbuschRatioMonomial>(&half, p, m.mass2));
    monomials.push_back(owned.back().get());
    levels[m.level].monomials.push_back(owned.back().get());
  }
  Integrator integrator(card.scheme, card.tau, levels);

  // Start: cold, hot, or a configuration and its generator state
  int first = 0;
  const bool continued = card.from != "cold" && card.from != "hot";
  if (!continued) {
    fixedSeed seeds({(int)card.seed});
    rng.Seed(seeds);
    if (card.from == "cold")
      coldStart(U);
    else
      hotStart(U, rng);
  } else {
    const GaugeFileInfo info = readGaugeConfiguration(U, card.from);
    readRngState(rng, card.from + ".rng");
    first = info.sequence_number;
  }
  GaugeLinksD links = gaugeLinks(U);

  // Reversibility
  if (reversibility) {
    const ReversibilityResult check = reversibilityCheck(links, rng, integrator, monomials);
    std::printf("reversibility dH %.6e dU %.6e\n", check.dH, check.dU);
    Norl_finalize();
    return 0;
  }

  // History
  const std::string history_file = card.prefix + ".csv";
  std::FILE* history = nullptr;
  if (layout.ThisRank() == 0) {
    // The kept lines go to a new file that then replaces the old one, so a
    // run stopped here leaves the old history whole.
    const std::vector<std::string> kept = historyKept(history_file, historyHeader(card), continued, first);
    const std::string fresh = history_file + ".new";
    history = std::fopen(fresh.c_str(), "w");
    if (!history) badValue("cannot write the history " + fresh);
    for (const std::string& line : kept) std::fprintf(history, "%s\n", line.c_str());
    if (std::fflush(history) != 0 || std::rename(fresh.c_str(), history_file.c_str()) != 0)
      badValue("cannot write the history " + history_file);
  }

  // Trajectories
  long accepted = 0;
  std::vector<double> boltzmann;
  for (long n = 1; n <= card.trajectories; n++) {
    const int trajectory = first + (int)n;
    std::vector<long> iterations;
    for (const Monomial* m : monomials) iterations.push_back(m->iterations());
    const auto begin = std::chrono::steady_clock::now();
    const TrajectoryResult result = hmcTrajectory(links, rng, integrator, monomials);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    setGaugeField(U, links);
    const double plaquette = averagePlaquette(U);
    accepted += result.accepted;
    boltzmann.push_back(std::exp(-result.dH));
    std::printf("trajectory %d dH %.6e accept %d plaquette %.12f seconds %.3f\n", trajectory, result.dH,
                (int)result.accepted, plaquette, seconds);
    std::fflush(stdout);
    if (history) {
      std::fprintf(history, "%d,%.6e,%d,%.12f", trajectory, result.dH, (int)result.accepted, plaquette);
      for (size_t i = 0; i < monomials.size(); i++) std::fprintf(history, ",%ld", monomials[i]->iterations() - iterations[i]);
      std::fprintf(history, ",%.3f\n", seconds);
      std::fflush(history);
    }
    if (card.save_every > 0 && (trajectory % card.save_every == 0 || n == card.trajectories))
      writeCheckpoint(U, rng, card.prefix, trajectory);
  }
  if (history) std::fclose(history);

  // Summary
  const double count = (double)boltzmann.size();
  double mean = 0, variance = 0;
  for (double b : boltzmann) mean += b;
  mean /= count;
  for (double b : boltzmann) variance += (b - mean) * (b - mean);
  const double error = boltzmann.size() > 1 ? std::sqrt(variance / (count - 1) / count) : 0.0;
  std::printf("acceptance %.4f\n", accepted / count);
  std::printf("exp(-dH) %.6f +- %.6f\n", mean, error);

  Norl_finalize();
  return 0;
}
