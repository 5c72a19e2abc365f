// config_convert: a gauge configuration converted between NERSC and ILDG.
//
//   config_convert IN OUT [--format nersc|ildg] [--precision 32|64]
//                  [--mpi a.b.c.d] [--omp N]
//
// Reads IN, a NERSC, ILDG or SciDAC file (told by its content), with the
// readers' checks, into a double-precision field and writes OUT in the
// format given, by default the other one (ILDG for a NERSC file, NERSC for a
// LIME file), and the precision given, by default IN's; NERSC files are
// written as 4D_SU3_GAUGE_3x3 in IEEE64BIG or IEEE32BIG, ILDG files with the
// SciDAC records. The sequence number is kept. 64-bit numbers pass through
// exactly, 32-bit ones are widened exactly, and 64-bit ones written in 32
// bits are rounded to nearest. --mpi is the process layout of an MPI build
// (one process otherwise), --omp the thread count of a threaded build: the
// file written is the same on every one. Prints
//   read IN: format F size X.Y.Z.T precision P plaquette Q
//   wrote OUT: format F precision P
// (Q in %.10f, the plaquette in double precision). A bad input stops with the
// reader's message; bad options exit with status 2 and a usage text before
// any file is read. OUT replaces an existing file only once it is complete.
#include <Norl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

using namespace Norl;

namespace {

[[noreturn]] void usage(const std::string& problem) {
  std::fprintf(stderr,
               "config_convert: %s\n"
               "usage: config_convert IN OUT [--format nersc|ildg] [--precision 32|64]\n"
               "         [--mpi a.b.c.d] [--omp N]\n",
               problem.c_str());
  std::exit(2);
}

// The library's start-up options, passed on to Norl_init.
const char* const kStartOptions[] = {"--mpi", "--omp"};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) usage("missing IN or OUT");
  const std::string in = argv[1], out = argv[2];
  std::string format_name, precision_name;
  std::vector<char*> start{argv[0]};
  for (int i = 3; i < argc; i++) {
    const std::string option = argv[i];
    if (i + 1 >= argc) usage("missing value after " + option);
    const std::string value = argv[++i];
    if (std::find(std::begin(kStartOptions), std::end(kStartOptions), option) != std::end(kStartOptions))
      start.insert(start.end(), {argv[i - 1], argv[i]});
    else if (option == "--format")
      format_name = value;
    else if (option == "--precision")
      precision_name = value;
    else
      usage("unknown option " + option);
  }
  GaugeFileFormat format = GaugeFileFormat::nersc;
  if (!format_name.empty() && !gaugeFileWriteFormat(format_name, format)) usage("--format is nersc or ildg");
  if (!precision_name.empty() && precision_name != "32" && precision_name != "64") usage("--precision is 32 or 64");

  // Start-up with the library's options only.
  int start_argc = (int)start.size();
  start.push_back(nullptr);
  char** start_argv = start.data();
  Norl_init(&start_argc, &start_argv);

  std::vector<int> dims = gaugeFileExtents(in), simd{1, 1, 1, 1}, mpi = NorlDefaultMpi();
  NorlCartesian layout(dims, simd, mpi);
  QCD::LatticeGaugeFieldD U(&layout);
  const GaugeFileInfo info = readGaugeConfiguration(U, in);
  if (format_name.empty())
    format = info.format == GaugeFileFormat::nersc ? GaugeFileFormat::ildg : GaugeFileFormat::nersc;
  const int precision = precision_name.empty() ? info.precision_bits : std::atoi(precision_name.c_str());
  std::printf("read %s: format %s size %s precision %d plaquette %.10f\n", in.c_str(),
              gaugeFileFormatName(info.format).c_str(), extentsText(dims).c_str(), info.precision_bits, info.plaquette);

  writeGaugeConfiguration(U, out, format, precision, info.sequence_number);
  std::printf("wrote %s: format %s precision %d\n", out.c_str(), gaugeFileFormatName(format).c_str(), precision);
  Norl_finalize();
  return 0;
}
