// norl_test_support.h: running programs and matching exact report texts.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "Norl_init.h"

namespace norl_test {

// A regular expression (POSIX extended, as death tests use) matching text
// literally.
inline std::string literal(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (std::strchr(".[]{}()\\*+?^$|", c)) out += '\\';
    out += c;
  }
  return out;
}

struct Run {
  std::string out;
  std::string err;
  int status = -1;  // wait status
  bool exitedWith(int code) const { return WIFEXITED(status) && WEXITSTATUS(status) == code; }
  bool failed() const { return !WIFEXITED(status) || WEXITSTATUS(status) != 0; }
};

// Runs child() in a forked process (or exec's a program when child is empty)
// and collects its standard output, standard error and wait status.
// Norl_init on the arguments of a program called "prog".
inline void initWith(std::vector<std::string> args) {
  args.insert(args.begin(), "prog");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(&a[0]);
  int argc = argv.size();
  char** p = argv.data();
  Norl::Norl_init(&argc, &p);
}

inline Run runChild(const std::function<void()>& child, const std::vector<std::string>& argv = {}) {
  int out[2], err[2];
  if (pipe(out) != 0 || pipe(err) != 0) return Run();
  fflush(stdout);
  fflush(stderr);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    dup2(err[1], 2);
    close(out[0]);
    close(err[0]);
    close(out[1]);
    close(err[1]);
    if (child) {
      child();
      fflush(stdout);
      _exit(0);
    }
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  close(out[1]);
  close(err[1]);
  Run run;
  struct pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  int open_fds = 2;
  char buffer[65536];
  while (open_fds > 0) {
    if (poll(fds, 2, -1) < 0) break;
    for (int i = 0; i < 2; i++) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n <= 0) {
        close(fds[i].fd);
        fds[i].fd = -1;
        open_fds--;
      } else {
        (i == 0 ? run.out : run.err).append(buffer, n);
      }
    }
  }
  waitpid(pid, &run.status, 0);
  return run;
}

inline Run runProgram(const std::string& name, const std::vector<std::string>& args = {}) {
  std::vector<std::string> argv{std::string(NORL_PROGRAM_DIR) + "/" + name};
  argv.insert(argv.end(), args.begin(), args.end());
  return runChild(nullptr, argv);
}

inline std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream stream(text);
  std::string line;
  while (std::getline(stream, line)) result.push_back(line);
  return result;
}

// The report of a failed check, as the library prints it.
inline std::string report(const std::string& program, const std::string& source, int line,
                          const std::string& function, const std::string& condition) {
  return program + ": " + source + ":" + std::to_string(line) + ": " + function + ": Assertion `" + condition +
         "' failed.\n";
}

// Bitwise equality of two objects of the same type.
template <class T>
inline bool sameBits(const T& a, const T& b) {
  return std::memcmp(&a, &b, sizeof(T)) == 0;
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

}  // namespace norl_test
