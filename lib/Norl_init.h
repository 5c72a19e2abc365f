// Norl_init.h: start-up, command line, default layouts, crash handler, timer.
//
// Every program begins with Norl_init(&argc, &argv) and ends with
// Norl_finalize(), which start and stop the message passing of a multi-process
// build (and do nothing else with one process). The command line is the only configuration:
//   --norl 16.16.16.32   lattice size     (default 8.8.8.8)
//   --mpi  1.1.1.1       process layout   (default 1.1.1.1)
//   --omp  N             exactly one integer; the thread count stays 1, or
//                        is N in a build with NORL_OPENMP (Norl_threads.h)
//   --debug-signals      print a backtrace on SIGSEGV / SIGTRAP
//   --debug-stdout       keep standard output of every process (by default
//                        only the first process of a multi-process run writes it)
//   --norl-fast-reductions  reductions in plain double arithmetic (see below)
// Options match whole arguments, the first occurrence counts, and the payload
// is the next argument whatever it looks like.
#pragma once

#include <signal.h>

#include <string>
#include <vector>

namespace Norl {

// The recorded thread count: 0 before Norl_init, 1 after (N after --omp N in
// the threaded build). Site loops and reductions split their work into this
// many fixed shares (Norl_threads.h).
class NorlThread {
 public:
  static int _threads;
};

// Whether the reductions add their site terms in plain double arithmetic
// (--norl-fast-reductions) instead of exactly: cheaper, but the last bits of
// the results then depend on the SIMD layout, thread count and process
// layout. Off unless the option is given.
class NorlReductions {
 public:
  static bool _fast;
};

extern void* Norl_backtrace_buffer[256];

void Norl_init(int* argc, char*** argv);
void Norl_finalize();
void Norl_debug_handler_init();
void Norl_quiesce_nodes();
void Norl_unquiesce_nodes();

const std::vector<int>& NorlDefaultLatt();
const std::vector<int>& NorlDefaultMpi();
const std::vector<int> NorlDefaultSimd(int dimensions, int nsimd);

void NorlParseLayout(char** argv, int argc, std::vector<int>& latt, std::vector<int>& mpi);
bool NorlCmdOptionExists(char** begin, char** end, const std::string& option);
std::string NorlCmdOptionPayload(char** begin, char** end, const std::string& option);
void NorlCmdOptionIntVector(std::string& text, std::vector<int>& list);
// A whole option value as a number: a finite double, or a decimal integer in
// range; false for anything else (trailing characters, an empty text).
bool NorlCmdOptionNumber(const std::string& text, double& value);
bool NorlCmdOptionNumber(const std::string& text, long& value);

void Norl_sa_signal_handler(int signal, siginfo_t* info, void* context);

// Wall-clock time in microseconds.
double usecond();

}  // namespace Norl
