// ThreadCount(n): the thread count n (the share count in the default build)
// while the object lives. Used by the one-process and the MPI tests.
#pragma once

#include "Norl_init.h"

namespace norl_test {

// The thread count for the life of the object (the share count in the
// default build).
class ThreadCount {
 public:
  explicit ThreadCount(int n) : saved_(Norl::NorlThread::_threads) { Norl::NorlThread::_threads = n; }
  ~ThreadCount() { Norl::NorlThread::_threads = saved_; }
  ThreadCount(const ThreadCount&) = delete;
  ThreadCount& operator=(const ThreadCount&) = delete;

 private:
  int saved_;
};

}  // namespace norl_test
