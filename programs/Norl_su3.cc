// Norl_su3: the product of two colour-matrix fields in four forms: in place
// (x = x*y), into a third field (z = x*y), mult(z,x,y) and mac(z,x,y). One
// table per form over lattices L^4 for L = 2..24: bytes counted per sweep,
// GB/s and GFlop/s. Nothing is checked; the fields hold whatever their fresh
// storage held.
#include "Norl.h"

#include <iomanip>
#include <iostream>
#include <string>

using namespace Norl;
using namespace Norl::QCD;

static const int Nloop = 1000;

static void header(const std::string& title) {
  std::cout << std::string(100, '=') << std::endl;
  std::cout << title << std::endl;
  std::cout << std::string(100, '=') << std::endl;
  std::cout << "  L  " << "\t\t" << "bytes" << "\t\t\t" << "GB/s\t\t GFlop/s" << std::endl;
  std::cout << std::string(58, '-') << std::endl;
}

// bytes: the column; moved: the bytes divided by the time for GB/s.
static void row(int lat, double bytes, const char* separator, double moved, double flops, double start,
                double stop) {
  double time = (stop - start) / Nloop * 1000;  // nanoseconds per sweep
  std::cout << std::setprecision(3) << lat << "\t\t" << bytes << separator << moved / time << "\t\t" << flops / time
            << std::endl;
}

// One table: for every L, fresh fields z, x, y on a fresh layout, the kernel
// timed over Nloop sweeps. The in-place form counts in floating point, prints
// two fields' bytes and divides three fields' bytes by the time; the others
// count 27 complex numbers per site as integers.
template <class Kernel>
static void section(const std::string& title, const char* separator, int flops_per_site, bool in_place,
                    std::vector<int>& simd_layout, std::vector<int>& mpi_layout, Kernel kernel) {
  header(title);
  for (int lat = 2; lat <= 24; lat += 2) {
    std::vector<int> latt_size({lat, lat, lat, lat});
    NorlCartesian layout(latt_size, simd_layout, mpi_layout);
    LatticeColorMatrix z(&layout), x(&layout), y(&layout);
    double bytes, moved, flops;
    if (in_place) {
      double vol = (double)lat * lat * lat * lat;
      bytes = 2.0 * vol * Nc * Nc * sizeof(ComplexF);
      moved = 3.0 * vol * Nc * Nc * sizeof(ComplexF);
      flops = (double)flops_per_site * vol;
    } else {
      int vol = latt_size[0] * latt_size[1] * latt_size[2] * latt_size[3];
      bytes = moved = (double)((uint64_t)(vol * 27) * sizeof(ComplexF));
      flops = (double)(vol * flops_per_site);
    }
    double start = usecond();
    for (int i = 0; i < Nloop; i++) kernel(z, x, y);
    double stop = usecond();
    row(lat, bytes, separator, moved, flops, start, stop);
  }
}

int main(int argc, char** argv) {
  Norl_init(&argc, &argv);

  std::vector<int> simd_layout = NorlDefaultSimd(4, vComplexF::Nsimd());
  std::vector<int> mpi_layout = NorlDefaultMpi();
  typedef LatticeColorMatrix Field;

  section("= Benchmarking SU3xSU3  x= x*y", "    \t\t", 198, true, simd_layout, mpi_layout,
          [](Field&, Field& x, Field& y) { x = x * y; });

  section("= Benchmarking SU3xSU3  z= x*y", "    \t\t", 198, false, simd_layout, mpi_layout,
          [](Field& z, Field& x, Field& y) { z = x * y; });

  section("= Benchmarking SU3xSU3  mult(z,x,y)", "    \t\t", 198, false, simd_layout, mpi_layout,
          [](Field& z, Field& x, Field& y) { mult(z, x, y); });

  section("= Benchmarking SU3xSU3  mac(z,x,y)", "   \t\t", 216, false, simd_layout, mpi_layout,
          [](Field& z, Field& x, Field& y) { mac(z, x, y); });

  Norl_finalize();
  return 0;
}
