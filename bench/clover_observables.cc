// clover_observables: the clover field strength and the gradient-flow
// observables on L^4 random SU(3) links in double precision, with the field
// strength side by side against the same clover written leaf by leaf in field
// expressions (ten shifted link fields, twelve products per site).
//
//   clover_observables [--size L] [--reps N]     (L = 16 by default)
//
// Prints per kernel the median over N calls of the time per lattice site and
// the GFlop/s, counting 198 flops per 3x3 complex product and 18 per sum or
// difference of two matrices (1674 per site and plane for the library's F,
// 2466 for the leaf-by-leaf one; cloverObservables counts six planes, and its
// site terms 36 per norm and 72 per inner product; energyDensityPlaquette
// two products and the diagonal of a third, 66, per plane). A line "MISMATCH" says that the two field
// strengths differ by more than 1e-13 relative. Run with --omp N (threaded
// build) for N threads; one thread by default.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "bench_timing.h"

using namespace Norl;
using namespace Norl::QCD;

namespace {

// (Q - Q^dag) / 8 with each leaf a product of shifted links.
void leafByLeaf(LatticeColourMatrixD& F, const GaugeLinksD& U, int mu, int nu) {
  const LatticeColourMatrixD &A = U[mu], &B = U[nu];
  const LatticeColourMatrixD Ap = Cshift(A, nu, 1), Bp = Cshift(B, mu, 1), Am = Cshift(A, mu, -1),
                             Bm = Cshift(B, nu, -1), Bmm = Cshift(B, mu, -1), Amn = Cshift(A, nu, -1),
                             Ammn = Cshift(Am, nu, -1), Bmmn = Cshift(Bmm, nu, -1), Amq = Cshift(Am, nu, 1),
                             Bnp = Cshift(Bm, mu, 1);
  LatticeColourMatrixD Q(A._norl);
  Q = A * Bp * adj(Ap) * adj(B) + B * adj(Amq) * adj(Bmm) * Am + adj(Am) * adj(Bmmn) * Ammn * Bm +
      adj(Bm) * Amn * Bnp * adj(A);
  F = 0.125 * (Q - adj(Q));
}

// Gaussian links from the fixed seed 1.2.3.4, each made SU(3).
void randomSu3(LatticeGaugeFieldD& gauge) {
  NorlParallelRNG rng(gauge._norl);
  fixedSeed seed({1, 2, 3, 4});
  rng.Seed(seed);
  rng.fill(gauge, rng._normal);
  std::vector<LatticeGaugeFieldD::scalar_object> lanes;
  for (auto& site : gauge._odata) {
    extract(site, lanes);
    for (int mu = 0; mu < Nd; mu++) projectToSU3(lanes[0](mu)());
    merge(site, lanes);
  }
}

double medianSeconds(int reps, const std::function<void()>& kernel) {
  std::vector<double> t;
  for (int r = 0; r < reps; r++) t.push_back(bench::timeLoop(1, kernel) / 1e6);
  return bench::median(t);
}

}  // namespace

int main(int argc, char** argv) {
  Norl_init(&argc, &argv);
  bench::Options options(argc, argv);
  int L = 16;
  for (int i = 1; i + 1 < argc; i++)
    if (std::strcmp(argv[i], "--size") == 0) L = std::max(2, std::atoi(argv[i + 1]));

  std::vector<int> latt({L, L, L, L}), simd({1, 1, 1, 1}), mpi = NorlDefaultMpi();
  NorlCartesian layout(latt, simd, mpi);
  LatticeGaugeFieldD gauge(&layout);
  randomSu3(gauge);
  const GaugeLinksD U = gaugeLinks(gauge);
  const double sites = layout._global_sites;

  LatticeColourMatrixD F(&layout), G(&layout), diff(&layout);
  fieldStrength(F, U, 0, 3);
  leafByLeaf(G, U, 0, 3);
  diff = F - G;
  if (std::sqrt(norm2(diff) / norm2(G)) > 1e-13) std::printf("MISMATCH in F_0,3\n");

  struct Row {
    const char* name;
    double flops;  // per site
    std::function<void()> kernel;
  };
  const std::vector<Row> rows = {
      {"fieldStrength (one plane)", 1674, [&] { fieldStrength(F, U, 0, 3); }},
      {"leaf by leaf (one plane)", 2466, [&] { leafByLeaf(G, U, 0, 3); }},
      {"cloverObservables", 6 * 1674 + 6 * 36 + 3 * 72, [&] { (void)cloverObservables(U); }},
      {"energyDensityPlaquette", 6 * (2 * 198 + 66), [&] { (void)energyDensityPlaquette(U); }},
  };
  std::printf("clover observables on %d^4 random SU(3) links, %d thread(s), median of %d calls\n", L,
              NorlThread::_threads, options.reps);
  std::printf("%-28s %12s %10s\n", "kernel", "us per site", "GFlop/s");
  for (const Row& row : rows) {
    const double s = medianSeconds(options.reps, row.kernel);
    std::printf("%-28s %12.3f %10.2f\n", row.name, 1e6 * s / sites, row.flops * sites / s / 1e9);
  }
  Norl_finalize();
  return 0;
}
