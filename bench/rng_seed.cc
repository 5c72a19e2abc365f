// rng_seed: time of seeding a parallel generator (one engine per site, four
// master words per global site) and of one uniform fill of a complex field,
// on an L^4 lattice (default 32) with the lanes split along dimension 3.
//   rng_seed [L] [repeats]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench_timing.h"

using namespace Norl;

int main(int argc, char** argv) {
  const int L = argc > 1 ? std::atoi(argv[1]) : 32;
  const int repeats = argc > 2 ? std::atoi(argv[2]) : 3;
  Norl_init(&argc, &argv);
  std::vector<int> latt({L, L, L, L}), simd({1, 1, 1, 2}), mpi({1, 1, 1, 1});
  NorlCartesian layout(latt, simd, mpi);
  NorlParallelRNG rng(&layout);
  ComplexField field(&layout);
  std::vector<double> seed_s, fill_s;
  for (int r = 0; r < repeats; r++) {
    fixedSeed seed({1, 2, 3, 4});
    double t0 = usecond();
    rng.Seed(seed);
    double t1 = usecond();
    rng.fill(field, rng._uniformReal);
    double t2 = usecond();
    seed_s.push_back((t1 - t0) / 1e6);
    fill_s.push_back((t2 - t1) / 1e6);
    std::printf("run %d: seed %.3f s, fill %.3f s\n", r, seed_s.back(), fill_s.back());
  }
  std::printf("%d^4 (%d sites): median seed %.3f s, median fill %.3f s over %d runs\n", L, layout._global_sites,
              bench::median(seed_s), bench::median(fill_s), repeats);
  return 0;
}
