// The multi-process build of CartesianCommunicator: each layout holds a
// periodic Cartesian MPI communicator laid out as its process layout (ranks
// not reordered), and every operation of the single-process file is the MPI
// operation over it. Messages use one tag, so messages between one pair of
// ranks match in the order they were started.
#include <mpi.h>
#include <sched.h>
#include <xmmintrin.h>

#include <atomic>
#include <cstdio>
#include <limits>
#include <new>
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

// The two counters a process publishes to the others of its node, each on a
// cache line of its own (written by one process, read by its partners).
struct alignas(64) HaloCounters {
  std::atomic<uint64_t> posted{0};    // the last call whose writes are all done
  char pad[64 - sizeof(std::atomic<uint64_t>)];
  std::atomic<uint64_t> released{0};  // the last call whose halo this process has read
};
static_assert(std::atomic<uint64_t>::is_always_lock_free, "counters shared between processes must be lock-free");

// Spins while cond() is false; after a while it gives the core away between
// looks, so a run with more processes than cores still moves on.
template <class Cond>
void spinUntil(Cond&& cond) {
  for (int i = 0; !cond(); i++) {
    if (i < 2000)
      _mm_pause();
    else
      sched_yield();
  }
}

// Every process of the node reports whether its part succeeded; all fall
// back together if any failed.
bool everywhere(bool ok, MPI_Comm node) {
  int mine = ok ? 1 : 0, all = 0;
  MPI_Allreduce(&mine, &all, 1, MPI_INT, MPI_MIN, node);
  return all == 1;
}

template <class T>
void sumInPlace(T* data, int count, MPI_Datatype type, MPI_Comm comm) {
  MPI_Allreduce(MPI_IN_PLACE, data, count, type, MPI_SUM, comm);
}
}  // namespace

bool CartesianCommunicator::_shared_halos = true;

// The node's windows and, by rank of the layout, where each partner on the
// node keeps its counters and its regions (nullptr: another node).
struct CartesianCommunicator::SharedWindows {
  MPI_Comm node = MPI_COMM_NULL;
  MPI_Win counter_window = MPI_WIN_NULL;
  MPI_Win data_window = MPI_WIN_NULL;
  std::vector<int> node_rank;  // by layout rank, MPI_UNDEFINED off the node
  std::vector<HaloCounters*> counters;
  std::vector<char*> data;
  size_t capacity = 0;  // bytes of one region (two per process)
  uint64_t call = 0;
  bool in_call = false;
  HaloCounters* own() { return counters[rank]; }
  int rank = 0;

  // Segments need not start on a cache line (nor the SIMD objects' alignment):
  // each is made kAlign bytes longer and used from its first aligned byte,
  // which is the same byte in every process's mapping (mappings are whole
  // pages).
  static constexpr size_t kAlign = 64;
  static void* aligned(void* base) {
    const uintptr_t at = reinterpret_cast<uintptr_t>(base);
    return reinterpret_cast<void*>((at + kAlign - 1) / kAlign * kAlign);
  }

  // The shared segment of every process of the node, by layout rank.
  template <class T>
  void query(MPI_Win window, std::vector<T*>& by_rank) {
    by_rank.assign(node_rank.size(), nullptr);
    for (size_t r = 0; r < node_rank.size(); r++) {
      if (node_rank[r] == MPI_UNDEFINED) continue;
      MPI_Aint size;
      int unit;
      void* base = nullptr;
      MPI_Win_shared_query(window, node_rank[r], &size, &unit, &base);
      by_rank[r] = static_cast<T*>(aligned(base));
    }
  }

  // The node's processes of the layout and their counters; false (and
  // nothing held) where any process of the node cannot have them. Errors of
  // the window calls are returned to this code instead of ending the run.
  bool open(MPI_Comm layout, int layout_rank, int layout_size) {
    rank = layout_rank;
    MPI_Comm_split_type(layout, MPI_COMM_TYPE_SHARED, layout_rank, MPI_INFO_NULL, &node);
    MPI_Comm_set_errhandler(node, MPI_ERRORS_RETURN);
    void* base = nullptr;
    const int made =
        MPI_Win_allocate_shared(sizeof(HaloCounters) + kAlign, 1, MPI_INFO_NULL, node, &base, &counter_window);
    if (!everywhere(made == MPI_SUCCESS, node)) {
      if (made == MPI_SUCCESS) MPI_Win_free(&counter_window);
      MPI_Comm_free(&node);
      return false;
    }
    new (aligned(base)) HaloCounters();
    MPI_Group layout_group, node_group;
    MPI_Comm_group(layout, &layout_group);
    MPI_Comm_group(node, &node_group);
    std::vector<int> ranks(layout_size);
    for (int r = 0; r < layout_size; r++) ranks[r] = r;
    node_rank.resize(layout_size);
    MPI_Group_translate_ranks(layout_group, layout_size, ranks.data(), node_group, node_rank.data());
    MPI_Group_free(&layout_group);
    MPI_Group_free(&node_group);
    query(counter_window, counters);
    // Every counter is constructed before any partner looks at it.
    MPI_Barrier(node);
    return true;
  }

