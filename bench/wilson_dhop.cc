// wilson_dhop: Norl's Wilson hopping term against a plain scalar
// implementation of the same formula, side by side in one process.
//
//   out(x) = sum_mu (1 + gamma_mu) U_mu(x) in(x + mu) + (1 - gamma_mu) U_mu(x - mu)^dag in(x - mu)
//
// The scalar version keeps the fields as arrays of std::complex<float>, site
// by site in lexicographic order, with precomputed neighbour tables and the
// same doubled links, and uses the same two-component spin projection (half
// spinor, link multiply, reconstruct). It is compiled with the library's
// flags. For each lattice both are checked against each other on random
// links, then timed in five runs each, the one that goes first alternating
// from run to run; the medians are printed in Mflop/s at 1320 flop per site,
// with their ratio.
//
//   wilson_dhop            8^4, 16^4, 16^3x32
//   wilson_dhop L0.L1.L2.L3 [...]
#include <algorithm>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_timing.h"

using namespace Norl;
using namespace Norl::QCD;

namespace {

typedef std::complex<float> cf;

struct ScalarWilson {
  int volume;
  std::vector<int> nbr;  // [site][8]: points 0..3 forward, 4..7 backward
  std::vector<cf> links;  // [site][8][3][3], doubled as in the library
  ScalarWilson(const std::vector<int>& latt) {
    volume = latt[0] * latt[1] * latt[2] * latt[3];
    nbr.resize(8 * volume);
    links.resize(72 * volume);
    std::vector<int> x;
    for (int s = 0; s < volume; s++) {
      IndexToCoor(s, latt, x);
      for (int mu = 0; mu < 4; mu++)
        for (int dir = 0; dir < 2; dir++) {
          std::vector<int> y = x;
          y[mu] = (y[mu] + (dir ? latt[mu] - 1 : 1)) % latt[mu];
          nbr[8 * s + mu + 4 * dir] = y[0] + latt[0] * (y[1] + latt[1] * (y[2] + latt[2] * y[3]));
        }
    }
  }

  static inline cf ti(cf a) { return cf(-a.imag(), a.real()); }   // i a
  static inline cf tmi(cf a) { return cf(a.imag(), -a.real()); }  // -i a

  void dhop(const cf* in, cf* out) const {
    for (int s = 0; s < volume; s++) {
      cf acc[4][3];
      for (int sp = 0; sp < 4; sp++)
        for (int c = 0; c < 3; c++) acc[sp][c] = 0;
      for (int k = 0; k < 8; k++) {
        const cf* p = in + 12 * nbr[8 * s + k];
        cf h0[3], h1[3];
        for (int c = 0; c < 3; c++) {
          const cf s0 = p[c], s1 = p[3 + c], s2 = p[6 + c], s3 = p[9 + c];
          switch (k) {
            case 0: h0[c] = s0 + ti(s3); h1[c] = s1 + ti(s2); break;
            case 1: h0[c] = s0 - s3;     h1[c] = s1 + s2;     break;
            case 2: h0[c] = s0 + ti(s2); h1[c] = s1 - ti(s3); break;
            case 3: h0[c] = s0 + s2;     h1[c] = s1 + s3;     break;
            case 4: h0[c] = s0 - ti(s3); h1[c] = s1 - ti(s2); break;
            case 5: h0[c] = s0 + s3;     h1[c] = s1 - s2;     break;
            case 6: h0[c] = s0 - ti(s2); h1[c] = s1 + ti(s3); break;
            case 7: h0[c] = s0 - s2;     h1[c] = s1 - s3;     break;
          }
        }
        const cf* u = &links[72 * s + 9 * k];
        cf u0[3], u1[3];
        for (int i = 0; i < 3; i++) {
          u0[i] = u[3 * i] * h0[0] + u[3 * i + 1] * h0[1] + u[3 * i + 2] * h0[2];
          u1[i] = u[3 * i] * h1[0] + u[3 * i + 1] * h1[1] + u[3 * i + 2] * h1[2];
        }
        for (int c = 0; c < 3; c++) {
          acc[0][c] += u0[c];
          acc[1][c] += u1[c];
          switch (k) {
            case 0: acc[2][c] += tmi(u1[c]); acc[3][c] += tmi(u0[c]); break;
            case 1: acc[2][c] += u1[c];      acc[3][c] -= u0[c];      break;
            case 2: acc[2][c] += tmi(u0[c]); acc[3][c] += ti(u1[c]);  break;
            case 3: acc[2][c] += u0[c];      acc[3][c] += u1[c];      break;
            case 4: acc[2][c] += ti(u1[c]);  acc[3][c] += ti(u0[c]);  break;
            case 5: acc[2][c] -= u1[c];      acc[3][c] += u0[c];      break;
            case 6: acc[2][c] += ti(u0[c]);  acc[3][c] += tmi(u1[c]); break;
            case 7: acc[2][c] -= u0[c];      acc[3][c] -= u1[c];      break;
          }
        }
      }
      cf* o = out + 12 * s;
      for (int sp = 0; sp < 4; sp++)
        for (int c = 0; c < 3; c++) o[3 * sp + c] = acc[sp][c];
    }
  }
};

void compareOn(std::vector<int> latt) {
  std::vector<int> simd = NorlDefaultSimd(4, vComplexF::Nsimd());
  std::vector<int> mpi{1, 1, 1, 1};
  NorlCartesian layout(latt, simd, mpi);
  bench::RandomWilson random(&layout);
  LatticeGaugeField& gauge = random.gauge;
  FermionField &in = random.in, &out = random.out;
  WilsonMatrix& Dw = random.Dw;

  // The same fields, site by site, for the scalar code.
  ScalarWilson sw(latt);
  const int V = sw.volume;
  std::vector<cf> sin(12 * V), sout(12 * V);
  std::vector<vLorentzColourMatrix::scalar_object> U(V);
  std::vector<int> x;
  for (int s = 0; s < V; s++) {
    IndexToCoor(s, latt, x);
    vSpinColourVector::scalar_object p;
    peekSite(p, in, x);
    for (int sp = 0; sp < 4; sp++)
      for (int c = 0; c < 3; c++) sin[12 * s + 3 * sp + c] = p()(sp)(c);
    peekSite(U[s], gauge, x);
  }
  for (int s = 0; s < V; s++)
    for (int mu = 0; mu < 4; mu++) {
      const auto& fwd = U[s](mu)();
      const auto& bwd = U[sw.nbr[8 * s + 4 + mu]](mu)();
      for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) {
          sw.links[72 * s + 9 * mu + 3 * i + j] = fwd(i, j);
          sw.links[72 * s + 9 * (mu + 4) + 3 * i + j] = std::conj(bwd(j, i));
        }
    }

