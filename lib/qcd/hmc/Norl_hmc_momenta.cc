#include "qcd/hmc/Norl_hmc_momenta.h"

#include <algorithm>
#include <random>

#include "Norl_threads.h"
#include "lattice/Norl_lattice_reduction.h"
#include "qcd/gauge/Norl_qcd_su3_algebra.h"

namespace Norl {
namespace QCD {

void drawMomenta(GaugeLinksD& P, NorlParallelRNG& rng) {
  P.resize(Nd, LatticeColourMatrixD(rng._layout));
  for (int mu = 0; mu < Nd; mu++) gaussianAlgebraField(P[mu], rng);
}

double kineticEnergy(const GaugeLinksD& P) {
  checkGaugeLinks(P);
  double K = 0;
  for (int mu = 0; mu < Nd; mu++) K += squaredNorm(P[mu]);
  return K;
}

void moveLinks(GaugeLinksD& U, const GaugeLinksD& P, double eps) {
  checkGaugeLinks(U);
  checkGaugeLinks(P);
  for (int mu = 0; mu < Nd; mu++) {
    conformable(U[mu], P[mu]);
    threadFor(U[mu]._odata.size(), [&](int ss) {
      vColourMatrixD moved = su3Exp(eps * P[mu]._odata[ss]) * U[mu]._odata[ss];
      reunitarise(moved);
      U[mu]._odata[ss] = moved;
    });
  }
}

void moveMomenta(GaugeLinksD& P, const GaugeLinksD& F, double eps) {
  checkGaugeLinks(P);
  checkGaugeLinks(F);
  for (int mu = 0; mu < Nd; mu++) {
    conformable(P[mu], F[mu]);
    threadFor(P[mu]._odata.size(), [&](int ss) { P[mu]._odata[ss] = P[mu]._odata[ss] - eps * F[mu]._odata[ss]; });
  }
}

double uniformOnEveryProcess(NorlParallelRNG& rng) {
  NorlBase* layout = rng._layout;
  int rank, o_idx, i_idx;
  layout->GlobalCoorToRankIndex(rank, o_idx, i_idx, std::vector<int>(Nd, 0));
  double u = 0;
  if (rank == layout->ThisRank()) {
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    u = uniform(rng._engines[i_idx * layout->_outer_sites + o_idx]);
  }
  layout->Broadcast(rank, &u, sizeof(u));
  return u;
}

double maxLinkDistance(const GaugeLinksD& U, const GaugeLinksD& V) {
  checkGaugeLinks(U);
  checkGaugeLinks(V);
  std::vector<double> largest(threadShareCount(), 0.0);
  for (int mu = 0; mu < Nd; mu++) {
    conformable(U[mu], V[mu]);
    threadShares(U[mu]._odata.size(), [&](int t, int begin, int end) {
      for (int ss = begin; ss < end; ss++)
        for (int i = 0; i < Nc; i++)
          for (int j = 0; j < Nc; j++)
            largest[t] = std::max(largest[t], std::abs(su3_detail::at(U[mu]._odata[ss], i, j) -
                                                       su3_detail::at(V[mu]._odata[ss], i, j)));
    });
  }
  double value = *std::max_element(largest.begin(), largest.end());
  U[0]._norl->GlobalMax(value);
  return value;
}

}  // namespace QCD
}  // namespace Norl
