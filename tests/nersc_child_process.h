// nersc_child_process.h: runs a piece of code or a program in a child process
// with a time limit, capturing its standard output and standard error, so
// that tests can check the failure status and the report of code that stops
// the program, and a hang fails instead of blocking the suite.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace norl_test {

struct ChildResult {
  int status = 0;
  std::string out;
  std::string err;
  bool timed_out() const { return WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM; }
  // Stopped with a failure: a non-zero exit status or a signal other than the
  // time limit's.
  bool failed() const {
    if (timed_out()) return false;
    return WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) != 0);
  }
  bool succeeded() const { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }
};

inline std::string readAll(int fd) {
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof(buffer))) > 0) text.append(buffer, n);
  return text;
}

// body runs in the child, which exits 0 if body returns; seconds bounds it.
inline ChildResult runInChild(const std::function<void()>& body, int seconds = 60) {
  std::fflush(stdout);
  std::fflush(stderr);
  char out_name[] = "/tmp/norl_child_out_XXXXXX";
  char err_name[] = "/tmp/norl_child_err_XXXXXX";
  const int out_fd = mkstemp(out_name);
  const int err_fd = mkstemp(err_name);
  ChildResult result;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out_fd, 1);
    dup2(err_fd, 2);
    alarm(seconds);
    body();
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(0);
  }
  waitpid(pid, &result.status, 0);
  lseek(out_fd, 0, SEEK_SET);
  lseek(err_fd, 0, SEEK_SET);
  result.out = readAll(out_fd);
  result.err = readAll(err_fd);
  close(out_fd);
  close(err_fd);
  unlink(out_name);
  unlink(err_name);
  return result;
}

// Runs a program with arguments in a working directory.
inline ChildResult runProgram(const std::string& program, const std::vector<std::string>& args,
                              const std::string& directory, int seconds = 120) {
  return runInChild(
      [&] {
        if (chdir(directory.c_str()) != 0) _exit(126);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
      },
      seconds);
}

// A fresh directory under /tmp, removed with its files at the end of the scope.
class TempDir {
 public:
  TempDir() {
    char name[] = "/tmp/norl_test_XXXXXX";
    path_ = mkdtemp(name);
  }
  ~TempDir() {
    const std::string command = "rm -rf '" + path_ + "'";
    if (std::system(command.c_str()) != 0) {
    }
  }
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

}  // namespace norl_test
