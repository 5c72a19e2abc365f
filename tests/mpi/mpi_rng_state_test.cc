// Random number generator state files across processes: the state of a
// fixed-seed generator written on every process layout and thread count is
// byte for byte the one-process file (so a state saved on several processes
// restores on one), and a state restored on any process layout, from the
// file of the one-process run or from one written on another layout of this
// run, continues with the fields of the one-process run, in either
// precision.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "mpi_test_main.h"
#include "mpi_test_util.h"
#include "norl_thread_count.h"

using namespace Norl;
using namespace Norl::QCD;
using namespace mpi_test;

namespace {

const std::vector<int> kLatt({4, 4, 4, 8});

// 1 and 3 threads, as far as the processes of the run have at most 8 in all.
std::vector<int> threadCounts() {
  std::vector<int> counts = {1};
  if (worldSize() * 3 <= 8) counts.push_back(3);
  return counts;
}

// The fields a generator fills next: a single-precision gauge field from
// the normal distribution, then a double-precision one (on its own layout of
// one SIMD lane) from the uniform one, restored from the same file.
std::string nextFields(NorlParallelRNG& rng, const std::string& file, std::vector<int> mpi) {
  LatticeGaugeField U(rng._layout);
  rng.fill(U, rng._normal);
  std::vector<int> latt = kLatt, simd = {1, 1, 1, 1};
  NorlCartesian layout(latt, simd, mpi);
  NorlParallelRNG double_rng(&layout);
  readRngState(double_rng, file);
  LatticeGaugeFieldD V(&layout);
  double_rng.fill(V, double_rng._uniformReal);
  return fingerprint(U).text() + "/" + fingerprint(V).text();
}

}  // namespace

TEST(MpiRngState, SavedOnEveryLayoutRestoredOnEveryLayout) {
  const std::string file = sharedFileName("rng_state_saved");
  const auto layouts = processLayouts();
  const std::string one_process = oneProcessFile("rng_state");
  for (int threads : threadCounts())
    for (auto write_mpi : layouts) {
      SCOPED_TRACE("written on processes " + layoutText(write_mpi) + " with " + std::to_string(threads) +
                   " threads");
      const norl_test::ThreadCount count(threads);
      std::vector<int> latt = kLatt, simd = {1, 1, 1, 2};
      NorlCartesian layout(latt, simd, write_mpi);
      NorlParallelRNG rng(&layout);
      fixedSeed seed({2, 7, 1, 8});
      rng.Seed(seed);
      LatticeColourMatrix advance(&layout);
      rng.fill(advance, rng._normal);
      rng._uniformReal = std::uniform_real_distribution<double>(-0.5, 0.75);
      writeRngState(rng, file);
      if (recordingOneProcess()) writeRngState(rng, one_process);
      expectAsOneProcess("file", fileDigest(file));

      for (auto read_mpi : layouts) {
        SCOPED_TRACE("read on processes " + layoutText(read_mpi));
        NorlCartesian reader_layout(latt, simd, read_mpi);
        NorlParallelRNG restored(&reader_layout);
        readRngState(restored, file);
        expectAsOneProcess("next_fields", nextFields(restored, file, read_mpi));
        if (!one_process.empty() && !recordingOneProcess()) {
          NorlParallelRNG from_one(&reader_layout);
          readRngState(from_one, one_process);
          expectAsOneProcess("next_fields", nextFields(from_one, one_process, read_mpi));
        }
      }
    }
  int rank = 0;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  if (rank == 0) std::remove(file.c_str());
}
