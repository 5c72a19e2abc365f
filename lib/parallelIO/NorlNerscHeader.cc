#include "parallelIO/NorlNerscHeader.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <istream>

#include "parallelIO/NorlNerscRecords.h"
#include "parallelIO/NorlReplacingFile.h"

namespace Norl {

void removeWhitespace(std::string& s) {
  // The unsigned char parameter matters: std::isspace is undefined for negative values, which
  // bytes above 0x7f would give as a plain char.
  s.erase(std::remove_if(s.begin(), s.end(), [](unsigned char c) { return std::isspace(c) != 0; }), s.end());
}

NerscHeaderText scanNerscHeader(std::istream& in) {
  NerscHeaderText text;
  std::string line;
  // Counts raw bytes, before white space is removed, because it becomes the payload offset:
  // "BEGIN_HEADER\n" advances it by 13.
  long long position = 0;
  // One line of at most kNerscMaxHeaderLine bytes, counted in bytes as read;
  // a line that ends at the end of the input has no newline to count.
  // (A read error, a directory's for one, ends the input like its end.)
  auto next = [&]() {
    line.clear();
    int c = EOF;
    while ((c = in.get()) != EOF && c != '\n') {
      // Tested before the byte is added, so a line of exactly the limit still passes. A line that
      // is too long is not counted in lines, hence the + 1 in its message.
      if ((long)line.size() == kNerscMaxHeaderLine) {
        text.too_long = text.lines == 0 ? "the first line is longer than " + std::to_string(kNerscMaxHeaderLine) + " bytes"
                                        : "NERSC header line " + std::to_string(text.lines + 1) + " is longer than " +
                                              std::to_string(kNerscMaxHeaderLine) + " bytes";
        return false;
      }
      line.push_back((char)c);
    }
    if (c == EOF && line.empty()) return false;
    position += (long long)line.size() + (c == EOF ? 0 : 1);
    text.lines++;
    return true;
  };
  if (!next()) return text;
  removeWhitespace(line);
  if (line != "BEGIN_HEADER") return text;
  text.begins = true;
  while (next()) {
    removeWhitespace(line);
    // White space is already gone from the whole line, inside values too: "ENSEMBLE_ID = my run"
    // is stored as "myrun". Lines without '=' or with nothing before it give no key, and a
    // repeated key keeps its last value.
    const size_t eq = line.find('=');
    if (eq != std::string::npos && eq > 0) {
      std::string key = line.substr(0, eq);
      std::string value = line.substr(eq + 1);
      removeWhitespace(key);
      removeWhitespace(value);
      text.keys[key] = value;
    }
    // Matches anywhere in the line, after the key was stored, so a value holding END_HEADER also
    // ends the header. end_line keeps that line for the reader's message.
    if (line.find("END_HEADER") != std::string::npos) {
      text.ends = true;
      text.payload_offset = position;
      text.end_line = line;
      break;
    }
    // Comes after the END_HEADER test, so a closing line that crosses the limit is still accepted.
    if (position > kNerscMaxHeaderBytes) {
      text.too_long = "NERSC header longer than " + std::to_string(kNerscMaxHeaderBytes) +
                      " bytes without an END_HEADER line";
      break;
    }
  }
  return text;
}

std::string nerscKeyValue(const NerscKeys& keys, const std::string& key) {
  auto it = keys.find(key);
  return it == keys.end() ? std::string() : it->second;
}

namespace {

// The standard library's conversion for each stored type, under its name.
template <class T>
struct Conversion;
template <>
struct Conversion<int> {
  static constexpr const char* name = "stol";
  static long convert(const char* text, char** end) { return std::strtol(text, end, 10); }
  // The number is still a long here, so 3000000000 is refused instead of being cut down by the
  // later cast to int.
  static bool fits(long number) { return number >= INT_MIN && number <= INT_MAX; }
};
template <>
struct Conversion<double> {
  static constexpr const char* name = "stod";
  static double convert(const char* text, char** end) { return std::strtod(text, end); }
  static bool fits(double) { return true; }
};
template <>
struct Conversion<uint32_t> {
  static constexpr const char* name = "stoul";
  static unsigned long convert(const char* text, char** end) { return std::strtoul(text, end, 16); }
  static bool fits(unsigned long) { return true; }  // the low 32 bits are kept
};

}  // namespace

template <class T>
bool convertNerscKey(const NerscKeys& keys, const std::string& key, T& out, NerscConversionFailure& failure) {
  typedef Conversion<T> C;
  const std::string value = nerscKeyValue(keys, key);
  const char* begin = value.c_str();
  char* end = nullptr;
  // The strto functions set errno on a range error but do not clear it on success, so an old
  // ERANGE would be taken for this key's.
  errno = 0;
  const auto number = C::convert(begin, &end);
  const char* problem = nullptr;
  if (end == begin)
    problem = "not a number";
  else if (errno == ERANGE || !C::fits(number))
    problem = "out of range";
  if (problem) {
    failure.key = key;
    failure.value = value;
    failure.conversion = C::name;
    // A missing key reads as an empty string and fails as "not a number"; only the map can tell it
    // from a key that is present with an empty value.
    failure.problem = keys.count(key) ? problem : "missing";
    return false;
  }
  // Reached only on success: after a failure, out keeps its previous value.
  out = (T)number;
  return true;
}

// The template's body is visible only in this source file, so each type that other files use must
// be instantiated here.
template bool convertNerscKey<int>(const NerscKeys&, const std::string&, int&, NerscConversionFailure&);
template bool convertNerscKey<double>(const NerscKeys&, const std::string&, double&, NerscConversionFailure&);
template bool convertNerscKey<uint32_t>(const NerscKeys&, const std::string&, uint32_t&, NerscConversionFailure&);

bool fillNerscLeadingKeys(const NerscKeys& keys, NerscField& field, NerscConversionFailure& failure) {
  field.hdr_version = nerscKeyValue(keys, "HDR_VERSION");
  field.datatype = nerscKeyValue(keys, "DATATYPE");
  field.storage_format = nerscKeyValue(keys, "STORAGE_FORMAT");
  for (int d = 0; d < 4; d++)
    if (!convertNerscKey(keys, "DIMENSION_" + std::to_string(d + 1), field.dimension[d], failure)) return false;
  return true;
}

bool fillNerscTrailingKeys(const NerscKeys& keys, NerscField& field, NerscConversionFailure& failure) {
  if (!convertNerscKey(keys, "LINK_TRACE", field.link_trace, failure)) return false;
  if (!convertNerscKey(keys, "PLAQUETTE", field.plaquette, failure)) return false;
  for (int d = 0; d < 4; d++) field.boundary[d] = nerscKeyValue(keys, "BOUNDARY_" + std::to_string(d + 1));
  if (!convertNerscKey(keys, "CHECKSUM", field.checksum, failure)) return false;
  field.ensemble_id = nerscKeyValue(keys, "ENSEMBLE_ID");
  field.ensemble_label = nerscKeyValue(keys, "ENSEMBLE_LABEL");
  field.sequence_number = 0;
  // The count test comes first, so a missing key leaves the 0 set above, while a key that is
  // present but malformed still fails.
  if (keys.count("SEQUENCE_NUMBER") && !convertNerscKey(keys, "SEQUENCE_NUMBER", field.sequence_number, failure))
    return false;
  field.creator = nerscKeyValue(keys, "CREATOR");
  field.creator_hardware = nerscKeyValue(keys, "CREATOR_HARDWARE");
  field.creation_date = nerscKeyValue(keys, "CREATION_DATE");
  field.archive_date = nerscKeyValue(keys, "ARCHIVE_DATE");
  field.floating_point = nerscKeyValue(keys, "FLOATING_POINT");
  return true;
}

std::string nerscMessage(const std::string& file, const std::string& problem) { return fileMessage(file, problem); }

std::string nerscConversionMessage(const NerscConversionFailure& failure) {
  std::string message = std::string(failure.conversion) + ": header key " + failure.key;
  if (std::string(failure.problem) == "missing") return message + " is missing";
  return message + " = \"" + failure.value + "\" is " + failure.problem;
}

bool nerscFileDimensions(const std::string& file, std::vector<int>& dims) {
  std::ifstream in(file);
  const NerscHeaderText text = scanNerscHeader(in);
  NerscField field;
  NerscConversionFailure failure;
  // A file that did not open yields no first line, so begins stays false and it is refused here as
  // well.
  if (!text.begins || !text.ends || !fillNerscLeadingKeys(text.keys, field, failure)) return false;
  // Assigned before the sign check, so dims can hold the refused extents when the result is false.
  dims.assign(field.dimension, field.dimension + 4);
  for (int d : dims)
    if (d <= 0) return false;
  return true;
}

std::string nerscScanProblem(const std::string& kind, bool opened, int err, const NerscHeaderText& text) {
  if (!text.begins) {
    if (!kind.empty()) return "not a NERSC file: not a regular file (" + kind + ")";
    if (!opened) return "cannot open NERSC file: " + errnoText(err);
    if (!text.too_long.empty()) return "not a NERSC file: " + text.too_long;
    if (text.lines == 0) return "not a NERSC file: empty or unreadable (a directory?)";
    return "not a NERSC file: the first line is not BEGIN_HEADER";
  }
  if (!text.ends)
    return !text.too_long.empty() ? text.too_long
                                  : "NERSC header ends after " + std::to_string(text.lines) +
                                        " lines without an END_HEADER line";
  if (text.payload_offset > INT_MAX) return "NERSC header longer than " + std::to_string(INT_MAX) + " bytes";
  return "";
}

std::string nerscLayoutProblem(const NerscField& header, NorlBase* norl) {
  if (norl->_ndimension != 4)
    return "a NERSC configuration is four-dimensional, the layout has " + std::to_string(norl->_ndimension) +
           " dimensions";
  for (int d = 0; d < 4; d++)
    if (norl->_fdimensions[d] != header.dimension[d])
      return "DIMENSION_" + std::to_string(d + 1) + " is " + std::to_string(header.dimension[d]) +
             ", the layout's extent is " + std::to_string(norl->_fdimensions[d]);
  return "";
}

std::string describeNerscFile(const std::string& file, NerscField& header) {
  header = NerscField();
  const std::string kind = notRegularFile(file, false);
  NerscHeaderText text;
  bool opened = false;
  int err = 0;
  if (kind.empty()) {
    errno = 0;
    std::ifstream in(file);
    opened = in.is_open();
    err = errno;
    text = scanNerscHeader(in);
  }
  const std::string problem = nerscScanProblem(kind, opened, err, text);
  if (!problem.empty()) return problem;
  header.payload_offset = (int)text.payload_offset;
  NerscConversionFailure failure;
  if (!fillNerscLeadingKeys(text.keys, header, failure) || !fillNerscTrailingKeys(text.keys, header, failure))
    return nerscConversionMessage(failure);
  for (int d = 0; d < 4; d++)
    if (header.dimension[d] <= 0)
      return "DIMENSION_" + std::to_string(d + 1) + " is " + std::to_string(header.dimension[d]) +
             ", not a positive extent";
  if (nerscStoredRows(header.datatype) == 0)
    return "unknown DATATYPE \"" + header.datatype + "\" (expected 4D_SU3_GAUGE or 4D_SU3_GAUGE_3x3)";
  if (!nerscNumberFormat(header.floating_point).known)
    return "unknown FLOATING_POINT \"" + header.floating_point +
           "\" (expected IEEE32BIG, IEEE32, IEEE32LITTLE, IEEE64BIG, IEEE64 or IEEE64LITTLE)";
  long long sites = 1;
  for (int d = 0; d < 4; d++) sites *= header.dimension[d];
  if (sites > INT_MAX) return "more than " + std::to_string(INT_MAX) + " sites";
  struct stat s;
  const long long present = stat(file.c_str(), &s) == 0 ? (long long)s.st_size - header.payload_offset : 0;
  const long long expected = nerscPayloadBytes(header);
  if (present < expected)
    return "payload too short: " + std::to_string(std::max(0LL, present)) + " bytes, " + std::to_string(expected) +
           " expected";
  return "";
}

}  // namespace Norl
