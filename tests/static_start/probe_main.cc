// static_start_probe: prints what the library holds once every static object
// exists, when Norl_init ran from another source's static initialisation
// (probe_start.cc): the default lattice and process layout, the thread count,
// and the squared norm of a field of ones on the default lattice, which is
// its site count once the library is started.
#include <cstdio>

#include "Norl.h"

using namespace Norl;

static void print(const char* label, const std::vector<int>& list) {
  std::printf("%s", label);
  for (int v : list) std::printf(" %d", v);
  std::printf("\n");
}

int main() {
  std::vector<int> latt = NorlDefaultLatt(), mpi = NorlDefaultMpi();
  print("latt", latt);
  print("mpi", mpi);
  std::printf("threads %d\n", NorlThread::_threads);
  if (latt.size() != 4 || mpi.size() != 4) return 1;
  std::vector<int> simd = NorlDefaultSimd(4, vComplexF::Nsimd());
  NorlCartesian layout(latt, simd, mpi);
  ComplexField ones(&layout);
  vComplexF one;
  splat(one, ComplexF(1, 0));
  for (auto& site : ones._odata) site()()() = one;
  std::printf("norm %g\n", squaredNorm(ones));
  return 0;
}
