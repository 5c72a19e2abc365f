// Norl_memory_bandwidth: how fast field expressions stream memory.
//
// Four kernels on fields of eight single-precision reals per site, each over
// lattices L^4 for L = 4..32: fused AXPY, a*x + y, SCALE and READ (an inner
// product). One table per kernel: bytes moved per sweep, GB/s and Gflop/s.
// Nothing is checked; the fields hold whatever their fresh storage held.
#include "Norl.h"

#include <iomanip>
#include <iostream>
#include <string>

using namespace Norl;

typedef Lattice<iVector<vRealF, 8>> LatticeVec;

static const int Nloop = 1000;

static void header(const std::string& title, bool dashes) {
  std::cout << std::string(100, '=') << std::endl;
  std::cout << title << std::endl;
  std::cout << std::string(100, '=') << std::endl;
  std::cout << "  L  " << "\t\t" << "bytes" << "\t\t\t" << "GB/s" << "\t\t" << "Gflop/s" << std::endl;
  if (dashes) std::cout << std::string(58, '-') << std::endl;
}

static void row(int lat, double bytes, const char* separator, double flops, double start, double stop) {
  double time = (stop - start) / Nloop * 1000;  // nanoseconds per sweep
  std::cout << std::setprecision(3) << lat << "\t\t" << bytes << separator << bytes / time << "\t\t" << flops / time
            << std::endl;
}

// One table: for every L, fresh fields z, x, y on a fresh layout, the kernel
// timed over Nloop sweeps. Bytes and flops per sweep are per-site counts
// times the volume.
template <class Kernel>
static void section(const std::string& title, bool dashes, int bytes_per_site, int flops_per_site,
                    const char* separator, std::vector<int>& simd_layout, std::vector<int>& mpi_layout,
                    Kernel kernel) {
  header(title, dashes);
  for (int lat = 4; lat <= 32; lat += 4) {
    std::vector<int> latt_size({lat, lat, lat, lat});
    int vol = latt_size[0] * latt_size[1] * latt_size[2] * latt_size[3];
    NorlCartesian layout(latt_size, simd_layout, mpi_layout);
    LatticeVec z(&layout), x(&layout), y(&layout);
    double bytes = (double)((uint64_t)(vol * bytes_per_site) * sizeof(float));
    double flops = (double)(vol * flops_per_site);
    double start = usecond();
    for (int i = 0; i < Nloop; i++) kernel(z, x, y);
    double stop = usecond();
    row(lat, bytes, separator, flops, start, stop);
  }
}

int main(int argc, char** argv) {
  Norl_init(&argc, &argv);

  std::vector<int> simd_layout = NorlDefaultSimd(4, vRealF::Nsimd());
  std::vector<int> mpi_layout = NorlDefaultMpi();

  vRealF a;
  splat(a, 2.0f);

  section("= Benchmarking fused AXPY bandwidth", true, 24, 16, "   \t\t", simd_layout, mpi_layout,
          [&](LatticeVec& z, LatticeVec& x, LatticeVec& y) { z = a * x + y; });

  section("= Benchmarking a*x + y bandwidth", true, 24, 16, "   \t\t", simd_layout, mpi_layout,
          [&](LatticeVec& z, LatticeVec& x, LatticeVec& y) { z = a * x + y; });

  section("= Benchmarking SCALE bandwidth", false, 16, 8, "   \t\t", simd_layout, mpi_layout,
          [&](LatticeVec& z, LatticeVec& x, LatticeVec&) { z = a * x; });

  section("= Benchmarking READ bandwidth", true, 8, 16, "  \t\t", simd_layout, mpi_layout,
          [&](LatticeVec&, LatticeVec& x, LatticeVec&) { innerProduct(x, x); });

  Norl_finalize();
  return 0;
}
