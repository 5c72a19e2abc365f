// Norl_wilson: the Wilson hopping operator against a reference built from
// whole-field shifts, colour products and gamma matrices, and its speed.
// Prints the norms of both results, the Mflop/s of 1000 applications (1320
// flop per site) and the norm of their difference, which must vanish to
// single-precision rounding.
#include <iostream>

#include "Norl.h"

using namespace Norl;
using namespace Norl::QCD;

static const int Gmu[4] = {Gamma::GammaX, Gamma::GammaY, Gamma::GammaZ, Gamma::GammaT};

int main(int argc, char** argv) {
  Norl_init(&argc, &argv);
  std::vector<int> latt = NorlDefaultLatt();
  std::vector<int> simd = NorlDefaultSimd(4, vComplexF::Nsimd());
  std::vector<int> mpi = NorlDefaultMpi();
  NorlCartesian layout(latt, simd, mpi);

  NorlParallelRNG pRNG(&layout);
  pRNG.SeedRandomDevice();

  FermionField source(&layout), output(&layout), expected(&layout), error(&layout), work(&layout);
  LatticeGaugeField gauge(&layout);
  pRNG.fill(source, pRNG._normal);
  output = Zero();
  expected = Zero();
  work = Zero();
  pRNG.fill(gauge, pRNG._normal);

  std::vector<LatticeColourMatrix> links;
  for (int mu = 0; mu < 4; mu++) links.push_back(peekLorentz(gauge, mu));

  const double volume = (double)latt[0] * latt[1] * latt[2] * latt[3];

  for (int mu = 0; mu < 4; mu++) {
    const Gamma g((Gamma::GammaMatrix)Gmu[mu]);
    work = links[mu] * Cshift(source, mu, 1);
    expected = expected + work + g * work;
    work = adj(links[mu]) * source;
    work = Cshift(work, mu, -1);
    expected = expected + work - g * work;
  }

  WilsonMatrix Dw(gauge, 0.1);

  std::cout << "Calling Dw" << std::endl;
  const int ncall = 1000;
  const double t0 = usecond();
  for (int i = 0; i < ncall; i++) Dw.M(source, output);
  const double t1 = usecond();
  std::cout << "Called Dw" << std::endl;

  const double flops = volume * 1320 * ncall;

  std::cout << "norm result " << squaredNorm(output) << std::endl;
  std::cout << "norm ref    " << squaredNorm(expected) << std::endl;
  std::cout << "mflop/s =   " << flops / (t1 - t0) << std::endl;
  error = expected - output;
  std::cout << "norm diff   " << squaredNorm(error) << std::endl;

  Norl_finalize();
  return 0;
}
