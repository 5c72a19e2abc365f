// Norl_threads.h: the thread count and the one way site loops use it.
//
//   threadShare(n, t, T, begin, count)   share t of T of n items
//   threadShareCount()                   the number of shares, T
//   threadShares(n, f)                   f(t, begin, end) for every share
//   threadFor(n, f)                      f(i) for every i < n
//   NorlThreadsFromOption(n)             the thread count --omp n gives
//
// NorlThread::_threads (Norl_init.h) is the thread count: 1, unless a build
// with NORL_OPENMP was started with --omp N. A loop over n items is cut into
// _threads contiguous shares, share t always the same items for a given n, so
// the thread that runs an item never depends on timing or on how OpenMP
// sizes its team. threadShares opens one parallel region for all shares and
// has no barrier inside it; each thread ends its shares with a store fence,
// so that streaming stores are visible when the region ends.
//
// Loops whose items write distinct data give the same bits for any thread
// count. Reductions keep one partial result per share and combine them in
// share order, so a given thread count gives the same bits every run.
//
// The shares run one after another on the calling thread when there is one
// share, when the caller is already inside a parallel region, in the default
// build, and in a process forked from a threaded one (where the OpenMP
// runtime cannot start a team again): the results are the same.
#pragma once

#include <xmmintrin.h>

#ifdef NORL_OPENMP
#include <omp.h>
#endif

#include "Norl_init.h"

namespace Norl {

// The share of thread t of T over n items: the first T - n % T shares hold
// n / T items, the others one more.
inline void threadShare(int n, int t, int T, int& begin, int& count) {
  count = (n + t) / T;
  begin = (n / T) * t;
  const int cut = T - n % T;
  if (t > cut) begin += t - cut;
}

// Whether this process was forked from one that had started threads.
bool NorlThreadsForked();

// The thread count --omp n sets: n in the threaded build (which stops with a
// report unless n >= 1), 1 otherwise.
int NorlThreadsFromOption(int n);

// The number of shares a loop is cut into: the thread count, at least 1.
inline int threadShareCount() { return NorlThread::_threads > 1 ? NorlThread::_threads : 1; }

template <class Func>
inline void threadShares(int n, Func&& f) {
  const int T = threadShareCount();
  auto run = [&](int t) {
    int begin, count;
    threadShare(n, t, T, begin, count);
    f(t, begin, begin + count);
  };
#ifdef NORL_OPENMP
  if (T > 1 && !omp_in_parallel() && !NorlThreadsForked()) {
#pragma omp parallel num_threads(T)
    {
      // A smaller team than asked for still runs every share.
      for (int t = omp_get_thread_num(); t < T; t += omp_get_num_threads()) run(t);
      _mm_sfence();
    }
    return;
  }
#endif
  for (int t = 0; t < T; t++) run(t);
}

template <class Func>
inline void threadFor(int n, Func&& f) {
  threadShares(n, [&](int, int begin, int end) {
    for (int i = begin; i < end; i++) f(i);
  });
}

}  // namespace Norl
