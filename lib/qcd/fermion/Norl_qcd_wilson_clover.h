// Norl_qcd_wilson_clover.h: the Wilson-clover (Sheikholeslami-Wohlert)
// operator, O(a) improved, in single or double precision, whole and even/odd.
//
//   D = (4 + m) - 1/2 Dhop + c_sw (i/4) sum_{mu != nu} sigma_mu,nu F_mu,nu
//     = A - 1/2 Dhop,
//
// Dhop the hopping term of WilsonDirac (Norl_qcd_wilson_dirac.h) with its
// fermion boundary phases, A the site term: the clover blocks of
// Norl_qcd_clover_blocks.h, two hermitian 6x6 blocks per site. m = 1/(2 kappa)
// - 4 for a hopping parameter kappa (massFromKappa). gamma_5 D gamma_5 =
// D^dag, as for the Wilson operator.
//
// c_sw = 0 leaves the site term the number 4 + m: the operator is then
// WilsonDirac itself, every slot the same bits, and holds no blocks. For
// c_sw != 0 the blocks are built in double precision from the links (a
// single-precision gauge field is converted to double for them: the clover
// field strength exists in double only) and rounded to the operator's
// precision; the boundary phases never enter them.
//
// The operator slots (Norl_sparse_matrix.h), for c_sw != 0:
//   M, Mdag          A in - 1/2 Dhop in, A in - 1/2 DhopDag in on whole
//                    fields; return |out|^2
//   Meooe, MeooeDag  -1/2 Dhop, -1/2 DhopDag between half fields
//   Mooee, MooeeDag  A in (the blocks of the field's parity on a half field,
//                    all of them on a whole one): A is hermitian
//   MooeeInv,
//   MooeeInvDag      A^-1 in on half fields
//   Mpc, MpcDag      the Schur complement on the half fields of either
//                    parity cb, o = 1 - cb,
//                      Mpc = A_cb - 1/4 Dhop A_o^-1 Dhop,
//                    (its adjoint with DhopDag), in two hopping passes, one
//                    pass of A_o^-1 and one of A_cb with the difference and
//                    the norm; return |out|^2
//   MdagM, MpcDagMpc the base classes
// With them the solvers (solveNormalCG, solveSchurCG, solveBiCGStab,
// solveMixedPrecision) work on D unchanged; solveSchurCG's reconstruction
// x_e = A_e^-1 (b_e - Meooe x_o) uses MooeeInv.
//
// The inverse blocks are computed, in double precision, when the operator is
// built with a red-black layout (the even-odd form), and a block that cannot
// be inverted stops the program there with the message of
// invertCloverBlocks; built without one (null), the operator has no inverses
// and only the whole-lattice slots (enough for CG on Mdag M and BiCGStab).
// Inversion() is the report of that inversion (its worst condition
// estimate). LogDetMooee(p) is sum over the sites of parity p of
// ln |det A(x)|, summed exactly (cloverLogDet; the even-odd form only); at
// c_sw = 0 it is (sites / 2) 12 ln |4 + m|.
//
// Flop counts per application: MFlops() for M on a whole field, 1920 per
// site (1320 hopping, 504 blocks, 48 for the difference, 48 for the norm);
// MpcFlops() for Mpc on a half field, 3744 per site (two hopping terms, two
// block passes, 48 + 48). At c_sw = 0 those of WilsonDirac.
//
// Preconditions (checked): gauge on a whole-lattice layout, half its
// red-black form or null, finite mass and c_sw; in and out distinct fields on
// those layouts. The operator keeps its own links, blocks and one scratch
// half field; the layouts must outlive it.
#pragma once

#include <optional>
#include <vector>

#include "qcd/Norl_qcd_wilson_dirac.h"
#include "qcd/fermion/Norl_qcd_clover_blocks.h"
#include "qcd/fermion/Norl_qcd_fermion_boundary.h"

namespace Norl {
namespace QCD {

// m = 1/(2 kappa) - 4.
inline double massFromKappa(double kappa) { return 0.5 / kappa - 4.0; }

template <class Field>
class WilsonClover : public CheckerBoardedSparseMatrixBase<Field> {
 public:
  typedef typename Field::vector_object::vector_type vector_type;
  typedef Lattice<LorentzColourMatrixOf<vector_type>> GaugeField;
  typedef Lattice<CloverSiteOf<vector_type>> BlockField;

  static constexpr double kHoppingFlops = 1320;  // per output site
  static constexpr double kBlockFlops = kCloverApplyFlops;
  static constexpr double kCombineFlops = 48;  // a - c b, per site
  static constexpr double kNormFlops = 48;     // |out|^2, per site

  WilsonClover(const GaugeField& gauge, NorlRedBlackCartesian* half, double mass, double csw,
               const FermionBoundary& boundary = FermionBoundary());

  double Mass() const { return _wilson.Mass(); }
  double Csw() const { return _csw; }
  const FermionBoundary& Boundary() const { return _wilson.Boundary(); }
  NorlBase* FullLayout() const { return _wilson.FullLayout(); }
  NorlBase* HalfLayout() const { return _wilson.HalfLayout(); }
  double MFlops() const;
  double MpcFlops() const;

  // The blocks of every site, of the sites of parity p and their inverses
  // (c_sw != 0; the parities with a red-black layout).
  const BlockField& Blocks() const;
  const BlockField& Blocks(int parity) const;
  const BlockField& InverseBlocks(int parity) const;
  const CloverInversion& Inversion() const { return _inversion; }
  double LogDetMooee(int parity) const;

  void Dhop(const Field& in, Field& out) { _wilson.Dhop(in, out); }
  void DhopDag(const Field& in, Field& out) { _wilson.DhopDag(in, out); }

  double M(const Field& in, Field& out) override;
  double Mdag(const Field& in, Field& out) override;
  void Meooe(const Field& in, Field& out) override { _wilson.Meooe(in, out); }
  void Mooee(const Field& in, Field& out) override;
  void MooeeInv(const Field& in, Field& out) override;
  void MeooeDag(const Field& in, Field& out) override { _wilson.MeooeDag(in, out); }
  void MooeeDag(const Field& in, Field& out) override { Mooee(in, out); }
  void MooeeInvDag(const Field& in, Field& out) override { MooeeInv(in, out); }
  double Mpc(const Field& in, Field& out) override;
  double MpcDag(const Field& in, Field& out) override;

 private:
  double _csw;
  WilsonDirac<Field> _wilson;
  std::optional<BlockField> _blocks;
  std::vector<BlockField> _parity_blocks, _parity_inverses;  // [p], with a red-black layout
  CloverInversion _inversion;
  Field _scratch;

  bool clover() const { return _csw != 0; }
  void buildBlocks(const GaugeField& gauge, double mass);
  double whole(const Field& in, Field& out, bool dag);
  double schur(const Field& in, Field& out, bool dag);
  const BlockField& siteTerm(const std::vector<BlockField>& parity, const Field& in, const char* slot) const;
};

typedef WilsonClover<FermionField> WilsonCloverF;
typedef WilsonClover<FermionFieldD> WilsonCloverD;

// The flop counts the solvers report for D (Norl_solver_control.h).
template <class Field>
inline OperatorFlops wilsonFlops(const WilsonClover<Field>& D) {
  OperatorFlops f;
  f.M = D.MFlops();
  f.Mpc = D.MpcFlops();
  return f;
}

}  // namespace QCD
}  // namespace Norl
