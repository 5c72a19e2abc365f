// Norl_smear: stout smearing of a NERSC, ILDG or SciDAC gauge configuration.
//
//   Norl_smear FILE --stout RHO --steps N --output OUT [--format nersc|ildg]
//              [--mpi a.b.c.d] [--omp N]
//
// Reads the configuration (its format told by its content), as stored, into
// double precision, applies N steps of isotropic stout smearing of weight RHO
// with the staples of all four dimensions (Norl_qcd_stout.h) and writes the
// smeared links to OUT in 64 bits: NERSC 4D_SU3_GAUGE_3x3, IEEE64BIG (the
// default), or ILDG (an existing OUT is replaced once the new file is
// complete). It prints
//   plaquette P        Re tr P / 3 of the file's links, %.12f
//   smeared P'         the same of the smeared links
//   wrote OUT
// The smeared plaquette is the one OUT's header holds. Every sum is exact,
// so the output is the same bits on every process layout (--mpi, in an MPI
// build) and thread count (--omp, in a threaded build). Unknown options and a
// missing FILE, option or value exit with status 2 and a usage text; a bad
// value, a file that cannot be opened or holds no NERSC or ILDG header, data that
// fail the header's checks, and an OUT whose directory cannot be written
// exit with status 1 and a line naming them. What the reader refuses in a
// header it has parsed (an unknown FLOATING_POINT, a short payload) stops
// the program with the reader's message.
#include <Norl.h>
#include <parallelIO/NorlGaugeFile.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

using namespace Norl;
using namespace Norl::QCD;

namespace {

[[noreturn]] void usage(const std::string& problem) {
  std::fprintf(stderr,
               "Norl_smear: %s\n"
               "usage: Norl_smear FILE --stout RHO --steps N --output OUT [--format nersc|ildg]\n"
               "         [--mpi a.b.c.d] [--omp N]\n",
               problem.c_str());
  std::exit(2);
}

[[noreturn]] void fail(const std::string& problem) {
  std::fprintf(stderr, "Norl_smear: %s\n", problem.c_str());
  std::exit(1);
}

// The directory a new file named path goes into.
std::string directoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

const char* const kStartOptions[] = {"--mpi", "--omp"};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || std::string(argv[1]).rfind("--", 0) == 0) usage("missing FILE");
  const std::string file = argv[1];
  double rho = 0;
  long steps = 0;
  std::string output;
  GaugeFileFormat format = GaugeFileFormat::nersc;
  bool have_rho = false, have_steps = false;
  std::vector<char*> start{argv[0]};
  for (int i = 2; i < argc; i++) {
    const std::string option = argv[i];
    const bool known = option == "--stout" || option == "--steps" || option == "--output" || option == "--format" ||
                       std::find(std::begin(kStartOptions), std::end(kStartOptions), option) != std::end(kStartOptions);
    if (!known) usage("unknown option " + option);
    if (i + 1 >= argc) usage("missing value after " + option);
    const std::string value = argv[++i];
    if (option == "--mpi" || option == "--omp") {
      start.insert(start.end(), {argv[i - 1], argv[i]});
    } else if (option == "--stout") {
      if (!NorlCmdOptionNumber(value, rho)) fail("--stout needs a number, not \"" + value + "\"");
      have_rho = true;
    } else if (option == "--steps") {
      if (!NorlCmdOptionNumber(value, steps) || steps < 0 || steps > 1000000000)
        fail("--steps needs an integer >= 0, not \"" + value + "\"");
      have_steps = true;
    } else if (option == "--format") {
      if (!gaugeFileWriteFormat(value, format)) fail("--format is nersc or ildg, not \"" + value + "\"");
    } else {
      if (value.empty()) fail("--output needs a file name");
      output = value;
    }
  }
  if (!have_rho) usage("missing --stout RHO");
  if (!have_steps) usage("missing --steps N");
  if (output.empty()) usage("missing --output OUT");
  if (access(directoryOf(output).c_str(), W_OK | X_OK) != 0)
    fail(output + ": cannot write into " + directoryOf(output) + ": " + std::strerror(errno));

  // Start-up with the library's options only.
  int start_argc = (int)start.size();
  start.push_back(nullptr);
  char** start_argv = start.data();
  Norl_init(&start_argc, &start_argv);

  // The configuration in double precision.
  std::vector<int> dims, simd{1, 1, 1, 1}, mpi = NorlDefaultMpi();
  const std::string unreadable = gaugeFileDimensionsProblem(file, dims);
  if (!unreadable.empty()) fail(file + ": " + unreadable);
  NorlCartesian layout(dims, simd, mpi);
  LatticeGaugeFieldD U(&layout);
  GaugeFileInfo info;
  const std::string problem = checkGaugeConfiguration(U, file, info);
  if (!problem.empty()) fail(file + ": " + problem);
  std::printf("plaquette %.12f\n", info.plaquette);

  // Smearing and the new file.
  LatticeGaugeFieldD smeared(&layout);
  setGaugeField(smeared, stoutSmeared(gaugeLinks(U), rho, (int)steps));
  std::printf("smeared %.12f\n", averagePlaquette(smeared));
  writeGaugeConfiguration(smeared, output, format, 64, info.sequence_number);
  std::printf("wrote %s\n", output.c_str());

  Norl_finalize();
  return 0;
}
