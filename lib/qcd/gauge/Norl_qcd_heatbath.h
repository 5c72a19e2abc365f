// Norl_qcd_heatbath.h: quenched updates of the Wilson gauge action, link by
// link and sweep by sweep, and the cold and hot starts.
//
// Site level. A link U with staple A (U A the sum of the loops through the
// link, see gaugeStaple) has the local weight
//   exp((beta/3) Re tr(U A))   on SU(3), Haar measure.
// U is updated by left multiplication with SU(2) matrices R embedded in the
// rows and columns (0,1), (0,2), (1,2), in this order (Cabibbo-Marinari).
// An SU(2) element is a0 + i a.sigma, a0^2 + |a|^2 = 1, embedded as
//   R(i,i) = a0 + i a3   R(i,j) = a2 + i a1
//   R(j,i) = -a2 + i a1  R(j,j) = a0 - i a3.
// For the block (i,j) of W = U A, its part k V in the real span of SU(2)
// (V in SU(2), k >= 0) gives Re tr(R W) = 2 k x0 + const, X = R V; with
// alpha = 2 beta k / 3:
//   su2HeatbathA0(alpha, engine)   x0 in [-1, 1] from the density
//                                  sqrt(1 - x0^2) exp(alpha x0), alpha >= 0:
//                                  Kennedy-Pendleton for alpha >= 0.86, below
//                                  (where its acceptance
//                                  sqrt(2 pi alpha) I1(alpha) e^-alpha falls
//                                  under 2 I1(alpha) e^-alpha / alpha) the x of
//                                  a uniform point in the unit disc, kept with
//                                  probability exp(alpha (x0 - 1))
//   heatbathLink(U, A, beta, e)    per subgroup X drawn with that x0 and a
//                                  direction uniform on the sphere, R = X V^dag
//   overrelaxLink(U, A)            per subgroup R = V^dag V^dag, the
//                                  reflection that keeps Re tr(U A)
//   haarLink(U, e)                 a Haar-random SU(3) matrix: reunitarise
//                                  (Gram-Schmidt) of a matrix of standard
//                                  normal complex numbers (real part first),
//                                  row by row
// A block whose SU(2) part vanishes (k = 0: a staple of zero, or one with no
// part in that subgroup) has V = 1: the heatbath draws R from Haar measure
// (alpha = 0), overrelaxation leaves the link. k is found with the block
// scaled by its largest entry, so tiny staples lose no precision.
// Random numbers come from the one engine passed, through
// std::generate_canonical<double, 48> (one 48-bit engine output per uniform
// number, in [0, 1)) and, for haarLink, a std::normal_distribution<double>
// made for the call: no state outside the engine. A draw's numbers are drawn
// in a fixed order, so a link's update depends only on U, A, beta and the
// engine's state. None of these reunitarises: the result is in SU(3) up to
// the rounding of the products. beta >= 0 is the caller's to ensure;
// su2HeatbathA0 stops with a message unless alpha >= 0: a staple or link
// that is not finite gives alpha = NaN in the heatbath (no draw would accept
// it) and NaN links in overrelaxation.
//
// Lattice level, the Wilson action (plaquettes only). A pass visits mu = 0, 1,
// 2, 3 and for each the parities p = 0, 1 (the parity of x is the sum of its
// global coordinates mod 2): it computes the staple of mu (gaugeStaple with
// c0 = 1, c1 = 0) and updates every link U_mu(x) with x of parity p at once.
// Those links share no plaquette, so each update sees a staple made of links
// that stay fixed, and an overrelaxation pass keeps the action. Each link is
// reunitarised (reunitarise of Norl_qcd_su3_algebra.h) right after its update,
// so rounding cannot drift off SU(3) over a run. Site x draws from its own
// engine of the generator, so a chain is the same bits on every process
// layout and thread count.
//   QuenchedUpdate update(layout)     the sites of each parity, listed once;
//                                     a full (not red-black) double-precision
//                                     layout of even extents
//   update.heatbathPass(U, rng, beta)
//   update.overrelaxPass(U)
//   update.sweep(U, rng, beta, overrelax)
//                                     one heatbath pass, then overrelax
//                                     overrelaxation passes
//   heatbathSweep(U, rng, beta, overrelax)
//                                     the same on a gauge field, with the
//                                     site lists made for the call
//   coldStart(U)                      every link the unit matrix
//   hotStart(U, rng)                  every link haarLink from its site's
//                                     engine, directions 0..3 in turn
// beta >= 0 and overrelax >= 0 (checked); U and rng on the update's layout
// (checked). The passes and sweeps are collective.
#pragma once

#include <vector>

#include "lattice/Norl_random.h"
#include "qcd/Norl_qcd_precision_types.h"
#include "qcd/gauge/Norl_qcd_gauge_links.h"

namespace Norl {
namespace QCD {

double su2HeatbathA0(double alpha, RandomEngine& engine);
void heatbathLink(vColourMatrixD& U, const vColourMatrixD& A, double beta, RandomEngine& engine);
void overrelaxLink(vColourMatrixD& U, const vColourMatrixD& A);
void haarLink(vColourMatrixD& U, RandomEngine& engine);

class QuenchedUpdate {
 public:
  explicit QuenchedUpdate(NorlBase* layout);
  void heatbathPass(GaugeLinksD& U, NorlParallelRNG& rng, double beta) const;
  void overrelaxPass(GaugeLinksD& U) const;
  void sweep(GaugeLinksD& U, NorlParallelRNG& rng, double beta, int overrelax) const;

 private:
  void checkLinks(const GaugeLinksD& U) const;
  NorlBase* _layout;
  std::vector<int> _sites[2];  // the outer sites of parity 0 and 1
};

void heatbathSweep(LatticeGaugeFieldD& U, NorlParallelRNG& rng, double beta, int overrelax);
void coldStart(LatticeGaugeFieldD& U);
void hotStart(LatticeGaugeFieldD& U, NorlParallelRNG& rng);

}  // namespace QCD
}  // namespace Norl
