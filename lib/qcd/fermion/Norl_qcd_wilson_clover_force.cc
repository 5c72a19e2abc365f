#include "qcd/fermion/Norl_qcd_wilson_clover_force.h"

#include <cstring>

#include "Norl_assert.h"
#include "Norl_threads.h"
#include "lattice/Norl_lattice_checkerboard.h"
#include "lattice/Norl_lattice_cshift.h"
#include "qcd/Norl_qcd_dirac.h"
#include "qcd/gauge/Norl_qcd_links.h"
#include "qcd/gauge/Norl_qcd_su3_algebra.h"

namespace Norl {
namespace QCD {

namespace {

constexpr const char* kSource = "qcd/fermion/Norl_qcd_wilson_clover_force";
const Gamma::GammaMatrix kGamma[Nd] = {Gamma::GammaX, Gamma::GammaY, Gamma::GammaZ, Gamma::GammaT};

typedef iVector<vComplexD, Nc> ColourVector;
typedef iMatrix<vComplexD, Nc> ColourMatrix;

// sum_s a_s b_s^dag, the colour outer product summed over the four spins.
inline ColourMatrix spinSummedOuter(const iVector<ColourVector, Ns>& a, const iVector<ColourVector, Ns>& b) {
  ColourMatrix m;
  for (int i = 0; i < Nc; i++)
    for (int j = 0; j < Nc; j++) {
      vComplexD z = a(0)(i) * conj(b(0)(j));
      for (int s = 1; s < Ns; s++) z = z + a(s)(i) * conj(b(s)(j));
      m(i, j) = z;
    }
  return m;
}

// The i sigma_mu,nu of the planes, once.
struct Sigma {
  ComplexD entry[6][2][2][2];
  Sigma() {
    for (int p = 0; p < 6; p++)
      for (int chi = 0; chi < 2; chi++)
        for (int s = 0; s < 2; s++)
          for (int t = 0; t < 2; t++) entry[p][chi][s][t] = cloverSigma(p, chi, s, t);
  }
};
const Sigma& sigma() {
  static const Sigma table;
  return table;
}

inline vComplexD leafOf(ComplexD z) {
  vComplexD v;
  splat(v, z);
  return v;
}

}  // namespace

WilsonCloverDerivative::WilsonCloverDerivative(const GaugeLinksD& U, double csw, const FermionBoundary& boundary)
    : _U(U), _csw(csw) {
  checkGaugeLinks(U);
  NorlBase* norl = U[0]._norl;
  NORL_CHECK_SAYING(norl->_inner_sites == 1 && !norl->CheckerBoarded(0), kSource,
                    "Norl: the Wilson-clover derivative works on whole-lattice double-precision layouts");
  LatticeGaugeFieldD gauge(norl);
  setGaugeField(gauge, U);
  DoubledLinkFieldD doubled(norl);
  doubleStore(doubled, gauge);
  applyBoundaryPhases(doubled, boundary);
  for (int mu = 0; mu < Nd; mu++) {
    _phased.push_back(peekLorentz(doubled, mu));
    _Z.emplace_back(norl);
    _Z[mu] = Zero();
  }
  if (_csw != 0)
    for (int p = 0; p < 6; p++) {
      _G.emplace_back(norl);
      _G[p] = Zero();
    }
}

void WilsonCloverDerivative::addBilinear(double weight, const FermionFieldD& Q, const FermionFieldD& P) {
  conformable(Q, _U[0]);
  conformable(P, _U[0]);
  const int N = _U[0]._norl->_outer_sites;
  const double hop = -0.5 * weight;
  for (int mu = 0; mu < Nd; mu++) {
    const FermionFieldD P_up = Cshift(P, mu, 1), Q_up = Cshift(Q, mu, 1);
    const Gamma g(kGamma[mu]);
    threadFor(N, [&](int ss) {
      const ColourMatrix& V = _phased[mu]._odata[ss]()();
      const iVector<ColourVector, Ns>& p_up = P_up._odata[ss]();
      const iVector<ColourVector, Ns>& p = P._odata[ss]();
      const iVector<ColourVector, Ns> forward = p_up + g * p_up;
      const iVector<ColourVector, Ns> backward = p - g * p;
      iVector<ColourVector, Ns> vq;
      for (int s = 0; s < Ns; s++) vq(s) = V * Q_up._odata[ss]()(s);
      const ColourMatrix M = V * spinSummedOuter(forward, Q._odata[ss]()) - spinSummedOuter(backward, vq);
      _Z[mu]._odata[ss]()() = _Z[mu]._odata[ss]()() + hop * M;
    });
  }
  if (_csw == 0) return;
  // G_p += (c_sw / 2) w sum_s ((i sigma_p) P)_s Q_s^dag, sigma block-diagonal
  // in the chiralities.
  const double scale = 0.5 * _csw * weight;
  const Sigma& sig = sigma();
  threadFor(N, [&](int ss) {
    const iVector<ColourVector, Ns>& p = P._odata[ss]();
    const iVector<ColourVector, Ns>& q = Q._odata[ss]();
    for (int plane = 0; plane < 6; plane++) {
      iVector<ColourVector, Ns> sp;
      for (int chi = 0; chi < 2; chi++)
        for (int s = 0; s < 2; s++)
          for (int c = 0; c < Nc; c++) {
            vComplexD z = leafOf(sig.entry[plane][chi][s][0]) * p(2 * chi)(c);
            z = z + leafOf(sig.entry[plane][chi][s][1]) * p(2 * chi + 1)(c);
            sp(2 * chi + s)(c) = z;
          }
      ColourMatrix& G = _G[plane]._odata[ss]()();
      G = G + scale * spinSummedOuter(sp, q);
    }
  });
}

// G_p(a, b) += (c_sw / 2) w sum_{chi, s, t} (i sigma_p)(s, t) Ainv_chi(3 t + a, 3 s + b)
// on the sites of the blocks' parity.
void WilsonCloverDerivative::addLogDet(double weight, const CloverFieldD& inverse_blocks) {
  NORL_CHECK_SAYING(_csw != 0, kSource, "Norl: the log det of the clover blocks enters the force for c_sw != 0 only");
  NorlBase* half = inverse_blocks._norl;
  NorlBase* full = _U[0]._norl;
  NORL_CHECK_SAYING(half->CheckerBoarded(0) && half->_fdimensions == full->_fdimensions &&
                        half->_processors == full->_processors && half->_inner_sites == 1,
                    kSource, "Norl: the inverse clover blocks of the derivative live on the red-black form of its layout");
  const double scale = 0.5 * _csw * weight;
  const Sigma& sig = sigma();
  typedef CloverFieldD::scalar_object Site;
  static_assert(sizeof(Site) == sizeof(CloverFieldD::vector_object), "one site per register");
  LatticeColourMatrixD part(half), whole(full);
  part.checkerboard = inverse_blocks.checkerboard;
  whole = Zero();
  for (int plane = 0; plane < 6; plane++) {
    threadFor(half->_outer_sites, [&](int ss) {
      Site site;
      std::memcpy((void*)&site, (const void*)&inverse_blocks._odata[ss], sizeof(Site));
      ColourMatrix& G = part._odata[ss]()();
      for (int a = 0; a < Nc; a++)
        for (int b = 0; b < Nc; b++) {
          ComplexD z = 0;
          for (int chi = 0; chi < 2; chi++)
            for (int s = 0; s < 2; s++)
              for (int t = 0; t < 2; t++) {
                const ComplexD e = sig.entry[plane][chi][s][t];
                if (e != ComplexD(0, 0)) z += e * cloverEntry(site, chi, 3 * t + a, 3 * s + b);
              }
          G(a, b) = leafOf(scale * z);
        }
    });
    setCheckerboard(whole, part);
    _G[plane] = _G[plane] + whole;
  }
}

void WilsonCloverDerivative::force(GaugeLinksD& F) const {
  NorlBase* norl = _U[0]._norl;
  const int N = norl->_outer_sites;
  GaugeLinksD Z = _Z;
  if (_csw != 0) {
    LatticeColourMatrixD W(norl), W_m(norl), W_n(norl), W_mn(norl), b_up(norl), c_up(norl), S_down(norl),
        S_moved(norl);
    // The insertions on U_mu from the plane (mu, nu): W enters with the sign of
    // the ordered pair; W_mu = W(x + mu), W_nu = W(x + nu), W_munu = W(x + mu + nu).
    auto insert = [&](int mu, int nu, double sign, const LatticeColourMatrixD& W_mu,
                      const LatticeColourMatrixD& W_nu) {
      Cshift(b_up, _U[nu], mu, 1);
      Cshift(c_up, _U[mu], nu, 1);
      threadFor(N, [&](int ss) {
        const vColourMatrixD &a = _U[mu]._odata[ss], &d = _U[nu]._odata[ss];
        const vColourMatrixD &b = b_up._odata[ss], &c = c_up._odata[ss];
        const vColourMatrixD w = sign * W._odata[ss], w_mu = sign * W_mu._odata[ss], w_nu = sign * W_nu._odata[ss],
                             w_munu = sign * W_mn._odata[ss];
        const vColourMatrixD ct = adj(c), dt = adj(d), bt = adj(b), at = adj(a);
        const vColourMatrixD cd = ct * dt, ba = bt * at;
        const vColourMatrixD up = b * cd * w + w_mu * b * cd + b * w_munu * cd + b * ct * w_nu * dt;
        S_down._odata[ss] = ba * w * d + bt * w_mu * at * d + w_munu * ba * d + ba * d * w_nu;
        Z[mu]._odata[ss] = Z[mu]._odata[ss] + a * up;
      });
      Cshift(S_moved, S_down, nu, -1);
      threadFor(N, [&](int ss) { Z[mu]._odata[ss] = Z[mu]._odata[ss] - _U[mu]._odata[ss] * S_moved._odata[ss]; });
    };
    for (int plane = 0; plane < 6; plane++) {
      const int m = kCloverPlanes[plane][0], n = kCloverPlanes[plane][1];
      threadFor(N, [&](int ss) {
        const vColourMatrixD& G = _G[plane]._odata[ss];
        W._odata[ss] = 0.125 * (G - adj(G));
      });
      Cshift(W_m, W, m, 1);
      Cshift(W_n, W, n, 1);
      Cshift(W_mn, W_m, n, 1);
      insert(m, n, 1.0, W_m, W_n);
      insert(n, m, -1.0, W_n, W_m);
    }
  }
  F.resize(Nd, LatticeColourMatrixD(norl));
  for (int mu = 0; mu < Nd; mu++) {
    conformable(F[mu], _U[0]);
    threadFor(N, [&](int ss) { F[mu]._odata[ss] = -0.5 * antihermitianTraceless(Z[mu]._odata[ss]); });
  }
}

}  // namespace QCD
}  // namespace Norl
