#include "Norl_init.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <execinfo.h>
#include <sys/time.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "Norl_assert.h"
#include "communicator/Norl_communicator.h"
#include "Norl_threads.h"

namespace Norl {

namespace {
constexpr AssertSite kSimdLanesLeft{"nn==1", "Norl_init", 47, "const std::vector<int> Norl::NorlDefaultSimd(int, int)"};
constexpr AssertSite kOneOmpThread{"ompthreads.size()==1", "Norl_init", 108,
                                   "void Norl::NorlParseLayout(char **, int, std::vector<int> &, std::vector<int> &)"};

// Built on first use, so that Norl_init may run from another source's static
// initialisation too.
std::vector<int>& Norl_default_latt() {
  static std::vector<int> latt;
  return latt;
}
std::vector<int>& Norl_default_mpi() {
  static std::vector<int> mpi;
  return mpi;
}
}  // namespace

int NorlThread::_threads;
bool NorlReductions::_fast;
void* Norl_backtrace_buffer[256];

const std::vector<int>& NorlDefaultLatt() { return Norl_default_latt(); }
const std::vector<int>& NorlDefaultMpi() { return Norl_default_mpi(); }

// Lanes are spread as factors of two over the slowest (highest) dimensions first.
const std::vector<int> NorlDefaultSimd(int dimensions, int nsimd) {
  // Each dimension gets at most one factor of two. For 4 dimensions and 4 lanes, d = 3 and d = 2
  // take 2 each, nn reaches 1 and the rest are set to 1, giving {1, 1, 2, 2}.
  std::vector<int> layout(dimensions, 0);
  int nn = nsimd;
  for (int d = dimensions - 1; d >= 0; d--) {
    if (nn > 1) {
      layout[d] = 2;
      nn = nn / 2;
    } else {
      for (int e = 0; e <= d; e++) layout[e] = 1;
      break;
    }
  }
  // More factors of two than dimensions stop here: 32 lanes over 4 dimensions leave nn = 2.
  NORL_ASSERT(nn == 1, kSimdLanesLeft);
  return layout;
}

bool NorlCmdOptionExists(char** begin, char** end, const std::string& option) {
  return std::find(begin, end, option) != end;
}

std::string NorlCmdOptionPayload(char** begin, char** end, const std::string& option) {
  char** itr = std::find(begin, end, option);
  // An option that is the last argument has no payload and yields an empty string, which reads as
  // an empty list.
  if (itr != end && ++itr != end) return std::string(*itr);
  return std::string();
}

bool NorlCmdOptionNumber(const std::string& text, double& value) {
  char* end = nullptr;
  errno = 0;
  value = std::strtod(text.c_str(), &end);
  return !text.empty() && *end == 0 && errno == 0 && std::isfinite(value);
}

bool NorlCmdOptionNumber(const std::string& text, long& value) {
  char* end = nullptr;
  errno = 0;
  value = std::strtol(text.c_str(), &end, 10);
  return !text.empty() && *end == 0 && errno == 0;
}

// Integers separated by single punctuation characters or white space; reading
// stops quietly at the first text that is not a number.
void NorlCmdOptionIntVector(std::string& text, std::vector<int>& list) {
  list.clear();
  std::istringstream stream(text);
  int value;
  while (stream >> value) {
    list.push_back(value);
    // Only one separator is dropped per number: 8.8 gives two entries, but 8..8 stops after the
    // first, because the second dot is not a number.
    if (std::ispunct(stream.peek())) stream.get();
  }
}

void NorlParseLayout(char** argv, int argc, std::vector<int>& latt, std::vector<int>& mpi) {
  // The defaults last only while an option is absent, as reading a payload clears its list first.
  mpi = std::vector<int>({1, 1, 1, 1});
  latt = std::vector<int>({8, 8, 8, 8});
  NorlThread::_threads = 1;
  char** end = argv + argc;
  if (NorlCmdOptionExists(argv, end, "--mpi")) {
    std::string payload = NorlCmdOptionPayload(argv, end, "--mpi");
    NorlCmdOptionIntVector(payload, mpi);
  }
  if (NorlCmdOptionExists(argv, end, "--norl")) {
    std::string payload = NorlCmdOptionPayload(argv, end, "--norl");
    NorlCmdOptionIntVector(payload, latt);
  }
  if (NorlCmdOptionExists(argv, end, "--omp")) {
    std::vector<int> ompthreads;
    std::string payload = NorlCmdOptionPayload(argv, end, "--omp");
    NorlCmdOptionIntVector(payload, ompthreads);
    NORL_ASSERT(ompthreads.size() == 1, kOneOmpThread);
    NorlThread::_threads = NorlThreadsFromOption(ompthreads[0]);
  }
}

void Norl_sa_signal_handler(int /*signal*/, siginfo_t* info, void* /*context*/) {
  printf("Caught signal %d\n", info->si_signo);
  printf("  mem address %llx\n", (unsigned long long)info->si_addr);
  printf("         code %d\n", info->si_code);
  int symbols = backtrace(Norl_backtrace_buffer, 256);
  char** strings = backtrace_symbols(Norl_backtrace_buffer, symbols);
  for (int i = 0; i < symbols; i++) puts(strings[i]);
  exit(0);
}

void Norl_debug_handler_init() {
  struct sigaction sa;
  sigemptyset(&sa.sa_mask);
  sa.sa_sigaction = Norl_sa_signal_handler;
  // SA_SIGINFO selects the three-argument handler, which needs info for the fault address.
  sa.sa_flags = SA_SIGINFO;
  sigaction(SIGSEGV, &sa, nullptr);
  sigaction(SIGTRAP, &sa, nullptr);
}

// Starts the message passing (nothing with one process) and keeps standard
// output of the first process only, unless --debug-stdout asks for every
// process's; standard error stays open everywhere.
void Norl_init(int* argc, char*** argv) {
#ifdef __GLIBC__
  // Fields come and go at the size of the lattice (the temporaries of shifts
  // and staples, say). Blocks up to 1 GiB are taken from the heap, and freed
  // memory is kept there for the next field, instead of each field being
  // mapped afresh and faulted in page by page.
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
#endif
  const int world_rank = CartesianCommunicator::Init(argc, argv);
  if (NorlCmdOptionExists(*argv, *argv + *argc, "--debug-signals")) Norl_debug_handler_init();
  const bool every_stdout = NorlCmdOptionExists(*argv, *argv + *argc, "--debug-stdout");
  if (world_rank != 0 && !every_stdout) {
    std::fflush(stdout);
    if (!std::freopen("/dev/null", "w", stdout)) std::fclose(stdout);
  }
  NorlParseLayout(*argv, *argc, Norl_default_latt(), Norl_default_mpi());
  // Halos between processes of one node go through shared memory unless
  // this says off (the message path, for comparison or where shared windows
  // misbehave). The single-process build accepts the option and has no halos.
  if (NorlCmdOptionExists(*argv, *argv + *argc, "--norl-comms-shm")) {
    const std::string mode = NorlCmdOptionPayload(*argv, *argv + *argc, "--norl-comms-shm");
    NORL_CHECK_SAYING(mode == "on" || mode == "off", "Norl_init",
                      formatMessage("Norl: --norl-comms-shm takes on or off, not '%s'", mode.c_str()));
    CartesianCommunicator::_shared_halos = mode == "on";
  }
  NorlReductions::_fast = NorlCmdOptionExists(*argv, *argv + *argc, "--norl-fast-reductions");
}

void Norl_finalize() { CartesianCommunicator::Finalize(); }
void Norl_quiesce_nodes() {}
void Norl_unquiesce_nodes() {}

double usecond() {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  // Whole microseconds survive in a double, as present values near 1.7e15 are below 2^53. The wall
  // clock can be set back, so the difference of two readings can be negative.
  return 1.0e6 * (double)tv.tv_sec + (double)tv.tv_usec;
}

}  // namespace Norl
