// The communicator's fatal checks: more than one process, and any transfer.
#include <gtest/gtest.h>

#include <csignal>

#include "Norl.h"
#include "norl_test_support.h"

using namespace Norl;
using norl_test::reportPattern;

namespace {

std::string report(int line, const std::string& function, const std::string& condition) {
  return "^" + reportPattern("communicator/Norl_communicator_none", line, function, condition) + "$";
}

TEST(CommunicatorDeathTest, MoreThanOneProcessStops) {
  std::vector<int> procs{1, 1, 2, 1};
  EXPECT_EXIT(CartesianCommunicator comm(procs), ::testing::KilledBySignal(SIGABRT),
              report(14, "Norl::CartesianCommunicator::CartesianCommunicator(std::vector<int> &)",
                     "_processors[d]==1"));
}

TEST(CommunicatorDeathTest, TransfersStop) {
  std::vector<int> procs{1, 1, 1, 1};
  CartesianCommunicator comm(procs);
  char buf[8];
  EXPECT_EXIT(comm.SendToRecvFrom(buf, 0, buf, 0, 8), ::testing::KilledBySignal(SIGABRT),
              report(32, "void Norl::CartesianCommunicator::SendToRecvFrom(void *, int, void *, int, int)", "0"));
  std::vector<CommsRequest_t> list;
  EXPECT_EXIT(comm.SendToRecvFromBegin(list, buf, 0, buf, 0, 8), ::testing::KilledBySignal(SIGABRT),
              report(41,
                     "void Norl::CartesianCommunicator::SendToRecvFromBegin(std::vector<CommsRequest_t> &, void *, "
                     "int, void *, int, int)",
                     "0"));
  std::vector<CommsRequest_t> pending{1};
  EXPECT_EXIT(comm.SendToRecvFromComplete(pending), ::testing::KilledBySignal(SIGABRT),
              report(45, "void Norl::CartesianCommunicator::SendToRecvFromComplete(std::vector<CommsRequest_t> &)",
                     "0"));
}

}  // namespace
