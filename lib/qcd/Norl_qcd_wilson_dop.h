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
//   Mooee, MooeeDag   (4 + mass) in                 the site-diagonal term
//   MooeeInv,
//   MooeeInvDag       in / (4 + mass)
// (the diagonal term is real, so it is its own adjoint), MdagM, Mpc, MpcDag
// and MpcDagMpc from the base classes. The blocks are those of the operator
// (4 + mass) + Dhop, so Mpc = (4 + mass) - Dhop Dhop / (4 + mass); M itself
// is the hopping term alone. All act on whole-lattice fields (the operator's
// layout is a full one).
//
// Links are stored doubled at construction: entry mu is U_mu(x), entry mu + 4
// is U_mu(x - mu)^dag, so no link is shifted or conjugated while the operator
// runs. Neighbours come from a 9-point stencil (points 0..3 forward, 4..7
// backward, 8 the site itself, unused). Per site and direction the neighbour
// is spin-projected to a half spinor, multiplied by the link and reconstructed
// into the sum; the output is written with streaming stores. The sites are
// cut into thread shares (Norl_threads.h): one parallel region per call, no
// barrier inside, each site's result the same for any thread count.
//
// Preconditions: in and out are different fields on the gauge field's layout;
// nothing is allocated per site; the layout must outlive the operator, which
// keeps its own copy of the links (later changes of the gauge field do not
// reach it).
#pragma once

#include <vector>

#include "Norl_types.h"
#include "lattice/Norl_aligned_allocator.h"
#include "qcd/Norl_sparse_matrix.h"
#include "stencil/Norl_stencil.h"

namespace Norl {
namespace QCD {

// Projects a spinor for the halo of stencil point _point (0..7): the two spin
// components (h0, h1) that the operator multiplies by the link.
class WilsonCompressor {
 public:
  int _point;
  WilsonCompressor() : _point(0) {}
  void SetPoint(int p) { _point = p; }
  vHalfSpinColourVector operator()(const vSpinColourVector& in);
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
  template <bool dag>
  void DhopInternal(const FermionField& in, FermionField& out);
  void Diagonal(const FermionField& in, FermionField& out, float factor);
};

}  // namespace QCD

template <>
struct TypeName<QCD::WilsonCompressor> {
  static std::string name() { return "Norl::QCD::WilsonCompressor"; }
};

}  // namespace Norl
