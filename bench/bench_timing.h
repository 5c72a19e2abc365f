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

// Fills n floats with small values of ordinary magnitude (no denormals, no
// NaNs), the same sequence for every kernel.
inline void fillFloats(float* data, size_t n, unsigned seed) {
  unsigned state = seed * 2654435761u + 1;
  for (size_t i = 0; i < n; i++) {
    state = state * 1664525u + 1013904223u;
    data[i] = 0.5f + (float)(state >> 8) * (1.0f / 16777216.0f);
  }
}

// Streaming arrays of floats for the bandwidth rooflines: z = 0.5 x_0 + x_1
// + ... + x_{R-1} over R read arrays and one written with non-temporal
// stores, in thread shares. R = 2 is the triad; a kernel is held against the
// mix of reads and writes it streams itself (a read-heavy kernel can move
// more bytes per second than the triad, whose streamed writes are the scarcer
// resource on many machines). The arrays hold ordinary values, distinct in
// every page, so no page of them can be shared behind the program's back.
class StreamArrays {
 public:
  // reads: 2, 3 or 4 (others are taken as the nearest of them).
  StreamArrays(double total_bytes, int reads) {
    reads = std::min(std::max(reads, 2), 4);
    _n = (size_t)(total_bytes / (reads + 1) / sizeof(float)) / 64 * 64;
    for (int k = 0; k <= reads; k++) {
      _arrays.emplace_back(_n);
      fillFloats(_arrays.back().data(), _n, k + 1);
    }
  }
  double bytes() const { return (double)_arrays.size() * _n * sizeof(float); }
  void run() {
    switch ((int)_arrays.size() - 1) {
      case 2: return sweep<2>();
      case 3: return sweep<3>();
      default: return sweep<4>();
    }
  }

 private:
  size_t _n;
  std::vector<std::vector<float, Norl::alignedAllocator<float>>> _arrays;

  template <int R>
  void sweep() {
    const float* x[R];
    for (int k = 0; k < R; k++) x[k] = _arrays[k].data();
    float* z = _arrays[R].data();
    Norl::threadShares((int)(_n / 64), [&](int, int begin, int end) {
      const __m128 half = _mm_set1_ps(0.5f);
      for (size_t i = (size_t)begin * 64; i < (size_t)end * 64; i += 4) {
        __m128 sum = _mm_mul_ps(half, _mm_load_ps(x[0] + i));
        for (int k = 1; k < R; k++) sum = _mm_add_ps(sum, _mm_load_ps(x[k] + i));
        _mm_stream_ps(z + i, sum);
      }
    });
  }
};

// GB/s of the triad z = 0.5 x + y over total_bytes on the current thread
// count: the memory-bandwidth roofline that a streaming kernel of one read per
// write meets.
inline double triadBandwidth(double total_bytes, double seconds) {
  StreamArrays triad(total_bytes, 2);
  return triad.bytes() / microsPerCall(seconds, [&] { triad.run(); }) / 1e3;
}

}  // namespace bench
