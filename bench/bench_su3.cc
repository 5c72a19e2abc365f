// bench_su3: Norl's colour-matrix field product z = x*y against the same
// product written with plain std::complex<float> 3x3 arrays, on the sizes of
// Norl_su3 (L^4 sites, L = 2..24).
//
//   bench_su3 [--reps N] [--budget BYTES]
//
// Prints per L the median GB/s (216 bytes per site and sweep, as the program
// counts them) and GFlop/s (198 flops per site) of each kernel and their
// ratio, and Norl's cycles per outer site against the compute bound of the
// product's instruction sequence (the clock is measured first). The plain
// arrays hold Norl's matrices lane by lane, and a line "MISMATCH at L=..."
// says that the two products disagree.
#include <cstdio>

#include "bench_timing.h"

using namespace Norl;
using namespace Norl::QCD;

typedef std::complex<float> Cplx;
struct PlainMatrix {
  Cplx m[3][3];
};

static void plainProduct(PlainMatrix* __restrict z, const PlainMatrix* __restrict x,
                         const PlainMatrix* __restrict y, size_t vol) {
  for (size_t s = 0; s < vol; s++)
    for (int i = 0; i < 3; i++)
      for (int j = 0; j < 3; j++) {
        Cplx t = x[s].m[i][0] * y[s].m[0][j];
        for (int k = 1; k < 3; k++) t += x[s].m[i][k] * y[s].m[k][j];
        z[s].m[i][j] = t;
      }
}

// The matrices of a field, outer site by outer site and lane by lane.
static void toPlain(const LatticeColorMatrix& field, std::vector<PlainMatrix>& plain) {
  const int nsimd = vComplexF::Nsimd();
  std::vector<LatticeColorMatrix::scalar_object> lanes;
  for (size_t o = 0; o < field._odata.size(); o++) {
    extract(field._odata[o], lanes);
    for (int l = 0; l < nsimd; l++)
      for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) plain[o * nsimd + l].m[i][j] = lanes[l]()()(i, j);
  }
}

// The largest difference of two products relative to their largest entry.
static double relativeDifference(const std::vector<PlainMatrix>& a, const std::vector<PlainMatrix>& b) {
  double diff = 0, size = 0;
  for (size_t s = 0; s < a.size(); s++)
    for (int i = 0; i < 3; i++)
      for (int j = 0; j < 3; j++) {
        diff = std::max(diff, (double)std::abs(a[s].m[i][j] - b[s].m[i][j]));
        size = std::max(size, (double)std::abs(a[s].m[i][j]));
      }
  return size > 0 ? diff / size : diff;
}

// The clock: a chain of dependent integer additions retires one per cycle.
static double clockGHz() {
  const long n = 200000000;
  long v = 0;
  double start = Norl::usecond();
  for (long i = 0; i < n; i += 10)
    asm volatile("add $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\t"
                 "add $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\tadd $1, %0"
                 : "+r"(v));
  return n / (Norl::usecond() - start) / 1000.0;
}

// The compute bound of one outer site (two lattice sites) of the product with
// the three-shuffle complex multiply: 27 complex products of 2 multiplies,
// 1 alternating add and 3 shuffles (the duplicated parts of each x element and
// the swapped y element are shared between the products that use them, which
// leaves 27 shuffles), plus 18 additions: 126 vector instructions on the four
// floating-point pipes, of which the 54 multiplies share two.
static const double kBoundCycles = 126.0 / 4.0;

int main(int argc, char** argv) {
  Norl_init(&argc, &argv);
  bench::Options options(argc, argv);
  std::vector<int> simd_layout = NorlDefaultSimd(4, vComplexF::Nsimd());
  std::vector<int> mpi_layout = NorlDefaultMpi();

  const double ghz = clockGHz();
  const double bound_gflops = ghz * 396.0 / kBoundCycles;
  std::printf("SU(3) z = x*y, median of %d repetitions\n", options.reps);
  std::printf("clock %.2f GHz; compute bound %.1f cycles per outer site = %.2f GFlop/s\n", ghz, kBoundCycles,
              bound_gflops);
  std::printf("%4s %8s %11s %11s %11s %11s %7s %13s %9s\n", "L", "sweeps", "plain GB/s", "plain GF/s",
              "Norl GB/s", "Norl GF/s", "ratio", "Norl cyc/osite", "of bound");
  for (int lat = 2; lat <= 24; lat += 2) {
    std::vector<int> latt_size({lat, lat, lat, lat});
    const size_t vol = (size_t)lat * lat * lat * lat;
    const double bytes = 216.0 * vol;
    const double flops = 198.0 * vol;
    const int nloop = options.loops(bytes);

    NorlCartesian norl(latt_size, simd_layout, mpi_layout);
    LatticeColorMatrix z(&norl), x(&norl), y(&norl);
    bench::fillFloats(reinterpret_cast<float*>(x._odata.data()), vol * 18, 1);
    bench::fillFloats(reinterpret_cast<float*>(y._odata.data()), vol * 18, 2);

    std::vector<PlainMatrix> pz(vol), px(vol), py(vol), nz(vol);
    toPlain(x, px);
    toPlain(y, py);

    std::vector<double> plain_time, norl_time;
    for (int r = 0; r < options.reps; r++) {
      auto run_plain = [&] {
        plain_time.push_back(bench::timeLoop(nloop, [&] { plainProduct(pz.data(), px.data(), py.data(), vol); }));
      };
      auto run_norl = [&] { norl_time.push_back(bench::timeLoop(nloop, [&] { z = x * y; })); };
      bench::alternately(r, run_plain, run_norl);
    }
    toPlain(z, nz);
    if (relativeDifference(pz, nz) > 1e-6) std::printf("MISMATCH at L=%d\n", lat);
    const double tp = bench::median(plain_time) * 1000.0 / nloop;  // ns per sweep
    const double tn = bench::median(norl_time) * 1000.0 / nloop;
    const double cycles = tn * ghz / (vol / 2);  // per outer site
    std::printf("%4d %8d %11.2f %11.2f %11.2f %11.2f %7.2f %13.1f %8.0f%%\n", lat, nloop, bytes / tp, flops / tp,
                bytes / tn, flops / tn, tp / tn, cycles, 100.0 * (flops / tn) / bound_gflops);
  }
  Norl_finalize();
  return 0;
}
