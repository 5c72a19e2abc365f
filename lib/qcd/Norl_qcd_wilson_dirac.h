// Norl_qcd_wilson_dirac.h: the Wilson-Dirac operator D, in single or double
// precision, whole and even/odd.
//
//   D     = (4 + m) - 1/2 Dhop        D^dag = (4 + m) - 1/2 DhopDag
//
// Dhop the hopping term of WilsonMatrix (Norl_qcd_wilson_dop.h), gamma_0..3 =
// gamma_x, y, z, t, with the phases of the fermion boundary conditions on the
// hops across the edge of the lattice (Norl_qcd_fermion_boundary.h; periodic
// in all four directions unless given). For a free field (unit links) a plane
// wave e^{ipx} u goes to D(p) u with
//   D(p) = 4 + m - sum_mu (cos p_mu + i gamma_mu sin p_mu),
// p_mu = (2 pi n + theta_mu) / L_mu for the boundary phase e^{i theta_mu}.
//
// WilsonDirac<FermionField> works in single precision with the hand-written
// site kernel of WilsonMatrix; WilsonDirac<FermionFieldD> in double precision
// with the same kernel written in plain tensor code (WilsonHoppingGeneric,
// which also serves single precision, as a cross-check).
//
// The operator slots (Norl_sparse_matrix.h):
//   M, Mdag          D, D^dag on whole-lattice fields; return |out|^2
//   MdagM            D^dag D (base class)
//   Meooe, MeooeDag  -1/2 Dhop, -1/2 DhopDag from a half field of one parity
//                    to the other, on the red-black layout
//   Mooee, MooeeDag  (4 + m) in;   MooeeInv, MooeeInvDag  in / (4 + m)
//                    (any field; mass -4 has no inverse block and stops)
//   Mpc, MpcDag      the Schur complement on half fields of one parity,
//                      Mpc = (4 + m) - Dhop Dhop / (4 (4 + m)),
//                    and its adjoint (DhopDag in place of Dhop); the same
//                    composition as the base class builds from the blocks,
//                    done in two hopping passes and one diagonal pass;
//                    both return |out|^2
//   MpcDagMpc        base class
// Dhop and DhopDag take a whole field, or a half field to the other parity.
//
// The half fields live on the NorlRedBlackCartesian of the gauge field's
// layout (same lattice, SIMD and process layout); without one (a null
// pointer) only the whole-lattice slots and the diagonal blocks exist. On
// the red-black layout the hopping term uses one stencil per source parity and
// the doubled links of each parity's sites, with the site kernel of the
// whole lattice, so it costs the same per site.
//
// Flop counts, per application: MFlops() for M or Mdag on a whole field
// (1320 per site for Dhop, 72 for the diagonal term, 48 for the norm),
// MpcFlops() for Mpc or MpcDag on a half field (2 x 1320 + 72 + 48 per site).
//
// Preconditions (checked): in and out are different fields on the layouts
// above. The operator keeps its own copy of the links and a scratch half
// field; the layouts must outlive it.
#pragma once

#include <vector>

#include "Norl_red_black.h"
#include "lattice/Norl_aligned_allocator.h"
#include "qcd/Norl_qcd_precision_types.h"
#include "qcd/Norl_qcd_wilson_dop.h"
#include "qcd/fermion/Norl_qcd_fermion_boundary.h"
#include "qcd/solver/Norl_solver_control.h"
#include "qcd/Norl_sparse_matrix.h"
#include "stencil/Norl_stencil.h"

