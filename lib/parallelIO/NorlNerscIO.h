// NorlNerscIO.h: gauge configurations in the NERSC archive format.
//
// A file is an ASCII header of "KEY = VALUE" lines between a BEGIN_HEADER line
// and an END_HEADER line, followed directly by one binary record per site:
// t slowest, x fastest; per site the links mu = 0..3; per link a 3x3 complex
// matrix row by row (all three rows for 4D_SU3_GAUGE_3X3, rows 0 and 1 for
// 4D_SU3_GAUGE, the third rebuilt as conj(row0 x row1)), real part first.
//
//   FLOATING_POINT                     numbers  byte order
//   IEEE32BIG                          float    big-endian
//   IEEE32, IEEE32LITTLE               float    little-endian
//   IEEE64BIG                          double   big-endian
//   IEEE64, IEEE64LITTLE               double   little-endian
//
// Files labelled plain IEEE32 / IEEE64 are written big-endian by many
// programs: when the little-endian reading fails the checksum and the
// big-endian reading matches it, the big-endian reading is kept.
// The 3x3 type is accepted as 4D_SU3_GAUGE_3X3 and as 4D_SU3_GAUGE_3x3.
//
// CHECKSUM: the sum modulo 2^32 of the 32-bit words of the stored numbers,
// taken in host order after byte-order conversion (a double adds both halves).
//
//   NerscField                                   the header as a record
//   removeWhitespace(s)
//   readNerscHeader(file, norl, field)           -> payload offset
//   readNerscConfiguration(field, header, file)
//   checkNerscPayload(field, header, file)       -> what the payload says
//                                                   against the header
//   writeNerscConfiguration(field, header, file)
//
// The field is a QCD::LatticeGaugeField (single precision) or a
// QCD::LatticeGaugeFieldD (double precision, SIMD layout {1,1,1,1}); both go
// through one implementation. Reading into double keeps IEEE64 numbers
// exactly, widens IEEE32 numbers exactly and rebuilds a missing third row in
// double; reading into single rounds IEEE64 numbers to nearest. Writing
// IEEE64 from double stores the doubles exactly; writing IEEE32 from double
// rounds to nearest. PLAQUETTE and LINK_TRACE, written and checked, are
// computed from the links in the field's precision.
//
// The pieces below these calls are public too: the header parser in
// NorlNerscHeader.h, the record formats, mungers and readNerscObject in
// NorlNerscRecords.h. The plaquette and link trace of a configuration are in
// qcd/gauge/Norl_qcd_gauge_observables.h.
//
// Reading and writing are collective. Rank 0 reads the header and gives
// every process what it found; every process checks it alike. On one process
// the records are read and written a piece of the payload at a time. On
// several (the MPI build) every process reads and writes the records of its
// own block of the lattice through a subarray view of the file, collectively.
// Either way the records are converted to and from their byte order, munged
// or packed and their words summed on the thread count's threads; the
// checksum is the sum of the sums. The writer's temporary file is made, synced
// and renamed by rank 0 (parallelIO/NorlReplacingFile.h). A failure on any process stops every process with
// the same message; a warning (a missing SEQUENCE_NUMBER, say) is printed
// once.
//
// Reading refuses what is not a regular file (a FIFO or a device would block
// or never end), reads a header line up to 64 KiB and a header up to 1 MiB,
// reads a missing SEQUENCE_NUMBER as 0 (with a one-line warning), and after
// the checksum refuses links that are not finite numbers and a plaquette or
// link trace of the data more than 1e-5 from the header's PLAQUETTE or
// LINK_TRACE (the checksum does not see records in another order).
// Writing goes to a temporary file next to the target, renamed over it once
// complete and on disk: a failed or interrupted write leaves an existing file
// as it was.
//
// Bad input stops the program: first a one-line message on standard error
// naming the file and the problem, then the assertion report.
#pragma once

#include <cstdint>
#include <string>

#include "lattice/Norl_lattice_types.h"
#include "qcd/Norl_qcd_precision_types.h"

namespace Norl {

struct NerscField {
  int dimension[4];
  std::string boundary[4];
  int payload_offset;
  std::string hdr_version;
  std::string storage_format;
  double link_trace;
  double plaquette;
  uint32_t checksum;
  int sequence_number;
  std::string datatype;
  std::string ensemble_id;
  std::string ensemble_label;
  std::string creator;
  std::string creator_hardware;
  std::string creation_date;
  std::string archive_date;
  std::string floating_point;

  NerscField()
      : dimension{0, 0, 0, 0}, payload_offset(0), link_trace(0), plaquette(0), checksum(0), sequence_number(0) {}
};

void removeWhitespace(std::string& s);

int readNerscHeader(std::string file, NorlBase* norl, NerscField& field);

void readNerscConfiguration(QCD::LatticeGaugeField& field, NerscField& header, std::string file);
void readNerscConfiguration(QCD::LatticeGaugeFieldD& field, NerscField& header, std::string file);

// The checks the reader makes of the payload, without stopping the program:
// the checksum (plain IEEE32 / IEEE64 data read big-endian too when the
// little-endian reading fails it), links that are finite numbers, and the
// plaquette and link trace of the data within 1e-5 of the header's. Each
// problem is the one-line text the reader stops with, empty when that check
// passes. The header is one read with known DATATYPE and FLOATING_POINT and
// field is laid out at its dimensions; the payload is read into field, and a
// file that cannot be opened or is too short stops the program as the reader
// does (see nerscPayloadBytes in NorlNerscRecords.h).
struct NerscPayloadCheck {
  uint32_t checksum = 0;    // of the reading kept
  bool big_endian = false;  // plain IEEE32 / IEEE64 data kept as read big-endian
  double plaquette = 0;
  double link_trace = 0;
  std::string checksum_problem, finite_problem, plaquette_problem, link_trace_problem;
  bool passes() const {
    return checksum_problem.empty() && finite_problem.empty() && plaquette_problem.empty() &&
           link_trace_problem.empty();
  }
};

NerscPayloadCheck checkNerscPayload(QCD::LatticeGaugeField& field, const NerscField& header, const std::string& file);
NerscPayloadCheck checkNerscPayload(QCD::LatticeGaugeFieldD& field, const NerscField& header, const std::string& file);

// The caller sets header.datatype and header.floating_point and any
// descriptive keys; empty descriptive keys get defaults. The writer fills in
// the dimensions, PLAQUETTE, LINK_TRACE and CHECKSUM, and the payload offset.
void writeNerscConfiguration(const QCD::LatticeGaugeField& field, NerscField& header, std::string file);
void writeNerscConfiguration(const QCD::LatticeGaugeFieldD& field, NerscField& header, std::string file);

}  // namespace Norl
