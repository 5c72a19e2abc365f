// NorlIldgIO.h: gauge configurations in ILDG and SciDAC files, the LIME files
// (parallelIO/NorlLime.h) in which lattice collaborations share them.
//
// The links are one binary record, ildg-binary-data or scidac-binary-data:
// sites with x fastest, then y, z, t; at each site the links mu = x, y, z,
// t; each link a 3x3 complex matrix row by row, real part before imaginary
// part; big-endian IEEE numbers of 32 or 64 bits (576 bytes a site at 64).
// These are the records of a NERSC 4D_SU3_GAUGE_3x3 file in IEEE32BIG or
// IEEE64BIG, and they are read and written by the same pieces
// (parallelIO/NorlNerscRecords.h). The checksum is SciDAC's
// (parallelIO/NorlScidacChecksum.h), in a scidac-checksum record:
//   <scidacChecksum><version>1.0</version><suma>HEX</suma><sumb>HEX</sumb>
//
// Where the extents and the precision come from:
//   ildg-binary-data     the ildg-format record: <field>su3gauge</field>,
//                        <precision>32|64</precision>, <lx> <ly> <lz> <lt>
//   scidac-binary-data   (a file without ILDG records) the extents from
//                        <dims>X Y Z T</dims> of scidac-private-file-xml,
//                        the precision F or D from <precision> of
//                        scidac-private-record-xml, whose <datatype> is
//                        QDP_ or USQCD_ F3_ColorMatrix or D3_ColorMatrix
//                        (and <typesize> and <datacount>, when given, 72 or
//                        144 and 4)
// The first record of each type counts. A file is "ildg" when it has an
// ildg-format record, "scidac" otherwise. XML is read tolerantly: NULs
// counted in a record's length end its text, white space around values is
// ignored, tags may carry attributes. The sequence number is
// <sequence_number> of scidac-record-xml (as this writer stores it), else
// "trajectory nr = N" of an xlf-info record, else none.
//
//   IldgField                          what a file says, or is to say
//   describeIldgFile(file, field)      the records walked and described, on
//                                      the calling process: "" or the problem
//   readIldgConfiguration(U, field, file)
//   checkIldgConfiguration(U, field, file)
//                                      the same reading, collective, without
//                                      stopping the program: "" or the
//                                      problem the reader stops with
//   checkIldgPayload(U, field, file)   the reader's checks of the data of a
//                                      described file, without stopping
//   writeIldgConfiguration(U, field, file)
//
// U is a QCD::LatticeGaugeField or a QCD::LatticeGaugeFieldD; numbers are
// converted as the NERSC reader and writer convert them (64-bit numbers into
// double exactly, 32-bit widened exactly, rounded to nearest when
// narrowing).
//
// Reading is collective. Rank 0 walks the records and reads the XML, every
// process gets what it found and checks it alike: a damaged record (see
// walkLimeFile), no binary record, XML values missing or unknown, a
// binary record whose length is not what the extents and precision give, a
// scidac-checksum record whose sums do not read, extents other than the
// layout's. Then every process reads the records of its own block (one
// process: in pieces) and computes the CRCs of its sites on threads; the
// sums are combined by xor. A mismatch with the scidac-checksum record, and
// links that are not finite numbers, stop the program; a file without a
// scidac-checksum record is read with a one-line warning. Bad input stops
// every process with a one-line message naming the file and the problem,
// then the assertion report; checkIldgConfiguration returns the problem.
//
// Writing is collective and writes, as the SciDAC libraries do, the records
//   scidac-private-file-xml  MB   <scidacFile>: version 1.1, spacetime 4,
//                                 dims, volfmt 0
//   scidac-file-xml          ME   <norlGaugeFile>: the creator
//   scidac-private-record-xml MB  <scidacRecord>: version 1.1, the date,
//                                 recordtype 0, datatype USQCD_F3_ColorMatrix
//                                 or USQCD_D3_ColorMatrix, precision F or D,
//                                 colors 3, spins 1, typesize 72 or 144,
//                                 datacount 4
//   scidac-record-xml        -    <norlGaugeConfiguration>: the sequence
//                                 number
//   ildg-format              -    <ildgFormat>: version 1.0, su3gauge, the
//                                 precision, lx ly lz lt
//   ildg-binary-data         -    the links
//   scidac-checksum          ME   the sums, eight hexadecimal digits each
// every XML text ending in a NUL counted in its length. The date is rank
// 0's (or the field's date, when set), so that the file written on any
// process layout is the one-process file. The output replaces the target
// only once complete and on disk (parallelIO/NorlReplacingFile.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lattice/Norl_lattice_types.h"
#include "parallelIO/NorlLime.h"
#include "parallelIO/NorlScidacChecksum.h"
#include "qcd/Norl_qcd_precision_types.h"

namespace Norl {

struct IldgField {
  std::string format;  // "ildg" or "scidac"
  int dimension[4] = {0, 0, 0, 0};
  int precision = 64;  // bits of a stored number: 32 or 64
  int sequence_number = 0;
  bool has_sequence_number = false;
  std::string date;  // of scidac-private-record-xml; writing: now when empty
  // The binary record: its type and where its data is.
  std::string binary_type;
  long long data_offset = 0, data_bytes = 0;
  // Reading: the scidac-checksum record's sums, if there is one; writing:
  // the data's.
  bool has_checksum = false;
  ScidacChecksum checksum;
  std::vector<LimeRecord> records;  // as walked, or as written
};

std::string describeIldgFile(const std::string& file, IldgField& field);

void readIldgConfiguration(QCD::LatticeGaugeField& U, IldgField& field, const std::string& file);
void readIldgConfiguration(QCD::LatticeGaugeFieldD& U, IldgField& field, const std::string& file);
std::string checkIldgConfiguration(QCD::LatticeGaugeField& U, IldgField& field, const std::string& file);
std::string checkIldgConfiguration(QCD::LatticeGaugeFieldD& U, IldgField& field, const std::string& file);

// The data of a described file read into U (laid out at its extents), with
// each problem as the one-line text the reader stops with, empty when that
// check passes: a checksum mismatch (none when the file has no checksum
// record), links that are not finite.
struct IldgPayloadCheck {
  ScidacChecksum checksum;  // of the data
  std::string checksum_problem, finite_problem;
  bool passes() const { return checksum_problem.empty() && finite_problem.empty(); }
};
IldgPayloadCheck checkIldgPayload(QCD::LatticeGaugeField& U, const IldgField& field, const std::string& file);
IldgPayloadCheck checkIldgPayload(QCD::LatticeGaugeFieldD& U, const IldgField& field, const std::string& file);

// The caller sets field.precision and the sequence number (and the date, to
// fix the bytes); the writer fills in the rest.
void writeIldgConfiguration(const QCD::LatticeGaugeField& U, IldgField& field, const std::string& file);
void writeIldgConfiguration(const QCD::LatticeGaugeFieldD& U, IldgField& field, const std::string& file);

}  // namespace Norl
