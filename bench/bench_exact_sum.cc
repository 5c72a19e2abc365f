// bench_exact_sum: the cost of exact, order-independent sums (ExactSum)
// against ordinary ones, side by side, at one thread.
//
//   bench_exact_sum [--reps N] [--budget BYTES]
//
// First table, N doubles (N = 24 L^4, the floats of a fermion field, for
// L = 16 and 32): plain ordered summation in one double against ExactSum's
// run add and its term-by-term add.
//
// Second table, fermion fields at L^4 (L = 16, 32): the library's
// innerProduct and squaredNorm (exact: each site's term in double precision,
// one exact add per site and part) against "plain", the single-precision
// lane-wise accumulation that they replaced. "double" is the same site terms
// added into a plain double, to show what the widening costs apart from the
// exact adds; "exact/term" adds every product of the norm exactly (24 adds
// per site).
//
// Prints medians of ns per term (first table) and per lattice site (second
// table) and the ratios to the plain kernel.
#include <cstdio>
#include <functional>
#include <random>

#include "bench_timing.h"

using namespace Norl;
using namespace Norl::QCD;

namespace {

double sink;  // results go here so that no kernel is optimised away

// One repetition: every kernel once, the first one rotating with r.
void inTurn(int r, const std::vector<std::function<void()>>& kernels) {
  for (size_t k = 0; k < kernels.size(); k++) kernels[(r + k) % kernels.size()]();
}

double plainSum(const double* x, size_t n) {
  double s = 0;
  for (size_t i = 0; i < n; i++) s += x[i];
  return s;
}

// Today's plain reduction, the reference: the site inner products summed
// lane-wise in single precision, the lanes folded at the end.
ComplexD plainInnerProduct(const FermionField& x, const FermionField& y) {
  vComplexF total;
  vzero(total);
  for (size_t o = 0; o < x._odata.size(); o++) total = total + innerProduct(x._odata[o], y._odata[o]);
  return sumLanes(total);
}

double plainNorm(const FermionField& x) { return plainInnerProduct(x, x).real(); }

// The site terms of the exact reductions added into one plain double: the
// cost of the widening apart from the exact adds.
ComplexD doubleInnerProduct(const FermionField& x, const FermionField& y) {
  ComplexD total = 0;
  for (size_t o = 0; o < x._odata.size(); o++) {
    double re[2], im[2];
    siteInnerProducts(x._odata[o], y._odata[o], re, im);
    total += ComplexD(re[0], im[0]);
    total += ComplexD(re[1], im[1]);
  }
  return total;
}

double doubleNorm(const FermionField& x) {
  double total = 0;
  for (size_t o = 0; o < x._odata.size(); o++) {
    double norm[2];
    siteNorms(x._odata[o], norm);
    total += norm[0];
    total += norm[1];
  }
  return total;
}

// Every product of the norm added exactly.
double exactNormPerTerm(const FermionField& x) {
  ExactSum total;
  const float* f = reinterpret_cast<const float*>(x._odata.data());
  const size_t n = x._odata.size() * sizeof(vSpinColourVector) / sizeof(float);
  for (size_t i = 0; i < n; i++) total.add(double(f[i]) * double(f[i]));
  return total.round();
}

void fillGaussian(float* f, size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::normal_distribution<float> normal;
  for (size_t i = 0; i < n; i++) f[i] = normal(gen);
}

}  // namespace

