// Norl_stencil: a one-point stencil against the circular shift, for every
// dimension and displacement of the lattice. Each case prints the norms of
// the difference, of the field rebuilt from the stencil tables and of the
// shifted field, once from whole-field reductions and once site by site; any
// site that differs is printed on its own line.
#include <cstdio>
#include <iostream>

#include "Norl.h"

using namespace Norl;
using namespace Norl::QCD;

// Rebuilds a shifted field by hand from the stencil's neighbour tables and compares it with Cshift
// of the same source. The source is filled once from a fixed seed and reused for each direction
// and displacement. Every case builds its own stencil and halo buffer, and HaloExchange must run
// before the rebuild loop, which reads the halo.
int main(int argc, char** argv) {
  Norl_init(&argc, &argv);
  std::vector<int> latt = NorlDefaultLatt();
  std::vector<int> simd = NorlDefaultSimd(4, vComplexF::Nsimd());
  std::vector<int> mpi = NorlDefaultMpi();

  NorlCartesian layout(latt, simd, mpi);
  NorlRedBlackCartesian rb_layout(latt, simd, mpi);

  NorlParallelRNG pRNG(&layout);
  fixedSeed seed({1, 2, 3, 4});
  pRNG.Seed(seed);

  typedef vColourMatrix vobj;
  typedef vobj::scalar_object sobj;
  Lattice<vobj> source(&layout), shifted(&layout), rebuilt(&layout), difference(&layout);
  pRNG.fill(source, pRNG._uniformReal);
  pRNG.fill(shifted, pRNG._normal);

  for (int dir = 0; dir < 4; dir++) {
    // For an extent of 8, disp runs from 0 to 7: 0 must give the source back, and 7 equals one
    // step backwards round the circle.
    for (int disp = 0; disp < layout._fdimensions[dir]; disp++) {
      std::cout << "Using stencil to shift dim " << dir << " by " << disp << std::endl;

      // The stencil has a single point, so the first index into its tables is 0 throughout.
      CartesianStencil stencil(&layout, 1, 0, std::vector<int>{dir}, std::vector<int>{disp});
      std::vector<vobj, alignedAllocator<vobj> > halo(stencil._unified_buffer_size);
      SimpleCompressor<vobj> compress;
      stencil.HaloExchange(source, halo, compress);

      shifted = Cshift(source, dir, disp);

      // A site here is a SIMD vector holding several lattice sites. Take an extent of 8 split over
      // two lanes: vectors 0 to 3 hold (0,4), (1,5), (2,6), (3,7). Shifted by 1, vector 3 needs
      // (4,0), which is vector 0 with its lanes swapped; that is the permute case.
      for (int i = 0; i < layout._outer_sites; i++) {
        const int offset = stencil._neighbour_offset[0][i];
        // The offset indexes the halo for a neighbour that is not local, and the source field
        // otherwise, so this test has to come first.
        if (!stencil._neighbour_local[0][i])
          rebuilt._odata[i] = halo[offset];
        else if (!stencil._neighbour_permute[0][i])
          rebuilt._odata[i] = source._odata[offset];
        else
          permute(rebuilt._odata[i], source._odata[offset], stencil._point_permute_type[0]);
      }

      const float n_rebuilt = squaredNorm(rebuilt);
      const float n_shifted = squaredNorm(shifted);
      difference = rebuilt - shifted;
      const float n_diff = squaredNorm(difference);
      std::cout << "N2diff =" << n_diff << " " << n_rebuilt << " " << n_shifted << std::endl;

      float s_diff = 0, s_rebuilt = 0, s_shifted = 0;
      std::vector<int> coor(4);
      for (coor[3] = 0; coor[3] < latt[3] / mpi[3]; coor[3]++)
        for (coor[2] = 0; coor[2] < latt[2] / mpi[2]; coor[2]++)
          for (coor[1] = 0; coor[1] < latt[1] / mpi[1]; coor[1]++)
            for (coor[0] = 0; coor[0] < latt[0] / mpi[0]; coor[0]++) {
              // Unpacking single sites ties an error in lane order to its lattice coordinates.
              sobj r, s;
              peekSite(r, rebuilt, coor);
              peekSite(s, shifted, coor);
              for (int row = 0; row < 3; row++)
                for (int col = 0; col < 3; col++) {
                  const ComplexF rv = r()()(row, col), sv = s()()(row, col);
                  const ComplexF diff = rv - sv;
                  // A shift only moves values, so exact equality is expected and any nonzero nn is
                  // printed.
                  const float nn = diff.real() * diff.real() + diff.imag() * diff.imag();
                  if (nn > 0)
                    printf("Coor (%d %d %d %d) \t rc %d%d \t %le (%le,%le) %le\n", coor[0], coor[1], coor[2],
                           coor[3], row, col, nn, rv.real(), rv.imag(), sv.real());
                  // These sums are accumulated in single precision, so they may differ from the
                  // whole-field norms in the last digits.
                  s_rebuilt += std::norm(rv);
                  s_shifted += std::norm(sv);
                  s_diff += nn;
                }
            }
      std::cout << "scalar N2diff = " << s_diff << " " << s_rebuilt << " " << s_shifted << std::endl;
    }
  }

  Norl_finalize();
  return 0;
}
