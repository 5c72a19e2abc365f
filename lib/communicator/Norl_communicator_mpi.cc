// The multi-process build of CartesianCommunicator: each layout holds a
// periodic Cartesian MPI communicator laid out as its process layout (ranks
// not reordered), and every operation of the single-process file is the MPI
// operation over it. Messages use one tag, so messages between one pair of
// ranks match in the order they were started.
#include <mpi.h>

#include <limits>
#include <string>

#include "Norl_assert.h"
#include "communicator/Norl_communicator.h"

namespace Norl {

namespace {
constexpr const char* kSource = "communicator/Norl_communicator_mpi";
constexpr int kTag = 0;

std::string layoutText(const std::vector<int>& processors) {
  std::string text;
  for (size_t d = 0; d < processors.size(); d++) text += (d ? "." : "") + std::to_string(processors[d]);
  return text.empty() ? "(empty)" : text;
}

template <class T>
void sumInPlace(T* data, int count, MPI_Datatype type, MPI_Comm comm) {
  MPI_Allreduce(MPI_IN_PLACE, data, count, type, MPI_SUM, comm);
}
}  // namespace

// MPI itself is started once per run, with a thread level that lets the master
// thread of a threaded build call MPI.
int CartesianCommunicator::Init(int* argc, char*** argv) {
  int initialised = 0;
  MPI_Initialized(&initialised);
  if (!initialised) {
    int provided = MPI_THREAD_SINGLE;
    MPI_Init_thread(argc, argv, MPI_THREAD_FUNNELED, &provided);
    NORL_CHECK_SAYING(provided >= MPI_THREAD_FUNNELED, kSource,
                      formatMessage("Norl: MPI gives thread level %d, below MPI_THREAD_FUNNELED", provided));
  }
  int rank = 0;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  return rank;
}

void CartesianCommunicator::Finalize() {
  int initialised = 0, finalised = 0;
  MPI_Initialized(&initialised);
  MPI_Finalized(&finalised);
  if (initialised && !finalised) MPI_Finalize();
}

// Every process of the run builds the layout together. A layout that does not
// hold exactly the processes of the run fails on every rank, after all ranks
// have said why (so that no rank is stopped before it could).
CartesianCommunicator::CartesianCommunicator(std::vector<int>& processors) {
  _processors = processors;
  _ndimension = processors.size();
  _process_coor.assign(_ndimension, 0);

  int initialised = 0;
  MPI_Initialized(&initialised);
  NORL_CHECK_SAYING(initialised, kSource, "Norl: a layout was built before Norl_init started the message passing");

  int world = 1;
  MPI_Comm_size(MPI_COMM_WORLD, &world);
  long long product = 1;
  bool positive = true;
  for (int p : _processors) {
    positive = positive && p >= 1;
    product *= p;
  }
  const bool fits = positive && product == world;
  if (!fits) {
    sayFailure(formatMessage("Norl: the process layout %s needs %lld processes, but the run has %d",
                             layoutText(_processors).c_str(), positive ? product : 0LL, world));
    MPI_Barrier(MPI_COMM_WORLD);
  }
  NORL_CHECK(fits, kSource);

  if (_ndimension == 0) {
    MPI_Comm_dup(MPI_COMM_WORLD, &communicator);
  } else {
    std::vector<int> periodic(_ndimension, 1);
    MPI_Cart_create(MPI_COMM_WORLD, (int)_ndimension, _processors.data(), periodic.data(), 0, &communicator);
  }
  _nprocesses = world;
  MPI_Comm_rank(communicator, &_rank);
  if (_ndimension > 0) MPI_Cart_coords(communicator, _rank, (int)_ndimension, _process_coor.data());
}

// Layouts may outlive Norl_finalize (programs keep them as locals of main).
CartesianCommunicator::~CartesianCommunicator() {
  int finalised = 0;
  MPI_Finalized(&finalised);
  if (!finalised) MPI_Comm_free(&communicator);
}

void CartesianCommunicator::GlobalSum(float& value) { sumInPlace(&value, 1, MPI_FLOAT, communicator); }
void CartesianCommunicator::GlobalSum(double& value) { sumInPlace(&value, 1, MPI_DOUBLE, communicator); }
void CartesianCommunicator::GlobalSum(unsigned int& value) { sumInPlace(&value, 1, MPI_UNSIGNED, communicator); }
void CartesianCommunicator::GlobalSumVector(float* data, int count) {
  sumInPlace(data, count, MPI_FLOAT, communicator);
}
void CartesianCommunicator::GlobalSumVector(double* data, int count) {
  sumInPlace(data, count, MPI_DOUBLE, communicator);
}
void CartesianCommunicator::GlobalSumVector(unsigned int* data, int count) {
  sumInPlace(data, count, MPI_UNSIGNED, communicator);
}
void CartesianCommunicator::GlobalSumVector(int64_t* data, int count) {
  sumInPlace(data, count, MPI_INT64_T, communicator);
}

// MPI_MAX need not pass a NaN on, so whether a process holds one travels
// beside the value, in the same reduction.
void CartesianCommunicator::GlobalMax(double& value) {
  double pair[2] = {value, value != value ? 1.0 : 0.0};
  MPI_Allreduce(MPI_IN_PLACE, pair, 2, MPI_DOUBLE, MPI_MAX, communicator);
  value = pair[1] != 0 ? std::numeric_limits<double>::quiet_NaN() : pair[0];
}

void CartesianCommunicator::Barrier() { MPI_Barrier(communicator); }

void CartesianCommunicator::Broadcast(int root, void* data, int bytes) {
  MPI_Bcast(data, bytes, MPI_BYTE, root, communicator);
}

void CartesianCommunicator::BroadcastWorld(int root, void* data, int bytes) {
  MPI_Bcast(data, bytes, MPI_BYTE, root, MPI_COMM_WORLD);
}

void CartesianCommunicator::ShiftedRanks(int dim, int shift, int& xmit_to_rank, int& recv_from_rank) {
  MPI_Cart_shift(communicator, dim, shift, &xmit_to_rank, &recv_from_rank);
}

int CartesianCommunicator::RankFromProcessorCoor(std::vector<int>& coor) {
  if (_ndimension == 0) return 0;
  int rank;
  MPI_Cart_rank(communicator, coor.data(), &rank);
  return rank;
}

void CartesianCommunicator::ProcessorCoorFromRank(int rank, std::vector<int>& coor) {
  coor.resize(_ndimension);
  if (_ndimension > 0) MPI_Cart_coords(communicator, rank, (int)_ndimension, coor.data());
}

void CartesianCommunicator::SendToRecvFrom(void* xmit, int xmit_to_rank, void* recv, int recv_from_rank, int bytes) {
  MPI_Sendrecv(xmit, bytes, MPI_BYTE, xmit_to_rank, kTag, recv, bytes, MPI_BYTE, recv_from_rank, kTag, communicator,
               MPI_STATUS_IGNORE);
}

void CartesianCommunicator::SendToRecvFromBegin(std::vector<CommsRequest_t>& list, void* xmit, int xmit_to_rank,
                                                void* recv, int recv_from_rank, int bytes) {
  MPI_Request rrq, srq;
  MPI_Irecv(recv, bytes, MPI_BYTE, recv_from_rank, kTag, communicator, &rrq);
  MPI_Isend(xmit, bytes, MPI_BYTE, xmit_to_rank, kTag, communicator, &srq);
  list.push_back(rrq);
  list.push_back(srq);
}

void CartesianCommunicator::SendToRecvFromComplete(std::vector<CommsRequest_t>& list) {
  if (list.empty()) return;
  MPI_Waitall((int)list.size(), list.data(), MPI_STATUSES_IGNORE);
  list.clear();
}

// MPI moves a message that is too large to be sent eagerly only inside MPI
// calls: a test of the requests is such a call. Completed requests become
// null requests, which the final wait skips.
void CartesianCommunicator::SendToRecvFromProgress(std::vector<CommsRequest_t>& list) {
  if (list.empty()) return;
  int done = 0;
  MPI_Testall((int)list.size(), list.data(), &done, MPI_STATUSES_IGNORE);
}

}  // namespace Norl
