// bench_axpy: Norl's fused z = a*x + y against a plain float triad with
// non-temporal stores, on the working-set sizes of Norl_memory_bandwidth
// (three fields of 8 floats per site, L^4 sites, L = 4..32).
//
//   bench_axpy [--reps N] [--budget BYTES]
//
// Prints per L the median GB/s of each kernel (24*4 bytes per site and sweep,
// as the program counts them) and their ratio.
#include <immintrin.h>

#include <cstdio>

#include "bench_timing.h"

using namespace Norl;

typedef Lattice<iVector<vRealF, 8>> LatticeVec;

// z[i] = a*x[i] + y[i], four floats at a time, streamed past the cache.
static void triad(float* __restrict z, const float* __restrict x, const float* __restrict y, float a, size_t n) {
  const __m128 va = _mm_set1_ps(a);
  for (size_t i = 0; i < n; i += 4)
    _mm_stream_ps(z + i, _mm_add_ps(_mm_mul_ps(va, _mm_load_ps(x + i)), _mm_load_ps(y + i)));
}

static float* plainArray(size_t n) {
  void* p = nullptr;
  if (posix_memalign(&p, 128, n * sizeof(float)) != 0) std::abort();
  return static_cast<float*>(p);
}

int main(int argc, char** argv) {
  Norl_init(&argc, &argv);
  bench::Options options(argc, argv);
  std::vector<int> simd_layout = NorlDefaultSimd(4, vRealF::Nsimd());
  std::vector<int> mpi_layout = NorlDefaultMpi();

  std::printf("AXPY z = a*x + y, 8 floats per site, median of %d repetitions\n", options.reps);
  std::printf("%4s %12s %8s %14s %14s %8s\n", "L", "bytes", "sweeps", "triad GB/s", "Norl GB/s", "ratio");
  for (int lat = 4; lat <= 32; lat += 4) {
    std::vector<int> latt_size({lat, lat, lat, lat});
    const size_t vol = (size_t)lat * lat * lat * lat;
    const size_t n = vol * 8;
    const double bytes = 24.0 * 4.0 * vol;
    const int nloop = options.loops(bytes);

    NorlCartesian norl(latt_size, simd_layout, mpi_layout);
    LatticeVec z(&norl), x(&norl), y(&norl);
    bench::fillFloats(reinterpret_cast<float*>(x._odata.data()), n, 1);
    bench::fillFloats(reinterpret_cast<float*>(y._odata.data()), n, 2);
    vRealF a;
    splat(a, 2.0f);

    // The triad's arrays come from the same allocator call as field storage,
    // so both kernels see the same address pattern.
    float* pz = plainArray(n);
    float* px = plainArray(n);
    float* py = plainArray(n);
    bench::fillFloats(px, n, 1);
    bench::fillFloats(py, n, 2);
    bench::fillFloats(pz, n, 3);

    std::vector<double> plain_rate, norl_rate;
    for (int r = 0; r < options.reps; r++) {
      // Alternate which kernel runs first, so neither always finds a warm cache.
      auto run_plain = [&] {
        double t = bench::timeLoop(nloop, [&] { triad(pz, px, py, 2.0f, n); });
        plain_rate.push_back(bytes * nloop / t / 1000.0);
      };
      auto run_norl = [&] {
        double t = bench::timeLoop(nloop, [&] { z = a * x + y; });
        norl_rate.push_back(bytes * nloop / t / 1000.0);
      };
      bench::alternately(r, run_plain, run_norl);
    }
    // The two kernels must agree: same inputs, same operations.
    if (std::memcmp(pz, z._odata.data(), n * sizeof(float)) != 0) std::printf("MISMATCH at L=%d\n", lat);
    const double p = bench::median(plain_rate), m = bench::median(norl_rate);
    std::printf("%4d %12.4g %8d %14.2f %14.2f %8.3f\n", lat, bytes, nloop, p, m, m / p);
    std::free(pz);
    std::free(px);
    std::free(py);
  }
  Norl_finalize();
  return 0;
}
