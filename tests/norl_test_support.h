// norl_test_support.h: the helpers every test program shares.
//
// Every test program is linked with norl_test_main.cc, whose main starts the
// library (Norl_init) before the first test, as every program does; tests do
// not start it themselves.
//
// Child processes, always bounded in time (a hang fails the case instead of
// blocking the suite):
//   runChild(body, seconds)         body() in a forked child
//   runExecutable(path, args, directory, seconds)
//                                   a program, in a directory
//   runProgram(name, args, directory, seconds)
//                                   the program built as name
//   programPath, toolPath, benchPath, helperPath (name)
//                                   the programs, tools, benchmarks and test
//                                   helper programs built
//   ChildRun                        standard output and error, wait status,
//                                   time-out; outLines(), succeeded(),
//                                   exitedWith(code), killedBy(signal), failed()
// Text:
//   literal(text)                   text as a regular expression
//   thisProgram()                   the name reports begin with
//   report(source, line, function, condition)
//                                   a failed check's report line
//   reportPattern(source, line, function, condition)
//                                   the same as a regular expression; the line
//                                   may be a pattern (kAnyLine), the function
//                                   kAnyFunction
//   lines(text)                     text split at line ends
//   expectInOrder(text, parts)      each part found in text after the one
//                                   before (a gtest failure per missing part)
//   withoutLinesStarting(text, prefixes)
//                                   text less the lines that begin with one
//                                   of the prefixes (timing lines, say)
// Files:
//   readFile(path), writeFile(path, bytes)
//                                   whole files, as bytes
//   fixture(name), nerscFixture(name), limeFixture(name)
//                                   a file under tests/fixtures, under
//                                   tests/fixtures/nersc, tests/fixtures/lime
//   TempDir                         a directory removed at scope end
// Values:
//   sameBits(a, b)                  bitwise equality of objects, vectors and
//                                   fields
//   roundedToFloat(x)               x rounded to the nearest float, as a
//                                   double
//   initWith(args)                  Norl_init on a command line, for tests of
//                                   start-up itself
//   kSanitized                      built with AddressSanitizer
//   kThreadedBuild, startedThreads()
//                                   built with NORL_OPENMP; the thread count
//                                   the test main started with
//   ThreadCount(n)                  the thread count n while it lives
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "Norl.h"
#include "norl_thread_count.h"

namespace norl_test {

////////////////////////////////////////////////////////////////////////////////
// Child processes

// Seconds a child may run unless a test says otherwise.
constexpr int kChildSeconds = 120;

struct ChildRun {
  std::string out;
  std::string err;
  int status = -1;         // wait status
  bool timed_out = false;  // killed at the time limit
  bool exitedWith(int code) const { return !timed_out && WIFEXITED(status) && WEXITSTATUS(status) == code; }
  bool succeeded() const { return exitedWith(0); }
  // Stopped with a failure: a non-zero exit status or a signal, within the
  // time limit.
  bool failed() const { return !timed_out && !succeeded(); }
  bool killedBy(int signal) const { return !timed_out && WIFSIGNALED(status) && WTERMSIG(status) == signal; }
  std::vector<std::string> outLines() const;
};

namespace detail {
inline double secondsNow() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + 1e-9 * t.tv_nsec;
}
}  // namespace detail

// Runs body() in a forked child, which exits 0 if body returns, and collects
// its standard output, standard error and wait status. A child still running
// after seconds is killed and the run marked timed out.
inline ChildRun runChild(const std::function<void()>& body, int seconds = kChildSeconds) {
  ChildRun run;
  int out[2], err[2];
  if (pipe(out) != 0) return run;
  if (pipe(err) != 0) {
    close(out[0]);
    close(out[1]);
    return run;
  }
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    dup2(err[1], 2);
    close(out[0]);
    close(err[0]);
    close(out[1]);
    close(err[1]);
    body();
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(0);
  }
  close(out[1]);
  close(err[1]);
  struct pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  int open_fds = 2;
  char buffer[65536];
  const double deadline = detail::secondsNow() + seconds;
  while (open_fds > 0) {
    const double left = deadline - detail::secondsNow();
    if (left <= 0) {
      kill(pid, SIGKILL);
      run.timed_out = true;
      break;
    }
    const int ready = poll(fds, 2, (int)(left * 1000) + 1);
    if (ready < 0 && errno != EINTR) break;
    for (int i = 0; i < 2 && ready > 0; i++) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n <= 0) {
        close(fds[i].fd);
        fds[i].fd = -1;
        open_fds--;
      } else {
        (i == 0 ? run.out : run.err).append(buffer, n);
      }
    }
  }
  for (auto& f : fds)
    if (f.fd >= 0) close(f.fd);
  waitpid(pid, &run.status, 0);
  return run;
}

// Runs the program at path with the arguments, in directory (the test's own
// when empty).
inline ChildRun runExecutable(const std::string& path, const std::vector<std::string>& args = {},
                         const std::string& directory = "", int seconds = kChildSeconds) {
  return runChild(
      [&] {
        if (!directory.empty() && chdir(directory.c_str()) != 0) _exit(126);
        std::vector<char*> argv{const_cast<char*>(path.c_str())};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(path.c_str(), argv.data());
        _exit(127);
      },
      seconds);
}

inline std::string programPath(const std::string& name) { return std::string(NORL_PROGRAM_DIR) + "/" + name; }
inline std::string toolPath(const std::string& name) { return std::string(NORL_TOOL_DIR) + "/" + name; }
inline std::string benchPath(const std::string& name) { return std::string(NORL_BENCH_DIR) + "/" + name; }
inline std::string helperPath(const std::string& name) { return std::string(NORL_TEST_HELPER_DIR) + "/" + name; }

