// Setup, cycle and outer solver of the two-level multigrid.
#include "qcd/multigrid/Norl_mg_multigrid.h"

#include <cmath>

#include "Norl_init.h"
#include "lattice/Norl_lattice_checkerboard.h"

namespace Norl {
namespace QCD {

Multigrid::Multigrid(const LatticeGaugeFieldD& gauge, WilsonCloverD& DD, WilsonCloverF& DF,
                     const MultigridParams& params)
    : _params(params),
      _DD(&DD),
      _DF(&DF),
      _fineD(DD.FullLayout()),
      _fineF(DF.FullLayout()),
      _grid(DD.FullLayout(), params.block, 2 * params.vectors),
      _P(&_grid, DF.FullLayout()),
      _Dc(&_grid) {
  NORL_CHECK_SAYING(gauge._norl == _fineD && params.vectors > 0 && params.smoother_steps > 0 && params.restart > 0,
                    NORL_HEADER_SOURCE("qcd/multigrid/Norl_mg_multigrid"),
                    "Norl: the multigrid needs the double-precision operator's links and positive vector, "
                    "smoother and restart counts");
  makeCrossing(gauge);
  NORL_CHECK_SAYING(params.smoother != MultigridParams::kEvenOddGmres || DF.HalfLayout(),
                    NORL_HEADER_SOURCE("qcd/multigrid/Norl_mg_multigrid"),
                    "Norl: the even-odd smoother needs the single-precision operator's even-odd form (a red-black "
                    "layout)");
  if (params.smoother == MultigridParams::kSap) _sap.reset(new SapSmoother(_grid, DF));
  if (_grid.evenOdd()) _schur.reset(new CoarseSchur(_Dc));
}

void Multigrid::makeCrossing(const LatticeGaugeFieldD& gauge) {
  _crossing.clear();
  for (int mu = 0; mu < 4; mu++) {
    LatticeGaugeField linksF(_fineF);
    precisionChange(linksF, crossingLinks(gauge, _grid, mu));
    _crossing.emplace_back(new WilsonDiracF(linksF, nullptr, _DD->Mass(), _DD->Boundary()));
  }
}

double Multigrid::update(const LatticeGaugeFieldD& gauge, WilsonCloverD& DD, WilsonCloverF& DF, int passes) {
  NORL_CHECK_SAYING(gauge._norl == _fineD && DD.FullLayout() == _fineD && DF.FullLayout() == _fineF &&
                        DF.HalfLayout() == _DF->HalfLayout() && !_vectors.empty(),
                    NORL_HEADER_SOURCE("qcd/multigrid/Norl_mg_multigrid"),
                    "Norl: a multigrid update needs a setup first and operators on the layouts of the first ones");
  const double start = usecond();
  _DD = &DD;
  _DF = &DF;
  makeCrossing(gauge);
  if (_sap) _sap.reset(new SapSmoother(_grid, DF));
  setTestVectors(_vectors);
  for (int pass = 0; pass < passes; pass++) {
    relax(true);
    setTestVectors(_vectors);
  }
  _setup_seconds = 1e-6 * (usecond() - start);
  return _setup_seconds;

}

void Multigrid::setTestVectors(const std::vector<FermionFieldD>& vectors) {
  _vectors = vectors;
  _P.set(_vectors);
  _Dc.build(_P, *_DF, _crossing);
  _flops += _grid.N() * (_DF->MFlops() + 4 * WilsonDiracF::kHoppingFlops * _fineF->_global_sites);
}

void Multigrid::smooth(const FermionField& r, FermionField& e) {
  if (_sap) {
    const int applications = _sap->apply(r, e, _params.sap_cycles, _params.sap_mr_steps);
    _flops += applications * (_DF->MFlops() + 4 * linearFlops(r));
    return;
  }
  double residual;
  auto none = [](const FermionField&, FermionField&) {};
  if (_params.smoother == MultigridParams::kGmres) {
    e = Zero();
    auto A = [&](const FermionField& in, FermionField& out) { _DF->M(in, out); };
    auto make = [&] { return FermionField(_fineF); };
    const int steps = gmres(A, none, false, r, e, make, _params.smoother_steps, 0.0, _params.smoother_steps, residual);
    _flops += steps * (_DF->MFlops() + 8 * linearFlops(r));
    return;
  }
  // Even-odd: the odd half from GMRES on the Schur complement
  // Mpc = A_o - Meooe A_e^-1 Meooe of b_o = r_o - Meooe A_e^-1 r_e, the even
  // half then exact, x_e = A_e^-1 (r_e - Meooe x_o).
  NorlBase* half = _DF->HalfLayout();
  auto make = [&] {
    FermionField f(half);
    f.checkerboard = 1;
    return f;
  };
  FermionField re(half), ro(half), t(half), u(half), b = make(), xo = make();
  pickCheckerboard(0, re, r);
  pickCheckerboard(1, ro, r);
  _DF->MooeeInv(re, t);
  _DF->Meooe(t, u);
  b = ro - u;
  xo = Zero();
  auto A = [&](const FermionField& in, FermionField& out) { _DF->Mpc(in, out); };
  const int steps = gmres(A, none, false, b, xo, make, _params.smoother_steps, 0.0, _params.smoother_steps, residual);
  _DF->Meooe(xo, t);
  u.checkerboard = 0;
  u = re - t;
  _DF->MooeeInv(u, t);
  setCheckerboard(e, t);
  setCheckerboard(e, xo);
  _flops += steps * (_DF->MpcFlops() + 8 * linearFlops(b)) + _DF->MFlops() + 2 * linearFlops(b);
}

int Multigrid::coarseSolve(const CoarseVector<float>& r, CoarseVector<float>& e, double tolerance) {
  double residual;
  auto A = [&](const CoarseVector<float>& in, CoarseVector<float>& out) {
    if (_schur)
      _schur->M(in, out);
    else
      _Dc.M(in, out);
  };
  auto none = [](const CoarseVector<float>&, CoarseVector<float>&) {};
  auto make = [&] { return CoarseVector<float>(&_grid); };
  const double target = tolerance * std::sqrt(norm2(r));
  const CoarseVector<float> b = _schur ? _schur->rhs(r) : r;
  const int steps =
      gmres(A, none, false, b, e, make, _params.coarse_restart, target, _params.coarse_max_iterations, residual);
  if (_schur) _schur->solution(r, e);
  // A step applies D_c or S (the same flops); the right-hand side and the
  // odd part together cost one application of D_c.
  _flops += (steps + (_schur ? 1 : 0)) * _Dc.flops() +
            steps * 8.0 * _grid.N() * 8 * _grid.sites() * _fineD->_nprocesses;
  _coarse_steps += steps;
  _coarse_solves++;
  return steps;
}

void Multigrid::cycle(const FermionFieldD& r, FermionFieldD& e) {
  FermionField rF(_fineF), eF(_fineF), tF(_fineF), resF(_fineF);
  CoarseVector<float> rc(&_grid), ec(&_grid);
  precisionChange(rF, r);
  eF = Zero();
  resF = rF;
  if (_params.pre_smoothing) {
    smooth(rF, eF);
    _DF->M(eF, tF);
    resF = rF - tF;
  }
  _P.restrict(resF, rc);
  ec.zero();
  coarseSolve(rc, ec, _params.coarse_tolerance);
  _P.prolong(ec, tF);
  eF = eF + tF;
  _DF->M(eF, tF);
  resF = rF - tF;
  smooth(resF, tF);
  eF = eF + tF;
  precisionChange(e, eF);
  _flops += 2 * _DF->MFlops() + 2 * 8.0 * _grid.N() * 12 * _fineD->_global_sites;
}

namespace {
// SplitMix64: a well-mixed 64-bit hash of a counter.
uint64_t mix(uint64_t z) {
  z += 0x9e3779b97f4a7c15ull;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return z ^ (z >> 31);
}
}  // namespace

// The start of test vector k: Gaussian numbers (Box-Muller on hashed
// counters) that depend on the seed, k and the global site only, so every
// layout and thread count draws the same vectors. The relaxation only needs
// them generic and independent, and hashing is fast where a per-site
// generator of simulation quality would take a good part of the setup.
void Multigrid::randomStart(FermionFieldD& v, unsigned seed, int k) {
  NorlBase* layout = v._norl;
  const std::vector<int>& L = layout->_fdimensions;
  const uint64_t stream = mix(mix(seed) ^ uint64_t(k));
  threadFor(layout->_outer_sites, [&](int o) {
    std::vector<int> x;
    layout->RankIndexToGlobalCoor(layout->ThisRank(), o, 0, x);
    const uint64_t site = uint64_t(x[0] + L[0] * (x[1] + L[1] * (x[2] + uint64_t(L[2]) * x[3])));
    double* out = reinterpret_cast<double*>(&v._odata[o]);
    for (int c = 0; c < 12; c++) {
      const uint64_t h1 = mix(stream ^ mix(24 * site + 2 * c)), h2 = mix(stream ^ mix(24 * site + 2 * c + 1));
      const double u1 = (double(h1 >> 11) + 0.5) * 0x1.0p-53, u2 = double(h2 >> 11) * 0x1.0p-53;
      const double r = std::sqrt(-2 * std::log(u1)), phi = 2 * M_PI * u2;
      out[2 * c] = r * std::cos(phi);
      out[2 * c + 1] = r * std::sin(phi);
    }
  });
}

void Multigrid::relax(bool whole_cycle) {
  FermionFieldD t(_fineD), e(_fineD);
  FermionField vF(_fineF), tF(_fineF), eF(_fineF);
  for (FermionFieldD& v : _vectors) {
    if (whole_cycle) {
      _DD->M(v, t);
      cycle(t, e);
      v = v - e;
      _flops += _DD->MFlops();
    } else {
      precisionChange(vF, v);
      _DF->M(vF, tF);
      smooth(tF, eF);
      vF = vF - eF;
      precisionChange(v, vF);
      _flops += _DF->MFlops();
    }
    v = (1.0 / std::sqrt(norm2(v))) * v;
  }
}

double Multigrid::setup() {
  const double start = usecond();
  _vectors.assign(_params.vectors, FermionFieldD(_fineD));
  for (int k = 0; k < _params.vectors; k++) randomStart(_vectors[k], _params.seed, k);
  for (int pass = 0; pass < _params.relax_steps; pass++) relax(false);
  setTestVectors(_vectors);
  for (int pass = 0; pass < _params.bootstrap; pass++) {
    relax(true);
    setTestVectors(_vectors);
  }
  _setup_seconds = 1e-6 * (usecond() - start);
  return _setup_seconds;
}

namespace {

struct MultigridEquations {
  Multigrid& mg;
  const FermionFieldD& b;
  FermionFieldD& x;
  OperatorFlops cost;
  double bnorm;
  double flops = 0;
  double start_flops;
  MultigridEquations(Multigrid& m, const FermionFieldD& b_, FermionFieldD& x_, const OperatorFlops& c)
      : mg(m), b(b_), x(x_), cost(c), bnorm(std::sqrt(norm2(b_))), start_flops(m.flops()) {}
  double trueResidual() {
    FermionFieldD Dx(b._norl), r(b._norl);
    mg.fineOperator().M(x, Dx);
    const double rr = assignNorm2(r, b - Dx);
    flops += cost.M + 2 * linearFlops(b);
    return std::sqrt(rr) / bnorm;
  }
  int refine(double target, int iterations) {
    double residual;
    auto A = [&](const FermionFieldD& in, FermionFieldD& out) { mg.fineOperator().M(in, out); };
    auto K = [&](const FermionFieldD& in, FermionFieldD& out) { mg.cycle(in, out); };
    auto make = [&] { return FermionFieldD(b._norl); };
    const int steps = gmres(A, K, true, b, x, make, mg.params().restart, target * bnorm, iterations, residual);
    flops += steps * (cost.M + 8 * linearFlops(b));
    return steps;
  }
};

}  // namespace

SolverReport solveMultigrid(Multigrid& mg, const FermionFieldD& b, FermionFieldD& x, const SolverControl& control,
                            const OperatorFlops& flops) {
  MultigridEquations problem(mg, b, x, flops);
  SolverReport report = solveToTrueResidual("multigrid flexible GMRES", control, problem);
  report.flops += mg.flops() - problem.start_flops;
  report.setup_seconds = mg.setupSeconds();
  return report;
}

}  // namespace QCD
}  // namespace Norl
