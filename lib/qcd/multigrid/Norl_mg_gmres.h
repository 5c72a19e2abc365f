// Norl_mg_gmres.h: restarted, optionally flexible GMRES, the one Krylov loop
// of the multigrid: the outer solver (flexible, preconditioned by the
// cycle), the smoother (a fixed number of steps from zero) and the coarse
// solves.
//
//   gmres(A, M, flexible, b, x, make, restart, target, max_iterations,
//         residual)
//     A(in, out): out = A in; M(in, out): out ~ A^-1 in, used only if
//     flexible (right preconditioning, one preconditioned vector kept per
//     step); make(): a new field of b's shape. x holds the initial guess and
//     is improved until the residual |b - A x| (the Arnoldi estimate within
//     a cycle, recomputed at each restart) is at most target, or
//     max_iterations steps are done; returns the steps, sets residual to the
//     last estimate. Arnoldi by orthogonalise (Norl_mg_coarse_grid.h), the
//     Hessenberg matrix reduced by Givens rotations in double. Fields are Lattice fields or
//     CoarseVectors: innerProduct and norm2 (exact sums), mgAxpy, mgScale.
#pragma once

#include <cmath>
#include <complex>
#include <vector>

#include "qcd/multigrid/Norl_mg_coarse_grid.h"

namespace Norl {
namespace QCD {

template <class Field, class Apply, class Precondition, class Make>
int gmres(Apply&& A, Precondition&& M, bool flexible, const Field& b, Field& x, Make&& make, int restart,
          double target, int max_iterations, double& residual) {
  Field r = make(), w = make();
  A(x, w);
  r = b;
  mgAxpy(r, ComplexD(-1, 0), w);
  double beta = std::sqrt(norm2(r));
  residual = beta;
  // Krylov vectors are made as the steps need them (a solve that converges
  // early makes few); reserved, so that none is copied.
  std::vector<Field> V, Z;
  V.reserve(restart + 1);
  Z.reserve(flexible ? restart : 0);
  int done = 0;
  while (beta > target && done < max_iterations) {
    const int m = std::min(restart, max_iterations - done);
    if (V.empty()) V.push_back(make());
    std::vector<std::vector<ComplexD>> H(m, std::vector<ComplexD>(m + 1));
    std::vector<double> c(m);
    std::vector<ComplexD> s(m), g(m + 1);
    g[0] = beta;
    mgScale(V[0], ComplexD(1.0 / beta, 0), r);
    int j = 0;
    for (; j < m;) {
      if (flexible && int(Z.size()) == j) Z.push_back(make());
      Field& z = flexible ? Z[j] : V[j];
      if (flexible) M(V[j], z);
      A(z, w);
      std::vector<ComplexD>& h = H[j];
      orthogonalise(V, j + 1, w, h);
      const double hn = std::sqrt(norm2(w));
      h[j + 1] = hn;
      for (int i = 0; i < j; i++) {
        const ComplexD hi = h[i];
        h[i] = c[i] * hi + s[i] * h[i + 1];
        h[i + 1] = -std::conj(s[i]) * hi + c[i] * h[i + 1];
      }
      const double ha = std::abs(h[j]);
      const double t = std::sqrt(ha * ha + hn * hn);
      if (ha == 0) {
        c[j] = 0;
        s[j] = 1;
      } else {
        c[j] = ha / t;
        s[j] = (h[j] / ha) * hn / t;
      }
      h[j] = c[j] * h[j] + s[j] * h[j + 1];
      h[j + 1] = 0;
      g[j + 1] = -std::conj(s[j]) * g[j];
      g[j] = c[j] * g[j];
      done++;
      j++;
      residual = std::abs(g[j]);
      if (residual <= target || hn == 0) break;
      if (int(V.size()) == j) V.push_back(make());
      mgScale(V[j], ComplexD(1.0 / hn, 0), w);
    }
    // y = H^-1 g (upper triangular), x += sum y_i z_i
    std::vector<ComplexD> y(j);
    for (int i = j - 1; i >= 0; i--) {
      ComplexD v = g[i];
      for (int k = i + 1; k < j; k++) v -= H[k][i] * y[k];
      y[i] = v / H[i][i];
    }
    for (int i = 0; i < j; i++) mgAxpy(x, y[i], flexible ? Z[i] : V[i]);
    if (residual <= target || done >= max_iterations) break;
    A(x, w);
    r = b;
    mgAxpy(r, ComplexD(-1, 0), w);
    beta = std::sqrt(norm2(r));
    residual = beta;
  }
  return done;
}

}  // namespace QCD
}  // namespace Norl
