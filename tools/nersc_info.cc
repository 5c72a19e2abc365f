// nersc_info: what a NERSC gauge configuration holds, and whether its data
// agrees with its header.
//
//   nersc_info FILE...
//
// For each file, in order: a line "FILE", the header keys as "  KEY = VALUE"
// (white space removed, in key order), then
//   "  SEQUENCE_NUMBER is missing, read as 0" when it is,
//   "  dimensions X Y Z T", "  format DATATYPE FLOATING_POINT",
//   "  checksum HHHHHHHH: agrees" or "  checksum: " and the problem,
//   "  FLOATING_POINT IEEE32 data is big-endian (its checksum matches)" when
//                                 plain IEEE32 / IEEE64 data was,
//   "  links: " and the problem when a link holds a NaN or an infinity,
//   "  plaquette P: agrees"       or "  plaquette: " and the problem,
//   "  link trace L: agrees"      or "  link trace: " and the problem,
// and last "  passes" or "  fails". The data is read at the size the header
// gives, on a layout built from it; a file that cannot be read that far (no
// header, a key that does not convert, an unknown DATATYPE or FLOATING_POINT,
// extents that cannot be laid out, a short payload) is reported with
// "  fails: " and the problem instead. Every file is reported; the exit
// status is 1 when any file fails, 2 (with a usage text) without files.
#include <Norl.h>
#include <parallelIO/NorlNerscHeader.h>
#include <parallelIO/NorlNerscRecords.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

using namespace Norl;

namespace {

// The header of file as read, or why it cannot be read; on success the
// header's keys are printed.
std::string readHeader(const std::string& file, NerscField& header) {
  struct stat s;
  if (stat(file.c_str(), &s) != 0) return std::string("cannot open: ") + std::strerror(errno);
  if (!S_ISREG(s.st_mode)) return "not a regular file";
  std::ifstream in(file, std::ios::binary);
  if (!in.is_open()) return std::string("cannot open: ") + std::strerror(errno);
  const NerscHeaderText text = scanNerscHeader(in);
  if (!text.too_long.empty()) return "not a NERSC file: " + text.too_long;
  if (!text.begins) return "not a NERSC file: the first line is not BEGIN_HEADER";
  if (!text.ends) return "no END_HEADER line";
  if (text.payload_offset > INT_MAX) return "header longer than " + std::to_string(INT_MAX) + " bytes";
  for (const auto& key : text.keys) std::printf("  %s = %s\n", key.first.c_str(), key.second.c_str());

  NerscConversionFailure failure;
  if (!fillNerscLeadingKeys(text.keys, header, failure) || !fillNerscTrailingKeys(text.keys, header, failure))
    return nerscConversionMessage(failure);
  header.payload_offset = (int)text.payload_offset;
  if (!text.keys.count("SEQUENCE_NUMBER")) std::printf("  SEQUENCE_NUMBER is missing, read as 0\n");
  std::printf("  dimensions %d %d %d %d\n", header.dimension[0], header.dimension[1], header.dimension[2],
              header.dimension[3]);
  std::printf("  format %s %s\n", header.datatype.c_str(), header.floating_point.c_str());

  if (nerscStoredRows(header.datatype) == 0) return "unknown DATATYPE \"" + header.datatype + "\"";
  if (!nerscNumberFormat(header.floating_point).known)
    return "unknown FLOATING_POINT \"" + header.floating_point + "\"";
  return "";
}

// Why the header's extents cannot be laid out with these SIMD lanes, or empty.
std::string layoutProblem(const NerscField& header, const std::vector<int>& simd) {
  long long sites = 1;
  for (int d = 0; d < 4; d++) {
    const int n = header.dimension[d];
    if (n <= 0 || n % simd[d] != 0)
      return "DIMENSION_" + std::to_string(d + 1) + " " + std::to_string(n) + " is not a positive multiple of " +
             std::to_string(simd[d]);
    sites *= n;
    if (sites > INT_MAX) return "more than " + std::to_string(INT_MAX) + " sites";
  }
  return "";
}

// Why the payload is not the size the header gives, or empty (the file may
// be longer: trailing bytes are not read).
std::string payloadProblem(const std::string& file, const NerscField& header) {
  struct stat s;
  if (stat(file.c_str(), &s) != 0) return std::string("cannot open: ") + std::strerror(errno);
  const long long expected = nerscPayloadBytes(header);
  const long long present = (long long)s.st_size - header.payload_offset;
  if (present >= expected) return "";
  return "payload too short: " + std::to_string(present < 0 ? 0 : present) + " bytes, " +
         std::to_string(expected) + " expected";
}

void printCheck(const char* name, const std::string& value, const std::string& problem) {
  if (problem.empty())
    std::printf("  %s %s: agrees\n", name, value.c_str());
  else
    std::printf("  %s: %s\n", name, problem.c_str());
}

// Reports one file; true when it passes.
bool reportFile(const std::string& file, const std::vector<int>& simd) {
  std::printf("%s\n", file.c_str());
  NerscField header;
  std::string problem = readHeader(file, header);
  if (problem.empty()) problem = layoutProblem(header, simd);
  if (problem.empty()) problem = payloadProblem(file, header);
  if (!problem.empty()) {
    std::printf("  fails: %s\n", problem.c_str());
    return false;
  }

  std::vector<int> dimensions(header.dimension, header.dimension + 4), lanes = simd, processes = NorlDefaultMpi();
  NorlCartesian layout(dimensions, lanes, processes);
  QCD::LatticeGaugeField U(&layout);
  const NerscPayloadCheck check = checkNerscPayload(U, header, file);
  char text[64];
  std::snprintf(text, sizeof(text), "%08x", check.checksum);
  printCheck("checksum", text, check.checksum_problem);
  if (check.big_endian)
    std::printf("  FLOATING_POINT %s data is big-endian (its checksum matches)\n", header.floating_point.c_str());
  if (!check.finite_problem.empty()) std::printf("  links: %s\n", check.finite_problem.c_str());
  std::snprintf(text, sizeof(text), "%.10g", check.plaquette);
  printCheck("plaquette", text, check.plaquette_problem);
  std::snprintf(text, sizeof(text), "%.10g", check.link_trace);
  printCheck("link trace", text, check.link_trace_problem);
  std::printf("  %s\n", check.passes() ? "passes" : "fails");
  return check.passes();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: nersc_info FILE...\n");
    return 2;
  }
  // Start-up without the command line: its arguments are file names.
  int no_argc = 1;
  char** no_argv = argv;
  Norl_init(&no_argc, &no_argv);

  const std::vector<int> simd = NorlDefaultSimd(4, vComplexF::Nsimd());
  bool all_pass = true;
  for (int i = 1; i < argc; i++) {
    all_pass = reportFile(argv[i], simd) && all_pass;
    std::fflush(stdout);
  }
  Norl_finalize();
  return all_pass ? 0 : 1;
}