int main(int argc, char** argv) {
  Norl_init(&argc, &argv);
  bench::Options options(argc, argv);
  const int lats[] = {16, 32};

  std::printf("Sum of N doubles (gaussian), median of %d repetitions, ns per term\n", options.reps);
  std::printf("%4s %10s %7s %9s %9s %9s %9s %9s\n", "L", "N", "sweeps", "plain", "exact", "ratio", "exact/1",
              "ratio");
  for (int lat : lats) {
    const size_t n = size_t(24) * lat * lat * lat * lat;
    const int nloop = options.loops(8.0 * n, 3);
    std::vector<double> x(n);
    {
      std::vector<float> f(n);
      fillGaussian(f.data(), n, 1);
      for (size_t i = 0; i < n; i++) x[i] = f[i];
    }
    std::vector<double> plain, run, single;
    double plain_total = 0, run_total = 0, single_total = 0;
    for (int r = 0; r < options.reps; r++) {
      inTurn(r, {[&] {
                   plain.push_back(bench::timeLoop(nloop, [&] { sink = plain_total = plainSum(x.data(), n); }));
                 },
                 [&] {
                   run.push_back(bench::timeLoop(nloop, [&] {
                     ExactSum s;
                     s.add(x.data(), n);
                     sink = run_total = s.round();
                   }));
                 },
                 [&] {
                   single.push_back(bench::timeLoop(nloop, [&] {
                     ExactSum s;
                     for (size_t i = 0; i < n; i++) s.add(x[i]);
                     sink = single_total = s.round();
                   }));
                 }});
    }
    if (run_total != single_total) std::printf("MISMATCH of the exact sums at L=%d\n", lat);
    const double per = 1000.0 / (double(n) * nloop);
    const double p = bench::median(plain) * per, e = bench::median(run) * per, s = bench::median(single) * per;
    std::printf("%4d %10zu %7d %9.3f %9.3f %9.3f %9.3f %9.3f   (plain - exact = %.3g)\n", lat, n, nloop, p, e,
                e / p, s, s / p, plain_total - run_total);
  }

  std::printf("\nFermion fields, SIMD layout of vComplexF, median of %d repetitions, ns per site\n", options.reps);
  std::printf("%4s %7s %-14s %9s %9s %9s %9s %9s %11s %9s\n", "L", "sweeps", "reduction", "plain", "double", "ratio",
              "Norl", "ratio", "exact/term", "ratio");
  for (int lat : lats) {
    std::vector<int> latt_size({lat, lat, lat, lat});
    const size_t vol = size_t(lat) * lat * lat * lat;
    std::vector<int> simd_layout = NorlDefaultSimd(4, vComplexF::Nsimd());
    std::vector<int> mpi_layout = NorlDefaultMpi();
    NorlCartesian norl(latt_size, simd_layout, mpi_layout);
    FermionField x(&norl), y(&norl);
    fillGaussian(reinterpret_cast<float*>(x._odata.data()), vol * 24, 2);
    fillGaussian(reinterpret_cast<float*>(y._odata.data()), vol * 24, 3);
    const int nloop = options.loops(2 * 96.0 * vol, 3);
    const double per = 1000.0 / (double(vol) * nloop);

    std::vector<double> t_plain, t_double, t_norl;
    ComplexD ip_plain, ip_double, ip_norl;
    for (int r = 0; r < options.reps; r++) {
      inTurn(r, {[&] { t_plain.push_back(bench::timeLoop(nloop, [&] { ip_plain = plainInnerProduct(x, y); })); },
                 [&] { t_double.push_back(bench::timeLoop(nloop, [&] { ip_double = doubleInnerProduct(x, y); })); },
                 [&] { t_norl.push_back(bench::timeLoop(nloop, [&] { ip_norl = innerProduct(x, y); })); }});
    }
    sink = ip_plain.real() + ip_double.real() + ip_norl.real();
    double p = bench::median(t_plain) * per, d = bench::median(t_double) * per, e = bench::median(t_norl) * per;
    std::printf("%4d %7d %-14s %9.3f %9.3f %9.3f %9.3f %9.3f %11s %9s   (plain - Norl = %.3g%+.3gi)\n", lat,
                nloop, "innerProduct", p, d, d / p, e, e / p, "", "", (ip_plain - ip_norl).real(),
                (ip_plain - ip_norl).imag());

    std::vector<double> n_plain, n_double, n_norl, n_term;
    double norm_plain = 0, norm_double = 0, norm_norl = 0, norm_term = 0;
    for (int r = 0; r < options.reps; r++) {
      inTurn(r, {[&] { n_plain.push_back(bench::timeLoop(nloop, [&] { norm_plain = plainNorm(x); })); },
                 [&] { n_double.push_back(bench::timeLoop(nloop, [&] { norm_double = doubleNorm(x); })); },
                 [&] { n_norl.push_back(bench::timeLoop(nloop, [&] { norm_norl = squaredNorm(x); })); },
                 [&] { n_term.push_back(bench::timeLoop(nloop, [&] { norm_term = exactNormPerTerm(x); })); }});
    }
    sink = norm_plain + norm_double + norm_norl + norm_term;
    p = bench::median(n_plain) * per;
    d = bench::median(n_double) * per;
    e = bench::median(n_norl) * per;
    const double t = bench::median(n_term) * per;
    std::printf("%4d %7d %-14s %9.3f %9.3f %9.3f %9.3f %9.3f %11.3f %9.3f   (plain - Norl = %.3g)\n", lat, nloop,
                "squaredNorm", p, d, d / p, e, e / p, t, t / p, norm_plain - norm_norl);
  }
  Norl_finalize();
  return 0;
}
