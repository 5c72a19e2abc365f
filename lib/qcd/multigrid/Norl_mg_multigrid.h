// Norl_mg_multigrid.h: the two-level adaptive aggregation multigrid for the
// Wilson-clover operator (Wilson at c_sw = 0), and solveMultigrid.
//
//   MultigridParams           block (4^4), vectors (20 test vectors: 40
//                             coarse components), relax_steps (passes of the
//                             smoother over the random vectors), bootstrap
//                             (passes of the whole cycle over them),
//                             smoother (kEvenOddGmres, the default:
//                             smoother_steps GMRES steps on the even-odd
//                             Schur complement, the other half then exact,
//                             which needs DF's red-black layout; kGmres:
//                             smoother_steps GMRES steps on the whole
//                             lattice; kSap: the Schwarz alternating
//                             procedure on the aggregates, Norl_mg_sap.h,
//                             sap_cycles sweeps of sap_mr_steps
//                             minimal-residual steps per block, which needs
//                             coarse extents even or 1; slower per outer
//                             step here, since each block step applies D to
//                             the whole lattice),
//                             pre_smoothing (also smooth before the coarse
//                             correction), coarse_tolerance (5e-2, relative),
//                             coarse_max_iterations (1000), coarse_restart
//                             (100: the coarse GMRES keeps its Krylov space
//                             near the critical mass, where restarting at 40
//                             stalls it), restart
//                             (of the outer flexible GMRES, 10), seed (of the
//                             random test vectors)
//   Multigrid(gauge, DD, DF, params)
//       DD, DF: the operator in double and single precision on the same
//       links, mass, c_sw and boundary phases; gauge: DD's links (double, on
//       DD.FullLayout(), which has one site per outer site). Builds the
//       coarse grid and the crossing-hop operators; setup() makes the rest.
//   setup()                   random test vectors (Gaussian, hashed from
//                             the seed, the vector and the global site), relaxed
//                             relax_steps times by v <- v - S D v, then
//                             bootstrap times by v <- v - K D v with the
//                             current cycle K; each pass ends in a new
//                             prolongator (block-orthonormal per aggregate
//                             and chirality) and coarse operator.
//                             Depends only on the operator and the
//                             parameters; can be run again. Returns and
//                             keeps its seconds.
//   update(gauge, DD, DF, passes)
//                             the setup for new links (the next
//                             configuration, or the next step of a molecular
//                             dynamics trajectory) from the present test
//                             vectors: the operators on the new links (same
//                             layouts, mass, c_sw and boundary phases) take
//                             the place of the old ones, the old vectors
//                             give a first coarse operator, then passes
//                             bootstrap passes (1) relax them with its cycle.
//                             Far cheaper than a new setup where the links
//                             moved little. Returns and keeps its seconds.
//   setTestVectors(v)         the prolongator and coarse operator of given
//                             test vectors (setup's last step)
//   cycle(r, e)               e = K r: the coarse correction P D_c^-1 P^dag r
//                             (pre-smoothed if asked), D_c^-1 by GMRES to
//                             coarse_tolerance in single precision, then
//                             post-smoothing S on the new residual. The
//                             cycle works in single precision (DF, the
//                             transfers, the coarse operator) and takes r and
//                             gives e in double.
//   smooth(r, e)              e = S r from e = 0, on DF (SAP or GMRES)
//   coarseSolve(r, e, tol)    D_c e = r by GMRES from e until the residual
//                             |r - D_c e| is at most tol |r| (the Arnoldi
//                             estimate); returns the steps. On an even-odd
//                             coarse grid (every global coarse extent
//                             even) GMRES runs on the Schur complement of
//                             the even sites (Norl_mg_coarse_schur.h) from
//                             e's even part, whose residual is the whole
//                             one, and e's odd part follows from its even
//                             part; otherwise on the whole coarse lattice.
//   flops()                   flops of the cycles and setup so far: operator
//                             applications at both levels and the transfers
//
//   solveMultigrid(mg, b, x, control, flops)
//       D x = b by flexible GMRES(restart) in double precision, right
//       preconditioned by mg's cycle, stopping on the true residual as every
//       solver of Norl (Norl_solver_control.h); iterations are the outer
//       steps; the report's setup_seconds is mg's. flops: DD's counts.
//
// Every reduction is an exact sum and every site loop writes its own sites,
// so the whole solve, setup included, gives the same bits on every process
// layout and thread count.
#pragma once

