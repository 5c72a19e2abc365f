// Halos through the node's shared memory (or, with --norl-comms-shm off, by
// messages; the suite runs this program both ways). All processes of these
// runs are on one node, so every neighbour shares the window when the path is
// on. Checked: the path taken is the one asked for (the halo arrives in the
// shared region, or in the caller's buffer); a process that reads its halo
// slowly keeps it whole while the others go on to the next exchanges (they
// must wait for it before writing that region again: seen where a ring of
// three or more processes lets a writer run two calls ahead), and the halo is
// the neighbours' sites; a chain of Dhop and DhopDag calls with one process late
// at each call is the one-process chain bit for bit.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "mpi_test_main.h"
#include "mpi_test_util.h"

using namespace Norl;
using namespace Norl::QCD;
using namespace mpi_test;

namespace {

const std::vector<int> kLatt({8, 8, 8, 8});
typedef iScalar<iScalar<iScalar<vComplexD>>> Site;

void pause(int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

}  // namespace

TEST(MpiSharedHalo, SlowReaderKeepsItsHaloWhileTheOthersGoOn) {
  for (auto mpi : processLayouts()) {
    SCOPED_TRACE("processes " + layoutText(mpi));
    std::vector<int> latt = kLatt, simd({1, 1, 1, 1});
    NorlCartesian layout(latt, simd, mpi);
    const bool split = worldSize() > 1;
    EXPECT_EQ(layout.SharedHalos(), split && CartesianCommunicator::_shared_halos);
    const int longest = (int)(std::max_element(mpi.begin(), mpi.end()) - mpi.begin());
    CartesianStencil stencil(&layout, 8, 0, WilsonMatrix::directions, WilsonMatrix::displacements);
    SimpleCompressor<Site> compress;
    PlaneExchanges<Site> comms;
    std::vector<Site, alignedAllocator<Site>> buffer;
    Lattice<Site> field(&layout);
    std::vector<Lattice<Site>> shifted(8, Lattice<Site>(&layout));
    for (int call = 0; call < 2 * worldSize(); call++) {
      fillSites(field, [&](const std::vector<int>& x) { return lexIndex(x, kLatt) + 10000 * call; });
      // Exchanges of their own on the layout, between the halo exchanges.
      for (int p = 0; p < 8; p++) Cshift(shifted[p], field, WilsonMatrix::directions[p], WilsonMatrix::displacements[p]);
      const Site* halo = stencil.HaloExchangeBegin(field, buffer, compress, comms);
      stencil.HaloExchangeComplete(comms);
      EXPECT_EQ(halo != buffer.data(), layout.SharedHalos());
      if (layout.ThisRank() == call % worldSize()) pause(30);
      unsigned wrong = 0;
      for (int o = 0; o < layout._outer_sites; o++)
        for (int p = 0; p < 8; p++) {
          const CartesianStencil::NeighbourEntry entry{stencil._neighbour_entries[(size_t)o * stencil._point_count + p]};
          if (entry.inHalo() && std::memcmp(&halo[entry.offset()], &shifted[p]._odata[o], sizeof(Site)) != 0) wrong++;
        }
      EXPECT_EQ(globalCount(&layout, wrong), 0u) << "call " << call;
      // Shifts one way round the ring of the longest split: the process that
      // writes to the slow one in the second does not wait for it in the
      // first, so it comes to the slow one's region while that is still read.
      for (int k = 0; k < 2; k++) Cshift(shifted[0], field, longest, 1);
    }
  }
}

TEST(MpiSharedHalo, DhopChainWithALateProcessIsTheOneProcessChain) {
  for (auto mpi : processLayouts()) {
    SCOPED_TRACE("processes " + layoutText(mpi));
    std::vector<int> latt = kLatt, simd = NorlDefaultSimd(4, vComplexF::Nsimd());
    NorlCartesian layout(latt, simd, mpi);
    LatticeGaugeField gauge(&layout);
    FermionField x(&layout), y(&layout);
    NorlParallelRNG rng(&layout);
    fixedSeed seed({9, 10, 11});
    rng.Seed(seed);
    rng.fill(gauge, rng._normal);
    rng.fill(x, rng._normal);
    WilsonMatrix Dw(gauge, 0.1);
    for (int call = 0; call < 8; call++) {
      if (layout.ThisRank() == call % worldSize()) pause(10 * (call % 3));
      if (call % 2 == 0)
        Dw.Dhop(x, y);
      else
        Dw.DhopDag(y, x);
    }
    expectAsOneProcess("dhop_chain", fingerprint(x).text());
  }
}