inline ChildRun runProgram(const std::string& name, const std::vector<std::string>& args = {},
                      const std::string& directory = "", int seconds = kChildSeconds) {
  return runExecutable(programPath(name), args, directory, seconds);
}

////////////////////////////////////////////////////////////////////////////////
// Text

// A regular expression (POSIX extended, as death tests use) matching text
// literally.
inline std::string literal(const std::string& text) {
  std::string re;
  for (char c : text) {
    if (std::strchr(".[]{}()\\*+?^$|", c)) re += '\\';
    re += c;
  }
  return re;
}

// The name the library's reports begin with: this test program's.
inline std::string thisProgram() { return program_invocation_short_name; }

namespace detail {
// The parts of a report around its line number and its function.
inline std::string reportHead(const std::string& program, const std::string& source) {
  return program + ": " + source + ":";
}
inline std::string reportTail(const std::string& condition) { return ": Assertion `" + condition + "' failed.\n"; }
}  // namespace detail

// The report of a failed check, as the library prints it on standard error.
inline std::string report(const std::string& source, int line, const std::string& function,
                          const std::string& condition, const std::string& program = thisProgram()) {
  return detail::reportHead(program, source) + std::to_string(line) + ": " + function + detail::reportTail(condition);
}

// The same report as a regular expression: every part literal except the
// line, itself a regular expression (kAnyLine for any line), and the function
// when it is kAnyFunction, for functions whose text spells out
// compiler-generated types (lambdas, expression templates).
constexpr const char* kAnyLine = "[0-9]+";
constexpr const char* kAnyFunction = "[^\n]*";
inline std::string reportPattern(const std::string& source, const std::string& line, const std::string& function,
                                 const std::string& condition, const std::string& program = thisProgram()) {
  return literal(detail::reportHead(program, source)) + line + ": " +
         (function == kAnyFunction ? function : literal(function)) + literal(detail::reportTail(condition));
}
inline std::string reportPattern(const std::string& source, int line, const std::string& function,
                                 const std::string& condition, const std::string& program = thisProgram()) {
  return reportPattern(source, std::to_string(line), function, condition, program);
}

// The lines of a text, without their line ends; a last line without one
// counts.
inline std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream stream(text);
  std::string line;
  while (std::getline(stream, line)) result.push_back(line);
  return result;
}

inline std::vector<std::string> ChildRun::outLines() const { return lines(out); }

inline void expectInOrder(const std::string& text, const std::vector<std::string>& expected) {
  size_t at = 0;
  for (const auto& e : expected) {
    const size_t found = text.find(e, at);
    EXPECT_NE(found, std::string::npos) << "missing \"" << e << "\" in:\n" << text;
    if (found != std::string::npos) at = found + e.size();
  }
}

// The lines of a text, each with its line end, that begin with none of the
// prefixes.
inline std::string withoutLinesStarting(const std::string& text, const std::vector<std::string>& prefixes) {
  std::string kept;
  for (const std::string& line : lines(text)) {
    bool drop = false;
    for (const std::string& prefix : prefixes) drop = drop || line.rfind(prefix, 0) == 0;
    if (!drop) kept += line + "\n";
  }
  return kept;
}

////////////////////////////////////////////////////////////////////////////////
// Files

// The bytes of a file; empty when it cannot be read.
inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

inline void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), bytes.size());
}

// A file or directory under tests/fixtures, tests/fixtures/nersc, tests/fixtures/lime.
inline std::string fixture(const std::string& name) { return std::string(NORL_FIXTURE_DIR) + "/" + name; }
inline std::string nerscFixture(const std::string& name) { return fixture("nersc/" + name); }
inline std::string limeFixture(const std::string& name) { return fixture("lime/" + name); }

// A fresh directory under /tmp, removed with its files at the end of the scope.
class TempDir {
 public:
  TempDir() {
    char name[] = "/tmp/norl_test_XXXXXX";
    if (mkdtemp(name)) path_ = name;
  }
  ~TempDir() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

////////////////////////////////////////////////////////////////////////////////
// Values

// Bitwise equality of two objects of the same type; of two vectors element by
// element (and length); of two fields' storage (and size).
template <class T>
inline bool sameBits(const T& a, const T& b) {
  return std::memcmp(&a, &b, sizeof(T)) == 0;
}
template <class T, class Alloc>
inline bool sameBits(const std::vector<T, Alloc>& a, const std::vector<T, Alloc>& b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}
template <class vobj>
inline bool sameBits(const Norl::Lattice<vobj>& a, const Norl::Lattice<vobj>& b) {
  return sameBits(a._odata, b._odata);
}

// x rounded to the nearest float. Through a volatile float: GCC 12 at -O2
// can fold a conversion to float and straight back into nothing.
inline double roundedToFloat(double x) {
  volatile float f = (float)x;
  return f;
}

// Norl_init on the arguments of a program called "prog". The test main has
// started the library already; this is for tests of start-up and of the
// command line themselves.
inline void initWith(std::vector<std::string> args) {
  args.insert(args.begin(), "prog");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(&a[0]);
  int argc = argv.size();
  char** p = argv.data();
  Norl::Norl_init(&argc, &p);
}

// Whether this is the threaded build, and the thread count the test main
// started the library with: NORL_TEST_THREADS there, 1 in the default build.
#ifdef NORL_OPENMP
constexpr bool kThreadedBuild = true;
#else
constexpr bool kThreadedBuild = false;
#endif
inline int startedThreads() {
  const char* threads = std::getenv("NORL_TEST_THREADS");
  return kThreadedBuild && threads ? std::atoi(threads) : 1;
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

}  // namespace norl_test
