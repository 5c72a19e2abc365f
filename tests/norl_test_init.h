// norl_test_init.h: starts the library once per test program, as every
// program does before its first field operation (reductions, for one, split
// their loops by the thread count that Norl_init records). It runs from main,
// through a GoogleTest environment, after every static object exists.
#pragma once

#include <gtest/gtest.h>

#include "Norl_init.h"

namespace norl_test {

class NorlStart : public ::testing::Environment {
 public:
  void SetUp() override {
    static char name[] = "norl_test";
    static char* args[] = {name, nullptr};
    int argc = 1;
    char** argv = args;
    Norl::Norl_init(&argc, &argv);
  }
};

inline ::testing::Environment* const norl_start = ::testing::AddGlobalTestEnvironment(new NorlStart);

}  // namespace norl_test
