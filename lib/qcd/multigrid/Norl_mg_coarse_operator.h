// Norl_mg_coarse_operator.h: the coarse operator D_c = P^dag D P of an
// aggregation, a nearest-neighbour stencil of dense N x N blocks in single
// precision.
//
//   (D_c c)(a) = A_8(a) c(a) + sum_{p<8} A_p(a) c(a + p^),
//   A_p(a)_{m,n} = (P e_{a,m}, D P e_{a+p^,n}),
// p = mu the neighbour a + mu^, p = mu + 4 the neighbour a - mu^, 8 the
// aggregate itself. Where the coarse extent is 1 or 2 two points name the same
// aggregate, and their blocks add. Blocks are stored column after column
// (element (m, n) at n N + m), point after point, site after site in the
// order of grid->sitesOf(kAll) (the even sites, then the odd ones, so that a
// pass over the sites of one parity reads memory in order): block(a, p).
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
//                               layout; sums over blocks in single. On
//                               an even-odd grid (grid->evenOdd()) build
//                               ends in invertSelfBlocks().
//   invertSelfBlocks()          selfInverse(a) = A_8(a)^-1 for the odd sites
//                               a, by Gauss-Jordan elimination with partial
//                               pivoting in double, stored in single
//                               precision (column after column, odd site
//                               after odd site); a singular block stops
//                               with its coarse site.
//   apply(out, sites, pass)     the one stencil kernel, on the sites of the
//                               list only (the other sites of out untouched):
//                                 out(a) = [A_8(a)^-1] (from(a) + A_8(a) self(a)
//                                          +- sum_{p<8} A_p(a) hops(a + p^)),
//                               each term where pass names its vector
//                               (Pass().from(v).self(v).hops(v) or
//                               .minusHops(v)), A_8^-1 applied to the sum
//                               with .inverse() (odd sites only). Threaded
//                               over the list; SSE: each block column times
//                               one complex number is added two rows to a
//                               register (mul, shuffle, addsub), the hops,
//                               the self block, from and the inverse in this
//                               order, the columns in order: every layout
//                               and thread count gives the same bits. With
//                               hops it first fills their halo slots
//                               (scratch; collective: every process calls it,
//                               with its own list).
//   M(in, out)                  out = D_c in: apply on every site with self
//                               and hops in
//   flops()                     8 x 9 N^2 per coarse site, all processes
// Preconditions: blocks of at least 2 sites along each dimension (the
// first and last block coordinates differ). out may be from or self (read
// at a only), but is not hops, except on a list of sites of one parity of an
// even-odd grid (whose neighbours are all of the other parity).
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

  // The terms of one pass of apply.
  struct Pass {
    const CoarseVector<float>*from_ = nullptr, *self_ = nullptr, *hops_ = nullptr;
    bool minus_hops = false, inverse_ = false;
    Pass& from(const CoarseVector<float>& v) {
      from_ = &v;
      return *this;
    }
    Pass& self(const CoarseVector<float>& v) {
      self_ = &v;
      return *this;
    }
    Pass& hops(const CoarseVector<float>& v) {
      hops_ = &v;
      return *this;
    }
    Pass& minusHops(const CoarseVector<float>& v) {
      hops_ = &v;
      minus_hops = true;
      return *this;
    }
    Pass& inverse() {
      inverse_ = true;
      return *this;
    }
  };

  explicit CoarseOperator(const CoarseGrid* grid);

  const CoarseGrid* grid() const { return _grid; }
  std::complex<float>* block(int a, int p) { return &_blocks[blockOffset(a, p)]; }
  const std::complex<float>* block(int a, int p) const { return &_blocks[blockOffset(a, p)]; }
  // a odd, after invertSelfBlocks()
  const std::complex<float>* selfInverse(int a) const {
    return &_self_inverse[size_t(_slot[a] - _grid->sitesOf(CoarseGrid::kEven).size()) * _grid->N() * _grid->N()];
  }

  void build(const Prolongator& P, WilsonCloverF& D, std::vector<std::unique_ptr<WilsonDiracF>>& crossing);
  void invertSelfBlocks();
  void apply(CoarseVector<float>& out, const std::vector<int>& sites, const Pass& pass) const;
  void M(const CoarseVector<float>& in, CoarseVector<float>& out) const {
    apply(out, _grid->sitesOf(CoarseGrid::kAll), Pass().self(in).hops(in));
  }
  double flops() const;

 private:
  const CoarseGrid* _grid;
  std::vector<int> _slot;  // of each site in the block storage
  std::vector<std::complex<float>, alignedAllocator<std::complex<float>>> _blocks, _self_inverse;

  size_t blockOffset(int a, int p) const { return (size_t(kBlocks) * _slot[a] + p) * _grid->N() * _grid->N(); }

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
