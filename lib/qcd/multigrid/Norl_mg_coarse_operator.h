// Norl_mg_coarse_operator.h: the coarse operator D_c = P^dag D P of an
// aggregation, a nearest-neighbour stencil of dense N x N blocks in single
// precision.
//
//   (D_c c)(a) = A_8(a) c(a) + sum_{p<8} A_p(a) c(a + p^),
//   A_p(a)_{m,n} = (P e_{a,m}, D P e_{a+p^,n}),
// p = mu the neighbour a + mu^, p = mu + 4 the neighbour a - mu^, 8 the
// aggregate itself. Where the coarse extent is 1 or 2 two points name the same
// aggregate, and their blocks add. Blocks are stored column after column
// (element (m, n) at n N + m), site after site, point after point:
// block(a, p) = &blocks[(9 a + p) N^2].
//
//   CoarseOperator(grid)        zero blocks
//   build(P, D, crossing)       the Galerkin product: for each of the N
//                               columns n the fine source w = P column n
//                               (every aggregate at once), D w with D's own
//                               M, and the hops that cross an aggregate
//                               boundary along mu, crossing[mu]->Dhop(w) of
//                               an operator whose links are those of
//                               crossingLinks(gauge, grid, mu) (the links
//                               x -> x + mu^ with x_mu the last coordinate of
//                               its block, boundary phases kept). Their part
//                               at the last (first) block coordinate along mu
//                               is the column of A_mu (A_mu+4); the rest of D
//                               w stays inside the aggregate and is A_8's.
//                               D and crossing in single precision on P's
//                               layout; sums over blocks in double.
//   M(in, out)                  out = D_c in; fills in's halo slots (scratch)
//                               first (collective). Threaded over coarse
//                               sites; SSE: each block column times one
//                               complex number of in is added two rows to a
//                               register (mul, shuffle, addsub), the columns
//                               and points in a fixed order, so every layout
//                               and thread count gives the same bits.
//   flops()                     8 x 9 N^2 per coarse site, all processes
// Preconditions: blocks of at least 2 sites along each dimension (the
// first and last block coordinates differ), in and out distinct.
#pragma once

#include <complex>
#include <memory>
#include <vector>

#include "lattice/Norl_lattice_precision.h"
#include "qcd/Norl_qcd_precision_types.h"
#include "qcd/fermion/Norl_qcd_wilson_clover.h"
#include "qcd/multigrid/Norl_mg_coarse_grid.h"
#include "qcd/multigrid/Norl_mg_prolongator.h"

namespace Norl {
namespace QCD {

class CoarseOperator {
 public:
  static constexpr int kBlocks = 9;
  static constexpr int kSelf = 8;

  explicit CoarseOperator(const CoarseGrid* grid);

  const CoarseGrid* grid() const { return _grid; }
  std::complex<float>* block(int a, int p) { return &_blocks[(size_t(kBlocks) * a + p) * _grid->N() * _grid->N()]; }
  const std::complex<float>* block(int a, int p) const {
    return &_blocks[(size_t(kBlocks) * a + p) * _grid->N() * _grid->N()];
  }

  void build(const Prolongator& P, WilsonCloverF& D, std::vector<std::unique_ptr<WilsonDiracF>>& crossing);
  void M(const CoarseVector<float>& in, CoarseVector<float>& out) const;
  double flops() const;

 private:
  const CoarseGrid* _grid;
  std::vector<std::complex<float>, alignedAllocator<std::complex<float>>> _blocks;

  // Column n of the blocks of every aggregate from the fine results: full =
  // D w, hops[mu] = Dhop of the crossing links along mu.
  void setColumn(const Prolongator& P, int n, const FermionField& full, const std::vector<FermionField>& hops);
};

// The gauge field with only the links U_mu(x) whose hop leaves x's aggregate
// forward along mu (x_mu mod block_mu = block_mu - 1); every other link zero.
// gauge on grid->fine().
LatticeGaugeFieldD crossingLinks(const LatticeGaugeFieldD& gauge, const CoarseGrid& grid, int mu);

}  // namespace QCD
}  // namespace Norl
