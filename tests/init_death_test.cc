// Start-up checks that stop the program: the --omp payload, the lane count and
// the --norl-comms-shm payload.
#include <gtest/gtest.h>

#include <csignal>

#include "Norl.h"
#include "norl_test_support.h"

using namespace Norl;
using norl_test::initWith;
using norl_test::reportPattern;

namespace {

// Each payload leaves an integer list whose size is not 1: "2.2" splits at the dot into {2, 2},
// while a missing payload and "four" both give an empty list.
TEST(InitDeathTest, OmpPayloadMustBeOneInteger) {
  const std::string report =
      "^" +
      reportPattern("Norl_init", 108,
                    "void Norl::NorlParseLayout(char **, int, std::vector<int> &, std::vector<int> &)",
                    "ompthreads.size()==1") +
      "$";
  EXPECT_EXIT(initWith({"--omp", "2.2"}), ::testing::KilledBySignal(SIGABRT), report);
  EXPECT_EXIT(initWith({"--omp"}), ::testing::KilledBySignal(SIGABRT), report);
  EXPECT_EXIT(initWith({"--omp", "four"}), ::testing::KilledBySignal(SIGABRT), report);
}

// Four dimensions take at most a factor of 2 each, so 16 lanes is the limit. 32 leaves a factor of
// 2 over, and 0 can't end at 1.
TEST(InitDeathTest, TooManyLanes) {
  const std::string report =
      "^" + reportPattern("Norl_init", 47, "const std::vector<int> Norl::NorlDefaultSimd(int, int)", "nn==1") + "$";
  EXPECT_EXIT(NorlDefaultSimd(4, 32), ::testing::KilledBySignal(SIGABRT), report);
  EXPECT_EXIT(NorlDefaultSimd(4, 0), ::testing::KilledBySignal(SIGABRT), report);
}

// The halo path takes on or off only (in every build, so that a run's
// options mean the same with one process as with many).
TEST(InitDeathTest, CommsShmPayloadMustBeOnOrOff) {
  for (const char* payload : {"maybe", "ON", "0", ""}) {
    const std::string message = std::string("Norl: --norl-comms-shm takes on or off, not '") + payload + "'";
    EXPECT_EXIT(initWith({"--norl-comms-shm", payload}), ::testing::KilledBySignal(SIGABRT), message) << payload;
  }
  const bool restore = CartesianCommunicator::_shared_halos;
  initWith({"--norl-comms-shm", "off"});
  EXPECT_FALSE(CartesianCommunicator::_shared_halos);
  initWith({"--norl-comms-shm", "on"});
  EXPECT_TRUE(CartesianCommunicator::_shared_halos);
  CartesianCommunicator::_shared_halos = restore;
}

}  // namespace
