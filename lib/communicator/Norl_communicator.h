// Norl_communicator.h: the Cartesian process layout and its message passing.
//
// This is the single-process build: every process-layout extent must be 1,
// every collective is the identity (the one process holds the global result
// already) and any point-to-point transfer is a fatal error. Callers keep the
// calling pattern of a multi-process build: who broadcasts, who sums.
#pragma once

#include <cstdint>
#include <vector>

namespace Norl {

typedef int CommsRequest_t;

class CartesianCommunicator {
 public:
  int _nprocesses;
  std::vector<int> _processors;
  int _rank;
  std::vector<int> _process_coor;
  uint64_t _ndimension;

  CartesianCommunicator(std::vector<int>& processors);

  int ThisRank() { return _rank; }

  // Collectives: identities with one process.
  void GlobalSum(float&) {}
  void GlobalSum(double&) {}
  void GlobalSum(unsigned int&) {}
  void GlobalSumVector(float*, int) {}
  void GlobalSumVector(double*, int) {}
  void GlobalSumVector(int64_t*, int) {}  // the words of exact sums (an integer sum)
  void Barrier() {}
  void Broadcast(int /*root*/, void* /*data*/, int /*bytes*/) {}
  static void BroadcastWorld(int /*root*/, void* /*data*/, int /*bytes*/) {}

  // Rank arithmetic: the one process is its own neighbour.
  void ShiftedRanks(int dim, int shift, int& xmit_to_rank, int& recv_from_rank);
  int RankFromProcessorCoor(std::vector<int>& coor);
  void ProcessorCoorFromRank(int rank, std::vector<int>& coor);

  // Point-to-point transfers: never requested with every extent 1.
  void SendToRecvFrom(void* xmit, int xmit_to_rank, void* recv, int recv_from_rank, int bytes);
  void SendToRecvFromBegin(std::vector<CommsRequest_t>& list, void* xmit, int xmit_to_rank, void* recv,
                           int recv_from_rank, int bytes);
  void SendToRecvFromComplete(std::vector<CommsRequest_t>& list);
};

}  // namespace Norl
