#include "parallelIO/NorlGaugeFile.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "Norl_assert.h"
#include "Norl_cartesian.h"
#include "Norl_init.h"
#include "parallelIO/NorlIldgIO.h"
#include "parallelIO/NorlNerscHeader.h"
#include "parallelIO/NorlNerscIO.h"
#include "parallelIO/NorlNerscRecords.h"
#include "parallelIO/NorlReplacingFile.h"
#include "qcd/gauge/Norl_qcd_gauge_observables.h"

namespace Norl {

namespace {

constexpr const char* kSource = "parallelIO/NorlGaugeFile";

GaugeFileInfo infoOf(const IldgField& field) {
  GaugeFileInfo info;
  info.format = field.format == "ildg" ? GaugeFileFormat::ildg : GaugeFileFormat::scidac;
  info.dimensions.assign(field.dimension, field.dimension + 4);
  info.precision_bits = field.precision;
  info.sequence_number = field.sequence_number;
  info.checksum_missing = !field.has_checksum;
  return info;
}

GaugeFileInfo infoOf(const NerscField& header) {
  GaugeFileInfo info;
  info.format = GaugeFileFormat::nersc;
  info.dimensions.assign(header.dimension, header.dimension + 4);
  info.precision_bits = nerscNumberFormat(header.floating_point).doubles ? 64 : 32;
  info.sequence_number = header.sequence_number;
  return info;
}

// Whether rank 0 sees the LIME magic, on every process.
bool isLime(NorlBase* norl, const std::string& file) {
  bool lime = norl->_rank == 0 && limeHasMagic(file);
  norl->Broadcast(0, &lime, sizeof(lime));
  return lime;
}

template <class vobj>
GaugeFileInfo readConfiguration(Lattice<vobj>& U, const std::string& file) {
  GaugeFileInfo info;
  if (isLime(U._norl, file)) {
    IldgField field;
    readIldgConfiguration(U, field, file);
    info = infoOf(field);
  } else {
    NerscField header;
    readNerscConfiguration(U, header, file);
    info = infoOf(header);
  }
  info.plaquette = QCD::averagePlaquette(U);
  return info;
}

template <class vobj>
std::string checkConfiguration(Lattice<vobj>& U, const std::string& file, GaugeFileInfo& info) {
  NorlBase* norl = U._norl;
  std::string problem;
  if (isLime(norl, file)) {
    IldgField field;
    problem = checkIldgConfiguration(U, field, file);
    info = infoOf(field);
  } else {
    // Every process reads the header, and all go on only if all could.
    NerscField header;
    problem = agreedProblem(norl, describeNerscFile(file, header));
    if (problem.empty()) problem = nerscLayoutProblem(header, norl);
    if (problem.empty()) {
      const NerscPayloadCheck check = checkNerscPayload(U, header, file);
      for (const std::string* p :
           {&check.checksum_problem, &check.finite_problem, &check.plaquette_problem, &check.link_trace_problem})
        if (problem.empty()) problem = *p;
    }
    info = infoOf(header);
  }
  if (problem.empty()) info.plaquette = QCD::averagePlaquette(U);
  return problem;
}

template <class vobj>
void writeConfiguration(const Lattice<vobj>& U, const std::string& file, GaugeFileFormat format, int precision_bits,
                        int sequence_number) {
  NORL_CHECK_SAYING(format != GaugeFileFormat::scidac, kSource,
                    fileMessage(file, "gauge configurations are written as nersc or ildg files"));
  NORL_CHECK_SAYING(precision_bits == 32 || precision_bits == 64, kSource,
                    fileMessage(file, "cannot write precision " + std::to_string(precision_bits) + " (use 32 or 64)"));
  if (format == GaugeFileFormat::nersc) {
    NerscField header;
    header.datatype = "4D_SU3_GAUGE_3x3";
    header.floating_point = precision_bits == 64 ? "IEEE64BIG" : "IEEE32BIG";
    header.sequence_number = sequence_number;
    writeNerscConfiguration(U, header, file);
  } else {
    IldgField field;
    field.precision = precision_bits;
    field.sequence_number = sequence_number;
    writeIldgConfiguration(U, field, file);
  }
}

}  // namespace

std::string gaugeFileFormatName(GaugeFileFormat format) {
  switch (format) {
    case GaugeFileFormat::nersc:
      return "nersc";
    case GaugeFileFormat::ildg:
      return "ildg";
    case GaugeFileFormat::scidac:
      return "scidac";
  }
  return "";
}

bool gaugeFileWriteFormat(const std::string& name, GaugeFileFormat& format) {
  if (name == "nersc")
    format = GaugeFileFormat::nersc;
  else if (name == "ildg")
    format = GaugeFileFormat::ildg;
  else
    return false;
  return true;
}

bool gaugeFileDimensions(const std::string& file, std::vector<int>& dims) {
  if (!limeHasMagic(file)) return nerscFileDimensions(file, dims);
  IldgField field;
  if (!describeIldgFile(file, field).empty()) return false;
  dims.assign(field.dimension, field.dimension + 4);
  return true;
}

std::string gaugeFileDimensionsProblem(const std::string& file, std::vector<int>& dims) {
  struct stat s;
  if (stat(file.c_str(), &s) != 0) return "cannot open: " + errnoText(errno);
  if (!S_ISREG(s.st_mode)) return "not a regular file";
  if (!gaugeFileDimensions(file, dims)) return "no NERSC or ILDG header with four positive extents";
  return "";
}

std::vector<int> gaugeFileExtents(const std::string& file) {
  std::vector<int> dims;
  if (gaugeFileDimensions(file, dims)) return dims;
  if (limeHasMagic(file)) {
    IldgField field;
    const std::string problem = describeIldgFile(file, field);
    NORL_CHECK_SAYING(problem.empty(), kSource, fileMessage(file, problem));
    return dims;
  }
  // The NERSC reader names the problem; any layout serves it for that.
  std::vector<int> simd{1, 1, 1, 2}, mpi = NorlDefaultMpi();
  dims.assign(4, 4);
  for (size_t d = 0; d < dims.size() && d < mpi.size(); d++) dims[d] *= std::max(mpi[d], 1);
  NorlCartesian layout(dims, simd, mpi);
  NerscField header;
  readNerscHeader(file, &layout, header);
  return dims;  // reached only if the reader accepts this layout's extents
}

GaugeFileInfo readGaugeConfiguration(QCD::LatticeGaugeField& U, const std::string& file) {
  return readConfiguration(U, file);
}
GaugeFileInfo readGaugeConfiguration(QCD::LatticeGaugeFieldD& U, const std::string& file) {
  return readConfiguration(U, file);
}

std::string checkGaugeConfiguration(QCD::LatticeGaugeField& U, const std::string& file, GaugeFileInfo& info) {
  return checkConfiguration(U, file, info);
}
std::string checkGaugeConfiguration(QCD::LatticeGaugeFieldD& U, const std::string& file, GaugeFileInfo& info) {
  return checkConfiguration(U, file, info);
}

void writeGaugeConfiguration(const QCD::LatticeGaugeField& U, const std::string& file, GaugeFileFormat format,
                             int precision_bits, int sequence_number) {
  writeConfiguration(U, file, format, precision_bits, sequence_number);
}
void writeGaugeConfiguration(const QCD::LatticeGaugeFieldD& U, const std::string& file, GaugeFileFormat format,
                             int precision_bits, int sequence_number) {
  writeConfiguration(U, file, format, precision_bits, sequence_number);
}

}  // namespace Norl
