// Norl_qcd_wilson_dop.h: the Wilson hopping operator on single-precision
// fermion fields.
//
//   Dhop(in, out):    out(x) = sum_mu (1 + gamma_mu) U_mu(x) in(x + mu)
//                            + (1 - gamma_mu) U_mu(x - mu)^dag in(x - mu)
//   DhopDag(in, out): its adjoint, gamma_5 Dhop gamma_5: forward hopping
//                     weighted by (1 - gamma_mu), backward by (1 + gamma_mu)
//
// periodic, no diagonal term, no factor -1/2; gamma_0..3 = gamma_x, y, z, t.
// The operator slots:
//   M, Meooe          Dhop                          (M returns 0)
//   Mdag, MeooeDag    DhopDag                       (Mdag returns 0)
//   Mooee, MooeeDag   -2 (4 + mass) in              the site-diagonal term
//   MooeeInv,
//   MooeeInvDag       in / (-2 (4 + mass))          (mass -4: no inverse, stops)
// (the diagonal term is real, so it is its own adjoint), MdagM, Mpc, MpcDag
// and MpcDagMpc from the base classes. The blocks are those of -2 D, with
// D = (4 + mass) - Dhop / 2 the Wilson-Dirac operator (WilsonDirac,
// Norl_qcd_wilson_dirac.h), so that
//   Mpc = -2 (4 + mass) + Dhop Dhop / (2 (4 + mass))
// is -2 times the Schur complement of D; M itself is the hopping term alone.
// All act on whole-lattice fields (the operator's layout is a full one).
//
// WilsonHopping is the site kernel with the tables of any Wilson stencil: the
// operator's own (Dhop, DhopDag), or one on a red-black layout, where a
// stencil built for sources of parity cb and the doubled links of the sites
// of parity 1 - cb give the hopping term from one parity to the other.
//
// With a dimension split across processes the halo messages are started,
// the interior sites computed while they travel, and the surface sites after
// the exchange has completed; _dhop_times records the time of each phase.
// The thread that called the operator also moves the messages on between
// pieces of its share of the interior (MPI is only called from it).
//
// Links are stored doubled at construction: entry mu is U_mu(x), entry mu + 4
// is U_mu(x - mu)^dag, so no link is shifted or conjugated while the operator
// runs. Neighbours come from a 9-point stencil (points 0..3 forward, 4..7
// backward, 8 the site itself, unused). Per site and direction the neighbour
// is spin-projected to a half spinor, multiplied by the link and reconstructed
// into the sum; the output is written with streaming stores. The sites are
// cut into thread shares (Norl_threads.h): one parallel region per call (with
// a split dimension: one for the interior, one for the surface, one for each
// plane gathered or merged), no barrier inside, each site's result the same
// for any thread count.
//
// Preconditions: in and out are different fields on the gauge field's layout;
// nothing is allocated per site; the layout must outlive the operator, which
// keeps its own copy of the links (later changes of the gauge field do not
// reach it).
#pragma once

#include <vector>

#include "lattice/Norl_lattice_types.h"
#include "lattice/Norl_aligned_allocator.h"
#include "qcd/Norl_qcd_wilson_projection.h"
#include "qcd/Norl_sparse_matrix.h"
#include "stencil/Norl_stencil.h"

namespace Norl {
namespace QCD {

// Projects a spinor for the halo of stencil point _point (0..7): the two spin
// components (h0, h1) that the operator multiplies by the link. The adjoint
// (_dag) projects with the opposite point's row.
class WilsonCompressor {
 public:
  int _point;
  bool _dag;
  explicit WilsonCompressor(bool dag = false) : _point(0), _dag(dag) {}
  void SetPoint(int p) { _point = p; }
  // The projection the operator applies to that neighbour, which for the
  // adjoint is the one of the opposite point.
  vHalfSpinColourVector operator()(const vSpinColourVector& in) {
    using namespace wilson_projection;
    static_assert(sizeof(Half) == sizeof(vHalfSpinColourVector), "a half spinor is its six leaves, spin-major");
    const int proj = (_dag && _point >= 0 && _point < 8) ? (_point ^ 4) : _point;
    vHalfSpinColourVector ret;
    if (!project(proj, reinterpret_cast<Half&>(ret), reinterpret_cast<const reg*>(&in))) PointOutsideEight();
    return ret;
  }

