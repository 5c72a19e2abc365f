// The one main of every test program. It starts the library the way every
// program does before its first field operation: reductions, for one, split
// their loops by the thread count that Norl_init records, and return zero
// before it. The start uses the program's name alone, so that tests see the
// default start whatever the command line holds besides GoogleTest's flags.
//
// Death tests work in either style: a forked child inherits the start, and a
// re-executed one ("threadsafe") passes through this main again.
//
// NORL_TEST_THREADS=N adds "--omp N" to the start, so that the threaded build
// runs the whole suite on N threads (the default build stays at 1).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "Norl_init.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const char* threads = std::getenv("NORL_TEST_THREADS");
  std::string omp = "--omp", count = threads ? threads : "";
  int start_argc = threads ? 3 : 1;
  char* start_args[] = {argv[0], &omp[0], &count[0], nullptr};
  char** start_argv = start_args;
  Norl::Norl_init(&start_argc, &start_argv);
  const int result = RUN_ALL_TESTS();
  Norl::Norl_finalize();
  return result;
}
