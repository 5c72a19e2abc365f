// Norl_qcd_fermion_boundary.h: the boundary conditions of the quark fields,
// a phase per direction on the hops that cross the edge of the lattice.
//
//   FermionBoundary            phase[mu] = e^{i theta_mu} for mu = 0..3
//                              (x, y, z, t); 1 everywhere by default: periodic
//     .antiperiodic(mu)        phase[mu] = -1 exactly
//     .twisted(mu, theta)      phase[mu] = e^{i theta}
//     .periodic()              whether every phase is exactly 1
//   FermionBoundary::antiperiodicTime()
//                              antiperiodic in t, periodic in space, as
//                              physics users expect
//   applyBoundaryPhases(doubled, boundary)
//                              on the doubled links of a Wilson-type hopping
//                              term (Norl_qcd_links.h): entry mu at the sites
//                              with x_mu = L_mu - 1 (the hop forward to
//                              x_mu = 0) times phase[mu], entry mu + 4 at the
//                              sites with x_mu = 0 (the hop backward to
//                              L_mu - 1) times conj(phase[mu])
//
// A field then obeys psi(x + L_mu mu^) = phase[mu] psi(x): a plane wave
// e^{ipx} solves the free operator for p_mu = (2 pi n + theta_mu) / L_mu, in
// particular p_t = (2n + 1) pi / T when antiperiodic in time. The phases act
// on the quark fields only, never on the gauge field (the plaquettes and the
// clover field strength do not see them).
//
// applyBoundaryPhases multiplies only the lanes of the boundary sites, and a
// real phase (-1) as a real number, so that a periodic direction leaves its
// links as they are and an antiperiodic one changes their signs only; the
// global coordinates decide, so every process and SIMD layout agrees. A phase
// must be finite and of modulus 1 to 1e-12 (checked where it is set).
#pragma once

#include <array>
#include <cmath>
#include <vector>

#include "Norl_assert.h"
#include "Norl_extract.h"
#include "Norl_threads.h"
#include "qcd/Norl_qcd_precision_types.h"

namespace Norl {
namespace QCD {

struct FermionBoundary {
  std::array<ComplexD, Nd> phase{{ComplexD(1, 0), ComplexD(1, 0), ComplexD(1, 0), ComplexD(1, 0)}};

  static FermionBoundary antiperiodicTime() { return FermionBoundary().antiperiodic(Nd - 1); }
  FermionBoundary& antiperiodic(int mu) { return set(mu, ComplexD(-1, 0)); }
  FermionBoundary& twisted(int mu, double theta) { return set(mu, std::polar(1.0, theta)); }
  bool periodic() const {
    for (const ComplexD& p : phase)
      if (p != ComplexD(1, 0)) return false;
    return true;
  }

 private:
  FermionBoundary& set(int mu, ComplexD p) {
    NORL_CHECK_SAYING(mu >= 0 && mu < Nd && std::isfinite(p.real()) && std::isfinite(p.imag()) &&
                          std::abs(std::abs(p) - 1.0) <= 1e-12,
                      NORL_HEADER_SOURCE("qcd/fermion/Norl_qcd_fermion_boundary"),
                      formatMessage("Norl: a fermion boundary phase is set for a direction 0 .. %d and has "
                                    "modulus 1 (direction %d, phase %g%+gi)",
                                    Nd - 1, mu, p.real(), p.imag()));
    phase[mu] = p;
    return *this;
  }
};

namespace boundary_detail {
template <class T>
inline void timesPhase(std::complex<T>& z, ComplexD p) {
  if (p.imag() == 0)
    z = std::complex<T>(T(z.real() * p.real()), T(z.imag() * p.real()));
  else
    z = std::complex<T>(ComplexD(z) * p);
}
}  // namespace boundary_detail

template <class vtype>
inline void applyBoundaryPhases(Lattice<DoubledLorentzColourMatrixOf<vtype>>& doubled,
                                const FermionBoundary& boundary) {
  typedef typename DoubledLorentzColourMatrixOf<vtype>::scalar_object sobj;
  if (boundary.periodic()) return;
  NorlBase* norl = doubled._norl;
  const std::vector<int>& L = norl->_fdimensions;
  threadShares(norl->_outer_sites, [&](int, int begin, int end) {
    std::vector<sobj> lanes(norl->_inner_sites);
    std::vector<int> x;
    for (int o = begin; o < end; o++) {
      bool touched = false;
      for (int l = 0; l < norl->_inner_sites; l++) {
        norl->RankIndexToGlobalCoor(norl->_rank, o, l, x, doubled.checkerboard);
        for (int mu = 0; mu < Nd; mu++) {
          const ComplexD p = boundary.phase[mu];
          if (p == ComplexD(1, 0) || (x[mu] != L[mu] - 1 && x[mu] != 0)) continue;
          if (!touched) extract(doubled._odata[o], lanes);
          touched = true;
          // On an extent of one site both hops cross the boundary.
          if (x[mu] == L[mu] - 1)
            for (auto& z : lanes[l](mu)()._elements) boundary_detail::timesPhase(z, p);
          if (x[mu] == 0)
            for (auto& z : lanes[l](mu + Nd)()._elements) boundary_detail::timesPhase(z, std::conj(p));
        }
      }
      if (touched) merge(doubled._odata[o], lanes);
    }
  });
}

}  // namespace QCD
}  // namespace Norl
