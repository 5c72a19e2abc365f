// NorlNerscHeader.h: the NERSC header parser in pieces, for tests, tools and
// fuzzers that look at headers without stopping the program. The checked entry
// point is readNerscHeader; the format is described in NorlNerscIO.h.
//
//   scanNerscHeader(in)        the lines up to END_HEADER as a key map, and
//                              the byte offset just past the END_HEADER line;
//                              at most kNerscMaxHeaderLine bytes a line and
//                              kNerscMaxHeaderBytes in all are read
//   convertNerscKey<T>(keys, key, out, failure)
//                              one key as a number with the standard library's
//                              rules (leading number converted, trailing text
//                              ignored) and its names for the failures:
//                              T = int (decimal, "stol", must fit an int),
//                              double ("stod"), uint32_t (hexadecimal with or
//                              without 0x, "stoul", low 32 bits kept)
//   fillNerscLeadingKeys, fillNerscTrailingKeys
//                              the fields read before and after the layout
//                              checks, in the header's order; false at the
//                              first key that does not convert (a missing
//                              SEQUENCE_NUMBER reads as 0: many writers omit
//                              the informational key)
#pragma once

#include <cstdint>
#include <iosfwd>
#include <map>
#include <string>
#include <vector>

#include "parallelIO/NorlNerscIO.h"

namespace Norl {

typedef std::map<std::string, std::string> NerscKeys;

constexpr long kNerscMaxHeaderLine = 64 * 1024;
constexpr long kNerscMaxHeaderBytes = 1024 * 1024;

// The header as scanned.
struct NerscHeaderText {
  bool begins = false;           // the first line is BEGIN_HEADER
  bool ends = false;             // a line with END_HEADER was found
  long long payload_offset = 0;  // the byte after that line
  long lines = 0;                // lines read, the first one included
  NerscKeys keys;
  std::string end_line;  // the END_HEADER line without white space
  std::string too_long;  // why the scan stopped at a limit, or empty
};

NerscHeaderText scanNerscHeader(std::istream& in);

// Why a key could not be converted.
struct NerscConversionFailure {
  std::string key;
  std::string value;
  const char* conversion = "";  // "stol", "stod" or "stoul"
  const char* problem = "";     // "missing", "not a number" or "out of range"
};

std::string nerscKeyValue(const NerscKeys& keys, const std::string& key);  // empty when missing

// Defined for T = int, double and uint32_t.
template <class T>
bool convertNerscKey(const NerscKeys& keys, const std::string& key, T& out, NerscConversionFailure& failure);

// HDR_VERSION, DATATYPE, STORAGE_FORMAT, the dimensions.
bool fillNerscLeadingKeys(const NerscKeys& keys, NerscField& field, NerscConversionFailure& failure);
// LINK_TRACE, PLAQUETTE, the boundaries, CHECKSUM, the ensemble, SEQUENCE_NUMBER
// (0 when missing), the creator, the dates and FLOATING_POINT.
bool fillNerscTrailingKeys(const NerscKeys& keys, NerscField& field, NerscConversionFailure& failure);

// The extents a file's header gives, without reading its payload: false when
// the file has no readable header or its dimensions are not all positive (the
// reader then names the problem).
bool nerscFileDimensions(const std::string& file, std::vector<int>& dims);

// Why the scan of a header cannot be read as one, as the reader says it, or
// "": kind is what the path is when it is not a regular file (see
// notRegularFile), opened and err whether the file opened and why not.
std::string nerscScanProblem(const std::string& kind, bool opened, int err, const NerscHeaderText& text);

// Why a header's extents are not the layout's, as the reader says it (the
// first dimension that differs), or "".
std::string nerscLayoutProblem(const NerscField& header, NorlBase* norl);

// The header of a file read and checked as the reader checks it before the
// payload, on the calling process, without stopping the program: "" or the
// problem (no header, a key that does not convert, extents that are not
// positive, an unknown DATATYPE or FLOATING_POINT, a payload shorter than
// the header gives).
std::string describeNerscFile(const std::string& file, NerscField& header);

// "program: file: problem", the form of every NERSC message; control
// characters of the problem (a NUL in a value, say) are written as \xNN
// (fileMessage of NorlReplacingFile.h).
std::string nerscMessage(const std::string& file, const std::string& problem);

// The one-line text for a failed conversion: "stol: header key K is missing",
// "stod: header key K = "V" is not a number", ...
std::string nerscConversionMessage(const NerscConversionFailure& failure);

}  // namespace Norl
