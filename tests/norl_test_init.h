// norl_test_init.h: start the library once per test program, as every
// program does before its first field operation (reductions, for one, split
// their loops by the thread count that Norl_init records).
#pragma once

#include <gtest/gtest.h>

#include "Norl_init.h"

namespace norl_test {
class NorlEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    static char name[] = "norl_test";
    static char* args[] = {name, nullptr};
    int argc = 1;
    char** argv = args;
    Norl::Norl_init(&argc, &argv);
  }
};
inline ::testing::Environment* const kEnvironment = ::testing::AddGlobalTestEnvironment(new NorlEnvironment);
}  // namespace norl_test
