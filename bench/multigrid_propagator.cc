// multigrid_propagator: time to solution of the twelve spin-colour
// point-source solves of a propagator, multigrid against the Krylov solvers,
// at several hopping parameters.
//
//   multigrid_propagator FILE [--kappas 0.150,0.155] [--csw 0] [--tol 1e-10]
//       [--solvers eo-cg,mixed,mg] [--max-iterations 10000]
//       [--mg-block 4.4.4.4] [--mg-vectors 20] [--mg-smoother eo|gmres|sap]
//       [--mg-sap 2.3 (cycles.steps)] [--mg-smoother-steps 8 (eo, gmres)]
//       [--mg-relax 4] [--mg-bootstrap 1] [--mg-pre 0] [--mg-coarse-tol 5e-2]
//       [--mg-coarse-restart 40] [--mg-coarse-max 400] [--mg-restart 10] [--update-step 0.05] [--omp N] [--mpi ...]
//
// Antiperiodic in time, source at the origin. For each kappa and solver one
// row: the iterations of the twelve solves (outer steps for mg), the seconds
// of the solves, the setup seconds (mg only), their sum, and the ratio of the
// best Krylov total to the multigrid's. A Krylov solve that does not converge
// within --max-iterations per source is reported as "no" with the
// iterations it used. The solver mg-update times Multigrid::update instead
// of the setup: the solves are on the links moved once by exp(eps P) with
// Gaussian momenta P (eps = --update-step), from the setup on the file's.
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "bench_timing.h"
#include "parallelIO/NorlGaugeFile.h"

using namespace Norl;
using namespace Norl::QCD;
using bench::intList;
using bench::optionText;