 private:
  [[noreturn]] static void PointOutsideEight();
};

// Time spent in the phases of hopping-term applications, in microseconds:
// starting the halo messages (gather, compress, post), interior sites,
// completing the exchange (waiting, merging lanes), surface sites.
struct WilsonPhaseTimes {
  double start = 0, interior = 0, complete = 0, surface = 0;
  long calls = 0;
};

class WilsonMatrix : public CheckerBoardedSparseMatrixBase<FermionField> {
 public:
  static const std::vector<int> directions;
  static const std::vector<int> displacements;

  double _mass;
  NorlBase* _layout;
  DoubledLinkField _doubled_links;
  CartesianStencil _stencil;
  std::vector<vHalfSpinColourVector, alignedAllocator<vHalfSpinColourVector> > _halo_buffer;

  // Time spent in the phases of every Dhop and DhopDag so far.
  typedef WilsonPhaseTimes PhaseTimes;
  PhaseTimes _dhop_times;

  WilsonMatrix(LatticeGaugeField& gauge, double mass);

  void DoubleStore(DoubledLinkField& doubled, const LatticeGaugeField& gauge);
  void Dhop(const FermionField& in, FermionField& out);
  void DhopDag(const FermionField& in, FermionField& out);

  double M(const FermionField& in, FermionField& out) override;
  double Mdag(const FermionField& in, FermionField& out) override;
  void Meooe(const FermionField& in, FermionField& out) override;
  void Mooee(const FermionField& in, FermionField& out) override;
  void MooeeInv(const FermionField& in, FermionField& out) override;
  void MeooeDag(const FermionField& in, FermionField& out) override;
  void MooeeDag(const FermionField& in, FermionField& out) override;
  void MooeeInvDag(const FermionField& in, FermionField& out) override;

 private:
  void Diagonal(const FermionField& in, FermionField& out, float factor);
};

typedef std::vector<vHalfSpinColourVector, alignedAllocator<vHalfSpinColourVector> > WilsonHaloBuffer;

// out := the hopping term (dag: its adjoint) of in at every outer site of the
// stencil's layout, with the stencil's neighbour tables and links(x) the
// doubled links at the output sites. in is of the stencil's source parity and
// out becomes the parity one step away (0 on a full layout); in, out and links
// live on the stencil's layout, and in and out are different fields.
// The checks of every hopping-term application: in and out distinct and on
// the stencil's layout, the links those of the output sites. Returns the
// output's parity; reported under source.
template <class Links, class Field>
inline int checkHoppingFields(const char* source, const CartesianStencil& stencil, const Links& links,
                              const Field& in, const Field& out) {
  NORL_CHECK_SAYING(&in != &out, source, "Norl: the Wilson operator needs distinct input and output fields");
  NorlBase* layout = stencil._norl;
  NORL_CHECK_SAYING(in._norl == layout && out._norl == layout, source,
                    "Norl: the Wilson operator got a field on another layout");
  const int out_cb = layout->CheckerBoardDestination(in.checkerboard, 1);
  NORL_CHECK_SAYING(links._norl == layout && links.checkerboard == out_cb, source,
                    "Norl: the Wilson hopping term needs the links of the output sites, on the stencil's layout");
  return out_cb;
}

// The time of each phase is added to *times when it is given.
void WilsonHopping(CartesianStencil& stencil, const DoubledLinkField& links, WilsonHaloBuffer& halo,
                   const FermionField& in, FermionField& out, bool dag, WilsonPhaseTimes* times = nullptr);

}  // namespace QCD

template <>
struct TypeName<QCD::WilsonCompressor> {
  static std::string name() { return "Norl::QCD::WilsonCompressor"; }
};

}  // namespace Norl
