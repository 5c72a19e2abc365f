#include "qcd/Norl_qcd_wilson_dop.h"

#include <algorithm>

#include "Norl_assert.h"
#include "Norl_threads.h"
#include "lattice/Norl_lattice_cshift.h"
#include "qcd/gauge/Norl_qcd_links.h"
#include "qcd/Norl_qcd_wilson_projection.h"

namespace Norl {
namespace QCD {

namespace {
constexpr const char* kSource = "qcd/Norl_qcd_wilson_dop";
// Pieces of the calling thread's share of the interior, between which the
// halo messages are moved on.
constexpr int kInteriorPieces = 16;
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
  doubleStore(doubled, gauge);
}

////////////////////////////////////////////////////////////////////////////////
// The site kernel, on the spinor's own leaves. A vComplexF holds the same
// colour-spin component of two sites.
namespace {

using wilson_projection::Half;
using wilson_projection::project;
using wilson_projection::reg;

inline void load(Half& chi, const reg* h) {
  for (int s = 0; s < 2; s++)
    for (int c = 0; c < 3; c++) chi.h[s][c] = h[3 * s + c];
}

inline void permute(Half& chi, int type) {
  for (int s = 0; s < 2; s++)
    for (int c = 0; c < 3; c++) Gpermute(chi.h[s][c], chi.h[s][c], type);
}

// psi := U chi for both spin components. Each link element is split into
// (re, re) and (im, im) once and used for both; per row the real-part and
// imaginary-part products are summed apart and combined by one addTimesI.
// As the imaginary part is duplicated, im(U) swap(chi) = swap(im(U) chi), so
// one swap per row serves the whole sum:
//   sum_j U_ij chi_j = addTimesI(sum_j re(U_ij) chi_j, sum_j im(U_ij) chi_j)
// Live registers: chi (6), the four row sums and one split link element.
inline void multLink(Half& psi, const reg* u, const Half& chi) {
  for (int i = 0; i < 3; i++) {
    reg re0, re1, im0, im1;
    {
      const reg r = dupRe(u[3 * i]);
      const reg m = dupIm(u[3 * i]);
      re0 = mulWords(r, chi.h[0][0]);
      re1 = mulWords(r, chi.h[1][0]);
      im0 = mulWords(m, chi.h[0][0]);
      im1 = mulWords(m, chi.h[1][0]);
    }
    for (int j = 1; j < 3; j++) {
      const reg r = dupRe(u[3 * i + j]);
      const reg m = dupIm(u[3 * i + j]);
      re0 = re0 + mulWords(r, chi.h[0][j]);
      re1 = re1 + mulWords(r, chi.h[1][j]);
      im0 = im0 + mulWords(m, chi.h[0][j]);
      im1 = im1 + mulWords(m, chi.h[1][j]);
    }
    psi.h[0][i] = addTimesI(re0, im0);
    psi.h[1][i] = addTimesI(re1, im1);
  }
}

// acc += R_k(psi)
template <int k>
inline void accumulate(reg* acc, const Half& psi) {
  for (int c = 0; c < 3; c++) {
    const reg h0 = psi.h[0][c], h1 = psi.h[1][c];
    acc[c] = acc[c] + h0;
    acc[3 + c] = acc[3 + c] + h1;
    reg& a2 = acc[6 + c];
    reg& a3 = acc[9 + c];
    if constexpr (k == 0) { a2 = subTimesI(a2, h1); a3 = subTimesI(a3, h0); }
    if constexpr (k == 1) { a2 = a2 + h1; a3 = a3 - h0; }
    if constexpr (k == 2) { a2 = subTimesI(a2, h0); a3 = addTimesI(a3, h1); }
    if constexpr (k == 3) { a2 = a2 + h0; a3 = a3 + h1; }
    if constexpr (k == 4) { a2 = addTimesI(a2, h1); a3 = addTimesI(a3, h0); }
    if constexpr (k == 5) { a2 = a2 - h1; a3 = a3 + h0; }
    if constexpr (k == 6) { a2 = addTimesI(a2, h0); a3 = subTimesI(a3, h1); }
    if constexpr (k == 7) { a2 = a2 - h0; a3 = a3 - h1; }
  }
}

// Everything the site loop reads, gathered once per call.
struct DhopTables {
  const reg* in;
  const reg* halo;
  const reg* links;
  const uint32_t* entries;  // the stencil's packed neighbour entries
  int points;               // entries per site
  int permute_type[8];
};

// One stencil point: fetch the neighbour's half spinor (projected with row
// proj, lane-permuted if the tables say so, or from the halo), multiply by
// link `point` of the site, reconstruct into acc.
template <int point, int proj>
inline void hop(reg* acc, const DhopTables& t, int ss) {
  Half chi, psi;
  const CartesianStencil::NeighbourEntry entry{t.entries[(size_t)t.points * ss + point]};
  if (!entry.inHalo()) {
    project<proj>(chi, t.in + 12 * entry.offset());
    if (entry.permuted()) permute(chi, t.permute_type[point]);
  } else {
    load(chi, t.halo + 6 * entry.offset());
  }
  multLink(psi, t.links + 72 * ss + 9 * point, chi);
  accumulate<proj>(acc, psi);
}

}  // namespace

void WilsonCompressor::PointOutsideEight() { assertFail(kCompressorPoint); }

namespace {
// The site kernel over sites[begin .. end). The adjoint exchanges the
// projectors of the forward and backward points.
template <bool dag>
void dhopSiteRange(const DhopTables& t, reg* result, const int* sites, int begin, int end) {
  constexpr int f = dag ? 4 : 0;
  constexpr int b = dag ? 0 : 4;
  for (int i = begin; i < end; i++) {
    const int ss = sites[i];
    reg acc[12];
    for (int w = 0; w < 12; w++) vzero(acc[w]);

    // ---- +x: (1 + gamma_x) U_x(x) in(x + x^) -------------------------------
    hop<0, 0 + f>(acc, t, ss);
    // ---- +y, +z, +t ---------------------------------------------------------
    hop<1, 1 + f>(acc, t, ss);
    hop<2, 2 + f>(acc, t, ss);
    hop<3, 3 + f>(acc, t, ss);
    // ---- -x: (1 - gamma_x) U_x^dag(x - x^) in(x - x^) ------------------------
    hop<4, 0 + b>(acc, t, ss);
    // ---- -y, -z, -t ---------------------------------------------------------
    hop<5, 1 + b>(acc, t, ss);
    hop<6, 2 + b>(acc, t, ss);
    hop<7, 3 + b>(acc, t, ss);

    // The output bypasses the cache, leaving it to the input and the links.
    reg* to = result + 12 * ss;
    for (int w = 0; w < 12; w++) streamStore(to + w, acc[w]);
  }
}

// The listed sites on the thread shares, in one parallel region. With halo
// messages in flight the calling thread (the one that talks to MPI) runs its
// share in pieces and moves the messages on after each; the other threads run
// theirs straight through.
template <bool dag>
void dhopSites(const DhopTables& t, reg* result, const std::vector<int>& sites,
               PlaneExchanges<vHalfSpinColourVector>& comms, CartesianCommunicator* comm) {
  if (sites.empty()) return;
  const bool progress = !comms.requests.empty();
  threadShares((int)sites.size(), [&](int share, int begin, int end) {
    if (!progress || share != 0) return dhopSiteRange<dag>(t, result, sites.data(), begin, end);
    const int piece = std::max(1, (end - begin) / kInteriorPieces);
    for (int from = begin; from < end; from += piece) {
      dhopSiteRange<dag>(t, result, sites.data(), from, std::min(from + piece, end));
      comms.Progress(comm);
    }
  });
}

// The halo messages are started first; the interior sites (every neighbour in
// the field) run while they travel; then the exchange is completed and the
// surface sites, which read the halo, run.
template <bool dag>
void DhopInternal(CartesianStencil& stencil, const DoubledLinkField& links, WilsonHaloBuffer& halo,
                  const FermionField& in, FermionField& out, WilsonPhaseTimes* times) {
  static_assert(sizeof(vSpinColourVector) == 12 * sizeof(reg) && sizeof(vHalfSpinColourVector) == 6 * sizeof(reg) &&
                    sizeof(vDoubledLorentzColourMatrix) == 72 * sizeof(reg),
                "site objects are packed vComplexF leaves");
  const int out_cb = checkHoppingFields(kSource, stencil, links, in, out);
  NorlBase* layout = stencil._norl;

  const double t0 = usecond();
  WilsonCompressor compressor(dag);
  PlaneExchanges<vHalfSpinColourVector>& comms = PlaneExchanges<vHalfSpinColourVector>::Reused();
  const vHalfSpinColourVector* arriving = stencil.HaloExchangeBegin(in, halo, compressor, comms);
  const double t1 = usecond();

  DhopTables t;
  t.in = reinterpret_cast<const reg*>(in._odata.data());
  t.halo = reinterpret_cast<const reg*>(arriving);
  t.links = reinterpret_cast<const reg*>(links._odata.data());
  t.entries = stencil._neighbour_entries.data();
  t.points = stencil._point_count;
  for (int p = 0; p < 8; p++) t.permute_type[p] = stencil._point_permute_type[p];
  reg* result = reinterpret_cast<reg*>(out._odata.data());
  dhopSites<dag>(t, result, stencil._interior_sites, comms, layout);
  const double t2 = usecond();
  stencil.HaloExchangeComplete(comms);
  const double t3 = usecond();
  dhopSites<dag>(t, result, stencil._surface_sites, comms, layout);
  const double t4 = usecond();
  out.checkerboard = out_cb;

  if (times) {
    times->start += t1 - t0;
    times->interior += t2 - t1;
    times->complete += t3 - t2;
    times->surface += t4 - t3;
    times->calls++;
  }
}

}  // namespace

void WilsonHopping(CartesianStencil& stencil, const DoubledLinkField& links, WilsonHaloBuffer& halo,
                   const FermionField& in, FermionField& out, bool dag, WilsonPhaseTimes* times) {
  if (dag)
    DhopInternal<true>(stencil, links, halo, in, out, times);
  else
    DhopInternal<false>(stencil, links, halo, in, out, times);
}

void WilsonMatrix::Dhop(const FermionField& in, FermionField& out) {
  WilsonHopping(_stencil, _doubled_links, _halo_buffer, in, out, false, &_dhop_times);
}
void WilsonMatrix::DhopDag(const FermionField& in, FermionField& out) {
  WilsonHopping(_stencil, _doubled_links, _halo_buffer, in, out, true, &_dhop_times);
}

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

// The diagonal blocks of -2 D, D = (4 + mass) - Dhop / 2.
namespace {
double diagonalBlock(double mass) { return -2.0 * (4.0 + mass); }
double inverseDiagonalBlock(double mass) {
  const double block = diagonalBlock(mass);
  NORL_CHECK_SAYING(block != 0.0, kSource,
                    formatMessage("Norl: mass %g makes the diagonal block -2 (4 + mass) of the Wilson operator zero: "
                                  "it has no inverse",
                                  mass));
  return 1.0 / block;
}
}  // namespace

void WilsonMatrix::Mooee(const FermionField& in, FermionField& out) { Diagonal(in, out, diagonalBlock(_mass)); }
void WilsonMatrix::MooeeDag(const FermionField& in, FermionField& out) { Diagonal(in, out, diagonalBlock(_mass)); }
void WilsonMatrix::MooeeInv(const FermionField& in, FermionField& out) {
  Diagonal(in, out, inverseDiagonalBlock(_mass));
}
void WilsonMatrix::MooeeInvDag(const FermionField& in, FermionField& out) {
  Diagonal(in, out, inverseDiagonalBlock(_mass));
}

}  // namespace QCD
}  // namespace Norl
