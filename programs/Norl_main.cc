// Norl_main: the broad test of the field layer on an 8^4 lattice. Random fills
// of many tensor types, site-wise algebra, comparison and selection, timings
// of the colour-matrix product with and without a shift, then the shift
// checked at every site on the full layout and on the two red-black halves
// recombined, together with the field product against single-site products.
#include <cstdio>
#include <iostream>
#include <vector>

#include "Norl.h"

using namespace Norl;
using namespace Norl::QCD;

int main(int argc, char** argv) {
  Norl_init(&argc, &argv);

  std::vector<int> latt_size = NorlDefaultLatt();
  std::vector<int> simd_layout = NorlDefaultSimd(4, 2);
  std::vector<int> mpi_layout = NorlDefaultMpi();

  // The lattice is fixed at 8^4 whatever the default size, while the SIMD and process layouts keep
  // their defaults. Each must divide 8 evenly in its dimension for the extents computed further
  // down to be whole numbers.
  latt_size.resize(4);
  latt_size[0] = 8;
  latt_size[1] = 8;
  latt_size[2] = 8;
  latt_size[3] = 8;
  const double volume = latt_size[0] * latt_size[1] * latt_size[2] * latt_size[3];

  NorlCartesian Fine(latt_size, simd_layout, mpi_layout);
  // Same lattice and layouts as Fine, but fields on it hold the sites of one parity, half of the
  // total.
  NorlRedBlackCartesian rbFine(latt_size, simd_layout, mpi_layout);
  NorlParallelRNG FineRNG(&Fine);
  FineRNG.SeedRandomDevice();

  LatticeColourMatrix Foo(&Fine);
  LatticeColourMatrix Bar(&Fine);
  LatticeSpinColourMatrix scFoo(&Fine);
  LatticeSpinColourMatrix scBar(&Fine);
  LatticeColourMatrix Shifted(&Fine);
  LatticeColourMatrix ShiftedCheck(&Fine);
  LatticeColourMatrix rShifted(&rbFine);
  LatticeColourMatrix bShifted(&rbFine);
  LatticeColourMatrix rFoo(&rbFine);
  LatticeColourMatrix bFoo(&rbFine);
  LatticeColourMatrix FooBar(&Fine);
  LatticeSpinColourMatrix scFooBar(&Fine);
  LatticeColourVector cVec(&Fine);
  LatticeSpinVector sVec(&Fine);
  LatticeColourMatrix cMat(&Fine);
  LatticeSpinMatrix sMat(&Fine);
  LatticeSpinColourMatrix scMat(&Fine);
  ComplexField scalar(&Fine);
  RealField rscalar(&Fine);
  FermionField fermion(&Fine);

  // Random fills.
  FineRNG.fill(Foo, FineRNG._uniformReal);
  FineRNG.fill(Bar, FineRNG._normal);
  FineRNG.fill(scFoo, FineRNG._uniformReal);
  FineRNG.fill(scBar, FineRNG._uniformReal);
  FineRNG.fill(cMat, FineRNG._uniformReal);
  FineRNG.fill(sMat, FineRNG._uniformReal);
  FineRNG.fill(scMat, FineRNG._uniformReal);
  FineRNG.fill(cVec, FineRNG._uniformReal);
  FineRNG.fill(sVec, FineRNG._uniformReal);
  FineRNG.fill(fermion, FineRNG._uniformReal);
  std::cout << std::flush;

  // Site-wise algebra between tensor types; the results are not checked.
  cVec = cMat * cVec;         // LatticeColourVector  = LatticeColourMatrix     * LatticeColourVector
  fermion = scMat * fermion;  // FermionField = LatticeSpinColourMatrix * FermionField
  scMat = sMat * scMat;       // LatticeSpinColourMatrix = LatticeSpinMatrix * LatticeSpinColourMatrix
  scMat = cMat * scMat;       // LatticeSpinColourMatrix = LatticeColourMatrix * LatticeSpinColourMatrix
  sMat = adj(sMat);           // LatticeSpinMatrix adjoint
  sMat = sMat * sMat;         // LatticeSpinMatrix = LatticeSpinMatrix * LatticeSpinMatrix

  // Both constants are zero, so the product below turns sMat into a zero field; what it exercises
  // is a single SIMD tensor multiplying every outer site from the left.
  vSpinMatrix SpinMat = zeroed<vSpinMatrix>();
  vSpinColourMatrix SpinColourMat = zeroed<vSpinColourMatrix>();
  sMat = SpinMat * sMat;               // a constant spin matrix times a field
  SpinColourMat = adj(SpinColourMat);  // adjoint of a constant
  scalar = trace(scMat);               // trace over spin and colour

  printf("c. Level %d\n", 3);
  printf("c. Level %d\n", 2);
  printf("c. Level %d\n", 1);

  // Comparison and selection: Bar := Foo on the sites of lexicographic index
  // below 10, zero elsewhere.
  {
    IntegerField lex(&Fine);
    IntegerField coor(&Fine);
    lex = Zero();
    Integer stride = 1;
    for (int d = 0; d < 4; d++) {
      LatticeCoordinate(coor, d);
      vInteger vstride;
      // The coordinate field holds one integer per SIMD lane, so the stride (1, 8, 64, 512) is
      // copied into all lanes before multiplying.
      splat(vstride, stride);
      lex = lex + vstride * coor;
      stride = stride * latt_size[d];
    }
    Bar = Zero();
    // Index 10 is reached after the full row (0..7,0,0,0) plus the sites (0,1,0,0) and (1,1,0,0),
    // so the mask holds on ten sites.
    Lattice<vInteger> mask = lex < 10;
    // Sites outside the mask keep the zero just assigned to Bar. From here on Bar is nonzero on at
    // most ten sites, and all later products with it use this field instead of the random one.
    Bar = where(mask, Foo, Bar);

    std::vector<int> coor1(4);
    LatticeColourMatrix::scalar_object bar;
    // The bounds are the extents of one process, while peekSite takes global coordinates, so the
    // sites read are those of the process at the origin. The values are not compared with
    // anything.
    for (coor1[3] = 0; coor1[3] < latt_size[3] / mpi_layout[3]; coor1[3]++)
      for (coor1[2] = 0; coor1[2] < latt_size[2] / mpi_layout[2]; coor1[2]++)
        for (coor1[1] = 0; coor1[1] < latt_size[1] / mpi_layout[1]; coor1[1]++)
          for (coor1[0] = 0; coor1[0] < latt_size[0] / mpi_layout[0]; coor1[0]++) peekSite(bar, Bar, coor1);
    Fine.Barrier();
  }

  // Product benchmark.
  const int ncall = 100;
  // Each of the 27 complex multiply-adds per site counts as 8 operations, 216 in all, so 100 calls
  // on 4096 sites make 88473600.
  const double flops = ncall * volume * 8 * 3 * 3 * 3;
  // Also 216 per site, but by another route: two operands and one result of 9 complex numbers at 8
  // bytes each. This covers one call, whereas flops already includes ncall, hence the extra factor
  // in the MB/s line.
  const double bytes = volume * 8 * 3 * 3 * 3;
  {
    scFooBar = scFoo * scBar;
    LatticeGaugeField U(&Fine);
    LatticeColourMatrix Umu(&Fine);
    Umu = peekLorentz(U, 1);
  }
  if (Fine.ThisRank() == 0) printf("%f flop and %f bytes\n", flops, bytes);

  // One product runs before the clock starts, so first-use costs of the fields stay outside the
  // measured interval.
  FooBar = Foo * Bar;
  Fine.Barrier();
  double t0 = usecond();
  for (int i = 0; i < ncall; i++) {
    // The barrier lies inside the timed loop, so its cost is part of the rates printed.
    Fine.Barrier();
    mult(FooBar, Foo, Bar);
  }
  double t1 = usecond();
  Fine.Barrier();
  if (Fine.ThisRank() == 0) {
    // Times are in microseconds, and operations per microsecond are already Mflop/s, so no scaling
    // factor appears. The thread count is a literal 1, not a measured value.
    printf("mult NumThread %d , Lattice size %d , %f Mflop/s\n", 1, latt_size[0], flops / (t1 - t0));
    printf("mult NumThread %d , Lattice size %d , %f MB/s\n", 1, latt_size[0], bytes * ncall / (t1 - t0));
  }

  // Shifted product benchmark.
  FooBar = Foo * Bar;
  FooBar = Foo * Bar;
  Fine.Barrier();
  t0 = usecond();
  for (int i = 0; i < ncall; i++) {
    Fine.Barrier();
    // With distance -1, each site receives Bar from one step lower in dimension 1, and coordinate
    // 0 receives it from coordinate 7.
    Shifted = Cshift(Bar, 1, -1);
    mult(FooBar, Foo, Shifted);
  }
  t1 = usecond();
  Fine.Barrier();
  // The timed loop left Foo times the shifted field in FooBar. The product check at the end
  // compares FooBar with Foo * Bar site by site, so it has to be recomputed here.
  FooBar = Foo * Bar;
  if (Fine.ThisRank() == 0) {
    // Five matrices per site: the shift reads one and writes one, the product reads two and writes
    // one.
    const double shift_bytes = ncall * volume * 5 * 3 * 3 * 8;
    printf("Cshift Mult: NumThread %d , Lattice size %d , %f us per call\n", 1, latt_size[0], (t1 - t0) / ncall);
    printf("Cshift Mult: NumThread %d , Lattice size %d , %f Mflop/s\n", 1, latt_size[0], flops / (t1 - t0));
    printf("Cshift Mult: NumThread %d , Lattice size %d , %f MB/s\n", 1, latt_size[0], shift_bytes / (t1 - t0));
  }

  // A central difference along dimension 0; not checked.
  ComplexF half(0.5f, 0.0f);
  ShiftedCheck = half * Cshift(Foo, 0, 1) - half * Cshift(Foo, 0, -1);

  // The shift checked at every site, on the full layout and on the red-black
  // halves shifted separately and recombined; and the product checked against
  // single-site products.
  double nrm = 0;
  std::vector<int> coor(4);
  std::vector<int> lcoor(4);
  for (int dir = 0; dir < 4; dir++) {
    for (int shift = 0; shift < latt_size[dir]; shift++) {
      pickCheckerboard(0, rFoo, Foo);
      pickCheckerboard(1, bFoo, Foo);

      if (Fine.ThisRank() == 0) std::cout << "Shifting both parities by " << shift << " direction " << dir << std::endl;
      Shifted = Cshift(Foo, dir, shift);
      // An odd distance carries the data of one parity onto sites of the other. No parity is
      // passed to setCheckerboard below, so each shifted half has to carry the parity it ends up
      // on.
      rShifted = Cshift(rFoo, dir, shift);
      bShifted = Cshift(bFoo, dir, shift);

      LatticeColourMatrix ShiftedRB(&Fine);
      // Each setCheckerboard call fills one half only. Starting from zero means a half that was
      // not written shows up as a mismatch against Foo.
      ShiftedRB = Zero();
      setCheckerboard(ShiftedRB, rShifted);
      setCheckerboard(ShiftedRB, bShifted);

      std::vector<int> extent(4), rdim(4);
      for (int d = 0; d < 4; d++) {
        // extent counts the sites per process in a dimension and rdim the outer sites, after
        // dividing by the SIMD lanes too: 8 sites with 2 lanes on one process give 8 and 4.
        extent[d] = latt_size[d] / mpi_layout[d];
        rdim[d] = latt_size[d] / simd_layout[d] / mpi_layout[d];
      }
      // 1000 * lane index + outer index of a site.
      auto siteCode = [&](const std::vector<int>& c) {
        int lane = 0, outer = 0, lstride = 1, ostride = 1;
        for (int d = 0; d < 4; d++) {
          // Dividing by rdim gives the lane and the remainder gives the outer coordinate. With
          // rdim 4 and 2 lanes in dimension 0, site (5,0,0,0) is lane 1, outer site 1, so its code
          // is 1001.
          lane += (c[d] / rdim[d]) * lstride;
          outer += (c[d] % rdim[d]) * ostride;
          lstride *= simd_layout[d];
          ostride *= rdim[d];
        }
        return 1000 * lane + outer;
      };

      // Only destinations in the first process's block are visited, though their sources may lie
      // beyond it: with 8 sites over 2 processes, coordinate 3 shifted by 1 reads coordinate 4 of
      // the neighbour.
      for (coor[3] = 0; coor[3] < extent[3]; coor[3]++) {
        for (coor[2] = 0; coor[2] < extent[2]; coor[2]++) {
          for (coor[1] = 0; coor[1] < extent[1]; coor[1]++) {
            for (coor[0] = 0; coor[0] < extent[0]; coor[0]++) {
              std::vector<int> scoor(coor);
              // The source site, in global coordinates (it may be on another process).
              scoor[dir] = (coor[dir] + shift) % latt_size[dir];

              // Despite their names, slex and lex hold these lane and outer-site codes, not
              // lexicographic indices. They appear only in the failure messages.
              const int slex = siteCode(scoor);
              const int lex = siteCode(coor);

              LatticeColourMatrix::scalar_object sm1, sm2, sm3, sm0;
              peekSite(sm1, Shifted, coor);
              peekSite(sm2, Foo, scoor);
              peekSite(sm3, ShiftedRB, coor);
              peekSite(sm0, Foo, coor);

              LatticeColourMatrix::scalar_object diff = sm1 - sm2;
              // The trace of d times its adjoint is the sum of |d|^2 over all entries, so it is
              // zero just when the matrices agree. The loops after it repeat the test per entry to
              // show which one differs.
              ComplexF tr = trace(diff * adj(diff))()()();
              if (tr.real() > 0) {
                std::cout << "Shift real trace fail " << coor[0] << coor[1] << coor[2] << coor[3] << std::endl;
              }

              for (int r = 0; r < 3; r++) {
                for (int c = 0; c < 3; c++) {
                  ComplexF d1 = sm1()()(r, c) - sm2()()(r, c);
                  if (std::norm(d1) > 0) {
                    std::cout << "Shift fail (shifted1/shifted2-ref) " << coor[0] << coor[1] << coor[2] << coor[3]
                              << " " << sm1()()(r, c) << " " << sm2()()(r, c) << " " << sm0()()(r, c) << " lex expect "
                              << slex << " lex " << lex << std::endl;
                  }
                }
              }
              for (int r = 0; r < 3; r++) {
                for (int c = 0; c < 3; c++) {
                  // The recombined halves are compared with the same source value as the full
                  // shift, so a failure here alone points at the red-black path.
                  ComplexF d3 = sm3()()(r, c) - sm2()()(r, c);
                  if (std::norm(d3) > 0) {
                    std::cout << "Shift rb fail (shifted3/shifted2-ref) " << coor[0] << coor[1] << coor[2] << coor[3]
                              << " " << sm3()()(r, c) << " " << sm2()()(r, c) << " " << sm0()()(r, c) << " lex expect "
                              << slex << " lex " << lex << std::endl;
                  }
                }
              }

              LatticeColourMatrix::scalar_object mb, mp;
              peekSite(mb, Bar, coor);
              peekSite(mp, FooBar, coor);
              // sm0 and mb are unshifted, so this product does not depend on dir or shift; the
              // check simply repeats on every pass.
              LatticeColourMatrix::scalar_object prod = sm0 * mb;
              for (int r = 0; r < 3; r++)
                for (int c = 0; c < 3; c++) nrm += std::norm(prod()()(r, c) - mp()()(r, c));
            }
          }
        }
      }
      // nrm is never reset between passes, so each line prints the running total over all shifts
      // so far, 32 passes by the end.
      if (Fine.ThisRank() == 0) std::cout << "LatticeColorMatrix * LatticeColorMatrix nrm diff = " << nrm << std::endl;
    }
  }

  Norl_finalize();
  return 0;
}
