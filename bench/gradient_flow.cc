// gradient_flow: one step of the gradient flow (third-order Runge-Kutta, with
// its error estimate) on an L^4 lattice of rough random links, for the Wilson
// and the Symanzik flow, on one thread and on the --omp thread count.
//
//   gradient_flow [--size L] [--reps N] [--triad-bytes B] [--omp N]
//
// Per flow and thread count it prints the median seconds per step over
// --reps steps (default L = 16, 3 steps, after one untimed step), the
// microseconds per site and step, and the step's memory traffic as an
// estimate: every field (144 bytes a site) that the step's site loops and
// shifts read or write, counted once per pass, is 552 passes for the Wilson
// flow (three staple sums of 148 passes, 12 for each generator, 72 for the
// stages) and 2976 for the Symanzik flow (the rectangles add 808 passes to
// each staple sum), beside the streaming bandwidth of a float triad over B
// bytes (default 1e9) on the same threads. The traffic counts are those of
// the code as it stands; fields that stay in cache lower the real traffic.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_timing.h"

using namespace Norl;
using namespace Norl::QCD;

namespace {

struct Flow {
  const char* name;
  FlowAction action;
  double passes;  // field passes per step
};
const Flow kFlows[] = {{"Wilson", FlowAction::Wilson, 552}, {"Symanzik", FlowAction::Symanzik, 2976}};

// Links exp(X), X Gaussian in su(3) with unit variance per component: a
// rough field (plaquette near 0.04).
GaugeLinksD roughLinks(NorlBase* layout) {
  NorlParallelRNG rng(layout);
  fixedSeed seed({1, 2, 3});
  rng.Seed(seed);
  GaugeLinksD U(Nd, LatticeColourMatrixD(layout));
  LatticeColourMatrixD X(layout);
  for (auto& link : U) {
    gaussianAlgebraField(X, rng);
    su3Exp(link, X);
  }
  return U;
}

}  // namespace

int main(int argc, char** argv) {
  Norl_init(&argc, &argv);
  auto option = [&](const char* name, const std::string& fallback) {
    return bench::optionText(argc, argv, name, fallback);
  };
  const int L = std::atoi(option("--size", "16").c_str());
  const int reps = std::max(1, std::atoi(option("--reps", "3").c_str()));
  const double triad_bytes = std::atof(option("--triad-bytes", "1e9").c_str());
  if (L < 2) {
    std::fprintf(stderr, "gradient_flow: --size needs an extent of at least 2\n");
    return 2;
  }
  std::vector<int> threads{1};
  if (NorlThread::_threads > 1) threads.push_back(NorlThread::_threads);
  const int saved = NorlThread::_threads;

  std::vector<int> latt{L, L, L, L}, simd{1, 1, 1, 1}, mpi = NorlDefaultMpi();
  NorlCartesian layout(latt, simd, mpi);
  const GaugeLinksD U = roughLinks(&layout);
  const double sites = layout._global_sites;
  std::printf("gradient flow step on %d^4 (%d processes), rough random links, median of %d steps\n", L,
              layout._nprocesses, reps);
  std::printf("%-9s %7s %11s %13s %11s %11s %9s\n", "flow", "threads", "s/step", "us/site/step", "est GB/s",
              "triad GB/s", "of triad");
  for (const Flow& flow : kFlows)
    for (int t : threads) {
      NorlThread::_threads = t;
      const double triad = bench::triadBandwidth(triad_bytes, 0.2);
      GaugeLinksD V = U;
      gradientFlowStep(V, 0.01, flow.action);
      std::vector<double> seconds;
      for (int r = 0; r < reps; r++) {
        const double start = usecond();
        gradientFlowStep(V, 0.01, flow.action);
        seconds.push_back((usecond() - start) * 1e-6);
      }
      const double s = bench::median(seconds);
      const double traffic = flow.passes * 144.0 * sites / s * 1e-9;
      std::printf("%-9s %7d %11.4f %13.3f %11.2f %11.2f %9.2f\n", flow.name, t, s, s * 1e6 / sites, traffic, triad,
                  traffic / triad);
    }
  NorlThread::_threads = saved;
  Norl_finalize();
  return 0;
}
