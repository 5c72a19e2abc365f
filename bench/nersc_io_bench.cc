// nersc_io_bench: time to read (and write) a NERSC gauge configuration: the
// whole checked read (header, records, plaquette and link trace compared with
// the header), the records alone with the reader's single-process lane store
// and with pokeSite per site, and a plain read of the file's bytes as the floor.
//
//   nersc_io_bench [--norl 16.16.16.32] [--repeat 7] [--dir /tmp]
//
// Prints the median over the repeats of each variant, in ms per configuration,
// and the ratio pokeSite / lane store of the records alone.
//
//   nersc_io_bench --read FILE [--repeat 7] [--mpi 1.1.1.4]
//
// instead times the checked read of an existing file (a configuration made by
// nersc_make_config, say) on the lattice its header gives, on every process of
// the run: the median in ms and the plaquette read.
#include "bench_timing.h"

#include <parallelIO/NorlNerscHeader.h>
#include <parallelIO/NorlNerscRecords.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>

using namespace Norl;
using namespace Norl::QCD;

namespace {

template <class F>
double medianMs(int repeat, F f) {
  std::vector<double> times;
  for (int r = 0; r < repeat; r++) {
    const double t0 = usecond();
    f();
    times.push_back((usecond() - t0) / 1000.0);
  }
  return bench::median(times);
}

// The checked read of an existing file, on the lattice its header gives.
int timeRead(const std::string& path, int repeat) {
  std::vector<int> latt;
  if (!nerscFileDimensions(path, latt)) {
    std::fprintf(stderr, "nersc_io_bench: %s: no NERSC header with positive dimensions\n", path.c_str());
    return 1;
  }
  std::vector<int> simd = NorlDefaultSimd(4, vComplexF::Nsimd()), mpi = NorlDefaultMpi();
  NorlCartesian layout(latt, simd, mpi);
  LatticeGaugeField U(&layout);
  NerscField header;
  const double read_ms = medianMs(repeat, [&] {
    layout.Barrier();
    readNerscConfiguration(U, header, path);
  });
  std::printf("read %s: lattice %d.%d.%d.%d, processes %d.%d.%d.%d, %s %s, %d repeats\n", path.c_str(), latt[0],
              latt[1], latt[2], latt[3], mpi[0], mpi[1], mpi[2], mpi[3], header.datatype.c_str(),
              header.floating_point.c_str(), repeat);
  std::printf("median %.1f ms, plaquette %.10f\n", read_ms, header.plaquette);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Norl_init(&argc, &argv);
  std::vector<int> latt = NorlCmdOptionExists(argv, argv + argc, "--norl") ? NorlDefaultLatt()
                                                                           : std::vector<int>({16, 16, 16, 32});
  int repeat = 7;
  std::string dir = "/tmp";
  for (int i = 1; i + 1 < argc; i++) {
    if (std::string(argv[i]) == "--repeat") repeat = std::max(1, std::atoi(argv[i + 1]));
    if (std::string(argv[i]) == "--dir") dir = argv[i + 1];
  }
  for (int i = 1; i + 1 < argc; i++)
    if (std::string(argv[i]) == "--read") {
      const int status = timeRead(argv[i + 1], repeat);
      Norl_finalize();
      return status;
    }
  std::vector<int> simd = NorlDefaultSimd(4, vComplexF::Nsimd()), mpi = NorlDefaultMpi();
  NorlCartesian layout(latt, simd, mpi);

  // Random SU(3) links: the reader compares the header's plaquette and link
  // trace with the data's, so the two-row formats need links whose third row
  // the reader can rebuild.
  LatticeGaugeField U(&layout);
  NorlParallelRNG rng(&layout);
  fixedSeed seed({1, 2, 3, 4});
  rng.Seed(seed);
  rng.fill(U, rng._normal);
  std::vector<int> coor;
  NerscSiteValue links;
  for (int n = 0; n < layout._global_sites; n++) {
    IndexToCoor(n, layout._fdimensions, coor);
    peekSite(links, U, coor);
    for (int mu = 0; mu < 4; mu++) projectToSU3(links(mu)());
    pokeSite(links, U, coor);
  }

  std::printf("lattice %d.%d.%d.%d, %d repeats, medians in ms per configuration\n", latt[0], latt[1], latt[2],
              latt[3], repeat);
  std::printf("%-18s %-10s %10s %10s %12s %12s %12s %9s %10s\n", "DATATYPE", "FORMAT", "MB", "write", "read",
              "lane store", "pokeSite", "ratio", "bytes only");
  for (const char* datatype : {"4D_SU3_GAUGE", "4D_SU3_GAUGE_3x3"})
    for (const char* format : {"IEEE32BIG", "IEEE64BIG"}) {
      const std::string path = dir + "/nersc_io_bench.nersc";
      NerscField written;
      written.datatype = datatype;
      written.floating_point = format;
      const double write_ms = medianMs(repeat, [&] { writeNerscConfiguration(U, written, path); });

      LatticeGaugeField V(&layout);
      const double read_ms = medianMs(repeat, [&] {
        NerscField header;
        readNerscConfiguration(V, header, path);
      });

      std::string fp = format;
      const NerscNumberFormat number = nerscNumberFormat(format);
      uint32_t csum = 0;
      auto records = [&](auto store) {
        NerscField header;
        const int offset = readNerscHeader(path, &layout, header);
        forNerscRecord(nerscStoredRows(datatype), number.doubles, [&](auto type) {
          typedef decltype(type) Type;
          csum = readNerscRecords<vLorentzColourMatrix, NerscSiteValue, typename Type::record>(
              V, path, typename Type::munger(), offset, fp, store);
        });
        if (csum != written.checksum) std::printf("checksum differs\n");
      };
      const double lane_ms = medianMs(repeat, [&] { records(NerscLaneStore()); });
      const double poke_ms = medianMs(repeat, [&] { records(NerscPokeSiteStore()); });

      std::vector<char> bytes;
      const double bytes_ms = medianMs(repeat, [&] {
        std::ifstream in(path, std::ios::binary | std::ios::ate);
        bytes.resize(in.tellg());
        in.seekg(0);
        in.read(bytes.data(), bytes.size());
      });
      std::printf("%-18s %-10s %10.1f %10.1f %12.1f %12.1f %12.1f %9.2f %10.1f\n", datatype, format,
                  bytes.size() / 1e6, write_ms, read_ms, lane_ms, poke_ms, poke_ms / lane_ms, bytes_ms);
      std::remove(path.c_str());
    }
  Norl_finalize();
  return 0;
}
