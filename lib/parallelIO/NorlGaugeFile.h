// NorlGaugeFile.h: gauge configurations in whichever format a file holds, the
// entry point of programs that read or write them.
//
//   GaugeFileFormat                    nersc (parallelIO/NorlNerscIO.h),
//                                      ildg or scidac (a LIME file with or
//                                      without an ildg-format record,
//                                      parallelIO/NorlIldgIO.h)
//   gaugeFileFormatName(format)        "nersc", "ildg" or "scidac"
//   gaugeFileWriteFormat(name, format) the format of a writer's --format
//                                      option: "nersc" or "ildg"; false for
//                                      any other name
//   gaugeFileDimensions(file, dims)    the extents of the file's lattice, read
//                                      on the calling process; false when the
//                                      file does not give them
//   gaugeFileDimensionsProblem(file, dims)
//                                      the same, "" when the file gives them,
//                                      else why not ("cannot open: REASON",
//                                      "not a regular file", "no NERSC or ILDG
//                                      header with four positive extents"),
//                                      for programs that report bad input
//                                      themselves
//   gaugeFileExtents(file)             the same, or the program stops with the
//                                      reader's message (for programs that
//                                      lay out their lattice from the file)
//   readGaugeConfiguration(U, file)    -> GaugeFileInfo
//   checkGaugeConfiguration(U, file, info)
//                                      the same reading and checks without
//                                      stopping the program: "" (and info)
//                                      when U holds the file's links, else
//                                      the one-line problem the reader names,
//                                      for programs that report bad input
//                                      themselves
//   writeGaugeConfiguration(U, file, format, precision_bits, sequence_number)
//
// The format is told by the file's content, never by its name: a file that
// begins with the LIME magic (45 67 89 ab) is read as ILDG or SciDAC, any
// other as NERSC, whose reader then names what is wrong with it. U is a
// QCD::LatticeGaugeField or a QCD::LatticeGaugeFieldD laid out at the
// file's extents; reading and writing are collective, with the readers' and
// writers' checks, messages and conversions. The writer writes NERSC files
// as 4D_SU3_GAUGE_3x3 in IEEE64BIG or IEEE32BIG, ILDG files with the SciDAC
// records (see NorlIldgIO.h), in 64 or 32 bits whatever U's precision.
#pragma once

#include <string>
#include <vector>

#include "lattice/Norl_lattice_types.h"
#include "qcd/Norl_qcd_precision_types.h"

namespace Norl {

enum class GaugeFileFormat { nersc, ildg, scidac };

std::string gaugeFileFormatName(GaugeFileFormat format);
bool gaugeFileWriteFormat(const std::string& name, GaugeFileFormat& format);

// What a program needs to know of a configuration it read.
struct GaugeFileInfo {
  GaugeFileFormat format = GaugeFileFormat::nersc;
  std::vector<int> dimensions;
  int precision_bits = 64;        // of the numbers stored
  int sequence_number = 0;        // SEQUENCE_NUMBER, the LIME file's (0 when it gives none)
  bool checksum_missing = false;  // a LIME file without scidac-checksum, read unchecked
  double plaquette = 0;           // of U as read, in U's precision
};

bool gaugeFileDimensions(const std::string& file, std::vector<int>& dims);
std::string gaugeFileDimensionsProblem(const std::string& file, std::vector<int>& dims);
std::vector<int> gaugeFileExtents(const std::string& file);

GaugeFileInfo readGaugeConfiguration(QCD::LatticeGaugeField& U, const std::string& file);
GaugeFileInfo readGaugeConfiguration(QCD::LatticeGaugeFieldD& U, const std::string& file);
std::string checkGaugeConfiguration(QCD::LatticeGaugeField& U, const std::string& file, GaugeFileInfo& info);
std::string checkGaugeConfiguration(QCD::LatticeGaugeFieldD& U, const std::string& file, GaugeFileInfo& info);

// format nersc or ildg, precision_bits 32 or 64; anything else stops the
// program with a message.
void writeGaugeConfiguration(const QCD::LatticeGaugeField& U, const std::string& file, GaugeFileFormat format,
                             int precision_bits, int sequence_number);
void writeGaugeConfiguration(const QCD::LatticeGaugeFieldD& U, const std::string& file, GaugeFileFormat format,
                             int precision_bits, int sequence_number);

}  // namespace Norl
