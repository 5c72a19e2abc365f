#include "Norl_threads.h"

#include <pthread.h>

#include "Norl_assert.h"

namespace Norl {

namespace {
constexpr const char* kSource = "Norl_threads";

bool forked = false;
#ifdef NORL_OPENMP
void markForked() { forked = true; }
// A forked child has only the forking thread, and the OpenMP runtime's team
// of the parent would wait for the others for ever.
const int forkHandler = pthread_atfork(nullptr, nullptr, markForked);
#endif
}  // namespace

bool NorlThreadsForked() { return forked; }

int NorlThreadsFromOption(int n) {
#ifdef NORL_OPENMP
  NORL_CHECK_SAYING(n >= 1, kSource, formatMessage("Norl: --omp needs a thread count of at least 1, not %d", n));
  omp_set_num_threads(n);
  return n;
#else
  (void)n;
  return 1;
#endif
}

}  // namespace Norl