  // Agreement on random links.
  Dw.Dhop(in, out);
  sw.dhop(sin.data(), sout.data());
  double maxdiff = 0, maxval = 0;
  for (int s = 0; s < V; s++) {
    IndexToCoor(s, latt, x);
    vSpinColourVector::scalar_object p;
    peekSite(p, out, x);
    for (int sp = 0; sp < 4; sp++)
      for (int c = 0; c < 3; c++) {
        maxdiff = std::max(maxdiff, (double)std::abs(p()(sp)(c) - sout[12 * s + 3 * sp + c]));
        maxval = std::max(maxval, (double)std::abs(sout[12 * s + 3 * sp + c]));
      }
  }

  // Timing: enough applications for about half a second per run; the code
  // that runs first alternates from run to run.
  const double flop = 1320.0 * V;
  const int reps = std::max(4, (int)(2.0e9 / flop));
  std::vector<double> t_scalar, t_norl;
  auto run_scalar = [&] {
    t_scalar.push_back(flop * reps / bench::timeLoop(reps, [&] { sw.dhop(sin.data(), sout.data()); }));
  };
  auto run_norl = [&] { t_norl.push_back(flop * reps / bench::timeLoop(reps, [&] { Dw.Dhop(in, out); })); };
  for (int run = 0; run < 5; run++) bench::alternately(run, run_scalar, run_norl);
  const double ms = bench::median(t_scalar), mn = bench::median(t_norl);
  if (!(maxdiff <= 1e-5 * maxval))
    std::fprintf(stderr, "wilson_dhop: the two implementations disagree on %d.%d.%d.%d\n", latt[0], latt[1], latt[2],
                 latt[3]);
  std::printf("%2d.%2d.%2d.%2d  %8d  %10.3g  %10.1f  %10.1f  %6.2f\n", latt[0], latt[1], latt[2], latt[3], reps,
              maxdiff / maxval, ms, mn, mn / ms);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  Norl_init(&argc, &argv);
  std::vector<std::vector<int> > sizes;
  for (int i = 1; i < argc; i++) {
    std::string text = argv[i];
    if (text.rfind("--", 0) == 0) {
      i++;  // a library option and its payload
      continue;
    }
    std::vector<int> l;
    NorlCmdOptionIntVector(text, l);
    if (l.size() == 4) sizes.push_back(l);
  }
  if (sizes.empty()) sizes = {{8, 8, 8, 8}, {16, 16, 16, 16}, {16, 16, 16, 32}};
  std::printf("Wilson hopping term, single precision, one core; Mflop/s at 1320 flop/site, median of 5 runs\n");
  std::printf("lattice       applies  max rel diff  scalar      Norl        ratio\n");
  for (auto& l : sizes) compareOn(l);
  Norl_finalize();
  return 0;
}
