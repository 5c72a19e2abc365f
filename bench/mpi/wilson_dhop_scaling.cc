// wilson_dhop_scaling: weak scaling of the Wilson hopping term over processes.
// Every process holds the same local lattice (8^4 and 16^4 by default), the
// global lattice is the local one times the process layout. For each local
// size it prints, from the slowest process, the Mflop/s per process (1320
// flop per site), the time of one halo exchange on its own (gather, compress,
// messages, merge, nothing to overlap with), the part of it Dhop still spends
// outside the site loops (starting and completing the exchange), and the share
// of the exchange the overlap hides; then the time of the interior and of the
// surface site loops per call, and the busy time per call (all but waiting
// for messages) of the fastest and of the slowest process: where the two
// differ, the others wait for the slowest every call.
//
//   mpirun -np P wilson_dhop_scaling [--mpi a.b.c.d] [--simd a.b.c.d] [--local L0.L1.L2.L3 ...] [--reps N]
//                                    [--seconds S] [--norl-comms-shm on|off] [--omp T]
//
// Each figure times S seconds of calls (default 2; the same number of calls
// on every process, sized from the slowest process's warm-up), long enough
// for runs started side by side to overlap in time. The line ends with the
// path the halos of neighbours on the node took: "halos shared" (the node's
// shared memory) or "halos messages".
// Without --mpi the processes are spread over the dimensions as factors of
// two, the last dimension first. Without --simd the SIMD lanes go along the
// first dimensions that are not split over processes, as a run tuned for
// speed lays them: a face in a dimension split over lanes as well is read
// whole to send one lane of it and merged lane by lane on arrival, which
// doubles the reads of the gather. Five repetitions by default; medians.
#include <mpi.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "../bench_timing.h"

using namespace Norl;
using namespace Norl::QCD;