namespace {

std::vector<std::string> split(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) out.push_back(item);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: multigrid_propagator FILE [options, see the source]\n");
    return 2;
  }
  const std::string file = argv[1];
  Norl_init(&argc, &argv);
  const double csw = std::atof(optionText(argc, argv, "--csw", "0").c_str());
  const double tol = std::atof(optionText(argc, argv, "--tol", "1e-10").c_str());
  const int max_iterations = std::atoi(optionText(argc, argv, "--max-iterations", "10000").c_str());
  MultigridParams mp;
  mp.block = intList(optionText(argc, argv, "--mg-block", "4.4.4.4"));
  mp.vectors = std::atoi(optionText(argc, argv, "--mg-vectors", "20").c_str());
  mp.smoother_steps = std::atoi(optionText(argc, argv, "--mg-smoother-steps", std::to_string(mp.smoother_steps)).c_str());
  const std::string smoother = optionText(argc, argv, "--mg-smoother", "eo");
  mp.smoother = smoother == "sap" ? MultigridParams::kSap
                : smoother == "eo" ? MultigridParams::kEvenOddGmres
                                   : MultigridParams::kGmres;
  const std::vector<int> sap = intList(optionText(argc, argv, "--mg-sap", "2.3"));
  mp.sap_cycles = sap.at(0);
  mp.sap_mr_steps = sap.at(1);
  mp.relax_steps = std::atoi(optionText(argc, argv, "--mg-relax", std::to_string(mp.relax_steps)).c_str());
  mp.bootstrap = std::atoi(optionText(argc, argv, "--mg-bootstrap", std::to_string(mp.bootstrap)).c_str());
  mp.coarse_tolerance = std::atof(optionText(argc, argv, "--mg-coarse-tol", "5e-2").c_str());
  mp.coarse_restart = std::atoi(optionText(argc, argv, "--mg-coarse-restart", std::to_string(mp.coarse_restart)).c_str());
  mp.coarse_max_iterations =
      std::atoi(optionText(argc, argv, "--mg-coarse-max", std::to_string(mp.coarse_max_iterations)).c_str());
  mp.restart = std::atoi(optionText(argc, argv, "--mg-restart", "10").c_str());
  mp.pre_smoothing = std::atoi(optionText(argc, argv, "--mg-pre", "0").c_str()) != 0;

  std::vector<int> dims = gaugeFileExtents(file);
  std::vector<int> simdD{1, 1, 1, 1}, simdF{1, 1, 1, 2}, mpi = NorlDefaultMpi();
  NorlCartesian fullD(dims, simdD, mpi), fullF(dims, simdF, mpi);
  NorlRedBlackCartesian halfD(dims, simdD, mpi), halfF(dims, simdF, mpi);
  LatticeGaugeField gaugeF(&fullF);
  readGaugeConfiguration(gaugeF, file);
  LatticeGaugeFieldD gaugeD(&fullD);
  precisionChange(gaugeD, gaugeF);
  const FermionBoundary bc = FermionBoundary::antiperiodicTime();

  std::printf("# %s, c_sw %g, tolerance %g, %d threads; mg: blocks %s, %d vectors, smoother %s%s, "
              "relax %d, bootstrap %d\n",
              file.c_str(), csw, tol, NorlThread::_threads, extentsText(mp.block).c_str(), mp.vectors,
              mp.smoother == MultigridParams::kSap
                  ? ("SAP " + std::to_string(mp.sap_cycles) + " cycles of " + std::to_string(mp.sap_mr_steps) + " MR steps").c_str()
                  : ((mp.smoother == MultigridParams::kEvenOddGmres ? "even-odd GMRES " : "GMRES ") +
                     std::to_string(mp.smoother_steps) + " steps").c_str(),
              mp.pre_smoothing ? " (pre and post)" : "", mp.relax_steps, mp.bootstrap);
  std::printf("%-8s %-9s %10s %9s %9s %9s %9s\n", "kappa", "solver", "iterations", "solve_s", "setup_s", "total_s",
              "converged");
  for (const std::string& k : split(optionText(argc, argv, "--kappas", "0.150,0.155"))) {
    const double kappa = std::atof(k.c_str());
    WilsonCloverD DD(gaugeD, &halfD, massFromKappa(kappa), csw, bc);
    WilsonCloverF DF(gaugeF, &halfF, massFromKappa(kappa), csw, bc);
    double best_krylov = 0;
    for (const std::string& solver : split(optionText(argc, argv, "--solvers", "eo-cg,mixed,mg"))) {
      SolverControl control;
      control.tolerance = tol;
      control.max_iterations = max_iterations;
      control.stop_on_failure = false;
      std::unique_ptr<Multigrid> mg;
      double setup = 0;
      WilsonCloverD* D = &DD;
      if (solver == "mg" || solver == "mg-update") {
        mg.reset(new Multigrid(gaugeD, DD, DF, mp));
        setup = mg->setup();
      }
      // mg-update: the solves on links moved as by a molecular dynamics step
      // of --update-step, with the setup of the old links updated for them.
      std::unique_ptr<LatticeGaugeFieldD> movedD;
      std::unique_ptr<LatticeGaugeField> movedF;
      std::unique_ptr<WilsonCloverD> movedDD;
      std::unique_ptr<WilsonCloverF> movedDF;
      if (solver == "mg-update") {
        NorlParallelRNG rng(&fullD);
        fixedSeed seed({7, 11});
        rng.Seed(seed);
        GaugeLinksD P, links = gaugeLinks(gaugeD);
        drawMomenta(P, rng);
        moveLinks(links, P, std::atof(optionText(argc, argv, "--update-step", "0.05").c_str()));
        movedD.reset(new LatticeGaugeFieldD(&fullD));
        setGaugeField(*movedD, links);
        movedF.reset(new LatticeGaugeField(&fullF));
        precisionChange(*movedF, *movedD);
        movedDD.reset(new WilsonCloverD(*movedD, &halfD, DD.Mass(), csw, bc));
        movedDF.reset(new WilsonCloverF(*movedF, &halfF, DF.Mass(), csw, bc));
        setup = mg->update(*movedD, *movedDD, *movedDF);
        D = movedDD.get();
      }
      long iterations = 0;
      double seconds = 0;
      bool converged = true;
      FermionFieldD b(&fullD), x(&fullD);
      for (int sc = 0; sc < 12 && converged; sc++) {
        vSpinColourVectorD::scalar_object delta;
        zeroit(delta);
        delta()(sc / 3)(sc % 3) = 1.0;
        b = Zero();
        pokeSite(delta, b, std::vector<int>{0, 0, 0, 0});
        x = Zero();
        SolverReport r;
        if (solver == "eo-cg")
          r = solveSchurCG(DD, &halfD, b, x, control, wilsonFlops(DD));
        else if (solver == "mixed")
          r = solveMixedPrecision<FermionField>(
              DD, &fullF,
              [&](const FermionField& rF, FermionField& eF, const SolverControl& c) {
                return solveSchurCG(DF, &halfF, rF, eF, c, wilsonFlops(DF));
              },
              b, x, control, wilsonFlops(DD));
        else
          r = solveMultigrid(*mg, b, x, control, wilsonFlops(*D));
        iterations += r.iterations;
        seconds += r.seconds;
        converged = r.converged;
      }
      const double total = seconds + setup;
      const bool multigrid = solver == "mg" || solver == "mg-update";
      if (!multigrid && converged && (best_krylov == 0 || total < best_krylov)) best_krylov = total;
      std::printf("%-8.4f %-9s %10ld %9.2f %9.2f %9.2f %9s", kappa, solver.c_str(), iterations, seconds, setup, total,
                  converged ? "yes" : "no");
      if (multigrid)
        std::printf("  coarse steps/solve %.1f", double(mg->coarseSteps()) / std::max(1L, mg->coarseSolves()));
      // The update's solves are on other links: no ratio to the Krylov rows.
      if (solver == "mg" && best_krylov > 0) std::printf("  (best Krylov / mg %.2f)", best_krylov / total);
      std::printf("\n");
      std::fflush(stdout);
    }
  }
  Norl_finalize();
  return 0;
}
