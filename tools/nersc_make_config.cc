// nersc_make_config: writes an SU(3) gauge configuration as a NERSC file.
//
//   nersc_make_config [--links near-unit|random|unit] [--epsilon E] [--seed N]
//                     [--size 16.16.16.32] [--datatype 4D_SU3_GAUGE]
//                     [--floating-point IEEE64BIG] [--sequence 4000]
//                     [--output ./ckpoint_lat.4000]
//
// unit: every link the identity (plaquette and link trace exactly 1).
// random: each link from a Gaussian complex 3x3 matrix made unitary by
//   Gram-Schmidt on rows 0 and 1, row 2 = conj(row0 x row1) (det 1).
// near-unit (the default): the same projection applied to 1 + E * Gaussian
//   (default E 0.3), which gives a plaquette well away from 0 and 1.
// The links come from one 64-bit Mersenne twister stream seeded with N, drawn
// site by site in file order, so a seed gives the same configuration on every
// layout. The defaults make the file that Norl_nersc_io reads. Prints the
// header values it wrote; bad options, a lattice of more than 2147483647
// sites among them, exit with status 2 and a usage text before any file is
// touched. The output replaces an existing file only once it is complete.
#include <Norl.h>
#include <parallelIO/NorlNerscRecords.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <random>
#include <string>

using namespace Norl;
using namespace Norl::QCD;

namespace {

void usage(const char* problem) {
  std::fprintf(stderr,
               "nersc_make_config: %s\n"
               "usage: nersc_make_config [--links near-unit|random|unit] [--epsilon E] [--seed N]\n"
               "         [--size X.Y.Z.T] [--datatype 4D_SU3_GAUGE|4D_SU3_GAUGE_3x3]\n"
               "         [--floating-point IEEE32BIG|IEEE32|IEEE32LITTLE|IEEE64BIG|IEEE64|IEEE64LITTLE]\n"
               "         [--sequence N] [--output FILE]\n",
               problem);
  std::exit(2);
}

bool parseInt(const std::string& text, long& value) {
  char* end = nullptr;
  errno = 0;
  value = std::strtol(text.c_str(), &end, 10);
  return !text.empty() && *end == 0 && errno == 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string links = "near-unit", datatype = "4D_SU3_GAUGE", floating_point = "IEEE64BIG";
  std::string output = "./ckpoint_lat.4000";
  std::vector<int> size({16, 16, 16, 32});
  std::string size_text = "16.16.16.32";
  double epsilon = 0.3;
  long seed = 1, sequence = 4000;
  for (int i = 1; i < argc; i++) {
    const std::string option = argv[i];
    if (i + 1 >= argc) usage(("missing value after " + option).c_str());
    const std::string value = argv[++i];
    if (option == "--links") {
      links = value;
    } else if (option == "--epsilon") {
      char* end = nullptr;
      epsilon = std::strtod(value.c_str(), &end);
      if (value.empty() || *end != 0) usage("--epsilon needs a number");
    } else if (option == "--seed") {
      if (!parseInt(value, seed)) usage("--seed needs an integer");
    } else if (option == "--sequence") {
      if (!parseInt(value, sequence) || sequence < INT_MIN || sequence > INT_MAX) usage("--sequence needs an integer");
    } else if (option == "--size") {
      size_text = value;
      std::string text = value;
      NorlCmdOptionIntVector(text, size);
    } else if (option == "--datatype") {
      datatype = value;
    } else if (option == "--floating-point") {
      floating_point = value;
    } else if (option == "--output") {
      output = value;
    } else {
      usage(("unknown option " + option).c_str());
    }
  }
  if (links != "unit" && links != "random" && links != "near-unit") usage("--links is unit, random or near-unit");
  if (size.size() != 4) usage("--size needs four extents, e.g. 16.16.16.32");
  for (int d = 0; d < 4; d++)
    if (size[d] < 2 || size[d] % 2) usage("--size extents must be even and at least 2");
  // The site count in wide arithmetic: a layout counts its sites in an int.
  long double sites = 1;
  for (int d = 0; d < 4; d++) sites *= size[d];
  if (sites > INT_MAX) {
    char problem[256];
    std::snprintf(problem, sizeof(problem), "--size %s has %.0Lf sites, more than %d", size_text.c_str(), sites,
                  INT_MAX);
    usage(problem);
  }
  if (nerscStoredRows(datatype) == 0) usage("--datatype is 4D_SU3_GAUGE or 4D_SU3_GAUGE_3x3");
  if (!nerscNumberFormat(floating_point).known) usage("unknown --floating-point");

  // Start-up without the command line: its options are the tool's own.
  int no_argc = 1;
  char** no_argv = argv;
  Norl_init(&no_argc, &no_argv);

  std::vector<int> simd_layout = NorlDefaultSimd(4, vComplexF::Nsimd());
  std::vector<int> mpi_layout = NorlDefaultMpi();
  NorlCartesian layout(size, simd_layout, mpi_layout);

  LatticeGaugeField Umu(&layout);
  if (links == "unit") {
    NerscSiteValue one;
    zeroit(one);
    for (int mu = 0; mu < 4; mu++)
      for (int i = 0; i < 3; i++) one(mu)()(i, i) = 1.0f;
    std::vector<NerscSiteValue> lanes(layout._inner_sites, one);
    for (auto& site : Umu._odata) merge(site, lanes);
  } else {
    // One serial stream over the global sites in file order (x fastest), so a
    // seed gives the same configuration on every layout.
    std::mt19937_64 engine(seed);
    std::normal_distribution<double> normal;
    const double scale = links == "near-unit" ? epsilon : 1.0;
    std::vector<int> coor;
    NerscSiteValue value;
    for (int n = 0; n < layout._global_sites; n++) {
      IndexToCoor(n, layout._fdimensions, coor);
      for (int mu = 0; mu < 4; mu++) {
        iMatrix<ComplexD, 3> m;
        for (int i = 0; i < 3; i++)
          for (int j = 0; j < 3; j++) {
            const double re = normal(engine);
            const double im = normal(engine);
            m(i, j) = scale * ComplexD(re, im) + (links == "near-unit" && i == j ? 1.0 : 0.0);
          }
        projectToSU3(m);
        for (int i = 0; i < 3; i++)
          for (int j = 0; j < 3; j++) value(mu)()(i, j) = ComplexF(m(i, j));
      }
      pokeSite(value, Umu, coor);
    }
  }

  NerscField header;
  header.datatype = datatype;
  header.floating_point = floating_point;
  header.sequence_number = (int)sequence;
  header.ensemble_label = "nersc_make_config_" + links;
  writeNerscConfiguration(Umu, header, output);

  std::printf("wrote %s: %d %d %d %d %s %s PLAQUETTE %.10g LINK_TRACE %.10g CHECKSUM %08x\n", output.c_str(),
              header.dimension[0], header.dimension[1], header.dimension[2], header.dimension[3],
              header.datatype.c_str(), header.floating_point.c_str(), header.plaquette, header.link_trace,
              header.checksum);
  Norl_finalize();
  return 0;
}
