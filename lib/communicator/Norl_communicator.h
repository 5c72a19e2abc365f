// Norl_communicator.h: the Cartesian process layout and its message passing.
//
// Two builds, one member list. The single-process build
// (Norl_communicator_none.cc) admits one process per dimension: every
// collective is the identity (the one process holds the global result already)
// and any point-to-point transfer is a fatal error. The multi-process build
// (NORL_MPI, Norl_communicator_mpi.cc) runs the same operations over a
// periodic Cartesian MPI communicator laid out as the process layout. Callers
// keep one calling pattern for both: who broadcasts, who sums.
//
//   Init / Finalize            start and stop the message passing (Norl_init,
//                              Norl_finalize); Init returns this process's
//                              rank among all processes of the run
//   GlobalSum*, GlobalMax,     collectives over the processes of the layout
//   Barrier, Broadcast         (BroadcastWorld: over every process of the run);
//                              a maximum is exact, so it is the same bits on
//                              every process layout
//   ShiftedRanks(dim, shift)   xmit_to_rank = this coordinate - shift,
//                              recv_from_rank = this coordinate + shift,
//                              periodic along dim
//   SendToRecvFrom             send to one rank while receiving from another;
//   SendToRecvFromBegin /      the same split into start (requests appended to
//   SendToRecvFromComplete     the list) and wait (the list emptied); a null
//                              xmit (recv) starts no send (receive): that
//                              side of the transfer goes through shared memory
//   SendToRecvFromProgress     lets the messages of the list move on without
//                              waiting (called between pieces of work that
//                              overlap them; the list stays as it is)
// Messages between one pair of ranks arrive in the order they were started.
//
// Shared-memory halos (multi-process build; off in the single-process one):
// the processes of one node (MPI_COMM_TYPE_SHARED) share a window in which
// each process owns two regions, one per parity of its exchange calls. An
// exchange call on a layout is everything between ShmCallBegin and
// ShmCallEnd; every process of the layout makes the same calls in the same
// order, with the same byte counts, so call numbers and offsets inside the
// regions agree between partners. A sender writes its face straight into the
// receiver's region of the call, at the offset the receiver reserved for it
// (the same offset in its own region), and the receiver reads it in place:
//   ShmCallBegin(bytes)   starts call n: this process lets go of the region
//                         of call n - 1 and gets its own region of call n
//                         (nullptr: the message path, for this call and
//                         everyone on the node alike)
//   ShmPartner(rank)      the partner's region of call n once the partner has
//                         let go of it (call n - 2 read), nullptr when the
//                         partner is on another node
//   ShmOnNode(rank)       whether the partner shares this call's memory
//   ShmPost()             every write of call n into partners' regions done
//   ShmWait(rank)         until the partner has posted call n
//   ShmCallEnd()
// Ordering: two counters per process in a second shared window, the last
// call posted and the last call let go, stored with release and loaded with
// acquire semantics; no barrier of all processes. A region is grown (every
// process of the node at the same call, when the call needs more bytes than
// the regions hold) by a collective of the node's processes only.
// _shared_halos (--norl-comms-shm on|off, default on) is read when a layout
// is built; without it, or where a window cannot be made, every halo goes by
// messages (SharedHalos() says which).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#ifdef NORL_MPI
#include <mpi.h>
#endif

namespace Norl {

#ifdef NORL_MPI
typedef MPI_Request CommsRequest_t;
#else
typedef int CommsRequest_t;
#endif

class CartesianCommunicator {
 public:
  int _nprocesses;
  std::vector<int> _processors;
  int _rank;
  std::vector<int> _process_coor;
  uint64_t _ndimension;
#ifdef NORL_MPI
  MPI_Comm communicator;  // periodic Cartesian, laid out as _processors
#endif

  static bool _shared_halos;

  CartesianCommunicator(std::vector<int>& processors);
  ~CartesianCommunicator();
  CartesianCommunicator(const CartesianCommunicator&) = delete;
  CartesianCommunicator& operator=(const CartesianCommunicator&) = delete;

  static int Init(int* argc, char*** argv);
  static void Finalize();

  int ThisRank() { return _rank; }

  void GlobalSum(float& value);
  void GlobalSum(double& value);
  void GlobalSum(unsigned int& value);
  void GlobalSumVector(float* data, int count);
  void GlobalSumVector(double* data, int count);
  // Integers add with wrap-around, so signed ones sum through this too.
  void GlobalSumVector(unsigned int* data, int count);
  // The words of exact sums: an exact integer sum.
  void GlobalSumVector(int64_t* data, int count);
  // The largest value of all processes (NaN if any process holds one).
  void GlobalMax(double& value);
  void Barrier();
  void Broadcast(int root, void* data, int bytes);
  static void BroadcastWorld(int root, void* data, int bytes);

  void ShiftedRanks(int dim, int shift, int& xmit_to_rank, int& recv_from_rank);
  int RankFromProcessorCoor(std::vector<int>& coor);
  void ProcessorCoorFromRank(int rank, std::vector<int>& coor);

  void SendToRecvFrom(void* xmit, int xmit_to_rank, void* recv, int recv_from_rank, int bytes);
  void SendToRecvFromBegin(std::vector<CommsRequest_t>& list, void* xmit, int xmit_to_rank, void* recv,
                           int recv_from_rank, int bytes);
  void SendToRecvFromComplete(std::vector<CommsRequest_t>& list);
  void SendToRecvFromProgress(std::vector<CommsRequest_t>& list);

  bool SharedHalos() const;
  char* ShmCallBegin(size_t bytes);
  char* ShmPartner(int rank);
  bool ShmOnNode(int rank) const;
  void ShmPost();
  void ShmWait(int rank);
  void ShmCallEnd();

 private:
  struct SharedWindows;
  std::unique_ptr<SharedWindows> _shm;
};

}  // namespace Norl
