#include "qcd/Norl_qcd_wilson_dop.h"

#include <immintrin.h>

#include <cstdio>

#include "Norl_assert.h"
#include "Norl_threads.h"
#include "lattice/Norl_lattice_cshift.h"

namespace Norl {
namespace QCD {

namespace {
constexpr const char* kSource = "qcd/Norl_qcd_wilson_dop";
constexpr AssertSite kCompressorPoint{
    "0", kSource, 58, "vHalfSpinColourVector Norl::QCD::WilsonCompressor::operator()(const vSpinColourVector &)"};
}  // namespace

const std::vector<int> WilsonMatrix::directions = {0, 1, 2, 3, 0, 1, 2, 3, 0};
const std::vector<int> WilsonMatrix::displacements = {1, 1, 1, 1, -1, -1, -1, -1, 0};

WilsonMatrix::WilsonMatrix(LatticeGaugeField& gauge, double mass)
    : _mass(mass),
      _layout(gauge._norl),
      _doubled_links(_layout),
      _stencil(_layout, 9, 0, directions, displacements) {
  _halo_buffer.resize(_stencil._unified_buffer_size);
  DoubleStore(_doubled_links, gauge);
}

void WilsonMatrix::DoubleStore(DoubledLinkField& doubled, const LatticeGaugeField& gauge) {
  conformable(doubled, gauge);
  for (int mu = 0; mu < Nd; mu++) {
    LatticeColourMatrix U = peekLorentz(gauge, mu);
    pokeLorentz(doubled, U, mu);
    U = adj(Cshift(U, mu, -1));
    pokeLorentz(doubled, U, mu + 4);
  }
}

////////////////////////////////////////////////////////////////////////////////
// The site kernel, on registers. A vComplexF register holds (re0, im0, re1,
// im1): the same colour-spin component of two sites.
namespace {

typedef __m128 reg;

inline reg swapReIm(reg a) { return _mm_shuffle_ps(a, a, 0xB1); }
inline reg flipIm(reg a) { return _mm_xor_ps(a, _mm_castsi128_ps(_mm_setr_epi32(0, (int)0x80000000, 0, (int)0x80000000))); }
// a + i b, a - i b
inline reg addI(reg a, reg b) { return _mm_addsub_ps(a, swapReIm(b)); }
inline reg subI(reg a, reg b) { return _mm_add_ps(a, flipIm(swapReIm(b))); }

struct Half {
  reg h[2][3];  // spin, colour
};

// Spin projection P_k, k = point: (h0, h1) from (s0, s1, s2, s3)
//   k  h0          h1           k  h0          h1
//   0  s0 + i s3   s1 + i s2    4  s0 - i s3   s1 - i s2
//   1  s0 - s3     s1 + s2      5  s0 + s3     s1 - s2
//   2  s0 + i s2   s1 - i s3    6  s0 - i s2   s1 + i s3
//   3  s0 + s2     s1 + s3      7  s0 - s2     s1 - s3
// Reconstruction R_k(h) = (h0, h1, r2, r3) with R_k P_k = 1 + gamma_k for
// k < 4 and 1 - gamma_(k-4) for k >= 4.
// (h0, h1) := P_k(s), s the twelve registers of a spinor (spin-major)
template <int k>
inline void project(Half& chi, const reg* s) {
  for (int c = 0; c < 3; c++) {
    const reg s0 = s[c], s1 = s[3 + c], s2 = s[6 + c], s3 = s[9 + c];
    if constexpr (k == 0) { chi.h[0][c] = addI(s0, s3); chi.h[1][c] = addI(s1, s2); }
    if constexpr (k == 1) { chi.h[0][c] = _mm_sub_ps(s0, s3); chi.h[1][c] = _mm_add_ps(s1, s2); }
    if constexpr (k == 2) { chi.h[0][c] = addI(s0, s2); chi.h[1][c] = subI(s1, s3); }
    if constexpr (k == 3) { chi.h[0][c] = _mm_add_ps(s0, s2); chi.h[1][c] = _mm_add_ps(s1, s3); }
    if constexpr (k == 4) { chi.h[0][c] = subI(s0, s3); chi.h[1][c] = subI(s1, s2); }
    if constexpr (k == 5) { chi.h[0][c] = _mm_add_ps(s0, s3); chi.h[1][c] = _mm_sub_ps(s1, s2); }
    if constexpr (k == 6) { chi.h[0][c] = subI(s0, s2); chi.h[1][c] = addI(s1, s3); }
    if constexpr (k == 7) { chi.h[0][c] = _mm_sub_ps(s0, s2); chi.h[1][c] = _mm_sub_ps(s1, s3); }
  }
}

inline void load(Half& chi, const reg* h) {
  for (int s = 0; s < 2; s++)
    for (int c = 0; c < 3; c++) chi.h[s][c] = h[3 * s + c];
}

// Lane permutation of the six registers (Gpermute types 0 and 1).
inline void permute(Half& chi, int type) {
  if (type == 0) {
    for (int s = 0; s < 2; s++)
      for (int c = 0; c < 3; c++) chi.h[s][c] = _mm_shuffle_ps(chi.h[s][c], chi.h[s][c], 0x4E);
  } else if (type == 1) {
    for (int s = 0; s < 2; s++)
      for (int c = 0; c < 3; c++) chi.h[s][c] = _mm_shuffle_ps(chi.h[s][c], chi.h[s][c], 0xB1);
  } else {
    vComplexF probe;
    vzero(probe);
    Gpermute(probe, probe, type);  // reports the bad type
  }
}

// psi := U chi for both spin components. Each link element is split into
// (re, re) and (im, im) once and used for both; per row the real-part and
// imaginary-part products are summed apart and combined by one addsub. As the
// imaginary part is duplicated, im(U) swap(chi) = swap(im(U) chi), so one
// swap per row serves the whole sum:
//   sum_j U_ij chi_j = addsub(sum_j re(U_ij) chi_j, swap(sum_j im(U_ij) chi_j))
// Live registers: chi (6), the four row sums and one split link element.
inline void multLink(Half& psi, const reg* u, const Half& chi) {
  for (int i = 0; i < 3; i++) {
    reg re0, re1, im0, im1;
    {
      const reg r = _mm_shuffle_ps(u[3 * i], u[3 * i], 0xA0);
      const reg m = _mm_shuffle_ps(u[3 * i], u[3 * i], 0xF5);
      re0 = _mm_mul_ps(r, chi.h[0][0]);
      re1 = _mm_mul_ps(r, chi.h[1][0]);
      im0 = _mm_mul_ps(m, chi.h[0][0]);
      im1 = _mm_mul_ps(m, chi.h[1][0]);
    }
    for (int j = 1; j < 3; j++) {
      const reg r = _mm_shuffle_ps(u[3 * i + j], u[3 * i + j], 0xA0);
      const reg m = _mm_shuffle_ps(u[3 * i + j], u[3 * i + j], 0xF5);
      re0 = _mm_add_ps(re0, _mm_mul_ps(r, chi.h[0][j]));
      re1 = _mm_add_ps(re1, _mm_mul_ps(r, chi.h[1][j]));
      im0 = _mm_add_ps(im0, _mm_mul_ps(m, chi.h[0][j]));
      im1 = _mm_add_ps(im1, _mm_mul_ps(m, chi.h[1][j]));
    }
    psi.h[0][i] = _mm_addsub_ps(re0, swapReIm(im0));
    psi.h[1][i] = _mm_addsub_ps(re1, swapReIm(im1));
  }
}

// acc += R_k(psi)
template <int k>
inline void accumulate(reg* acc, const Half& psi) {
  for (int c = 0; c < 3; c++) {
    const reg h0 = psi.h[0][c], h1 = psi.h[1][c];
    acc[c] = _mm_add_ps(acc[c], h0);
    acc[3 + c] = _mm_add_ps(acc[3 + c], h1);
    reg& a2 = acc[6 + c];
    reg& a3 = acc[9 + c];
    if constexpr (k == 0) { a2 = subI(a2, h1); a3 = subI(a3, h0); }
    if constexpr (k == 1) { a2 = _mm_add_ps(a2, h1); a3 = _mm_sub_ps(a3, h0); }
    if constexpr (k == 2) { a2 = subI(a2, h0); a3 = addI(a3, h1); }
    if constexpr (k == 3) { a2 = _mm_add_ps(a2, h0); a3 = _mm_add_ps(a3, h1); }
    if constexpr (k == 4) { a2 = addI(a2, h1); a3 = addI(a3, h0); }
    if constexpr (k == 5) { a2 = _mm_sub_ps(a2, h1); a3 = _mm_add_ps(a3, h0); }
    if constexpr (k == 6) { a2 = addI(a2, h0); a3 = subI(a3, h1); }
    if constexpr (k == 7) { a2 = _mm_sub_ps(a2, h0); a3 = _mm_sub_ps(a3, h1); }
  }
}

// Everything the site loop reads, gathered once per call.
struct DhopTables {
  const reg* in;
  const reg* halo;
  const reg* links;
  const int* offset[8];
  const int* local[8];
  const int* perm[8];
  int permute_type[8];
};

// One stencil point: fetch the neighbour's half spinor (projected with row
// proj, lane-permuted if the tables say so, or from the halo), multiply by
// link `point` of the site, reconstruct into acc.
template <int point, int proj>
inline void hop(reg* acc, const DhopTables& t, int ss) {
  Half chi, psi;
  const int offset = t.offset[point][ss];
  if (t.local[point][ss]) {
    project<proj>(chi, t.in + 12 * offset);
    if (t.perm[point][ss]) permute(chi, t.permute_type[point]);
  } else {
    load(chi, t.halo + 6 * offset);
  }
  multLink(psi, t.links + 72 * ss + 9 * point, chi);
  accumulate<proj>(acc, psi);
}

}  // namespace

// The halo's half spinor of point _point: the operator's own projection.
vHalfSpinColourVector WilsonCompressor::operator()(const vSpinColourVector& in) {
  const reg* s = reinterpret_cast<const reg*>(&in);
  Half chi;
  switch (_point) {
    case 0: project<0>(chi, s); break;
    case 1: project<1>(chi, s); break;
    case 2: project<2>(chi, s); break;
    case 3: project<3>(chi, s); break;
    case 4: project<4>(chi, s); break;
    case 5: project<5>(chi, s); break;
    case 6: project<6>(chi, s); break;
    case 7: project<7>(chi, s); break;
    default: assertFail(kCompressorPoint);
  }
  vHalfSpinColourVector ret;
  reg* h = reinterpret_cast<reg*>(&ret);
  for (int sp = 0; sp < 2; sp++)
    for (int c = 0; c < 3; c++) h[3 * sp + c] = chi.h[sp][c];
  return ret;
}

template <bool dag>
void WilsonMatrix::DhopInternal(const FermionField& in, FermionField& out) {
  static_assert(sizeof(vSpinColourVector) == 12 * sizeof(reg) && sizeof(vHalfSpinColourVector) == 6 * sizeof(reg) &&
                    sizeof(vDoubledLorentzColourMatrix) == 72 * sizeof(reg),
                "site objects are packed registers");
  if (&in == &out) std::fprintf(stderr, "Norl: the Wilson operator needs distinct input and output fields\n");
  NORL_CHECK(&in != &out, kSource);
  if (in._norl != _layout || out._norl != _layout)
    std::fprintf(stderr, "Norl: the Wilson operator got a field on another layout\n");
  NORL_CHECK(in._norl == _layout && out._norl == _layout, kSource);

  WilsonCompressor compressor;
  _stencil.HaloExchange(in, _halo_buffer, compressor);

  DhopTables t;
  t.in = reinterpret_cast<const reg*>(in._odata.data());
  t.halo = reinterpret_cast<const reg*>(_halo_buffer.data());
  t.links = reinterpret_cast<const reg*>(_doubled_links._odata.data());
  for (int p = 0; p < 8; p++) {
    t.offset[p] = _stencil._neighbour_offset[p].data();
    t.local[p] = _stencil._neighbour_local[p].data();
    t.perm[p] = _stencil._neighbour_permute[p].data();
    t.permute_type[p] = _stencil._point_permute_type[p];
  }
  // The adjoint exchanges the projectors of the forward and backward points.
  constexpr int f = dag ? 4 : 0;
  constexpr int b = dag ? 0 : 4;
  float* result = reinterpret_cast<float*>(out._odata.data());
  const int osites = _layout->_outer_sites;
  threadFor(osites, [&](int ss) {
    reg acc[12];
    for (int w = 0; w < 12; w++) acc[w] = _mm_setzero_ps();

    // ---- +x: (1 + gamma_x) U_x(x) in(x + x^) -------------------------------
    hop<0, 0 + f>(acc, t, ss);
    // ---- +y: (1 + gamma_y) U_y(x) in(x + y^) -------------------------------
    hop<1, 1 + f>(acc, t, ss);
    // ---- +z: (1 + gamma_z) U_z(x) in(x + z^) -------------------------------
    hop<2, 2 + f>(acc, t, ss);
    // ---- +t: (1 + gamma_t) U_t(x) in(x + t^) -------------------------------
    hop<3, 3 + f>(acc, t, ss);
    // ---- -x: (1 - gamma_x) U_x(x - x^)^dag in(x - x^) ----------------------
    hop<4, 0 + b>(acc, t, ss);
    // ---- -y: (1 - gamma_y) U_y(x - y^)^dag in(x - y^) ----------------------
    hop<5, 1 + b>(acc, t, ss);
    // ---- -z: (1 - gamma_z) U_z(x - z^)^dag in(x - z^) ----------------------
    hop<6, 2 + b>(acc, t, ss);
    // ---- -t: (1 - gamma_t) U_t(x - t^)^dag in(x - t^) ----------------------
    hop<7, 3 + b>(acc, t, ss);

    // The output bypasses the cache, leaving it to the input and the links.
    float* to = result + 48 * ss;
    for (int w = 0; w < 12; w++) _mm_stream_ps(to + 4 * w, acc[w]);
  });
  out.checkerboard = in.checkerboard;
}

void WilsonMatrix::Dhop(const FermionField& in, FermionField& out) { DhopInternal<false>(in, out); }
void WilsonMatrix::DhopDag(const FermionField& in, FermionField& out) { DhopInternal<true>(in, out); }

double WilsonMatrix::M(const FermionField& in, FermionField& out) {
  Dhop(in, out);
  return 0.0;
}
double WilsonMatrix::Mdag(const FermionField& in, FermionField& out) {
  DhopDag(in, out);
  return 0.0;
}
void WilsonMatrix::Meooe(const FermionField& in, FermionField& out) { Dhop(in, out); }
void WilsonMatrix::MeooeDag(const FermionField& in, FermionField& out) { DhopDag(in, out); }

void WilsonMatrix::Diagonal(const FermionField& in, FermionField& out, float factor) {
  NORL_CHECK(in._norl == out._norl, kSource);
  vComplexF scale;
  splat(scale, ComplexF(factor, 0.0f));
  out.checkerboard = in.checkerboard;
  out = scale * in;
}

void WilsonMatrix::Mooee(const FermionField& in, FermionField& out) { Diagonal(in, out, 4.0 + _mass); }
void WilsonMatrix::MooeeDag(const FermionField& in, FermionField& out) { Diagonal(in, out, 4.0 + _mass); }
void WilsonMatrix::MooeeInv(const FermionField& in, FermionField& out) { Diagonal(in, out, 1.0 / (4.0 + _mass)); }
void WilsonMatrix::MooeeInvDag(const FermionField& in, FermionField& out) { Diagonal(in, out, 1.0 / (4.0 + _mass)); }

}  // namespace QCD
}  // namespace Norl
