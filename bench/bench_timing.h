// bench_timing.h: repetitions and medians for the side-by-side benchmarks,
// seconds-bounded timing and the streaming bandwidth they are held against.
//
// Every benchmark runs its reference kernel and Norl's kernel alternately in
// one process, on the same sizes, several times, and quotes the medians.
#pragma once

#include <immintrin.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Norl.h"

namespace bench {

inline double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

// Repetition r of a side-by-side pair: the two kernels in turn, the one that
// goes first alternating from repetition to repetition.
template <class A, class B>
inline void alternately(int r, A&& first, B&& second) {
  if (r % 2) {
    second();
    first();
  } else {
    first();
    second();
  }
}

// The Wilson operator (mass 0.1) on gaussian random links and a gaussian
// random source, drawn from the fixed seed 1.2.3.4 on layout; rng draws on
// for further fields.
struct RandomWilson {
  Norl::NorlParallelRNG rng;
  Norl::QCD::LatticeGaugeField gauge;
  Norl::QCD::FermionField in, out;
  Norl::QCD::WilsonMatrix Dw;
  explicit RandomWilson(Norl::NorlBase* layout)
      : rng(layout), gauge(layout), in(layout), out(layout), Dw(drawn(), 0.1) {}

 private:
  Norl::QCD::LatticeGaugeField& drawn() {
    Norl::fixedSeed seed({1, 2, 3, 4});
    rng.Seed(seed);
    rng.fill(gauge, rng._normal);
    rng.fill(in, rng._normal);
    return gauge;
  }
};

// The text after option `name` on the command line, or fallback.
inline std::string optionText(int argc, char** argv, const std::string& name, const std::string& fallback) {
  char** end = argv + argc;
  return Norl::NorlCmdOptionExists(argv, end, name) ? Norl::NorlCmdOptionPayload(argv, end, name) : fallback;
}

// Integers joined by dots ("1.8.15").
inline std::vector<int> intList(const std::string& text) {
  std::string copy = text;
  std::vector<int> list;
  Norl::NorlCmdOptionIntVector(copy, list);
  return list;
}

// The build, as the banners of the thread-count benchmarks name it.
#ifdef NORL_OPENMP
constexpr const char* kBuildName = "threaded";
#else
constexpr const char* kBuildName = "single-thread";
#endif

// Microseconds for nloop calls of kernel.
template <class Kernel>
inline double timeLoop(int nloop, Kernel&& kernel) {
  double start = Norl::usecond();
  for (int i = 0; i < nloop; i++) kernel();
  return Norl::usecond() - start;
}

// "--reps N" (default 7) and "--budget BYTES" (bytes streamed per measurement).
struct Options {
  int reps = 7;
  double budget = 4.0e9;
  Options(int argc, char** argv) {
    for (int i = 1; i + 1 < argc; i++) {
      if (std::strcmp(argv[i], "--reps") == 0) reps = std::max(1, std::atoi(argv[i + 1]));
      if (std::strcmp(argv[i], "--budget") == 0) budget = std::atof(argv[i + 1]);
    }
  }
  // Sweeps per measurement: the budget in bytes, at least min_loop sweeps.
  int loops(double bytes_per_sweep, int min_loop = 10) const {
    return std::max(min_loop, (int)(budget / bytes_per_sweep));
  }
};

// Seconds-bounded rate: calls kernel until at least `seconds` passed, returns
// microseconds per call (median of three such runs).
template <class Kernel>
inline double microsPerCall(double seconds, Kernel&& kernel) {
  std::vector<double> per_call;
  for (int r = 0; r < 3; r++) {
    kernel();
    int calls = 0;
    const double start = Norl::usecond();
    double now = start;
    do {
      kernel();
      calls++;
      now = Norl::usecond();
    } while (now - start < seconds * 1e6);
    per_call.push_back((now - start) / calls);
  }
  return median(per_call);
}

// GB/s of z = a*x + y over three arrays of floats, thread shares streamed
// (non-temporal stores): the memory-bandwidth roofline that every streaming
// kernel meets on the current thread count.
inline double triadBandwidth(double total_bytes, double seconds) {
  const size_t n = (size_t)(total_bytes / 3 / sizeof(float)) / 64 * 64;
  std::vector<float, Norl::alignedAllocator<float>> x(n), y(n), z(n);
  const int chunks = n / 64;
  Norl::threadShares(chunks, [&](int, int begin, int end) {
    for (size_t i = (size_t)begin * 64; i < (size_t)end * 64; i++) x[i] = 1.0f, y[i] = 2.0f, z[i] = 0.0f;
  });
  const double us = microsPerCall(seconds, [&] {
    Norl::threadShares(chunks, [&](int, int begin, int end) {
      const __m128 a = _mm_set1_ps(0.5f);
      for (size_t i = (size_t)begin * 64; i < (size_t)end * 64; i += 4)
        _mm_stream_ps(&z[i], _mm_add_ps(_mm_mul_ps(a, _mm_load_ps(&x[i])), _mm_load_ps(&y[i])));
    });
  });
  return 3.0 * n * sizeof(float) / us / 1e3;
}

// Fills n floats with small values of ordinary magnitude (no denormals, no
// NaNs), the same sequence for every kernel.
inline void fillFloats(float* data, size_t n, unsigned seed) {
  unsigned state = seed * 2654435761u + 1;
  for (size_t i = 0; i < n; i++) {
    state = state * 1664525u + 1013904223u;
    data[i] = 0.5f + (float)(state >> 8) * (1.0f / 16777216.0f);
  }
}

}  // namespace bench
