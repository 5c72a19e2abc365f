// thread_scaling: the Wilson hopping term, the fused AXPY and the SU(3) field
// product on 1, 2, 4, 8 and all cores' worth of threads, beside the memory
// bandwidth those threads reach: a threaded float triad with non-temporal
// stores over 1 GB (three arrays), the roofline every streaming kernel meets.
//
//   thread_scaling [--sizes 8.16.32] [--threads 1.2.4.8.N] [--triad-bytes B]
//                  [--seconds S] [--csv FILE] [--chart FILE.png]
//
// N is the number of cores online. Per lattice size and thread count it
// prints Dhop in Mflop/s (1320 flop per site), its roofline (the triad's
// bandwidth over 768 bytes per site: 8 links of 72 bytes, the output and one
// input spinor of 96 bytes) and the fraction reached, and AXPY (3 x 32 bytes
// per site) and the SU(3) product (3 x 72 bytes per site) in GB/s against the
// triad. The thread count is set as --omp sets it; in the default build
// every count runs on one thread. --csv writes the Dhop rows, --chart draws
// them with scripts/thread_scaling_chart.py (python3-matplotlib).
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_timing.h"

using namespace Norl;
using namespace Norl::QCD;

namespace {

// The chart script on the table, its file names passed as arguments (no
// shell sees them). True when it ran and succeeded.
constexpr const char* kChartScript = NORL_SCRIPT_DIR "/thread_scaling_chart.py";
bool drawChart(const std::string& csv, const std::string& chart) {
  std::vector<std::string> args{"python3", kChartScript, csv, chart};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawnp(&pid, "python3", nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  Norl_init(&argc, &argv);
  auto option = [&](const char* name, const std::string& fallback) {
    return bench::optionText(argc, argv, name, fallback);
  };
  const int cores = (int)sysconf(_SC_NPROCESSORS_ONLN);
  const std::vector<int> sizes = bench::intList(option("--sizes", "8.16.32"));
  const std::vector<int> threads = bench::intList(option("--threads", "1.2.4.8." + std::to_string(cores)));
  const double triad_bytes = std::atof(option("--triad-bytes", "1e9").c_str());
  const double seconds = std::atof(option("--seconds", "0.3").c_str());
  const std::string csv = option("--csv", ""), chart = option("--chart", "");

  std::printf("thread scaling, %s build, %d cores; triad over %.3g bytes\n",
              bench::kBuildName, cores, triad_bytes);
  std::printf("%4s %7s %11s %11s %10s %9s %11s %9s %11s %9s\n", "L", "threads", "triad GB/s", "Dhop Mf/s",
              "roof Mf/s", "of roof", "AXPY GB/s", "of triad", "SU3 GB/s", "of triad");
  FILE* table = csv.empty() ? nullptr : std::fopen(csv.c_str(), "w");
  if (table) std::fprintf(table, "L,threads,triad_GBs,dhop_Mflops,roofline_Mflops\n");
  const int saved = NorlThread::_threads;
  std::vector<double> triad(threads.size());
  for (size_t k = 0; k < threads.size(); k++) {
    NorlThread::_threads = threads[k];
    triad[k] = bench::triadBandwidth(triad_bytes, seconds);
  }
  for (int L : sizes) {
    std::vector<int> latt{L, L, L, L}, simd = NorlDefaultSimd(4, vComplexF::Nsimd()), mpi = NorlDefaultMpi();
    NorlCartesian layout(latt, simd, mpi);
    bench::RandomWilson random(&layout);
    NorlParallelRNG& rng = random.rng;
    FermionField &in = random.in, &out = random.out;
    WilsonMatrix& Dw = random.Dw;
    LatticeColourMatrix a(&layout), b(&layout), c(&layout);
    Lattice<iVector<vComplexF, 4>> x(&layout), y(&layout), z(&layout);
    rng.fill(a, rng._normal);
    rng.fill(b, rng._normal);
    rng.fill(x, rng._normal);
    rng.fill(y, rng._normal);
    vComplexF scale;
    splat(scale, ComplexF(0.5f, 0.0f));
    const double sites = layout._global_sites;
    for (size_t k = 0; k < threads.size(); k++) {
      NorlThread::_threads = threads[k];
      const double dhop = 1320.0 * sites / bench::microsPerCall(seconds, [&] { Dw.Dhop(in, out); });
      const double axpy = 96.0 * sites / bench::microsPerCall(seconds, [&] { z = scale * x + y; }) / 1e3;
      const double su3 = 216.0 * sites / bench::microsPerCall(seconds, [&] { c = a * b; }) / 1e3;
      const double roof = triad[k] * 1e3 * 1320.0 / 768.0;
      std::printf("%4d %7d %11.1f %11.0f %10.0f %9.2f %11.1f %9.2f %11.1f %9.2f\n", L, threads[k], triad[k], dhop,
                  roof, dhop / roof, axpy, axpy / triad[k], su3, su3 / triad[k]);
      if (table) std::fprintf(table, "%d,%d,%.3f,%.1f,%.1f\n", L, threads[k], triad[k], dhop, roof);
    }
  }
  NorlThread::_threads = saved;
  if (table) std::fclose(table);
  if (!chart.empty() && table) {
    std::fflush(stdout);
    if (!drawChart(csv, chart)) std::printf("chart: %s failed\n", kChartScript);
  }
  Norl_finalize();
  return 0;
}
