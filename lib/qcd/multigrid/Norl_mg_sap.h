// Norl_mg_sap.h: the Schwarz alternating procedure (SAP), the multigrid's
// domain-decomposition smoother, in single precision.
//
//   SapSmoother(grid, D)
//       the aggregates of grid are the Schwarz blocks, coloured by the
//       parity of the sum of their global coarse coordinates (every coarse
//       extent must be even or 1, so that neighbouring blocks differ in
//       colour; checked); D the single-precision operator on its whole-lattice
//       layout (any SIMD layout).
//   apply(r, e, cycles, mr_steps)
//       e ~ D^-1 r from e = 0: cycles sweeps, each over the blocks of colour
//       0, then 1; on every block of the colour, mr_steps minimal-residual
//       steps on D_BB d = res_B (res the current residual r - D e; D_BB the
//       operator restricted to the block: D applied to a field that lives on
//       the blocks of one colour, read on those blocks, since blocks of one
//       colour do not touch), e_B += d_B; res recomputed after each colour.
//       Returns the applications of D. Block sums in double in a fixed site
//       order, every block written by one thread: the same bits on every
//       layout and thread count.
#pragma once

#include <vector>

#include "qcd/fermion/Norl_qcd_wilson_clover.h"
#include "qcd/multigrid/Norl_mg_coarse_grid.h"

namespace Norl {
namespace QCD {

class SapSmoother {
 public:
  SapSmoother(const CoarseGrid& grid, WilsonCloverF& D);
  int apply(const FermionField& r, FermionField& e, int cycles, int mr_steps);

 private:
  WilsonCloverF& _D;
  int _bv;
  std::vector<int> _colour_blocks[2];  // local aggregates of each colour
  std::vector<size_t> _words;          // [a bv + j]: first float of block site j of aggregate a
};

}  // namespace QCD
}  // namespace Norl