namespace Norl {
namespace QCD {

// The spin projection of stencil point _point (0..7) for the halo of the
// tensor-code kernel; the adjoint (_dag) projects with the opposite point's
// row, as the operator does.
template <class vtype>
class WilsonProjector {
 public:
  int _point = 0;
  bool _dag;
  explicit WilsonProjector(bool dag = false) : _dag(dag) {}
  void SetPoint(int p) { _point = p; }
  HalfSpinColourVectorOf<vtype> operator()(const SpinColourVectorOf<vtype>& in);
};

template <class vtype>
using WilsonHaloBufferOf =
    std::vector<HalfSpinColourVectorOf<vtype>, alignedAllocator<HalfSpinColourVectorOf<vtype> > >;

// WilsonHopping (Norl_qcd_wilson_dop.h) in plain tensor code, for either
// precision: the same contract, the same results to rounding.
template <class vtype>
void WilsonHoppingGeneric(CartesianStencil& stencil, const Lattice<DoubledLorentzColourMatrixOf<vtype> >& links,
                          WilsonHaloBufferOf<vtype>& halo, const Lattice<SpinColourVectorOf<vtype> >& in,
                          Lattice<SpinColourVectorOf<vtype> >& out, bool dag);

template <class Field>
class WilsonDirac : public CheckerBoardedSparseMatrixBase<Field> {
 public:
  typedef typename Field::vector_object::vector_type vector_type;
  typedef Lattice<LorentzColourMatrixOf<vector_type> > GaugeField;
  typedef Lattice<DoubledLorentzColourMatrixOf<vector_type> > DoubledField;
  typedef WilsonHaloBufferOf<vector_type> HaloBuffer;

  static constexpr double kHoppingFlops = 1320;  // per output site
  static constexpr double kDiagonalFlops = 72;   // a in + b out, per site
  static constexpr double kNormFlops = 48;       // |out|^2, per site

  // gauge on a whole-lattice layout; half its red-black form, or null.
  WilsonDirac(const GaugeField& gauge, NorlRedBlackCartesian* half, double mass,
              const FermionBoundary& boundary = FermionBoundary());

  double Mass() const { return _mass; }
  const FermionBoundary& Boundary() const { return _boundary; }
  NorlBase* FullLayout() const { return _full; }
  NorlBase* HalfLayout() const { return _half; }
  double MFlops() const;
  double MpcFlops() const;

  void Dhop(const Field& in, Field& out);
  void DhopDag(const Field& in, Field& out);

  double M(const Field& in, Field& out) override;
  double Mdag(const Field& in, Field& out) override;
  void Meooe(const Field& in, Field& out) override;
  void Mooee(const Field& in, Field& out) override;
  void MooeeInv(const Field& in, Field& out) override;
  void MeooeDag(const Field& in, Field& out) override;
  void MooeeDag(const Field& in, Field& out) override;
  void MooeeInvDag(const Field& in, Field& out) override;
  double Mpc(const Field& in, Field& out) override;
  double MpcDag(const Field& in, Field& out) override;

 private:
  double _mass;
  FermionBoundary _boundary;
  NorlBase* _full;
  NorlBase* _half;
  DoubledField _links;
  CartesianStencil _stencil;
  std::vector<DoubledField> _parity_links;         // [p]: the links of the sites of parity p
  std::vector<CartesianStencil> _parity_stencils;  // [cb]: for sources of parity cb
  HaloBuffer _halo;
  Field _scratch;

  void hopping(const Field& in, Field& out, bool dag);
  double whole(const Field& in, Field& out, bool dag);
  double schur(const Field& in, Field& out, bool dag);
  void scaled(const Field& in, Field& out, double factor);
  void checkHalf(const Field& in, const Field& out, const char* slot);
  double inverseDiagonal() const;
};

typedef WilsonDirac<FermionField> WilsonDiracF;
typedef WilsonDirac<FermionFieldD> WilsonDiracD;

// The flop counts the solvers report for D (Norl_solver_control.h).
template <class Field>
inline OperatorFlops wilsonFlops(const WilsonDirac<Field>& D) {
  OperatorFlops f;
  f.M = D.MFlops();
  f.Mpc = D.MpcFlops();
  return f;
}

}  // namespace QCD

template <class vtype>
struct TypeName<QCD::WilsonProjector<vtype> > {
  static std::string name() { return templateName("Norl::QCD::WilsonProjector", typeName<vtype>()); }
};

}  // namespace Norl
