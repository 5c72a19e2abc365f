#include "qcd/fermion/Norl_qcd_wilson_clover.h"

#include <cmath>
#include <memory>
#include <type_traits>

#include "Norl_assert.h"
#include "Norl_cartesian.h"
#include "lattice/Norl_lattice_checkerboard.h"
#include "lattice/Norl_lattice_field_ops.h"
#include "lattice/Norl_lattice_precision.h"
#include "qcd/gauge/Norl_qcd_gauge_links.h"

namespace Norl {
namespace QCD {

namespace {
constexpr const char* kSource = "qcd/fermion/Norl_qcd_wilson_clover";

double sites(const NorlBase* layout) {
  return (double)layout->_outer_sites * layout->_inner_sites * layout->_nprocesses;
}
}  // namespace

template <class Field>
WilsonClover<Field>::WilsonClover(const GaugeField& gauge, NorlRedBlackCartesian* half, double mass, double csw,
                                  const FermionBoundary& boundary)
    : _csw(csw), _wilson(gauge, half, mass, boundary), _scratch(half ? (NorlBase*)half : gauge._norl) {
  NORL_CHECK_SAYING(std::isfinite(csw), kSource, "Norl: the clover coefficient c_sw is not a finite number");
  if (clover()) buildBlocks(gauge, mass);
}

// The blocks in double precision on a layout of one site per register (the
// gauge field's own in double precision), inverted there for the even-odd
// form over the whole lattice at once, so that a failure names the first
// site of the lattice; then rounded to the operator's precision and split by
// parity.
template <class Field>
void WilsonClover<Field>::buildBlocks(const GaugeField& gauge, double mass) {
  constexpr bool is_double = std::is_same<vector_type, vComplexD>::value;
  NorlBase* full = gauge._norl;
  std::unique_ptr<NorlCartesian> own;
  NorlBase* layoutD = full;
  GaugeLinksD links;
  if constexpr (is_double) {
    links = gaugeLinks(gauge);
  } else {
    std::vector<int> dims = full->_fdimensions, simd(dims.size(), 1), mpi = full->_processors;
    own.reset(new NorlCartesian(dims, simd, mpi));
    layoutD = own.get();
    LatticeGaugeFieldD gaugeD(layoutD);
    precisionChange(gaugeD, gauge);
    links = gaugeLinks(gaugeD);
  }
  CloverFieldD blocksD(layoutD);
  cloverBlocks(blocksD, links, mass, _csw);
  links.clear();
  auto rounded = [&](const CloverFieldD& d) {
    BlockField f(full);
    if constexpr (is_double)
      f = d;
    else
      precisionChange(f, d);
    return f;
  };
  _blocks.emplace(rounded(blocksD));
  NorlBase* half = _wilson.HalfLayout();
  if (!half) return;
  BlockField inverse(full);
  {
    CloverFieldD inverseD(layoutD);
    _inversion = invertCloverBlocks(inverseD, blocksD);
    inverse = rounded(inverseD);
  }
  for (int p = 0; p < 2; p++) {
    _parity_blocks.emplace_back(half);
    _parity_inverses.emplace_back(half);
    pickCheckerboard(p, _parity_blocks[p], *_blocks);
    pickCheckerboard(p, _parity_inverses[p], inverse);
  }
}

template <class Field>
double WilsonClover<Field>::MFlops() const {
  if (!clover()) return _wilson.MFlops();
  return sites(FullLayout()) * (kHoppingFlops + kBlockFlops + kCombineFlops + kNormFlops);
}
template <class Field>
double WilsonClover<Field>::MpcFlops() const {
  if (!clover()) return _wilson.MpcFlops();
  return HalfLayout() ? sites(HalfLayout()) * (2 * kHoppingFlops + 2 * kBlockFlops + kCombineFlops + kNormFlops)
                      : 0.0;
}

template <class Field>
const typename WilsonClover<Field>::BlockField& WilsonClover<Field>::Blocks() const {
  NORL_CHECK_SAYING(clover(), kSource, "Norl: a Wilson-clover operator of c_sw = 0 has no clover blocks");
  return *_blocks;
}
template <class Field>
const typename WilsonClover<Field>::BlockField& WilsonClover<Field>::Blocks(int parity) const {
  NORL_CHECK_SAYING(clover() && HalfLayout() && (parity == 0 || parity == 1), kSource,
                    "Norl: the clover blocks of a parity exist for c_sw != 0 with a red-black layout, parity 0 or 1");
  return _parity_blocks[parity];
}
template <class Field>
const typename WilsonClover<Field>::BlockField& WilsonClover<Field>::InverseBlocks(int parity) const {
  NORL_CHECK_SAYING(clover() && HalfLayout() && (parity == 0 || parity == 1), kSource,
                    "Norl: the inverse clover blocks exist for c_sw != 0 with a red-black layout, parity 0 or 1");
  return _parity_inverses[parity];
}

template <class Field>
double WilsonClover<Field>::LogDetMooee(int parity) const {
  if (clover()) return cloverLogDet(Blocks(parity));
  NORL_CHECK_SAYING(parity == 0 || parity == 1, kSource, "Norl: a parity is 0 or 1");
  return 0.5 * FullLayout()->_global_sites * 12 * std::log(std::abs(4 + Mass()));
}

template <class Field>
double WilsonClover<Field>::whole(const Field& in, Field& out, bool dag) {
  NORL_CHECK_SAYING(in._norl == FullLayout(), kSource,
                    "Norl: M and Mdag of the Wilson-clover operator act on whole-lattice fields");
  if (dag)
    _wilson.DhopDag(in, out);
  else
    _wilson.Dhop(in, out);
  return assignNorm2(out, *_blocks * in - 0.5 * out);
}

template <class Field>
double WilsonClover<Field>::M(const Field& in, Field& out) {
  return clover() ? whole(in, out, false) : _wilson.M(in, out);
}
template <class Field>
double WilsonClover<Field>::Mdag(const Field& in, Field& out) {
  return clover() ? whole(in, out, true) : _wilson.Mdag(in, out);
}

// The blocks for in: on a half field those of its parity from `parity`.
template <class Field>
const typename WilsonClover<Field>::BlockField& WilsonClover<Field>::siteTerm(const std::vector<BlockField>& parity,
                                                                               const Field& in,
                                                                               const char* slot) const {
  NORL_CHECK_SAYING(HalfLayout() && in._norl == HalfLayout() && (in.checkerboard == 0 || in.checkerboard == 1),
                    kSource,
                    formatMessage("Norl: %s of the Wilson-clover operator acts on half fields of its red-black "
                                  "layout",
                                  slot));
  return parity[in.checkerboard];
}

template <class Field>
void WilsonClover<Field>::Mooee(const Field& in, Field& out) {
  if (!clover()) return _wilson.Mooee(in, out);
  NORL_CHECK_SAYING(in._norl == out._norl && &in != &out, kSource,
                    "Norl: a diagonal block of the Wilson-clover operator needs distinct fields on one layout");
  out.checkerboard = in.checkerboard;
  if (in._norl == FullLayout())
    out = *_blocks * in;
  else
    out = siteTerm(_parity_blocks, in, "Mooee") * in;
}

template <class Field>
void WilsonClover<Field>::MooeeInv(const Field& in, Field& out) {
  if (!clover()) return _wilson.MooeeInv(in, out);
  NORL_CHECK_SAYING(in._norl == out._norl && &in != &out, kSource,
                    "Norl: a diagonal block of the Wilson-clover operator needs distinct fields on one layout");
  const BlockField& inverse = siteTerm(_parity_inverses, in, "MooeeInv");
  out.checkerboard = in.checkerboard;
  out = inverse * in;
}

// A_cb - 1/4 Dhop A_o^-1 Dhop, the middle block applied in place.
template <class Field>
double WilsonClover<Field>::schur(const Field& in, Field& out, bool dag) {
  const BlockField& diagonal = siteTerm(_parity_blocks, in, dag ? "MpcDag" : "Mpc");
  NORL_CHECK_SAYING(out._norl == in._norl && &in != &out && &in != &_scratch && &out != &_scratch, kSource,
                    "Norl: a sparse operator needs distinct input and output fields");
  const BlockField& inverse = _parity_inverses[1 - in.checkerboard];
  if (dag)
    _wilson.DhopDag(in, _scratch);
  else
    _wilson.Dhop(in, _scratch);
  _scratch = inverse * _scratch;
  if (dag)
    _wilson.DhopDag(_scratch, out);
  else
    _wilson.Dhop(_scratch, out);
  return assignNorm2(out, diagonal * in - 0.25 * out);
}

template <class Field>
double WilsonClover<Field>::Mpc(const Field& in, Field& out) {
  return clover() ? schur(in, out, false) : _wilson.Mpc(in, out);
}
template <class Field>
double WilsonClover<Field>::MpcDag(const Field& in, Field& out) {
  return clover() ? schur(in, out, true) : _wilson.MpcDag(in, out);
}

template class WilsonClover<FermionField>;
template class WilsonClover<FermionFieldD>;

}  // namespace QCD
}  // namespace Norl
