// The single-process communicator: identities, rank arithmetic, and the fatal
// point-to-point transfers.
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>

#include "Norl.h"
#include "norl_test_support.h"

using namespace Norl;

namespace {

TEST(Communicator, IdentitiesAndRanks) {
  std::vector<int> procs{1, 1, 1, 1};
  CartesianCommunicator comm(procs);
  EXPECT_EQ(comm._nprocesses, 1);
  EXPECT_EQ(comm._rank, 0);
  EXPECT_EQ(comm.ThisRank(), 0);
  EXPECT_EQ(comm._ndimension, 4u);
  EXPECT_EQ(comm._processors, procs);
  EXPECT_EQ(comm._process_coor, (std::vector<int>{0, 0, 0, 0}));

  float f = 3.5f;
  double d = -2.25;
  unsigned int u = 7;
  comm.GlobalSum(f);
  comm.GlobalSum(d);
  comm.GlobalSum(u);
  EXPECT_EQ(f, 3.5f);
  EXPECT_EQ(d, -2.25);
  EXPECT_EQ(u, 7u);
  float fv[3] = {1, 2, 3};
  double dv[2] = {4, 5};
  comm.GlobalSumVector(fv, 3);
  comm.GlobalSumVector(dv, 2);
  EXPECT_EQ(fv[2], 3.0f);
  EXPECT_EQ(dv[1], 5.0);
  double largest = -7.5, nan = std::nan("");
  comm.GlobalMax(largest);
  comm.GlobalMax(nan);
  EXPECT_EQ(largest, -7.5);
  EXPECT_TRUE(std::isnan(nan));
  int data = 42;
  comm.Broadcast(0, &data, sizeof data);
  CartesianCommunicator::BroadcastWorld(0, &data, sizeof data);
  comm.Barrier();
  EXPECT_EQ(data, 42);

  for (int dim = 0; dim < 4; dim++)
    for (int shift : {-3, 0, 1, 5}) {
      int to = -1, from = -1;
      comm.ShiftedRanks(dim, shift, to, from);
      EXPECT_EQ(to, comm.ThisRank());
      EXPECT_EQ(from, comm.ThisRank());
    }
  std::vector<int> coor{3, 1, 4};
  EXPECT_EQ(comm.RankFromProcessorCoor(coor), 0);
  comm.ProcessorCoorFromRank(5, coor);
  EXPECT_EQ(coor, (std::vector<int>{3, 1, 4}));
  std::vector<CommsRequest_t> empty;
  comm.SendToRecvFromComplete(empty);
  EXPECT_TRUE(empty.empty());
}

TEST(Communicator, EmptyProcessLayout) {
  std::vector<int> none;
  CartesianCommunicator comm(none);
  EXPECT_EQ(comm._ndimension, 0u);
  EXPECT_TRUE(comm._process_coor.empty());
}

}  // namespace
