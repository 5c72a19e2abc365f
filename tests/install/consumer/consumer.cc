// Builds a field expression and a reduction against the installed library
// and prints the squared norm: 2*2*2*2 sites of 3x3 matrices of (a*1 + 1)
// with a = 2, that is 16 * 9 * 9 = 1296.
#include "Norl.h"

#include <iostream>

using namespace Norl;
using namespace Norl::QCD;

int main(int argc, char** argv) {
  Norl_init(&argc, &argv);
  std::vector<int> latt{2, 2, 2, 2}, simd = NorlDefaultSimd(4, vComplexF::Nsimd()), mpi = NorlDefaultMpi();
  NorlCartesian layout(latt, simd, mpi);
  LatticeColorMatrix x(&layout), y(&layout), z(&layout);
  vComplexF one;
  splat(one, ComplexF(1, 0));
  for (auto& site : x._odata) forEachLeaf(site, [&](vComplexF& v) { v = one; });
  y = x;
  z = ComplexF(2, 0) * x + y;
  std::cout << squaredNorm(z) << std::endl;
  Norl_finalize();
  return 0;
}
