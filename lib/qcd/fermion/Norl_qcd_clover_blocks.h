// Norl_qcd_clover_blocks.h: the site term of the Wilson-clover operator as a
// field of its own, of hermitian 6x6 blocks: the blocks, their product with a
// spinor field, their inverses and their log det.
//
// The site term of the Wilson-clover operator at x is
//   A(x) = (4 + m) + c_sw (i/4) sum_{mu != nu} sigma_mu,nu F_mu,nu(x)
//        = (4 + m) + c_sw (i/2) sum_{mu < nu} sigma_mu,nu F_mu,nu(x),
// sigma_mu,nu = (i/2) [gamma_mu, gamma_nu] from the Gamma matrices of the
// chiral basis (Norl_qcd_dirac.h), F_mu,nu the clover field strength of the
// links (Norl_qcd_field_strength.h, anti-hermitian), m the mass. sigma_mu,nu
// commutes with gamma_5 = diag(1, 1, -1, -1), so A(x) is two hermitian 6x6
// blocks: chirality 0 on spins 0 and 1, chirality 1 on spins 2 and 3. Within
// a block, row and column 3 s + c are spin s of the pair and colour c, the
// order of the spinor's own leaves.
//
// Storage, CloverSiteOf<vtype> = [chirality][k] per site, 36 real numbers a
// block: k = 0, 1, 2 hold the six real diagonal entries in pairs,
// (A_00, A_11), (A_22, A_33), (A_44, A_55), as the real and imaginary part of
// one complex word; k = 3 .. 17 the fifteen entries above the diagonal, row by
// row: A_01 .. A_05, A_12 .. A_15, A_23 .. A_25, A_34, A_35, A_45. The
// entries below are their conjugates. cloverEntry reads any entry of a site.
//
//   blocks * psi      the blocks applied to a spinor field, site by site: a
//                     field expression like any other (out = blocks * in,
//                     assignNorm2(out, blocks * in - 0.5 * h)), so blocks and
//                     spinors must share layout and parity. kCloverApplyFlops
//                     (504) per site: per block 6 real times complex and 30
//                     complex products, 30 complex additions.
//   cloverBlocks(A, U, mass, csw)
//                     A := the site term of the double-precision links U, on
//                     their layout; the diagonal is 4 + mass, the planes are
//                     added in the order (0,1) (0,2) (0,3) (1,2) (1,3) (2,3),
//                     so every layout gives the same bits (collective: the
//                     field strength shifts).
//   invertCloverBlocks(Ainv, A, stop_on_failure)
//                     Ainv := the inverse of every block of A (double
//                     precision, any layout whole or red-black, Ainv takes
//                     A's parity), by a Householder QR factorisation
//                     (unitary reflections: stable for indefinite blocks,
//                     as at negative masses) and back substitution, the
//                     result made exactly hermitian by averaging it with its
//                     adjoint. The condition estimate of a block is
//                     |A|_1 |A^-1|_1 (the 1-norms: the largest column sum of
//                     moduli); a zero pivot gives infinity. A block whose
//                     estimate is above kCloverConditionLimit (1e12), or not
//                     a number, cannot be inverted: the first such site, in
//                     the lexicographic order of the lattice (x fastest),
//                     stops every process with
//                       "Norl: clover block at site x.y.z.t cannot be
//                        inverted (condition estimate C)"
//                     (C as %.2e, "inf" for a zero pivot), or, with
//                     stop_on_failure false, is returned in the report
//                     (where Ainv is left undefined). Collective.
//   kCloverPlanes, cloverSigma(plane, chirality, s, t)
//                     the planes (mu, nu), mu < nu, in the order above, and
//                     the entry (s, t), s, t < 2, of i sigma_mu,nu on the
//                     spins of one chirality (0, +-1 or +-i): what the
//                     blocks hold is 4 + mass plus (c_sw / 2) sum over the
//                     planes of cloverSigma(s, t) F_mu,nu(a, b) at (3 s + a,
//                     3 t + b); the derivative of the blocks (the clover
//                     force) contracts with the same numbers.
//   cloverLogDet(A)   sum over the sites A stores (a half field: its parity)
//                     of ln |det A(x)|, both blocks, each site's term from
//                     the same factorisation in double precision and the sum
//                     exact until one rounding (ExactSum): the same bits on
//                     every layout and thread count. The determinant of a
//                     hermitian block is real; its modulus is what a pair of
//                     flavours sees. Collective.
//
// The site loops are cut into thread shares (Norl_threads.h).
#pragma once

