// bench_exact_sum: the cost of exact, order-independent sums (ExactSum)
// against ordinary ones, side by side, at one thread.
//
//   bench_exact_sum [--reps N] [--budget BYTES]
//
// Part 1, N doubles (N = 24 L^4, the floats of a fermion field, for L = 16
// and 32): plain ordered summation in one double against ExactSum's run add
// and its term-by-term add.
//
// Part 2, fermion fields at L^4 (L = 16, 32): the library's innerProduct and
// squaredNorm (single-precision accumulation) against the exact reduction as
// the fields will do it: each site's 12 complex products formed in double
// precision (exact for floats) and summed in storage order, one exact add per
// site and part into per-lane accumulators that are merged and rounded once.
// "double" is the same site sums added into a plain double, to show what the
// widening costs apart from the exact add; "exact/term" adds every product
// exactly (24 adds per site for the norm).
//
// Prints medians of ns per term (part 1) and per lattice site (part 2) and
// the ratios to the ordinary kernel.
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

// The two lanes of a vComplexF as (re, im) pairs of doubles.
inline void widen(const vComplexF& a, __m128d& lane0, __m128d& lane1) {
  lane0 = _mm_cvtps_pd(a.v);
  lane1 = _mm_cvtps_pd(_mm_movehl_ps(a.v, a.v));
}

// Site inner products of outer site o, per lane: re = sum(ar br) + sum(ai bi),
// im = sum(ar bi) - sum(ai br), each sum in storage order, in double.
template <class vobj>
inline void siteInnerProducts(const vobj& left, const vobj& right, double re[2], double im[2]) {
  constexpr int n = sizeof(vobj) / sizeof(vComplexF);
  const vComplexF* a = reinterpret_cast<const vComplexF*>(&left);
  const vComplexF* b = reinterpret_cast<const vComplexF*>(&right);
  __m128d same[2] = {_mm_setzero_pd(), _mm_setzero_pd()}, cross[2] = {_mm_setzero_pd(), _mm_setzero_pd()};
  for (int k = 0; k < n; k++) {
    __m128d al[2], bl[2];
    widen(a[k], al[0], al[1]);
    widen(b[k], bl[0], bl[1]);
    for (int l = 0; l < 2; l++) {
      same[l] = _mm_add_pd(same[l], _mm_mul_pd(al[l], bl[l]));
      cross[l] = _mm_add_pd(cross[l], _mm_mul_pd(al[l], _mm_shuffle_pd(bl[l], bl[l], 1)));
    }
  }
  for (int l = 0; l < 2; l++) {
    alignas(16) double s[2], c[2];
    _mm_store_pd(s, same[l]);
    _mm_store_pd(c, cross[l]);
    re[l] = s[0] + s[1];
    im[l] = c[0] - c[1];
  }
}

// Site squared norms of outer site o, per lane, as above.
template <class vobj>
inline void siteNorms(const vobj& x, double norm[2]) {
  constexpr int n = sizeof(vobj) / sizeof(vComplexF);
  const vComplexF* a = reinterpret_cast<const vComplexF*>(&x);
  __m128d same[2] = {_mm_setzero_pd(), _mm_setzero_pd()};
  for (int k = 0; k < n; k++) {
    __m128d al[2];
    widen(a[k], al[0], al[1]);
    for (int l = 0; l < 2; l++) same[l] = _mm_add_pd(same[l], _mm_mul_pd(al[l], al[l]));
  }
  for (int l = 0; l < 2; l++) {
    alignas(16) double s[2];
    _mm_store_pd(s, same[l]);
    norm[l] = s[0] + s[1];
  }
}

ComplexD exactInnerProduct(const FermionField& x, const FermionField& y) {
  ExactComplexSum lane[2];
  for (size_t o = 0; o < x._odata.size(); o++) {
    double re[2], im[2];
    siteInnerProducts(x._odata[o], y._odata[o], re, im);
    lane[0].add(re[0], im[0]);
    lane[1].add(re[1], im[1]);
  }
  lane[0].merge(lane[1]);
  return lane[0].round();
}

double exactNorm(const FermionField& x) {
  ExactSum lane[2];
  for (size_t o = 0; o < x._odata.size(); o++) {
    double norm[2];
    siteNorms(x._odata[o], norm);
    lane[0].add(norm[0]);
    lane[1].add(norm[1]);
  }
  lane[0].merge(lane[1]);
  return lane[0].round();
}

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
  std::printf("%4s %7s %-14s %9s %9s %9s %9s %9s %11s %9s\n", "L", "sweeps", "reduction", "Norl", "double", "ratio",
              "exact", "ratio", "exact/term", "ratio");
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

    std::vector<double> t_norl, t_double, t_exact;
    ComplexD ip_norl, ip_double, ip_exact;
    for (int r = 0; r < options.reps; r++) {
      inTurn(r, {[&] { t_norl.push_back(bench::timeLoop(nloop, [&] { ip_norl = innerProduct(x, y); })); },
                 [&] { t_double.push_back(bench::timeLoop(nloop, [&] { ip_double = doubleInnerProduct(x, y); })); },
                 [&] { t_exact.push_back(bench::timeLoop(nloop, [&] { ip_exact = exactInnerProduct(x, y); })); }});
    }
    sink = ip_norl.real() + ip_double.real() + ip_exact.real();
    const double per = 1000.0 / (double(vol) * nloop);
    double a = bench::median(t_norl) * per, d = bench::median(t_double) * per, e = bench::median(t_exact) * per;
    std::printf("%4d %7d %-14s %9.3f %9.3f %9.3f %9.3f %9.3f %11s %9s   (Norl - exact = %.3g%+.3gi)\n", lat,
                nloop, "innerProduct", a, d, d / a, e, e / a, "", "", (ip_norl - ip_exact).real(),
                (ip_norl - ip_exact).imag());

    std::vector<double> n_norl, n_double, n_exact, n_term;
    double norm_norl = 0, norm_double = 0, norm_exact = 0, norm_term = 0;
    for (int r = 0; r < options.reps; r++) {
      inTurn(r, {[&] { n_norl.push_back(bench::timeLoop(nloop, [&] { norm_norl = squaredNorm(x); })); },
                 [&] { n_double.push_back(bench::timeLoop(nloop, [&] { norm_double = doubleNorm(x); })); },
                 [&] { n_exact.push_back(bench::timeLoop(nloop, [&] { norm_exact = exactNorm(x); })); },
                 [&] { n_term.push_back(bench::timeLoop(nloop, [&] { norm_term = exactNormPerTerm(x); })); }});
    }
    sink = norm_norl + norm_double + norm_exact + norm_term;
    a = bench::median(n_norl) * per;
    d = bench::median(n_double) * per;
    e = bench::median(n_exact) * per;
    const double t = bench::median(n_term) * per;
    std::printf("%4d %7d %-14s %9.3f %9.3f %9.3f %9.3f %9.3f %11.3f %9.3f   (Norl - exact = %.3g)\n", lat, nloop,
                "squaredNorm", a, d, d / a, e, e / a, t, t / a, norm_norl - norm_exact);
  }
  Norl_finalize();
  return 0;
}
