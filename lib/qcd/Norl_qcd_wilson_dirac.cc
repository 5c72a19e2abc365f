#include "qcd/Norl_qcd_wilson_dirac.h"

#include <cmath>
#include <cstdio>

#include "Norl_assert.h"
#include "Norl_tensor_scalars.h"
#include "Norl_threads.h"
#include "lattice/Norl_lattice_checkerboard.h"
#include "lattice/Norl_lattice_field_ops.h"
#include "qcd/gauge/Norl_qcd_links.h"

namespace Norl {
namespace QCD {

namespace {
constexpr const char* kSource = "qcd/Norl_qcd_wilson_dirac";
constexpr AssertSite kProjectorPoint{"0", kSource, 24,
                                     "HalfSpinColourVectorOf<vtype> Norl::QCD::WilsonProjector<vtype>::operator()("
                                     "const SpinColourVectorOf<vtype> &)"};

////////////////////////////////////////////////////////////////////////////////
// The site kernel in tensor code: the projections P_k and reconstructions R_k
// of the table in Norl_qcd_wilson_dop.cc, on colour vectors.
template <int k, class vtype>
inline void project(HalfSpinColourVectorOf<vtype>& chi, const SpinColourVectorOf<vtype>& in) {
  // Rows 0 to 3 are the upper two spin components of 1 + gamma_x, gamma_y, gamma_z and gamma_t;
  // rows 4 to 7 are those of 1 - gamma in the same order. For k = 0, gamma_x has i in element (0,
  // 3), hence h0 = s0 + i s3.
  const ColourVectorOf<vtype>&s0 = in()(0), &s1 = in()(1), &s2 = in()(2), &s3 = in()(3);
  ColourVectorOf<vtype>&h0 = chi()(0), &h1 = chi()(1);
  if constexpr (k == 0) { h0 = s0 + timesI(s3); h1 = s1 + timesI(s2); }
  if constexpr (k == 1) { h0 = s0 - s3;         h1 = s1 + s2; }
  if constexpr (k == 2) { h0 = s0 + timesI(s2); h1 = s1 - timesI(s3); }
  if constexpr (k == 3) { h0 = s0 + s2;         h1 = s1 + s3; }
  if constexpr (k == 4) { h0 = s0 - timesI(s3); h1 = s1 - timesI(s2); }
  if constexpr (k == 5) { h0 = s0 + s3;         h1 = s1 - s2; }
  if constexpr (k == 6) { h0 = s0 - timesI(s2); h1 = s1 + timesI(s3); }
  if constexpr (k == 7) { h0 = s0 - s2;         h1 = s1 - s3; }
}

// acc += R_k(psi)
template <int k, class vtype>
inline void accumulate(SpinColourVectorOf<vtype>& acc, const HalfSpinColourVectorOf<vtype>& psi) {
  // The lower two components of (1 +- gamma) s are multiples of the upper two, so the half spinor
  // loses nothing. For k = 0, component 2 is s2 - i s1, which equals -i (s1 + i s2) = -i h1. Each
  // row must stay paired with the same row of project.
  const ColourVectorOf<vtype>&h0 = psi()(0), &h1 = psi()(1);
  ColourVectorOf<vtype>&a2 = acc()(2), &a3 = acc()(3);
  acc()(0) += h0;
  acc()(1) += h1;
  if constexpr (k == 0) { a2 += timesMinusI(h1); a3 += timesMinusI(h0); }
  if constexpr (k == 1) { a2 += h1;              a3 -= h0; }
  if constexpr (k == 2) { a2 += timesMinusI(h0); a3 += timesI(h1); }
  if constexpr (k == 3) { a2 += h0;              a3 += h1; }
  if constexpr (k == 4) { a2 += timesI(h1);      a3 += timesI(h0); }
  if constexpr (k == 5) { a2 -= h1;              a3 += h0; }
  if constexpr (k == 6) { a2 += timesI(h0);      a3 += timesMinusI(h1); }
  if constexpr (k == 7) { a2 -= h0;              a3 -= h1; }
}

template <class vtype>
struct GenericTables {
  // Borrowed views for one sweep over the sites: the stencil, fields and halo buffer must outlive
  // it.
  const CartesianStencil& stencil;
  const SpinColourVectorOf<vtype>* in;
  const HalfSpinColourVectorOf<vtype>* halo;
  const DoubledLorentzColourMatrixOf<vtype>* links;
};

// One stencil point: the neighbour's half spinor (projected with row proj,
// lane-permuted if the tables say so, or from the halo), times link `point`
// of the site, reconstructed into acc.
template <int point, int proj, class vtype>
inline void hop(SpinColourVectorOf<vtype>& acc, const GenericTables<vtype>& t, int ss) {
  HalfSpinColourVectorOf<vtype> chi, psi;
  // Entries are stored site by site: with 9 points per site, point 3 of site 2 is entry 21. The
  // cast makes the index arithmetic size_t before it can overflow an int.
  const CartesianStencil::NeighbourEntry entry{
      t.stencil._neighbour_entries[(size_t)t.stencil._point_count * ss + point]};
  if (!entry.inHalo()) {
    project<proj, vtype>(chi, t.in[entry.offset()]);
    if (entry.permuted()) {
      // Permuting after the projection moves two colour vectors instead of four. The copy keeps
      // the source intact while chi is overwritten.
      const HalfSpinColourVectorOf<vtype> loaded = chi;
      permute(chi, loaded, t.stencil._point_permute_type[point]);
    }
  } else {
    // Halo entries were already projected by WilsonProjector during the exchange; projecting again
    // would be wrong.
    chi = t.halo[entry.offset()];
  }
  // Points 4 to 7 select the backward links, which doubleStore has already shifted and conjugated,
  // so the same plain product serves all eight points.
  const auto& U = t.links[ss](point)();
  psi()(0) = U * chi()(0);
  psi()(1) = U * chi()(1);
  accumulate<proj, vtype>(acc, psi);
}

template <bool dag, class vtype>
void genericHopping(CartesianStencil& stencil, const Lattice<DoubledLorentzColourMatrixOf<vtype> >& links,
                    WilsonHaloBufferOf<vtype>& halo, const Lattice<SpinColourVectorOf<vtype> >& in,
                    Lattice<SpinColourVectorOf<vtype> >& out) {
  const int out_cb = checkHoppingFields(kSource, stencil, links, in, out);
  NorlBase* layout = stencil._norl;

  WilsonProjector<vtype> projector(dag);
  // The halo is read where it arrived (the node's shared memory or the buffer).
  auto& comms = PlaneExchanges<HalfSpinColourVectorOf<vtype> >::Reused();
  const HalfSpinColourVectorOf<vtype>* arrived = stencil.HaloExchangeBegin(in, halo, projector, comms);
  stencil.HaloExchangeComplete(comms);
  const GenericTables<vtype> t{stencil, in._odata.data(), arrived, links._odata.data()};
  // The adjoint exchanges the projectors of the forward and backward points.
  constexpr int f = dag ? 4 : 0;
  constexpr int b = dag ? 0 : 4;
  threadFor(layout->_outer_sites, [&](int ss) {
    SpinColourVectorOf<vtype> acc;
    zeroit(acc);
    hop<0, 0 + f>(acc, t, ss);  // +x
    hop<1, 1 + f>(acc, t, ss);  // +y
    hop<2, 2 + f>(acc, t, ss);  // +z
    hop<3, 3 + f>(acc, t, ss);  // +t
    hop<4, 0 + b>(acc, t, ss);  // -x
    hop<5, 1 + b>(acc, t, ss);  // -y
    hop<6, 2 + b>(acc, t, ss);  // -z
    hop<7, 3 + b>(acc, t, ss);  // -t
    streamStoreObject(&out._odata[ss], acc);
  });
  out.checkerboard = out_cb;
}

// The hand-written kernel for single precision, the tensor code otherwise.
inline void kernel(CartesianStencil& stencil, const DoubledLinkField& links, WilsonHaloBuffer& halo,
                   const FermionField& in, FermionField& out, bool dag) {
  WilsonHopping(stencil, links, halo, in, out, dag);
}
// Single-precision fields match both overloads, and C++ then prefers the non-template one above;
// this one therefore serves double precision.
template <class vtype>
inline void kernel(CartesianStencil& stencil, const Lattice<DoubledLorentzColourMatrixOf<vtype> >& links,
                   WilsonHaloBufferOf<vtype>& halo, const Lattice<SpinColourVectorOf<vtype> >& in,
                   Lattice<SpinColourVectorOf<vtype> >& out, bool dag) {
  WilsonHoppingGeneric<vtype>(stencil, links, halo, in, out, dag);
}

double sites(const NorlBase* layout) {
  // The cast comes first so that the whole product is formed in double: a 256^4 lattice has 2^32
  // sites, too many for a 32-bit int.
  return (double)layout->_outer_sites * layout->_inner_sites * layout->_nprocesses;
}

}  // namespace

template <class vtype>
HalfSpinColourVectorOf<vtype> WilsonProjector<vtype>::operator()(const SpinColourVectorOf<vtype>& in) {
  HalfSpinColourVectorOf<vtype> chi;
  // Flipping bit 2 swaps forward and backward projectors: under dag, point 1 uses row 5 and point
  // 6 uses row 2. This must match the f and b offsets in genericHopping, or halo neighbours would
  // be projected differently from local ones.
  switch ((_dag && _point >= 0 && _point < 8) ? (_point ^ 4) : _point) {
    case 0: project<0, vtype>(chi, in); break;
    case 1: project<1, vtype>(chi, in); break;
    case 2: project<2, vtype>(chi, in); break;
    case 3: project<3, vtype>(chi, in); break;
    case 4: project<4, vtype>(chi, in); break;
    case 5: project<5, vtype>(chi, in); break;
    case 6: project<6, vtype>(chi, in); break;
    case 7: project<7, vtype>(chi, in); break;
    default: assertFail(kProjectorPoint, "[vtype = " + typeName<vtype>() + "]");
  }
  return chi;
}

template <class vtype>
void WilsonHoppingGeneric(CartesianStencil& stencil, const Lattice<DoubledLorentzColourMatrixOf<vtype> >& links,
                          WilsonHaloBufferOf<vtype>& halo, const Lattice<SpinColourVectorOf<vtype> >& in,
                          Lattice<SpinColourVectorOf<vtype> >& out, bool dag) {
  // Turns the run-time flag into a template argument, so the projector rows are fixed at compile
  // time inside the site loop.
  if (dag)
    genericHopping<true, vtype>(stencil, links, halo, in, out);
  else
    genericHopping<false, vtype>(stencil, links, halo, in, out);
}

////////////////////////////////////////////////////////////////////////////////
template <class Field>
WilsonDirac<Field>::WilsonDirac(const GaugeField& gauge, NorlRedBlackCartesian* half, double mass,
                                const FermionBoundary& boundary)
    : _mass(mass),
      _boundary(boundary),
      _full(gauge._norl),
      _half(half),
      _links(_full),
      _stencil(_full, 9, 0, WilsonMatrix::directions, WilsonMatrix::displacements),
      _scratch(half ? (NorlBase*)half : _full) {
  NORL_CHECK_SAYING(!_full->CheckerBoarded(0), kSource,
                    "Norl: the Wilson-Dirac operator is built from a gauge field on a whole-lattice layout");
  NORL_CHECK_SAYING(std::isfinite(mass), kSource, "Norl: the Wilson-Dirac mass is not a finite number");
  doubleStore(_links, gauge);
  applyBoundaryPhases(_links, _boundary);
  if (!_half) return;
  for (int p = 0; p < 2; p++) {
    _parity_links.emplace_back(_half);
    pickCheckerboard(p, _parity_links[p], _links);
    _parity_stencils.emplace_back(_half, 9, p, WilsonMatrix::directions, WilsonMatrix::displacements);
  }
}

template <class Field>
double WilsonDirac<Field>::MFlops() const {
  return sites(_full) * (kHoppingFlops + kDiagonalFlops + kNormFlops);
}
template <class Field>
double WilsonDirac<Field>::MpcFlops() const {
  // Counts the operations of one Mpc over all processes, not a rate: two hopping terms per
  // half-lattice site, and zero when there is no half layout.
  return _half ? sites(_half) * (2 * kHoppingFlops + kDiagonalFlops + kNormFlops) : 0.0;
}

template <class Field>
void WilsonDirac<Field>::hopping(const Field& in, Field& out, bool dag) {
  // Layouts are compared by address, so a field on an equal but separate layout object is refused.
  if (in._norl == _full) {
    kernel(_stencil, _links, _halo, in, out, dag);
    return;
  }
  NORL_CHECK_SAYING(_half && in._norl == _half, kSource,
                    "Norl: the Wilson-Dirac operator got a field on a layout it was not built for");
  // A hop changes parity: the stencil is chosen by the parity of the input, the links by that of
  // the output sites. An input of parity 0 uses stencil 0 and links 1.
  const int cb = in.checkerboard;
  kernel(_parity_stencils[cb], _parity_links[1 - cb], _halo, in, out, dag);
}

template <class Field>
void WilsonDirac<Field>::Dhop(const Field& in, Field& out) {
  hopping(in, out, false);
}
template <class Field>
void WilsonDirac<Field>::DhopDag(const Field& in, Field& out) {
  hopping(in, out, true);
}

template <class Field>
double WilsonDirac<Field>::whole(const Field& in, Field& out, bool dag) {
  NORL_CHECK_SAYING(in._norl == _full, kSource,
                    "Norl: M and Mdag of the Wilson-Dirac operator act on whole-lattice fields");
  hopping(in, out, dag);
  // On entry to this line out holds the hopping term, and it is overwritten with the full result.
  // With mass 0.1 that is 4.1 in - 0.5 out.
  return assignNorm2(out, (4.0 + _mass) * in - 0.5 * out);
}

template <class Field>
double WilsonDirac<Field>::M(const Field& in, Field& out) {
  return whole(in, out, false);
}
template <class Field>
double WilsonDirac<Field>::Mdag(const Field& in, Field& out) {
  return whole(in, out, true);
}

template <class Field>
void WilsonDirac<Field>::checkHalf(const Field& in, const Field& out, const char* slot) {
  NORL_CHECK_SAYING(_half && in._norl == _half && out._norl == _half, kSource,
                    formatMessage("Norl: %s of the Wilson-Dirac operator acts on half fields of its red-black layout",
                                  slot));
}

template <class Field>
void WilsonDirac<Field>::Meooe(const Field& in, Field& out) {
  checkHalf(in, out, "Meooe");
  hopping(in, out, false);
  // The same -1/2 that whole applies to its hopping term, here without the diagonal part.
  out *= -0.5;
}
template <class Field>
void WilsonDirac<Field>::MeooeDag(const Field& in, Field& out) {
  checkHalf(in, out, "MeooeDag");
  hopping(in, out, true);
  out *= -0.5;
}

template <class Field>
double WilsonDirac<Field>::inverseDiagonal() const {
  // Only an exact zero is refused: mass -4 stops here, while mass -3.5 passes and gives 2.
  NORL_CHECK_SAYING(4.0 + _mass != 0.0, kSource,
                    formatMessage("Norl: mass %g makes the diagonal block 4 + mass of the Wilson-Dirac operator zero: "
                                  "it has no inverse and the even-odd form does not exist",
                                  _mass));
  return 1.0 / (4.0 + _mass);
}

template <class Field>
void WilsonDirac<Field>::scaled(const Field& in, Field& out, double factor) {
  NORL_CHECK_SAYING(in._norl == out._norl && &in != &out, kSource,
                    "Norl: a diagonal block of the Wilson-Dirac operator needs distinct fields on one layout");
  // A diagonal block couples a site only to itself, so out keeps the parity of in, where hopping
  // flips it.
  out.checkerboard = in.checkerboard;
  out = factor * in;
}

template <class Field>
void WilsonDirac<Field>::Mooee(const Field& in, Field& out) {
  scaled(in, out, 4.0 + _mass);
}
// The block is a real multiple of the identity and so its own adjoint, which is why the Dag
// versions use the same factors.
template <class Field>
void WilsonDirac<Field>::MooeeDag(const Field& in, Field& out) {
  scaled(in, out, 4.0 + _mass);
}
template <class Field>
void WilsonDirac<Field>::MooeeInv(const Field& in, Field& out) {
  scaled(in, out, inverseDiagonal());
}
template <class Field>
void WilsonDirac<Field>::MooeeInvDag(const Field& in, Field& out) {
  scaled(in, out, inverseDiagonal());
}

// Mooee - Meooe MooeeInv Meooe = (4 + m) - (1/2)^2 Dhop Dhop / (4 + m)
template <class Field>
double WilsonDirac<Field>::schur(const Field& in, Field& out, bool dag) {
  checkHalf(in, out, dag ? "MpcDag" : "Mpc");
  NORL_CHECK_SAYING(&in != &out && &in != &_scratch && &out != &_scratch, kSource,
                    "Norl: a sparse operator needs distinct input and output fields");
  // Evaluated before the hops, so a zero diagonal stops the call before any work. At mass 0 c is
  // 0.25 / 4 = 0.0625.
  const double c = 0.25 * inverseDiagonal();
  // The first hop lands on the opposite parity in _scratch and the second returns to the parity of
  // in, so both terms of the result live on the same sites. Each call overwrites _scratch.
  hopping(in, _scratch, dag);
  hopping(_scratch, out, dag);
  return assignNorm2(out, (4.0 + _mass) * in - c * out);
}

template <class Field>
double WilsonDirac<Field>::Mpc(const Field& in, Field& out) {
  return schur(in, out, false);
}
template <class Field>
double WilsonDirac<Field>::MpcDag(const Field& in, Field& out) {
  return schur(in, out, true);
}

// The template bodies are in this source file, so other sources can link only to the
// instantiations listed here; a further SIMD leaf or field type needs its own lines.
template class WilsonProjector<vComplexF>;
template class WilsonProjector<vComplexD>;
template void WilsonHoppingGeneric<vComplexF>(CartesianStencil&, const DoubledLinkField&, WilsonHaloBuffer&,
                                              const FermionField&, FermionField&, bool);
template void WilsonHoppingGeneric<vComplexD>(CartesianStencil&, const DoubledLinkFieldD&,
                                              WilsonHaloBufferOf<vComplexD>&, const FermionFieldD&, FermionFieldD&,
                                              bool);
template class WilsonDirac<FermionField>;
template class WilsonDirac<FermionFieldD>;

}  // namespace QCD
}  // namespace Norl
