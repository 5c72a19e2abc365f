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

int main(int argc, char** argv) {
  Norl_init(&argc, &argv);

  std::vector<int> simd_layout = NorlDefaultSimd(4, vComplexF::Nsimd());
  std::vector<int> mpi_layout = NorlDefaultMpi();

  ////////////////////////////////////////////////////////////////////////////
  header("= Benchmarking SU3xSU3  x= x*y");
  for (int lat = 2; lat <= 24; lat += 2) {
    std::vector<int> latt_size({lat, lat, lat, lat});
    NorlCartesian Norl(latt_size, simd_layout, mpi_layout);
    LatticeColorMatrix z(&Norl), x(&Norl), y(&Norl);
    double vol = (double)lat * lat * lat * lat;
    double bytes = 2.0 * vol * Nc * Nc * sizeof(ComplexF);
    double moved = 3.0 * vol * Nc * Nc * sizeof(ComplexF);
    double flops = 198.0 * vol;
    double start = usecond();
    for (int i = 0; i < Nloop; i++) x = x * y;
    double stop = usecond();
    row(lat, bytes, "    \t\t", moved, flops, start, stop);
  }

  ////////////////////////////////////////////////////////////////////////////
  header("= Benchmarking SU3xSU3  z= x*y");
  for (int lat = 2; lat <= 24; lat += 2) {
    std::vector<int> latt_size({lat, lat, lat, lat});
    int vol = latt_size[0] * latt_size[1] * latt_size[2] * latt_size[3];
    NorlCartesian Norl(latt_size, simd_layout, mpi_layout);
    LatticeColorMatrix z(&Norl), x(&Norl), y(&Norl);
    double bytes = (double)((uint64_t)(vol * 27) * sizeof(ComplexF));
    double flops = (double)(vol * 198);
    double start = usecond();
    for (int i = 0; i < Nloop; i++) z = x * y;
    double stop = usecond();
    row(lat, bytes, "    \t\t", bytes, flops, start, stop);
  }

  ////////////////////////////////////////////////////////////////////////////
  header("= Benchmarking SU3xSU3  mult(z,x,y)");
  for (int lat = 2; lat <= 24; lat += 2) {
    std::vector<int> latt_size({lat, lat, lat, lat});
    int vol = latt_size[0] * latt_size[1] * latt_size[2] * latt_size[3];
    NorlCartesian Norl(latt_size, simd_layout, mpi_layout);
    LatticeColorMatrix z(&Norl), x(&Norl), y(&Norl);
    double bytes = (double)((uint64_t)(vol * 27) * sizeof(ComplexF));
    double flops = (double)(vol * 198);
    double start = usecond();
    for (int i = 0; i < Nloop; i++) mult(z, x, y);
    double stop = usecond();
    row(lat, bytes, "    \t\t", bytes, flops, start, stop);
  }

  ////////////////////////////////////////////////////////////////////////////
  header("= Benchmarking SU3xSU3  mac(z,x,y)");
  for (int lat = 2; lat <= 24; lat += 2) {
    std::vector<int> latt_size({lat, lat, lat, lat});
    int vol = latt_size[0] * latt_size[1] * latt_size[2] * latt_size[3];
    NorlCartesian Norl(latt_size, simd_layout, mpi_layout);
    LatticeColorMatrix z(&Norl), x(&Norl), y(&Norl);
    double bytes = (double)((uint64_t)(vol * 27) * sizeof(ComplexF));
    double flops = (double)(vol * 216);
    double start = usecond();
    for (int i = 0; i < Nloop; i++) mac(z, x, y);
    double stop = usecond();
    row(lat, bytes, "   \t\t", bytes, flops, start, stop);
  }

  Norl_finalize();
  return 0;
}
