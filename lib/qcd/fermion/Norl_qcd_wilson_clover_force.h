// Norl_qcd_wilson_clover_force.h: the derivative of the Wilson-clover
// operator with respect to the links, for the forces of fermion actions.
//
//   D = A - 1/2 Dhop,  A = (4 + m) + (c_sw / 2) sum_{mu<nu} (i sigma_mu,nu) F_mu,nu
//
// (Norl_qcd_wilson_clover.h, Norl_qcd_clover_blocks.h). A fermion action's
// variation is a sum of terms of two kinds, both linear in dD:
//   Re(Q^dag dD P)            P, Q whole-lattice spinor fields (a bilinear)
//   sum_{x in p} ln |det A(x)|  d = sum_{x in p} tr(A(x)^-1 dA(x)), over the
//                             sites of one parity p
// WilsonCloverDerivative collects any weighted sum T of them at the links U
// and gives the force of T: for U_mu(x) -> exp(t X) U_mu(x), X in su(3),
//   dT/dt = -2 tr(X F_mu(x)),   F anti-hermitian traceless,
// the normalisation of gaugeForce (Norl_qcd_gauge_action.h). The derivative
// of the mass term is zero, so operators that differ only in the mass share
// one collection (a Hasenbusch ratio).
//
//   WilsonCloverDerivative(U, csw, boundary)
//   .addBilinear(w, Q, P)     T += w Re(Q^dag D P)
//   .addLogDet(w, Ainv)       T += w sum_{x in p} ln |det A(x)|, Ainv the
//                             inverse blocks of parity p (a half field,
//                             WilsonClover::InverseBlocks(p)); c_sw != 0
//   .force(F)                 F[mu] := the force of T (F resized to four
//                             fields on U's layout)
//
// What is computed. With dU = X U on the link (x, mu), V = phase U_mu(x) the
// link as the hopping term sees it (the boundary phase on the hop across the
// edge),
//   Re(Q^dag dDhop P) = Re tr(X M_mu(x)),
//   M_mu(x) = V sum_s [(1 + gamma_mu) P(x+mu)]_s Q(x)_s^dag
//             - sum_s [(1 - gamma_mu) P(x)]_s [V Q(x+mu)]_s^dag,
// colour outer products summed over the spins. For the site term,
// Re tr_sc(dA Lambda) with Lambda(x) = P(x) Q(x)^dag for a bilinear and
// A(x)^-1 for a log det, and dA = (c_sw/2) sum_{mu<nu} (i sigma) dF_mu,nu:
//   G_mu,nu(x) = (c_sw / 2) tr_spin[(i sigma_mu,nu) Lambda(x)]  (colour matrix),
//   Re tr_sc(dA Lambda) = sum_{mu<nu} Re tr(dQ_mu,nu(x) W_mu,nu(x)),
//   W = (G - G^dag) / 8,
// Q_mu,nu the sum of the four clover leaves (F = (Q - Q^dag) / 8). Each leaf
// is a plaquette read from one of its corners; a link U_mu(x) lies on the
// plaquettes above (x, x+mu, x+mu+nu, x+nu) and below (x-nu, x-nu+mu, x+mu,
// x) in each plane (mu, nu), and W enters at each of their four corners:
//   Re tr(dQ W) summed = Re tr(X U_mu(x) [S_up(x) - S_down(x - nu)]),
//   S_up(x)   = b c^ d^ W(x) + W(x+mu) b c^ d^ + b W(x+mu+nu) c^ d^
//               + b c^ W(x+nu) d^,
//   S_down(y) = b^ a^ W(y) d + b^ W(y+mu) a^ d + W(y+mu+nu) b^ a^ d
//               + b^ a^ d W(y+nu),
// with a = U_mu, b = U_nu(. + mu), c = U_mu(. + nu), d = U_nu at the site of
// the term and ^ the adjoint. For the plane (nu, mu), Q_nu,mu = Q_mu,nu^dag
// and W_nu,mu = -W_mu,nu: the same formula serves every ordered pair, which
// gives the force on U_nu. Finally, Re tr(X Z) = -2 tr(X F) for
// F = -1/2 P_ah(Z) (antihermitianTraceless).
//
// Every step is site-local arithmetic in a fixed order and shifts: the force
// is the same bits on every process layout and thread count. The fields live
// on one double-precision whole-lattice layout (one site per register); the
// inverse blocks on its red-black form. The object holds U by reference (U
// must outlive it) and one field per direction and per plane. Collective.
#pragma once

#include <vector>

#include "qcd/Norl_qcd_precision_types.h"
#include "qcd/fermion/Norl_qcd_clover_blocks.h"
#include "qcd/fermion/Norl_qcd_fermion_boundary.h"
#include "qcd/gauge/Norl_qcd_gauge_links.h"

namespace Norl {
namespace QCD {

class WilsonCloverDerivative {
 public:
  WilsonCloverDerivative(const GaugeLinksD& U, double csw, const FermionBoundary& boundary);

  void addBilinear(double weight, const FermionFieldD& Q, const FermionFieldD& P);
  void addLogDet(double weight, const CloverFieldD& inverse_blocks);
  void force(GaugeLinksD& F) const;

 private:
  const GaugeLinksD& _U;
  double _csw;
  GaugeLinksD _phased;                   // [mu]: the links of the hopping term
  GaugeLinksD _Z;                        // [mu]: Re tr(X Z) so far, hopping part
  std::vector<LatticeColourMatrixD> _G;  // [plane]: G_mu,nu so far (c_sw != 0)
};

}  // namespace QCD
}  // namespace Norl
