// Norl_mg_coarse_schur.h: the even-odd form of the coarse operator on a
// coarse grid whose global extents are all even (CoarseGrid::evenOdd()),
// where every neighbour of a site has the other parity and D_c splits into
//   D_c = [ D_ee  D_eo ]     D_ee, D_oo: the self blocks A_8,
//         [ D_oe  D_oo ],    D_eo, D_oe: the hops.
// D_c x = r is then the Schur complement system on the even sites,
//   S x_e = b_e,   S = D_ee - D_eo D_oo^-1 D_oe,   b_e = r_e - D_eo D_oo^-1 r_o,
// and x_o = D_oo^-1 (r_o - D_oe x_e). The residual r - D_c x of the whole
// solution is b_e - S x_e on the even sites and zero (to rounding) on the
// odd ones, so |r - D_c x| = |b_e - S x_e|.
//
// Fields are whole-lattice CoarseVectors; the even-site fields of the
// Schur system are zero on the odd sites, which S leaves so.
//
//   CoarseSchur(Dc)      Dc: built, with its self inverses (its build does
//                        them on an even-odd grid)
//   rhs(r)               b: b_e as above, b_o = 0
//   M(in, out)           out_e = S in_e; reads in on the even sites only and
//                        writes out on the even sites only
//   solution(r, x)       x_o = D_oo^-1 (r_o - D_oe x_e), x_e kept
//   flops()              of M, all processes (the same as D_c's: 8 + 1
//                        blocks on the odd sites, 1 + 8 on the even ones)
// Each is one or two passes of CoarseOperator::apply (one over the odd
// sites, one over the even ones): threaded, collective (the hops exchange
// halos), the same bits on every layout and thread count. rhs and M use a
// scratch vector of their own.
#pragma once

#include "qcd/multigrid/Norl_mg_coarse_operator.h"

namespace Norl {
namespace QCD {

class CoarseSchur {
 public:
  explicit CoarseSchur(const CoarseOperator& Dc);

  CoarseVector<float> rhs(const CoarseVector<float>& r);
  void M(const CoarseVector<float>& in, CoarseVector<float>& out);
  void solution(const CoarseVector<float>& r, CoarseVector<float>& x);
  double flops() const { return _Dc.flops(); }

 private:
  const CoarseOperator& _Dc;
  const std::vector<int>&_even, &_odd;
  CoarseVector<float> _t;
};

}  // namespace QCD
}  // namespace Norl