namespace {

std::vector<int> spreadOverDimensions(int processes) {
  std::vector<int> mpi(4, 1);
  for (int d = 3; processes > 1; d = (d + 3) % 4) {
    mpi[d] *= 2;
    processes /= 2;
  }
  return mpi;
}

// Two lanes along each of the first dimensions the processes leave whole,
// while lanes are left to place; the usual layout where too few are whole.
std::vector<int> lanesAlongWholeDimensions(const std::vector<int>& mpi, int nsimd) {
  std::vector<int> simd(4, 1);
  int left = nsimd;
  for (int d = 0; d < 4 && left > 1; d++)
    if (mpi[d] == 1) {
      simd[d] = 2;
      left /= 2;
    }
  return left == 1 ? simd : NorlDefaultSimd(4, nsimd);
}

std::string text(const std::vector<int>& v) {
  std::string s;
  for (size_t i = 0; i < v.size(); i++) s += (i ? "." : "") + std::to_string(v[i]);
  return s;
}

// The largest value over the processes.
double slowest(double value) {
  MPI_Allreduce(MPI_IN_PLACE, &value, 1, MPI_DOUBLE, MPI_MAX, MPI_COMM_WORLD);
  return value;
}

// The smallest value over the processes.
double fastest(double value) {
  MPI_Allreduce(MPI_IN_PLACE, &value, 1, MPI_DOUBLE, MPI_MIN, MPI_COMM_WORLD);
  return value;
}

// Calls of f that take about `seconds` on the slowest process, the same
// number everywhere (the calls exchange halos, so every process makes them).
template <class F>
int callsFor(double seconds, F&& f) {
  f();
  int calls = 1;
  double t = 0;
  while ((t = slowest(bench::timeLoop(calls, f))) < 0.05e6) calls *= 2;
  return std::max(1, (int)(seconds * 1e6 / (t / calls)));
}

void measure(const std::vector<int>& local, std::vector<int> mpi, std::vector<int> simd, int reps, double seconds) {
  std::vector<int> latt(4);
  for (int d = 0; d < 4; d++) latt[d] = local[d] * mpi[d];
  NorlCartesian layout(latt, simd, mpi);
  bench::RandomWilson random(&layout);
  FermionField &in = random.in, &out = random.out;
  WilsonMatrix& Dw = random.Dw;

  const double local_sites = (double)local[0] * local[1] * local[2] * local[3];
  WilsonCompressor compressor(false);
  const int ncall = callsFor(seconds, [&] { Dw.Dhop(in, out); });
  // The exchange as Dhop makes it: the halo read where it arrived.
  PlaneExchanges<vHalfSpinColourVector>& comms = PlaneExchanges<vHalfSpinColourVector>::Reused();
  auto exchangeOnce = [&] {
    Dw._stencil.HaloExchangeBegin(in, Dw._halo_buffer, compressor, comms);
    Dw._stencil.HaloExchangeComplete(comms);
  };
  const int nexchange = callsFor(seconds, exchangeOnce);
  std::vector<double> rate, exchange, exposed, started, completed, interior, surface, busy_low, busy_high;
  for (int r = 0; r < reps; r++) {
    Dw._dhop_times = WilsonMatrix::PhaseTimes();
    layout.Barrier();
    const double t = slowest(bench::timeLoop(ncall, [&] { Dw.Dhop(in, out); }));
    const double outside = slowest((Dw._dhop_times.start + Dw._dhop_times.complete) / ncall);
    started.push_back(slowest(Dw._dhop_times.start / ncall));
    completed.push_back(slowest(Dw._dhop_times.complete / ncall));
    interior.push_back(slowest(Dw._dhop_times.interior / ncall));
    surface.push_back(slowest(Dw._dhop_times.surface / ncall));
    const WilsonMatrix::PhaseTimes& own = Dw._dhop_times;
    const double busy = (own.start + own.interior + own.surface) / ncall;
    busy_low.push_back(fastest(busy));
    busy_high.push_back(slowest(busy));
    layout.Barrier();
    const double alone =
        slowest(bench::timeLoop(nexchange, exchangeOnce) / nexchange);
    rate.push_back(1320.0 * local_sites * ncall / t);
    exposed.push_back(outside);
    exchange.push_back(alone);
  }
  const double ex = bench::median(exchange), exp = bench::median(exposed);
  const double hidden = ex > 0 ? std::max(0.0, 1.0 - exp / ex) : 0.0;
  std::printf("local %-12s processes %-8s lanes %-8s %3d ranks  %9.1f Mflop/s per rank  exchange %8.1f us  "
              "outside the site loops %8.1f us (start %7.1f, complete %7.1f)  hidden %5.1f %%  interior %8.1f us  "
              "surface %8.1f us  busy %8.1f to %8.1f us  halos %s\n",
              text(local).c_str(), text(mpi).c_str(), text(simd).c_str(), layout._nprocesses, bench::median(rate), ex,
              exp, bench::median(started), bench::median(completed), 100.0 * hidden, bench::median(interior),
              bench::median(surface), bench::median(busy_low), bench::median(busy_high),
              layout.SharedHalos() ? "shared" : "messages");
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  Norl_init(&argc, &argv);
  int world = 1;
  MPI_Comm_size(MPI_COMM_WORLD, &world);
  std::vector<int> mpi = NorlCmdOptionExists(argv, argv + argc, "--mpi") ? NorlDefaultMpi() : spreadOverDimensions(world);
  std::vector<int> simd = lanesAlongWholeDimensions(mpi, vComplexF::Nsimd());
  std::vector<std::vector<int>> locals;
  int reps = 5;
  double seconds = 2.0;
  for (int i = 1; i + 1 < argc; i++) {
    if (std::strcmp(argv[i], "--local") == 0) {
      std::string payload = argv[i + 1];
      std::vector<int> l;
      NorlCmdOptionIntVector(payload, l);
      locals.push_back(l);
    }
    if (std::strcmp(argv[i], "--simd") == 0) {
      std::string payload = argv[i + 1];
      NorlCmdOptionIntVector(payload, simd);
    }
    if (std::strcmp(argv[i], "--reps") == 0) reps = std::max(1, std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::atof(argv[i + 1]);
  }
  if (locals.empty()) locals = {{8, 8, 8, 8}, {16, 16, 16, 16}};
  for (const auto& local : locals) measure(local, mpi, simd, reps, seconds);
  Norl_finalize();
  return 0;
}
