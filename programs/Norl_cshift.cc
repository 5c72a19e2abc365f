// Norl_cshift: the circular shift checked at every site, for every dimension
// and every distance, on a field holding each site's lexicographic index.
// Progress goes to standard output, wrong sites to standard error.
#include <iostream>
#include <vector>

#include "Norl.h"

using namespace Norl;

// Every process runs the same loops over the global lattice, so all of them call peekSite for the
// same sites in the same order.
int main(int argc, char** argv) {
  Norl_init(&argc, &argv);

  std::vector<int> latt_size = NorlDefaultLatt();
  std::vector<int> simd_layout = NorlDefaultSimd(4, 2);
  std::vector<int> mpi_layout = NorlDefaultMpi();

  NorlCartesian Fine(latt_size, simd_layout, mpi_layout);

  ComplexField U(&Fine);
  ComplexField ShiftU(&Fine);
  ComplexField lex(&Fine);
  ComplexField coor(&Fine);

  // lex = x0 + L0*x1 + L0*L1*x2 + L0*L1*L2*x3
  lex = Zero();
  // The stride is the product of the extents already passed: 1, 4, 16, 64 on a 4^4 lattice. The
  // index is stored in single precision, which is exact for integers up to 2^24, so the exact
  // comparison below relies on the lattice having no more sites than that.
  int stride = 1;
  for (int d = 0; d < 4; d++) {
    LatticeCoordinate(coor, d);
    lex = lex + ComplexF((float)stride, 0.0f) * coor;
    stride = stride * latt_size[d];
  }
  U = lex;

  ComplexField::scalar_object cm;
  std::vector<int> coor1(4);
  for (int dir = 0; dir < 4; dir++) {
    // Distance 0 is included and must return the field unchanged; the largest distance, L - 1,
    // equals a shift by one the other way.
    for (int shift = 0; shift < latt_size[dir]; shift++) {
      if (Fine.ThisRank() == 0) std::cout << "Shifting by " << shift << " in direction" << dir << std::endl;

      ShiftU = Cshift(U, dir, shift);

      std::vector<int> scoor(4);
      for (coor1[3] = 0; coor1[3] < latt_size[3]; coor1[3]++) {
        for (coor1[2] = 0; coor1[2] < latt_size[2]; coor1[2]++) {
          for (coor1[1] = 0; coor1[1] < latt_size[1]; coor1[1]++) {
            for (coor1[0] = 0; coor1[0] < latt_size[0]; coor1[0]++) {
              peekSite(cm, ShiftU, coor1);

              scoor = coor1;
              // The shifted field at x holds the source at x + shift, wrapped round the global
              // extent: with L = 8 and shift 3, coordinate 6 reads from 9 % 8 = 1.
              scoor[dir] = (coor1[dir] + shift) % latt_size[dir];

              // This nested form gives the same index as the strides used to fill lex: on 4^4,
              // site (1,2,3,0) gives 1 + 4 * (2 + 4 * 3) = 57.
              int index = scoor[0] + latt_size[0] * (scoor[1] + latt_size[1] * (scoor[2] + latt_size[2] * scoor[3]));
              ComplexF cmplx((float)index, 0.0f);
              ComplexF got = cm()()();
              float nrm = std::abs(cmplx - got);

              // No tolerance is needed, because a shift only moves values and does no arithmetic
              // on them.
              if (nrm > 0) {
                std::cerr << "FAIL shift " << shift << " in dir " << dir << " [" << coor1[0] << "," << coor1[1] << ","
                          << coor1[2] << "," << coor1[3] << "] = " << got << " expect " << cmplx << "  " << (double)nrm
                          << std::endl;

                // The value found is itself a site index, so decoding it tells which site the data
                // really came from. gc starts empty and relies on IndexToCoor to give it its four
                // entries.
                std::vector<int> gc;
                int gi = (int)got.real();
                IndexToCoor(gi, latt_size, gc);
                std::cerr << "Got    " << gi << " " << gc[0] << "," << gc[1] << "," << gc[2] << "," << gc[3]
                          << std::endl;

                int ei = (int)index;
                std::vector<int> ec;
                IndexToCoor(ei, latt_size, ec);
                std::cerr << "Expect " << ei << " " << ec[0] << "," << ec[1] << "," << ec[2] << "," << ec[3]
                          << std::endl;
              }
            }
          }
        }
      }
    }
  }

  Norl_finalize();
  return 0;
}
