// Norl_nersc_io: reads the 16x16x16x32 gauge configuration ./ckpoint_lat.4000
// and prints the average plaquette per time slice, in total, summed directly
// and after coarsening to 4x4x4x8 blocks, and the average link trace. With a
// correct reader they agree with the PLAQUETTE and LINK_TRACE of the file's
// header; the program compares nothing itself.
#include <Norl.h>

#include <iostream>

using namespace Norl;
using namespace Norl::QCD;

int main(int argc, char** argv) {
  Norl_init(&argc, &argv);

  std::vector<int> simd_layout = NorlDefaultSimd(4, vComplexF::Nsimd());
  std::vector<int> mpi_layout = NorlDefaultMpi();
  std::vector<int> latt_size({16, 16, 16, 32});
  std::vector<int> clatt_size({4, 4, 4, 8});

  NorlCartesian Fine(latt_size, simd_layout, mpi_layout);
  NorlCartesian Coarse(clatt_size, simd_layout, mpi_layout);

  LatticeGaugeField Umu(&Fine);
  NerscField header;
  readNerscConfiguration(Umu, header, std::string("./ckpoint_lat.4000"));

  ComplexField LinkTrace(&Fine);
  linkTraceField(LinkTrace, Umu);

  ComplexField Plaq(&Fine);
  plaquetteField(Plaq, Umu);

  const int vol = Fine._outer_sites * Fine._inner_sites * Fine._nprocesses;
  const ComplexF PlaqScale((float)(1.0 / vol / 6.0 / 3.0), 0.0f);
  const ComplexF LinkTraceScale((float)((1.0 / vol) * 0.25 / 3.0), 0.0f);
  std::cout << "PlaqScale" << PlaqScale << std::endl;

  std::vector<ComplexField::scalar_object> Plaq_T(latt_size[3], zeroed<ComplexField::scalar_object>());
  sliceSum(Plaq, Plaq_T, 3);
  const float Nt = Plaq_T.size();
  ComplexF Pt(0.0f, 0.0f);
  for (int t = 0; t < Nt; t++) {
    const ComplexF slice = Plaq_T[t]()()();
    std::cout << "sliced [" << t << "]" << (slice * PlaqScale) * Nt << std::endl;
    Pt += slice;
  }
  std::cout << "total " << Pt * PlaqScale << std::endl;

  const ComplexF plaquettes = sum(Plaq)()()();
  std::cout << "calculated plaquettes " << plaquettes * PlaqScale << std::endl;

  const ComplexF link_trace = sum(LinkTrace)()()();
  std::cout << "calculated link trace " << link_trace * LinkTraceScale << std::endl;

  ComplexField cPlaq(&Coarse);
  sumBlocks(cPlaq, Plaq);
  const ComplexF coarsened = sum(cPlaq)()()();
  std::cout << "coarsened plaquettes sum to " << coarsened * PlaqScale << std::endl;

  Norl_finalize();
  return 0;
}
