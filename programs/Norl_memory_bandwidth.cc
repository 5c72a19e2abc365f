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

int main(int argc, char** argv) {
  Norl_init(&argc, &argv);

  std::vector<int> simd_layout = NorlDefaultSimd(4, vRealF::Nsimd());
  std::vector<int> mpi_layout = NorlDefaultMpi();

  vRealF a;
  splat(a, 2.0f);

  ////////////////////////////////////////////////////////////////////////////
  header("= Benchmarking fused AXPY bandwidth", true);
  for (int lat = 4; lat <= 32; lat += 4) {
    std::vector<int> latt_size({lat, lat, lat, lat});
    int vol = latt_size[0] * latt_size[1] * latt_size[2] * latt_size[3];
    NorlCartesian Norl(latt_size, simd_layout, mpi_layout);
    LatticeVec z(&Norl), x(&Norl), y(&Norl);
    double bytes = (double)((uint64_t)(vol * 24) * sizeof(float));
    double flops = (double)(vol * 16);
    double start = usecond();
    for (int i = 0; i < Nloop; i++) z = a * x + y;
    double stop = usecond();
    row(lat, bytes, "   \t\t", flops, start, stop);
  }

  ////////////////////////////////////////////////////////////////////////////
  header("= Benchmarking a*x + y bandwidth", true);
  for (int lat = 4; lat <= 32; lat += 4) {
    std::vector<int> latt_size({lat, lat, lat, lat});
    int vol = latt_size[0] * latt_size[1] * latt_size[2] * latt_size[3];
    NorlCartesian Norl(latt_size, simd_layout, mpi_layout);
    LatticeVec z(&Norl), x(&Norl), y(&Norl);
    double bytes = (double)((uint64_t)(vol * 24) * sizeof(float));
    double flops = (double)(vol * 16);
    double start = usecond();
    for (int i = 0; i < Nloop; i++) z = a * x + y;
    double stop = usecond();
    row(lat, bytes, "   \t\t", flops, start, stop);
  }

  ////////////////////////////////////////////////////////////////////////////
  header("= Benchmarking SCALE bandwidth", false);
  for (int lat = 4; lat <= 32; lat += 4) {
    std::vector<int> latt_size({lat, lat, lat, lat});
    int vol = latt_size[0] * latt_size[1] * latt_size[2] * latt_size[3];
    NorlCartesian Norl(latt_size, simd_layout, mpi_layout);
    LatticeVec z(&Norl), x(&Norl), y(&Norl);
    double bytes = (double)((uint64_t)(vol * 16) * sizeof(float));
    double flops = (double)(vol * 8);
    double start = usecond();
    for (int i = 0; i < Nloop; i++) z = a * x;
    double stop = usecond();
    row(lat, bytes, "   \t\t", flops, start, stop);
  }

  ////////////////////////////////////////////////////////////////////////////
  header("= Benchmarking READ bandwidth", true);
  for (int lat = 4; lat <= 32; lat += 4) {
    std::vector<int> latt_size({lat, lat, lat, lat});
    int vol = latt_size[0] * latt_size[1] * latt_size[2] * latt_size[3];
    NorlCartesian Norl(latt_size, simd_layout, mpi_layout);
    LatticeVec z(&Norl), x(&Norl), y(&Norl);
    double bytes = (double)((uint64_t)(vol * 8) * sizeof(float));
    double flops = (double)(vol * 16);
    double start = usecond();
    for (int i = 0; i < Nloop; i++) innerProduct(x, x);
    double stop = usecond();
    row(lat, bytes, "  \t\t", flops, start, stop);
  }

  Norl_finalize();
  return 0;
}