  // Regions of at least bytes each, made by the node's processes together;
  // false if the window could not be made on any of them.
  bool grow(size_t bytes) {
    if (data_window != MPI_WIN_NULL) MPI_Win_free(&data_window);
    data.clear();
    capacity = (bytes + 4095) / 4096 * 4096;
    void* base = nullptr;
    const int made =
        MPI_Win_allocate_shared((MPI_Aint)(2 * capacity + kAlign), 1, MPI_INFO_NULL, node, &base, &data_window);
    if (!everywhere(made == MPI_SUCCESS, node)) {
      if (made == MPI_SUCCESS) MPI_Win_free(&data_window);
      data_window = MPI_WIN_NULL;
      capacity = 0;
      return false;
    }
    query(data_window, data);
    return true;
  }

  void close() {
    if (data_window != MPI_WIN_NULL) MPI_Win_free(&data_window);
    if (counter_window != MPI_WIN_NULL) MPI_Win_free(&counter_window);
    if (node != MPI_COMM_NULL) MPI_Comm_free(&node);
  }

  char* region(int r) { return data[r] + (call % 2) * capacity; }
};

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
  // Whether to share memory is decided on every process alike (the option
  // is the run's), so every process takes part in the node's collectives.
  if (_shared_halos && world > 1) {
    _shm.reset(new SharedWindows());
    if (!_shm->open(communicator, _rank, world)) {
      if (_rank == 0)
        std::fprintf(stderr, "Norl: no shared-memory window between the processes of a node; halos go by messages\n");
      _shm.reset();
    }
  }
}

// Layouts may outlive Norl_finalize (programs keep them as locals of main).
CartesianCommunicator::~CartesianCommunicator() {
  int finalised = 0;
  MPI_Finalized(&finalised);
  if (finalised) return;
  if (_shm) _shm->close();
  MPI_Comm_free(&communicator);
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
  MPI_Request request;
  if (recv) {
    MPI_Irecv(recv, bytes, MPI_BYTE, recv_from_rank, kTag, communicator, &request);
    list.push_back(request);
  }
  if (xmit) {
    MPI_Isend(xmit, bytes, MPI_BYTE, xmit_to_rank, kTag, communicator, &request);
    list.push_back(request);
  }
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

bool CartesianCommunicator::SharedHalos() const { return _shm != nullptr; }

// Call n starts: the halo of call n - 1 has been read. Every process of the
// node asks for the same bytes at the same call, so all grow together.
char* CartesianCommunicator::ShmCallBegin(size_t bytes) {
  if (!_shm || bytes == 0) return nullptr;
  SharedWindows& shm = *_shm;
  NORL_CHECK_SAYING(!shm.in_call, kSource, "Norl: an exchange was started on a layout while another was in flight");
  if (bytes > shm.capacity && !shm.grow(bytes)) {
    if (_rank == 0)
      std::fprintf(stderr, "Norl: no shared-memory window of %zu bytes; halos go by messages from here on\n", bytes);
    shm.close();
    _shm.reset();
    return nullptr;
  }
  shm.own()->released.store(shm.call, std::memory_order_release);
  shm.call++;
  shm.in_call = true;
  return shm.region(_rank);
}

char* CartesianCommunicator::ShmPartner(int rank) {
  SharedWindows& shm = *_shm;
  if (shm.node_rank[rank] == MPI_UNDEFINED) return nullptr;
  // The partner reads the region of call n - 2 until it starts call n - 1.
  HaloCounters* partner = shm.counters[rank];
  const uint64_t call = shm.call;
  spinUntil([&] { return partner->released.load(std::memory_order_acquire) + 2 >= call; });
  return shm.region(rank);
}

bool CartesianCommunicator::ShmOnNode(int rank) const { return _shm && _shm->node_rank[rank] != MPI_UNDEFINED; }

void CartesianCommunicator::ShmPost() { _shm->own()->posted.store(_shm->call, std::memory_order_release); }

void CartesianCommunicator::ShmWait(int rank) {
  HaloCounters* partner = _shm->counters[rank];
  const uint64_t call = _shm->call;
  spinUntil([&] { return partner->posted.load(std::memory_order_acquire) >= call; });
}

void CartesianCommunicator::ShmCallEnd() {
  if (_shm) _shm->in_call = false;
}

}  // namespace Norl
