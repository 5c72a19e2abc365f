// fermion_force: the cost of one force evaluation of the two-flavour quark
// monomial, Wilson and Wilson-clover, in double precision.
//
//   fermion_force [--sizes 8.16] [--mass M] [--csw C] [--config FILE]
//                 [--tolerance T] [--repeats N] [--step E]
//
// For each lattice L^4 (L a multiple of the configuration's extent), on the
// thermalised 4^4 configuration of the test fixtures (quenched, beta 6.0;
// or FILE) repeated periodically, mass M (-0.2 unless given), c_sw C (1.76)
// for the clover lines, antiperiodic time, the force solves in double and
// in mixed precision, after one refresh: the seconds of one force() (the
// CG on Mhat^dag Mhat to the relative residual T, 1e-9 unless given, and the
// derivative of the operator), the CG iterations it made (single-precision
// ones for the mixed solves), and the seconds of one action(), the same
// solve in double precision (so force s - solve s is the derivative's cost
// in the double rows). The medians of N repetitions (3) are quoted. Last,
// "from last": the CG iterations of the force one integrator step on, the
// links moved as U -> exp(E pi) U with gaussian su(3) momenta pi (E = 0.05
// unless given), solved from the previous force solution
// (start_from_last_force), to set beside the iterations from zero. Runs on
// the thread count of --omp in the threaded build.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_timing.h"

using namespace Norl;
using namespace Norl::QCD;

namespace {

// The configuration in the file on L^4, repeated periodically.
GaugeLinksD tiledLinks(NorlBase* layout, const std::string& file) {
  std::vector<int> dims = gaugeFileExtents(file);
  std::vector<int> simd{1, 1, 1, 1}, mpi{1, 1, 1, 1};
  NorlCartesian small(dims, simd, mpi);
  LatticeGaugeFieldD original(&small), tiled(layout);
  NerscField header;
  readNerscConfiguration(original, header, file);
  std::vector<int> x, y(Nd);
  for (int n = 0; n < layout->_global_sites; n++) {
    IndexToCoor(n, layout->_fdimensions, x);
    for (int d = 0; d < Nd; d++) y[d] = x[d] % dims[d];
    LatticeGaugeFieldD::scalar_object site;
    peekSite(site, original, y);
    pokeSite(site, tiled, x);
  }
  return gaugeLinks(tiled);
}

void measure(int L, double csw, bool mixed, double mass, const std::string& file, double tolerance, int repeats,
             double step) {
  std::vector<int> latt{L, L, L, L}, simd{1, 1, 1, 1}, mpi{1, 1, 1, 1};
  NorlCartesian full(latt, simd, mpi);
  NorlRedBlackCartesian half(latt, simd, mpi);
  const GaugeLinksD U = tiledLinks(&full, file);
  FermionMonomialParameters p;
  p.mass = mass;
  p.csw = csw;
  p.action_tolerance = tolerance;
  p.force_tolerance = tolerance;
  p.mixed_precision = mixed;
  TwoFlavourMonomial m(&half, p);
  NorlParallelRNG rng(&full);
  fixedSeed seed({5, 6, 7, 8});
  rng.Seed(seed);
  m.refresh(U, rng);
  std::vector<double> force_s, action_s;
  long iterations = 0;
  GaugeLinksD F;
  for (int r = 0; r < repeats; r++) {
    const long before = m.iterations();
    double start = usecond();
    m.force(F, U);
    force_s.push_back(1e-6 * (usecond() - start));
    iterations = m.iterations() - before;
    start = usecond();
    m.action(U);
    action_s.push_back(1e-6 * (usecond() - start));
  }
  // One integrator step on: U -> exp(step pi) U with gaussian momenta, and
  // the force there solved from the last solution.
  p.start_from_last_force = true;
  TwoFlavourMonomial chrono(&half, p);
  chrono.setPseudofermion(m.pseudofermion());
  chrono.force(F, U);
  GaugeLinksD V = U;
  LatticeColourMatrixD pi(&full), E(&full);
  for (int mu = 0; mu < Nd; mu++) {
    gaussianAlgebraField(pi, rng);
    pi = step * pi;
    su3Exp(E, pi);
    V[mu] = E * U[mu];
  }
  const long before = chrono.iterations();
  chrono.force(F, V);
  const double f = bench::median(force_s), a = bench::median(action_s);
  std::printf("%4d %-7s %-7s %10.3f %10ld %10.3f %12ld\n", L, csw != 0 ? "clover" : "Wilson", mixed ? "mixed" : "double",
              f, iterations, a, chrono.iterations() - before);
}

}  // namespace

int main(int argc, char** argv) {
  Norl_init(&argc, &argv);
  auto option = [&](const char* name, const std::string& fallback) {
    return bench::optionText(argc, argv, name, fallback);
  };
  const std::vector<int> sizes = bench::intList(option("--sizes", "8.16"));
  const double mass = std::atof(option("--mass", "-0.2").c_str());
  const double csw = std::atof(option("--csw", "1.76").c_str());
  const std::string file = option("--config", std::string(NORL_FIXTURE_DIR) + "/ddalphaamg/ddalphaamg_b6.00_4x4x4x4.nersc");
  const double tolerance = std::atof(option("--tolerance", "1e-9").c_str());
  const int repeats = std::max(1, std::atoi(option("--repeats", "3").c_str()));
  const double step = std::atof(option("--step", "0.05").c_str());
  std::printf("fermion force, %s build, %d threads, mass %g, links of %s, CG to %g; medians of %d\n",
              bench::kBuildName, NorlThread::_threads, mass, file.c_str(), tolerance, repeats);
  std::printf("%4s %-7s %-7s %10s %10s %10s %12s\n", "L", "action", "solves", "force s", "CG iters", "solve s",
              "from last");
  for (int L : sizes)
    for (double c : {0.0, csw})
      for (bool mixed : {false, true}) measure(L, c, mixed, mass, file, tolerance, repeats, step);
  Norl_finalize();
  return 0;
}
