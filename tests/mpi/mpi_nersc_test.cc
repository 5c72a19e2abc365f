// NERSC configurations across processes: a fixed-seed gauge field written on
// one process layout and read on every process layout of the run comes back
// bit for bit, with the checksum and the plaquette bits of the one-process
// run.
#include <unistd.h>

#include <cstdio>

#include "mpi_test_main.h"
#include "mpi_test_util.h"

using namespace Norl;
using namespace Norl::QCD;
using namespace mpi_test;

namespace {

const std::vector<int> kLatt({8, 8, 8, 16});

// A file name of process 0, known to every process.
std::string sharedFileName() {
  int pid = getpid();
  MPI_Bcast(&pid, 1, MPI_INT, 0, MPI_COMM_WORLD);
  return "/tmp/norl_mpi_nersc_" + std::to_string(pid) + ".cfg";
}

}  // namespace

TEST(MpiNersc, WrittenOnOneLayoutReadOnEveryLayout) {
  const std::string file = sharedFileName();
  const auto layouts = processLayouts();
  for (const std::string& format : {std::string("IEEE32BIG"), std::string("IEEE64LITTLE")})
    for (auto write_mpi : layouts) {
      SCOPED_TRACE(format + " written on processes " + layoutText(write_mpi));
      std::vector<int> latt = kLatt, simd = {1, 1, 1, 2};
      NorlCartesian writer_layout(latt, simd, write_mpi);
      LatticeGaugeField written(&writer_layout);
      NorlParallelRNG rng(&writer_layout);
      fixedSeed seed({4, 3, 2, 1});
      rng.Seed(seed);
      rng.fill(written, rng._normal);
      NerscField header;
      header.datatype = "4D_SU3_GAUGE_3x3";
      header.floating_point = format;
      writeNerscConfiguration(written, header, file);
      writer_layout.Barrier();
      const std::string expect = fingerprint(written).text();
      expectAsOneProcess("checksum_" + format, std::to_string(header.checksum));
      for (auto read_mpi : layouts) {
        SCOPED_TRACE("read on processes " + layoutText(read_mpi));
        std::vector<int> rsimd = {2, 1, 1, 1};
        NorlCartesian reader_layout(latt, rsimd, read_mpi);
        LatticeGaugeField read(&reader_layout);
        NerscField got;
        readNerscConfiguration(read, got, file);
        EXPECT_EQ(fingerprint(read).text(), expect);
        EXPECT_EQ(got.checksum, header.checksum);
        // The plaquette is summed exactly: the same bits on every process
        // and SIMD layout, in the header and recomputed from the data.
        char bits[32];
        std::snprintf(bits, sizeof bits, "%a", got.plaquette);
        expectAsOneProcess("plaquette_" + format, bits);
        std::snprintf(bits, sizeof bits, "%a", averagePlaquette(read));
        expectAsOneProcess("data_plaquette_" + format, bits);
      }
    }
  int rank = 0;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  if (rank == 0) std::remove(file.c_str());
}
