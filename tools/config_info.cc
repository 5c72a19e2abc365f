// config_info: what a gauge configuration file holds, NERSC, ILDG or SciDAC
// (told by its content), and whether its data passes its checks.
//
//   config_info FILE
//
// Prints
//   format nersc|ildg|scidac      scidac: a LIME file without ildg-format
//   size X.Y.Z.T
//   precision 32|64               of the numbers stored
//   checksum ok|missing|mismatch  missing: a LIME file without scidac-checksum
//   plaquette P                   %.10f, in double precision from the links
//                                 as stored
// and for a LIME file then every record in file order,
//   record N type T bytes B flags F
// N counted from 0, B the data length without padding, F one of MB, ME,
// MB+ME and -. A file that cannot be read that far (no header or damaged
// records, values missing or unknown, a payload of the wrong length) prints
// only its records walked, if any; that, a checksum mismatch and the other
// checks of the readers (links that are not finite numbers; for NERSC the
// header's PLAQUETTE and LINK_TRACE against the data's) are reported on
// standard error as "config_info: FILE: problem". The exit status is 0 when
// every check passes or the checksum is only missing, 1 otherwise, 2 (with a
// usage text) for a bad command line. The tool runs on one process.
#include <Norl.h>
#include <parallelIO/NorlNerscHeader.h>
#include <parallelIO/NorlNerscRecords.h>
#include <parallelIO/NorlReplacingFile.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace Norl;

namespace {

void printSummary(const std::string& format, const std::vector<int>& dims, int precision, const char* checksum,
                  double plaquette) {
  std::printf("format %s\nsize %s\nprecision %d\nchecksum %s\nplaquette %.10f\n", format.c_str(),
              extentsText(dims).c_str(), precision, checksum, plaquette);
}

void printRecords(const std::vector<LimeRecord>& records) {
  for (const LimeRecord& r : records)
    std::printf("record %d type %s bytes %lld flags %s\n", r.index, r.type.c_str(), r.bytes, r.flagsText().c_str());
}

// A double-precision field on one process at the file's extents.
struct Field {
  explicit Field(const std::vector<int>& dims)
      : simd{1, 1, 1, 1}, mpi{1, 1, 1, 1}, extents(dims), layout(extents, simd, mpi), U(&layout) {}
  std::vector<int> simd, mpi, extents;
  NorlCartesian layout;
  QCD::LatticeGaugeFieldD U;
};

// Each file's report prints what it found and returns the problems.
std::vector<std::string> reportNersc(const std::string& file) {
  NerscField header;
  const std::string problem = describeNerscFile(file, header);
  if (!problem.empty()) return {problem};
  const std::vector<int> dims(header.dimension, header.dimension + 4);
  Field field(dims);
  const NerscPayloadCheck check = checkNerscPayload(field.U, header, file);
  printSummary("nersc", dims, nerscNumberFormat(header.floating_point).doubles ? 64 : 32,
               check.checksum_problem.empty() ? "ok" : "mismatch", QCD::averagePlaquette(field.U));
  std::vector<std::string> problems;
  for (const std::string* p :
       {&check.checksum_problem, &check.finite_problem, &check.plaquette_problem, &check.link_trace_problem})
    if (!p->empty()) problems.push_back(*p);
  return problems;
}

std::vector<std::string> reportLime(const std::string& file) {
  IldgField description;
  const std::string problem = describeIldgFile(file, description);
  if (!problem.empty()) {
    printRecords(description.records);
    return {problem};
  }
  const std::vector<int> dims(description.dimension, description.dimension + 4);
  Field field(dims);
  const IldgPayloadCheck check = checkIldgPayload(field.U, description, file);
  const char* checksum = !description.has_checksum ? "missing" : check.checksum_problem.empty() ? "ok" : "mismatch";
  printSummary(description.format, dims, description.precision, checksum, QCD::averagePlaquette(field.U));
  printRecords(description.records);
  std::vector<std::string> problems;
  for (const std::string* p : {&check.checksum_problem, &check.finite_problem})
    if (!p->empty()) problems.push_back(*p);
  return problems;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: config_info FILE\n");
    return 2;
  }
  const std::string file = argv[1];
  // Start-up without the command line: its argument is a file name.
  int no_argc = 1;
  char** no_argv = argv;
  Norl_init(&no_argc, &no_argv);

  const std::vector<std::string> problems = limeHasMagic(file) ? reportLime(file) : reportNersc(file);
  std::fflush(stdout);
  for (const std::string& problem : problems) std::fprintf(stderr, "%s\n", fileMessage(file, problem).c_str());

  Norl_finalize();
  return problems.empty() ? 0 : 1;
}
