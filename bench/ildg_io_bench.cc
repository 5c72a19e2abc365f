// ildg_io_bench: time to write and read a double-precision gauge
// configuration as an ILDG file against the NERSC path with the same
// payload bytes (4D_SU3_GAUGE_3x3, IEEE64BIG), and what each format's own
// checks cost.
//
//   ildg_io_bench [--lattices 16.16.16.32,32.32.32.32] [--repeat 5]
//                 [--dir /tmp] [--mpi a.b.c.d] [--omp N]
//
// For each lattice a random field is written and read back through
// writeIldgConfiguration and readIldgConfiguration, then through
// writeNerscConfiguration and readNerscConfiguration, --repeat times each;
// a write includes making the file durable (fsync and rename). The columns
// are the medians in ms and the rates in MB/s of the payload, and the checks
// of each format alone: for ILDG the CRC-32s and sums of every site of a
// payload in memory (on rank 0), for NERSC the plaquette and link trace its
// writer puts in the header and its reader compares with the data, both on
// the thread count's threads. A field read back that differs from the one
// written is reported as a MISMATCH. On several processes (the MPI build)
// every process writes and reads its own block:
//   mpirun -np 2 bench/ildg_io_bench --mpi 1.1.1.2
//   mpirun -np 4 bench/ildg_io_bench --mpi 1.1.2.2
#include <cstdio>
#include <cstring>
#include <numeric>
#include <sstream>

#include "bench_timing.h"

using namespace Norl;
using namespace Norl::QCD;

namespace {

// The median in ms of repeat calls of f, each between barriers of layout
// when it is given.
template <class F>
double medianMs(int repeat, NorlBase* layout, F f) {
  std::vector<double> times;
  for (int r = 0; r < repeat; r++) {
    if (layout) layout->Barrier();
    const double t0 = usecond();
    f();
    if (layout) layout->Barrier();
    times.push_back((usecond() - t0) / 1000.0);
  }
  return bench::median(times);
}

// The sums of count sites of site_bytes each, on threads.
ScidacChecksum siteSums(const std::vector<char>& bytes, size_t site_bytes) {
  const int sites = (int)(bytes.size() / site_bytes);
  std::vector<ScidacChecksum> sums(threadShareCount());
  threadShares(sites, [&](int t, int begin, int end) {
    for (int r = begin; r < end; r++) sums[t].add(scidacCrc(bytes.data() + (size_t)r * site_bytes, site_bytes), r);
  });
  ScidacChecksum all;
  for (const ScidacChecksum& s : sums) all.merge(s);
  return all;
}

}  // namespace

int main(int argc, char** argv) {
  Norl_init(&argc, &argv);
  const int repeat = std::max(1, std::atoi(bench::optionText(argc, argv, "--repeat", "5").c_str()));
  const std::string dir = bench::optionText(argc, argv, "--dir", "/tmp");
  std::vector<std::vector<int>> lattices;
  std::istringstream list(bench::optionText(argc, argv, "--lattices", "16.16.16.32,32.32.32.32"));
  for (std::string text; std::getline(list, text, ',');) {
    std::vector<int> latt;
    NorlCmdOptionIntVector(text, latt);
    lattices.push_back(latt);
  }
  std::vector<int> simd{1, 1, 1, 1}, mpi = NorlDefaultMpi();
  std::printf("double-precision links, processes %s, %d threads, %d repeats, medians\n", extentsText(mpi).c_str(),
              threadShareCount(), repeat);
  std::printf("%-12s %-6s %8s %10s %10s %10s %10s %10s\n", "lattice", "format", "MB", "write ms", "read ms",
              "write MB/s", "read MB/s", "checks ms");
  for (std::vector<int>& latt : lattices) {
    NorlCartesian layout(latt, simd, mpi);
    LatticeGaugeFieldD U(&layout), V(&layout);
    NorlParallelRNG rng(&layout);
    fixedSeed seed({1, 2, 3, 4});
    rng.Seed(seed);
    rng.fill(U, rng._normal);
    const double mb = layout._global_sites * 576.0 / 1e6;
    for (const std::string name : {"ildg", "nersc"}) {
      const std::string path = dir + "/ildg_io_bench." + name;
      const bool ildg = name == "ildg";
      double write_ms, read_ms, checks_ms = 0;
      if (ildg) {
        IldgField field;
        field.precision = 64;
        write_ms = medianMs(repeat, &layout, [&] { writeIldgConfiguration(U, field, path); });
        read_ms = medianMs(repeat, &layout, [&] { readIldgConfiguration(V, field, path); });
        if (layout._rank == 0) {
          std::vector<char> bytes((size_t)layout._global_sites * 576);
          std::iota(bytes.begin(), bytes.end(), 0);
          volatile uint32_t kept = 0;  // the sums are used
          checks_ms = medianMs(repeat, nullptr, [&] { kept = kept ^ siteSums(bytes, 576).suma; });
        }
      } else {
        NerscField header;
        header.datatype = "4D_SU3_GAUGE_3x3";
        header.floating_point = "IEEE64BIG";
        write_ms = medianMs(repeat, &layout, [&] { writeNerscConfiguration(U, header, path); });
        read_ms = medianMs(repeat, &layout, [&] { readNerscConfiguration(V, header, path); });
        checks_ms = medianMs(repeat, &layout, [&] {
          averagePlaquette(V);
          averageLinkTrace(V);
        });
      }
      unsigned differ = std::memcmp(U._odata.data(), V._odata.data(), U._odata.size() * sizeof(U._odata[0])) != 0;
      layout.GlobalSum(differ);
      std::printf("%-12s %-6s %8.1f %10.1f %10.1f %10.0f %10.0f %10.1f%s\n", extentsText(latt).c_str(), name.c_str(),
                  mb, write_ms, read_ms, mb / write_ms * 1e3, mb / read_ms * 1e3, checks_ms,
                  differ ? "  MISMATCH: the field read differs from the field written" : "");
      layout.Barrier();
      if (layout._rank == 0) std::remove(path.c_str());
    }
  }
  Norl_finalize();
  return 0;
}
