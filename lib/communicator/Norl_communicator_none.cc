#include "communicator/Norl_communicator.h"

#include "Norl_assert.h"

namespace Norl {

namespace {
constexpr const char* kSource = "communicator/Norl_communicator_none";
// The line numbers in these reports are literals, so they do not follow edits to this file.
constexpr AssertSite kOneProcess{"_processors[d]==1", kSource, 14,
                                 "Norl::CartesianCommunicator::CartesianCommunicator(std::vector<int> &)"};
constexpr AssertSite kNoSend{"0", kSource, 32, "void Norl::CartesianCommunicator::SendToRecvFrom(void *, int, void *, int, int)"};
constexpr AssertSite kNoSendBegin{"0", kSource, 41,
                                  "void Norl::CartesianCommunicator::SendToRecvFromBegin(std::vector<CommsRequest_t> &, "
                                  "void *, int, void *, int, int)"};
constexpr AssertSite kNoSendComplete{"0", kSource, 45,
                                     "void Norl::CartesianCommunicator::SendToRecvFromComplete(std::vector<CommsRequest_t> &)"};
}  // namespace

// One process has no partner to share memory with.
struct CartesianCommunicator::SharedWindows {};
bool CartesianCommunicator::_shared_halos = true;

CartesianCommunicator::CartesianCommunicator(std::vector<int>& processors) {
  _processors = processors;
  _ndimension = processors.size();
  _process_coor.resize(_ndimension);
  // The product of the extents, which the loop below holds to 1 each. An empty vector passes too,
  // giving zero dimensions.
  _nprocesses = 1;
  _rank = 0;
  for (uint64_t d = 0; d < _ndimension; d++) {
    // Extents {1,1,1,1} pass and give coordinates {0,0,0,0}; {1,2} trips the assertion at d = 1.
    NORL_ASSERT(_processors[d] == 1, kOneProcess);
    _process_coor[d] = 0;
  }
}

CartesianCommunicator::~CartesianCommunicator() {}

// One process: nothing to start or stop.
int CartesianCommunicator::Init(int*, char***) { return 0; }
void CartesianCommunicator::Finalize() {}

// Collectives: identities, as the one process holds the global result already.
void CartesianCommunicator::GlobalSum(float&) {}
void CartesianCommunicator::GlobalSum(double&) {}
void CartesianCommunicator::GlobalSum(unsigned int&) {}
void CartesianCommunicator::GlobalSumVector(float*, int) {}
void CartesianCommunicator::GlobalSumVector(double*, int) {}
void CartesianCommunicator::GlobalSumVector(unsigned int*, int) {}
void CartesianCommunicator::GlobalSumVector(int64_t*, int) {}
void CartesianCommunicator::GlobalMax(double&) {}
void CartesianCommunicator::Barrier() {}
void CartesianCommunicator::Broadcast(int, void*, int) {}
void CartesianCommunicator::BroadcastWorld(int, void*, int) {}

// Rank arithmetic: the one process is its own neighbour.
void CartesianCommunicator::ShiftedRanks(int, int, int& xmit_to_rank, int& recv_from_rank) {
  // On a periodic dimension of extent 1 a shift by s lands on (0 + s) mod 1 = 0, so dimension and
  // distance do not matter.
  xmit_to_rank = 0;
  recv_from_rank = 0;
}

int CartesianCommunicator::RankFromProcessorCoor(std::vector<int>&) { return 0; }

void CartesianCommunicator::ProcessorCoorFromRank(int, std::vector<int>&) {}

// Point-to-point transfers: never requested with every extent 1.
void CartesianCommunicator::SendToRecvFrom(void*, int, void*, int, int) { assertFail(kNoSend); }

void CartesianCommunicator::SendToRecvFromBegin(std::vector<CommsRequest_t>&, void*, int, void*, int, int) {
  assertFail(kNoSendBegin);
}

void CartesianCommunicator::SendToRecvFromComplete(std::vector<CommsRequest_t>& list) {
  // Lets a caller complete unconditionally when it began no transfer; a list with requests cannot
  // stem from SendToRecvFromBegin here, which adds none.
  if (list.empty()) return;
  assertFail(kNoSendComplete);
}

// Nothing is ever in flight.
void CartesianCommunicator::SendToRecvFromProgress(std::vector<CommsRequest_t>&) {}

bool CartesianCommunicator::SharedHalos() const { return false; }
char* CartesianCommunicator::ShmCallBegin(size_t) { return nullptr; }
char* CartesianCommunicator::ShmPartner(int) { return nullptr; }
bool CartesianCommunicator::ShmOnNode(int) const { return false; }
void CartesianCommunicator::ShmPost() {}
void CartesianCommunicator::ShmWait(int) {}
void CartesianCommunicator::ShmCallEnd() {}

}  // namespace Norl