#include <memory>
#include <vector>

#include "qcd/fermion/Norl_qcd_wilson_clover.h"
#include "qcd/multigrid/Norl_mg_coarse_operator.h"
#include "qcd/multigrid/Norl_mg_coarse_schur.h"
#include "qcd/multigrid/Norl_mg_gmres.h"
#include "qcd/multigrid/Norl_mg_sap.h"
#include "qcd/solver/Norl_solver_control.h"

namespace Norl {
namespace QCD {

struct MultigridParams {
  enum Smoother { kSap, kGmres, kEvenOddGmres };
  std::vector<int> block{4, 4, 4, 4};
  int vectors = 20;
  int relax_steps = 4;
  int bootstrap = 1;
  Smoother smoother = kEvenOddGmres;
  int sap_cycles = 2;
  int sap_mr_steps = 3;
  int smoother_steps = 8;
  bool pre_smoothing = false;
  double coarse_tolerance = 5e-2;
  int coarse_max_iterations = 1000;
  int coarse_restart = 100;
  int restart = 10;
  unsigned seed = 1;
};

class Multigrid {
 public:
  Multigrid(const LatticeGaugeFieldD& gauge, WilsonCloverD& DD, WilsonCloverF& DF, const MultigridParams& params);

  const MultigridParams& params() const { return _params; }
  const CoarseGrid& grid() const { return _grid; }
  const Prolongator& prolongator() const { return _P; }
  const CoarseOperator& coarseOperator() const { return _Dc; }
  const std::vector<FermionFieldD>& testVectors() const { return _vectors; }
  WilsonCloverD& fineOperator() { return *_DD; }
  double setupSeconds() const { return _setup_seconds; }
  double flops() const { return _flops; }
  // Coarse GMRES steps (on the Schur complement where there is one) and
  // coarse solves so far.
  long coarseSteps() const { return _coarse_steps; }
  long coarseSolves() const { return _coarse_solves; }

  double setup();
  double update(const LatticeGaugeFieldD& gauge, WilsonCloverD& DD, WilsonCloverF& DF, int passes = 1);
  void setTestVectors(const std::vector<FermionFieldD>& vectors);
  void cycle(const FermionFieldD& r, FermionFieldD& e);
  void smooth(const FermionField& r, FermionField& e);
  int coarseSolve(const CoarseVector<float>& r, CoarseVector<float>& e, double tolerance);

 private:
  MultigridParams _params;
  WilsonCloverD* _DD;
  WilsonCloverF* _DF;
  NorlBase* _fineD;
  NorlBase* _fineF;
  CoarseGrid _grid;
  Prolongator _P;
  CoarseOperator _Dc;
  std::vector<std::unique_ptr<WilsonDiracF>> _crossing;
  std::unique_ptr<SapSmoother> _sap;
  std::unique_ptr<CoarseSchur> _schur;  // on an even-odd coarse grid
  std::vector<FermionFieldD> _vectors;
  double _setup_seconds = 0, _flops = 0;
  long _coarse_steps = 0, _coarse_solves = 0;

  void relax(bool whole_cycle);
  void makeCrossing(const LatticeGaugeFieldD& gauge);
  static void randomStart(FermionFieldD& v, unsigned seed, int k);
};

SolverReport solveMultigrid(Multigrid& mg, const FermionFieldD& b, FermionFieldD& x, const SolverControl& control,
                            const OperatorFlops& flops = OperatorFlops());

}  // namespace QCD
}  // namespace Norl