#include <vector>

#include "lattice/Norl_lattice_arith.h"
#include "qcd/Norl_qcd_precision_types.h"
#include "qcd/gauge/Norl_qcd_gauge_links.h"

namespace Norl {
namespace QCD {

template <class vtype>
using CloverSiteOf = iVector<iVector<vtype, 18>, 2>;
typedef Lattice<CloverSiteOf<vComplexF>> CloverField;
typedef Lattice<CloverSiteOf<vComplexD>> CloverFieldD;

constexpr double kCloverApplyFlops = 504;
constexpr double kCloverConditionLimit = 1e12;

// The storage position k of entry (i, j), i < j, of a block.
constexpr int kCloverPlanes[6][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};
ComplexD cloverSigma(int plane, int chirality, int s, int t);

constexpr int cloverOffDiagonal(int i, int j) { return 3 + i * (11 - i) / 2 + (j - i - 1); }

// Entry (i, j), i, j < 6, of block `chirality` of the blocks of one site (a
// scalar object of either precision).
template <class S>
inline ComplexD cloverEntry(const iVector<iVector<std::complex<S>, 18>, 2>& site, int chirality, int i, int j) {
  const iVector<std::complex<S>, 18>& b = site(chirality);
  if (i == j) {
    const std::complex<S> pair = b(i / 2);
    return ComplexD(i % 2 ? pair.imag() : pair.real(), 0);
  }
  return i < j ? ComplexD(b(cloverOffDiagonal(i, j))) : std::conj(ComplexD(b(cloverOffDiagonal(j, i))));
}

void cloverBlocks(CloverFieldD& A, const GaugeLinksD& U, double mass, double csw);

struct CloverInversion {
  bool invertible = true;
  double worst_condition = 0;  // the largest estimate over all blocks
  std::vector<int> site;       // the first site that cannot be inverted
  double condition = 0;        // its estimate
};
CloverInversion invertCloverBlocks(CloverFieldD& inverse, const CloverFieldD& blocks, bool stop_on_failure = true);

template <class vtype>
double cloverLogDet(const Lattice<CloverSiteOf<vtype>>& blocks);

namespace clover_detail {
// out := A psi for one hermitian block and the six leaves of one chirality.
// The real-part and imaginary-part products of each row are summed apart and
// combined once (addTimesI); an entry above the diagonal serves its row and,
// conjugated, its column.
template <class vtype>
NORL_INLINE void blockTimes(const iVector<vtype, 18>& A, const vtype* psi, vtype* out) {
  vtype re[6], im[6];
  for (int k = 0; k < 3; k++) {
    re[2 * k] = mulWords(dupRe(A(k)), psi[2 * k]);
    re[2 * k + 1] = mulWords(dupIm(A(k)), psi[2 * k + 1]);
  }
  for (int i = 0; i < 6; i++) vzero(im[i]);
  int k = 3;
  NORL_UNROLL for (int i = 0; i < 6; i++) {
    NORL_UNROLL for (int j = i + 1; j < 6; j++, k++) {
      const vtype r = dupRe(A(k)), m = dupIm(A(k));
      re[i] = re[i] + mulWords(r, psi[j]);
      im[i] = im[i] + mulWords(m, psi[j]);
      re[j] = re[j] + mulWords(r, psi[i]);
      im[j] = im[j] - mulWords(m, psi[i]);
    }
  }
  for (int i = 0; i < 6; i++) out[i] = addTimesI(re[i], im[i]);
}
}  // namespace clover_detail

}  // namespace QCD

// A site's clover blocks times a spinor (the product of field expressions).
template <class vtype>
NORL_INLINE QCD::SpinColourVectorOf<vtype> operator*(const QCD::CloverSiteOf<vtype>& A,
                                                     const QCD::SpinColourVectorOf<vtype>& psi) {
  static_assert(sizeof(QCD::SpinColourVectorOf<vtype>) == 12 * sizeof(vtype), "a spinor is its twelve leaves");
  QCD::SpinColourVectorOf<vtype> out;
  const vtype* in = reinterpret_cast<const vtype*>(&psi);
  vtype* to = reinterpret_cast<vtype*>(&out);
  QCD::clover_detail::blockTimes(A(0), in, to);
  QCD::clover_detail::blockTimes(A(1), in + 6, to + 6);
  return out;
}

}  // namespace Norl
