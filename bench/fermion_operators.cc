// fermion_operators: the Wilson and Wilson-clover operators and their parts,
// side by side, in single and double precision.
//
//   fermion_operators [--sizes 8.16.32] [--threads 1.N] [--seconds S]
//                     [--stream-bytes B] [--mass M] [--csw C]
//
// N is the number of cores online. For each lattice L^4, precision and
// thread count (set as --omp sets it; in the default build every count runs
// on one thread), on gaussian random SU(3)-projected links, in Gflop/s:
//   Dhop       the hopping term on a whole field, 1320 flop per site (the
//              same kernel serves both operators)
//   M_W, M_C   the whole operator, Wilson (1440) and clover (1920 per site)
//   A, A^-1    the clover blocks and their inverses applied to a half field
//              (504 per site), A beside its memory roofline: the bytes per
//              site, the blocks (36 reals per block, 2 blocks) and a spinor
//              read, a spinor written with streaming stores (480 bytes
//              single, 960 double), at the bandwidth of a streaming kernel of
//              the same mix, four reads to one streamed write
//              (bench::StreamArrays over B bytes, default 1e9), timed
//              alternately with A. The triad is no roofline for A: on many
//              machines streamed writes run out before reads do.
//   Mpc_W, Mpc_C  the Schur operator on a half field, Wilson (2760) and
//              clover (3744 per site), and the ratio of their times
// Each pair (Wilson and clover) is timed alternately, three repetitions of
// --seconds each, and the medians quoted. A^-1 A x = x is checked first on
// every lattice; a disagreement prints MISMATCH.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_timing.h"

using namespace Norl;
using namespace Norl::QCD;

