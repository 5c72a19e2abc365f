// heatbath_sweep: the quenched Wilson update, one heatbath pass and four
// overrelaxation passes per sweep, on an L^4 lattice (default 16) at
// beta = 5.7 from a hot start thermalised by two sweeps, on each thread count
// (default 1 and all cores online; the default build runs every count on one
// thread).
//
//   heatbath_sweep [--size L] [--threads 1.N] [--sweeps S]
//
// Per thread count it prints the median over S sweeps (default 3) of the
// time per link update of the heatbath and of the overrelaxation passes, the
// time of the eight staples of one pass, the time per sweep and per link
// update of the sweep (five updates of each of the 4 L^4 links), and the
// speed-up of the sweep over the first count. Every count runs the same
// chain from the same start and seed; a line "MISMATCH" says that a count
// ended on other bits than the first.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_timing.h"

using namespace Norl;
using namespace Norl::QCD;

namespace {

constexpr double kBeta = 5.7;
constexpr int kOverrelax = 4;

void seed(NorlParallelRNG& rng) {
  fixedSeed seeds({1, 2, 3, 4});
  rng.Seed(seeds);
}

bool sameBits(const GaugeLinksD& a, const GaugeLinksD& b) {
  for (int mu = 0; mu < Nd; mu++)
    if (std::memcmp(a[mu]._odata.data(), b[mu]._odata.data(), a[mu]._odata.size() * sizeof(vColourMatrixD)))
      return false;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Norl_init(&argc, &argv);
  auto option = [&](const char* name, const std::string& fallback) {
    return bench::optionText(argc, argv, name, fallback);
  };
  const int cores = (int)sysconf(_SC_NPROCESSORS_ONLN);
  const int L = std::atoi(option("--size", "16").c_str());
  const std::vector<int> threads = bench::intList(option("--threads", "1." + std::to_string(cores)));
  const int sweeps = std::max(1, std::atoi(option("--sweeps", "3").c_str()));

  std::vector<int> latt{L, L, L, L}, simd{1, 1, 1, 1}, mpi = NorlDefaultMpi();
  NorlCartesian layout(latt, simd, mpi);
  const double links = 4.0 * layout._global_sites;
  const QuenchedUpdate update(&layout);
  NorlParallelRNG rng(&layout);
  LatticeGaugeFieldD field(&layout);
  seed(rng);
  hotStart(field, rng);
  const int saved = NorlThread::_threads;
  NorlThread::_threads = *std::max_element(threads.begin(), threads.end());
  GaugeLinksD start = gaugeLinks(field);
  for (int n = 0; n < 2; n++) update.sweep(start, rng, kBeta, kOverrelax);

  std::printf("heatbath sweep (1 heatbath + %d overrelaxation passes), %d^4, beta %.1f, median of %d sweeps\n",
              kOverrelax, L, kBeta, sweeps);
  std::printf("%7s %14s %14s %12s %10s %14s %8s\n", "threads", "heatbath us/l", "overrel us/l", "staples ms",
              "sweep s", "sweep us/upd", "speedup");
  GaugeLinksD first;
  double first_sweep = 0;
  for (size_t k = 0; k < threads.size(); k++) {
    NorlThread::_threads = threads[k];
    seed(rng);
    GaugeLinksD U = start;
    LatticeColourMatrixD A(&layout);
    std::vector<double> heatbath, overrelax, staples, sweep;
    for (int s = 0; s < sweeps; s++) {
      const double t0 = usecond();
      update.heatbathPass(U, rng, kBeta);
      const double t1 = usecond();
      for (int n = 0; n < kOverrelax; n++) update.overrelaxPass(U);
      const double t2 = usecond();
      for (int mu = 0; mu < Nd; mu++)
        for (int p = 0; p < 2; p++) gaugeStaple(A, U, mu, 1.0, 0.0);
      staples.push_back((usecond() - t2) / 1e3);
      heatbath.push_back((t1 - t0) / links);
      overrelax.push_back((t2 - t1) / kOverrelax / links);
      sweep.push_back((t2 - t0) / 1e6);
    }
    const double per_sweep = bench::median(sweep);
    if (k == 0) first = U, first_sweep = per_sweep;
    std::printf("%7d %14.3f %14.3f %12.2f %10.3f %14.3f %8.2f\n", threads[k], bench::median(heatbath),
                bench::median(overrelax), bench::median(staples), per_sweep,
                per_sweep * 1e6 / ((1 + kOverrelax) * links), first_sweep / per_sweep);
    if (k > 0 && !sameBits(U, first)) std::printf("MISMATCH: %d threads end on other links than %d\n", threads[k],
                                                 threads[0]);
  }
  NorlThread::_threads = saved;
  return 0;
}
