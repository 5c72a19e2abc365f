// Norl_rng: both random number generators at work, each seeded once from the
// system random source and once from the fixed seed list 1,2,3,4. The fixed
// seed blocks repeat from run to run (and on any SIMD or process layout of the
// same lattice); the random device blocks do not.
#include <complex>
#include <iostream>
#include <vector>

#include "Norl.h"

using namespace Norl;

int main(int argc, char** argv) {
  Norl_init(&argc, &argv);

  std::vector<int> latt_size = NorlDefaultLatt();
  std::vector<int> simd_layout = NorlDefaultSimd(4, 2);
  std::vector<int> mpi_layout = NorlDefaultMpi();

  NorlCartesian layout(latt_size, simd_layout, mpi_layout);

  std::vector<int> seeds({1, 2, 3, 4});

  NorlSerialRNG fsRNG;
  fsRNG.SeedRandomDevice();
  NorlSerialRNG sRNG;
  fixedSeed serial_seed(seeds);
  sRNG.Seed(serial_seed);

  NorlParallelRNG fpRNG(&layout);
  fpRNG.SeedRandomDevice();
  NorlParallelRNG pRNG(&layout);
  fixedSeed parallel_seed(seeds);
  pRNG.Seed(parallel_seed);

  typedef iScalar<iMatrix<iScalar<std::complex<float>>, 4>> SpinMatrix;
  typedef iScalar<iVector<iScalar<std::complex<float>>, 4>> SpinVector;

  SpinMatrix rnd = zeroed<SpinMatrix>();
  fsRNG.fill(rnd, fsRNG._uniformReal);
  std::cout << "Random Spin Matrix (random_device)\n" << rnd << std::endl;

  sRNG.fill(rnd, sRNG._uniformReal);
  std::cout << "Random Spin Matrix (fixed seed)\n" << rnd << std::endl;

  SpinVector rv = zeroed<SpinVector>();
  fsRNG.fill(rv, fsRNG._uniformReal);
  std::cout << "Random Spin Vector (random device)\n" << rv << std::endl;

  sRNG.fill(rv, sRNG._uniformReal);
  std::cout << "Random Spin Vector (fixed seed)\n" << rv << std::endl;

  sRNG.fill(rv, sRNG._normal);
  std::cout << "Gaussian Spin Vector (fixed seed)\n" << rv << std::endl;

  Lattice<iScalar<iScalar<iVector<vComplexF, 3>>>> Foo(&layout);

  fpRNG.fill(Foo, fpRNG._uniformReal);
  std::cout << "Random Lattice Colour Vector (random device)\n" << Foo << std::endl;

  pRNG.fill(Foo, pRNG._uniformReal);
  std::cout << "Random Lattice Colour Vector (fixed seed)\n" << Foo << std::endl;

  Norl_finalize();
  return 0;
}