namespace {

struct Options {
  std::vector<int> sizes, threads;
  double seconds, mass, csw, stream_bytes;
};

// Gaussian links made SU(3) row by row: the first two rows orthonormalised,
// the third their conjugate cross product.
template <class vobj>
void su3Links(Lattice<vobj>& gauge, NorlParallelRNG& rng) {
  rng.fill(gauge, rng._normal);
  std::vector<typename vobj::scalar_object> lanes;
  for (vobj& site : gauge._odata) {
    extract(site, lanes);
    for (auto& lane : lanes)
      for (int mu = 0; mu < Nd; mu++) projectToSU3(lane(mu)());
    merge(site, lanes);
  }
}

// The median of three alternating repetitions of two kernels, in
// microseconds per call: first for the Wilson operator, second for clover.
template <class A, class B>
std::pair<double, double> sideBySide(double seconds, A&& wilson, B&& clover) {
  std::vector<double> w, c;
  for (int r = 0; r < 3; r++)
    bench::alternately(
        r, [&] { w.push_back(bench::microsPerCall(seconds / 3, wilson)); },
        [&] { c.push_back(bench::microsPerCall(seconds / 3, clover)); });
  return {bench::median(w), bench::median(c)};
}

template <class Field>
void measure(int L, const char* precision, const Options& o, bench::StreamArrays& stream) {
  typedef typename Field::vector_object::vector_type vtype;
  std::vector<int> latt{L, L, L, L}, mpi{1, 1, 1, 1};
  std::vector<int> simd = std::is_same<vtype, vComplexF>::value ? std::vector<int>{1, 1, 1, 2}
                                                                   : std::vector<int>{1, 1, 1, 1};
  NorlCartesian full(latt, simd, mpi);
  NorlRedBlackCartesian half(latt, simd, mpi);
  NorlParallelRNG rng(&full);
  fixedSeed seed({1, 2, 3, 4});
  rng.Seed(seed);
  Lattice<LorentzColourMatrixOf<vtype>> gauge(&full);
  su3Links(gauge, rng);
  Field in(&full), out(&full), hin(&half), hout(&half), back(&half);
  rng.fill(in, rng._normal);
  pickCheckerboard(1, hin, in);
  WilsonClover<Field> W(gauge, &half, o.mass, 0.0), C(gauge, &half, o.mass, o.csw);

  C.Mooee(hin, hout);
  C.MooeeInv(hout, back);
  back = back - hin;
  const double error = std::sqrt(norm2(back) / norm2(hin));
  const double limit = std::is_same<vtype, vComplexF>::value ? 1e-5 : 1e-12;
  if (!(error <= limit)) std::printf("MISMATCH: L %d %s: |A^-1 A x - x| / |x| = %.3e\n", L, precision, error);

  const double sites = full._global_sites, halves = sites / 2;
  // 72 reals of blocks, 24 of the spinor read and 24 of the one written.
  const double block_bytes = 120.0 * sizeof(typename vtype::scalar_type::value_type);
  const int saved = NorlThread::_threads;
  for (size_t k = 0; k < o.threads.size(); k++) {
    NorlThread::_threads = o.threads[k];
    const double dhop = bench::microsPerCall(o.seconds, [&] { W.Dhop(in, out); });
    const auto m = sideBySide(o.seconds, [&] { W.M(in, out); }, [&] { C.M(in, out); });
    const auto a = sideBySide(o.seconds, [&] { stream.run(); }, [&] { C.Mooee(hin, hout); });
    const double inverse = bench::microsPerCall(o.seconds, [&] { C.MooeeInv(hin, hout); });
    const auto mpc = sideBySide(o.seconds, [&] { W.Mpc(hin, hout); }, [&] { C.Mpc(hin, hout); });
    auto gflops = [](double flops, double us) { return flops / us * 1e-3; };
    const double roof = stream.bytes() / a.first * 1e-3 * C.kBlockFlops / block_bytes;
    const double A = gflops(C.kBlockFlops * halves, a.second);
    std::printf("%4d %-6s %7d %7.2f %7.2f %7.2f %7.2f %7.2f %7.2f %6.2f %7.2f %7.2f %7.2f\n", L, precision,
                o.threads[k], gflops(1320 * sites, dhop), gflops(W.MFlops(), m.first), gflops(C.MFlops(), m.second),
                A, gflops(C.kBlockFlops * halves, inverse), roof, A / roof, gflops(W.MpcFlops(), mpc.first),
                gflops(C.MpcFlops(), mpc.second), mpc.second / mpc.first);
  }
  NorlThread::_threads = saved;
}

}  // namespace

int main(int argc, char** argv) {
  Norl_init(&argc, &argv);
  auto option = [&](const char* name, const std::string& fallback) {
    return bench::optionText(argc, argv, name, fallback);
  };
  const int cores = (int)sysconf(_SC_NPROCESSORS_ONLN);
  Options o;
  o.sizes = bench::intList(option("--sizes", "8.16.32"));
  o.threads = bench::intList(option("--threads", "1." + std::to_string(cores)));
  o.seconds = std::atof(option("--seconds", "0.3").c_str());
  o.mass = std::atof(option("--mass", "-0.2").c_str());
  o.csw = std::atof(option("--csw", "1.76").c_str());
  o.stream_bytes = std::atof(option("--stream-bytes", "1e9").c_str());
  bench::StreamArrays stream(o.stream_bytes, 4);
  std::printf("fermion operators, %s build, %d cores, mass %g, c_sw %g; Gflop/s; A's roofline: 4 reads to 1 "
              "streamed write over %.3g bytes\n",
              bench::kBuildName, cores, o.mass, o.csw, stream.bytes());
  std::printf("%4s %-6s %7s %7s %7s %7s %7s %7s %7s %6s %7s %7s %7s\n", "L", "prec", "threads", "Dhop", "M_W", "M_C",
              "A", "A^-1", "A roof", "of roof", "Mpc_W", "Mpc_C", "C/W time");
  for (int L : o.sizes) {
    measure<FermionField>(L, "single", o, stream);
    measure<FermionFieldD>(L, "double", o, stream);
  }
  Norl_finalize();
  return 0;
}
