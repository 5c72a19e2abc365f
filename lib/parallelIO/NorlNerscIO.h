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
// Exported:
//   NerscField                                the header as a record
//   removeWhitespace(s)
//   readNerscHeader(file, norl, field)        -> payload offset
//   readNerscConfiguration(field, header, file)
//   readNerscObject<vobj,sobj,fobj,munger>(field, file, munge, offset, format)
//                                             -> checksum of the records read
//   NerscSimpleMunger, Nersc3x2munger         record -> site value
//   writeNerscConfiguration(field, header, file)
//   nerscPlaquette(field), nerscLinkTrace(field)   double-precision averages
//
// Reading and writing are collective: only rank 0 touches the file; site
// values go to their owners the way pokeSite sends them (broadcast from rank
// 0, the owner stores) and come back the way peekSite does.
//
// Bad input stops the program: first a one-line message on standard error
// naming the file and the problem, then the assertion report.
#pragma once

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <istream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Norl_assert.h"
#include "Norl_layout.h"
#include "Norl_tensor_unary.h"
#include "Norl_types.h"
#include "lattice/Norl_lattice_arith.h"
#include "lattice/Norl_lattice_cshift.h"
#include "lattice/Norl_lattice_peekpoke.h"

namespace Norl {

namespace nersc_detail {
constexpr const char* kSource = NORL_HEADER_SOURCE("parallelIO/NorlNerscIO");
constexpr const char* kHeaderFunction = "int Norl::readNerscHeader(std::string, Norl::NorlBase *, Norl::NerscField &)";
constexpr AssertSite kBeginHeader{"line==std::string(\"BEGIN_HEADER\")", kSource, 146, kHeaderFunction};
constexpr AssertSite kFourDimensions{"norl->_ndimension == 4", kSource, 176, kHeaderFunction};
constexpr AssertSite kSameDimensions{"norl->_fdimensions[d]==field.dimension[d]", kSource, 178, kHeaderFunction};
constexpr AssertSite kUnknownDatatype{
    "0", kSource, 544, "void Norl::readNerscConfiguration(LatticeGaugeField &, Norl::NerscField &, std::string)"};
}  // namespace nersc_detail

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

inline void removeWhitespace(std::string& s) {
  s.erase(std::remove_if(s.begin(), s.end(), [](unsigned char c) { return std::isspace(c) != 0; }), s.end());
}

// Record types of the payload and the site value they become.
template <class T>
using NerscTwoRowRecord = iVector<iVector<iVector<std::complex<T>, 3>, 2>, 4>;
template <class T>
using NerscFullRecord = iVector<iScalar<iMatrix<std::complex<T>, 3>>, 4>;
typedef QCD::vLorentzColourMatrix::scalar_object NerscSiteValue;

namespace nersc_detail {

////////////////////////////////////////////////////////////////////////////////
// Messages
inline void complain(const std::string& file, const std::string& problem) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s: %s: %s\n", program_invocation_short_name, file.c_str(), problem.c_str());
  std::fflush(stderr);
}

inline std::string hex32(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof(text), "%08x", value);
  return text;
}

////////////////////////////////////////////////////////////////////////////////
// Header text: the lines up to END_HEADER, as a key map, and the byte offset
// just past the END_HEADER line.
struct NerscHeaderText {
  bool begins = false;        // the first line is BEGIN_HEADER
  bool ends = false;          // an END_HEADER line was found
  long long payload_offset = 0;
  long lines = 0;             // lines read, the first one included
  std::map<std::string, std::string> keys;
};

inline NerscHeaderText scanNerscHeader(std::istream& in) {
  NerscHeaderText text;
  std::string line;
  long long position = 0;
  // Lines are counted in bytes as read; a line that ends at the end of the
  // file has no newline to count.
  auto next = [&]() {
    if (!std::getline(in, line)) return false;
    position += (long long)line.size() + (in.eof() ? 0 : 1);
    text.lines++;
    return true;
  };
  if (!next()) return text;
  removeWhitespace(line);
  if (line != "BEGIN_HEADER") return text;
  text.begins = true;
  while (next()) {
    removeWhitespace(line);
    const size_t eq = line.find('=');
    if (eq != std::string::npos && eq > 0) {
      std::string key = line.substr(0, eq);
      std::string value = line.substr(eq + 1);
      removeWhitespace(key);
      removeWhitespace(value);
      text.keys[key] = value;
    }
    if (line.find("END_HEADER") != std::string::npos) {
      text.ends = true;
      text.payload_offset = position;
      break;
    }
  }
  return text;
}

////////////////////////////////////////////////////////////////////////////////
// Number conversions with the standard library's rules (leading number in the
// base, trailing text ignored) and its names for the failures.
struct ConversionFailure {
  std::string key;
  std::string value;
  const char* conversion = "";
  const char* problem = "";
};

inline std::string keyValue(const std::map<std::string, std::string>& keys, const std::string& key) {
  auto it = keys.find(key);
  return it == keys.end() ? std::string() : it->second;
}

inline bool failConversion(ConversionFailure& failure, const std::map<std::string, std::string>& keys,
                           const std::string& key, const std::string& value, const char* conversion,
                           const char* problem) {
  failure.key = key;
  failure.value = value;
  failure.conversion = conversion;
  failure.problem = keys.count(key) ? problem : "missing";
  return false;
}

// Decimal integer (stol) that must also fit the int it is stored in.
inline bool toInt(const std::map<std::string, std::string>& keys, const std::string& key, int& out,
                  ConversionFailure& failure) {
  const std::string value = keyValue(keys, key);
  const char* begin = value.c_str();
  char* end = nullptr;
  errno = 0;
  const long number = std::strtol(begin, &end, 10);
  if (end == begin) return failConversion(failure, keys, key, value, "stol", "not a number");
  if (errno == ERANGE || number < INT_MIN || number > INT_MAX)
    return failConversion(failure, keys, key, value, "stol", "out of range");
  out = (int)number;
  return true;
}

inline bool toDouble(const std::map<std::string, std::string>& keys, const std::string& key, double& out,
                     ConversionFailure& failure) {
  const std::string value = keyValue(keys, key);
  const char* begin = value.c_str();
  char* end = nullptr;
  errno = 0;
  const double number = std::strtod(begin, &end);
  if (end == begin) return failConversion(failure, keys, key, value, "stod", "not a number");
  if (errno == ERANGE) return failConversion(failure, keys, key, value, "stod", "out of range");
  out = number;
  return true;
}

// Hexadecimal with or without 0x (stoul); the low 32 bits are kept.
inline bool toChecksum(const std::map<std::string, std::string>& keys, const std::string& key, uint32_t& out,
                       ConversionFailure& failure) {
  const std::string value = keyValue(keys, key);
  const char* begin = value.c_str();
  char* end = nullptr;
  errno = 0;
  const unsigned long number = std::strtoul(begin, &end, 16);
  if (end == begin) return failConversion(failure, keys, key, value, "stoul", "not a number");
  if (errno == ERANGE) return failConversion(failure, keys, key, value, "stoul", "out of range");
  out = (uint32_t)number;
  return true;
}

// The keys before the layout checks, in the order they are read.
inline bool fillLeadingKeys(const std::map<std::string, std::string>& keys, NerscField& field,
                            ConversionFailure& failure) {
  field.hdr_version = keyValue(keys, "HDR_VERSION");
  field.datatype = keyValue(keys, "DATATYPE");
  field.storage_format = keyValue(keys, "STORAGE_FORMAT");
  for (int d = 0; d < 4; d++)
    if (!toInt(keys, "DIMENSION_" + std::to_string(d + 1), field.dimension[d], failure)) return false;
  return true;
}

// The keys after the layout checks.
inline bool fillTrailingKeys(const std::map<std::string, std::string>& keys, NerscField& field,
                             ConversionFailure& failure) {
  if (!toDouble(keys, "LINK_TRACE", field.link_trace, failure)) return false;
  if (!toDouble(keys, "PLAQUETTE", field.plaquette, failure)) return false;
  for (int d = 0; d < 4; d++) field.boundary[d] = keyValue(keys, "BOUNDARY_" + std::to_string(d + 1));
  if (!toChecksum(keys, "CHECKSUM", field.checksum, failure)) return false;
  field.ensemble_id = keyValue(keys, "ENSEMBLE_ID");
  field.ensemble_label = keyValue(keys, "ENSEMBLE_LABEL");
  if (!toInt(keys, "SEQUENCE_NUMBER", field.sequence_number, failure)) return false;
  field.creator = keyValue(keys, "CREATOR");
  field.creator_hardware = keyValue(keys, "CREATOR_HARDWARE");
  field.creation_date = keyValue(keys, "CREATION_DATE");
  field.archive_date = keyValue(keys, "ARCHIVE_DATE");
  field.floating_point = keyValue(keys, "FLOATING_POINT");
  return true;
}

inline void reportConversion(const std::string& file, const ConversionFailure& failure) {
  std::string problem = std::string(failure.conversion) + ": header key " + failure.key;
  if (std::strcmp(failure.problem, "missing") == 0)
    problem += " is missing";
  else
    problem += " = \"" + failure.value + "\" is " + failure.problem;
  complain(file, problem);
}

////////////////////////////////////////////////////////////////////////////////
// Formats
struct NumberFormat {
  bool known = false;
  bool doubles = false;
  bool big_endian = false;
  bool unsuffixed = false;  // plain IEEE32 / IEEE64: the byte order is in doubt
};

inline NumberFormat numberFormat(const std::string& name) {
  NumberFormat f;
  f.known = true;
  if (name == "IEEE32BIG") {
    f.big_endian = true;
  } else if (name == "IEEE32") {
    f.unsuffixed = true;
  } else if (name == "IEEE32LITTLE") {
  } else if (name == "IEEE64BIG") {
    f.doubles = f.big_endian = true;
  } else if (name == "IEEE64") {
    f.doubles = f.unsuffixed = true;
  } else if (name == "IEEE64LITTLE") {
    f.doubles = true;
  } else {
    f.known = false;
  }
  return f;
}

// Rows stored per link: 2, 3, or 0 for an unknown DATATYPE.
inline int storedRows(const std::string& datatype) {
  if (datatype == "4D_SU3_GAUGE") return 2;
  if (datatype == "4D_SU3_GAUGE_3X3" || datatype == "4D_SU3_GAUGE_3x3") return 3;
  return 0;
}

// Byte reversal of every word of a buffer, for words of 4 or 8 bytes.
inline void reverseWords(void* data, size_t bytes, int word) {
  unsigned char* p = static_cast<unsigned char*>(data);
  if (word == 4) {
    for (size_t i = 0; i + 4 <= bytes; i += 4) {
      uint32_t w;
      std::memcpy(&w, p + i, 4);
      w = __builtin_bswap32(w);
      std::memcpy(p + i, &w, 4);
    }
  } else if (word == 8) {
    for (size_t i = 0; i + 8 <= bytes; i += 8) {
      uint64_t w;
      std::memcpy(&w, p + i, 8);
      w = __builtin_bswap64(w);
      std::memcpy(p + i, &w, 8);
    }
  }
}

// Word size to reverse for a number format: 4, 8, or 0 to keep.
inline int reversedWordBytes(const NumberFormat& format) {
  return format.big_endian ? (format.doubles ? 8 : 4) : 0;
}

// Sum of the 32-bit words of an object, modulo 2^32.
template <class T>
inline uint32_t wordSum(const T& object) {
  static_assert(sizeof(T) % 4 == 0, "records are whole 32-bit words");
  uint32_t sum = 0;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(&object);
  for (size_t i = 0; i < sizeof(T); i += 4) {
    uint32_t w;
    std::memcpy(&w, p + i, 4);
    sum += w;
  }
  return sum;
}

inline ComplexF mulF(const ComplexF& a, const ComplexF& b) {
  return ComplexF(a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real());
}

template <class T>
inline ComplexF toSingle(const std::complex<T>& c) {
  return ComplexF((float)c.real(), (float)c.imag());
}

// How a site value read on rank 0 reaches the field.
struct PokeSiteStore {
  template <class vobj, class sobj>
  void operator()(const sobj& value, Lattice<vobj>& field, const std::vector<int>& site) const {
    pokeSite(value, field, site);
  }
};
// The same collective pattern as pokeSite, with the checks of pokeSite, but
// the owner stores the one lane instead of extracting and merging the whole
// outer site.
struct LaneStore {
  template <class vobj, class sobj>
  void operator()(const sobj& value, Lattice<vobj>& field, const std::vector<int>& site) const {
    NorlBase* norl = field._norl;
    peekpoke_detail::checkSite<vobj, sobj>("void Norl::pokeSite(const sobj &, Lattice<vobj> &, std::vector<int> &)",
                                           field, site, norl->_inner_sites);
    int rank, odx, idx;
    norl->GlobalCoorToRankIndex(rank, odx, idx, site);
    sobj s = value;
    norl->Broadcast(0, &s, sizeof(s));
    if (rank == norl->_rank) insertLane(field._odata[odx], s, idx);
  }
};

// Reads every record in file order and stores the munged values; returns
// the checksum on every rank.
template <class vobj, class sobj, class fobj, class munger, class store>
inline uint32_t readRecords(Lattice<vobj>& field, const std::string& file, munger munge, int offset,
                            const std::string& format, store put) {
  NorlBase* norl = field._norl;
  const int word = reversedWordBytes(numberFormat(format));
  const std::vector<int>& dims = norl->_fdimensions;
  const long total = (long)dims[0] * dims[1] * dims[2] * dims[3];

  std::ifstream fin;
  if (norl->_rank == 0) {
    errno = 0;
    fin.open(file, std::ios::in | std::ios::binary);
    if (!fin.is_open()) {
      const int err = errno;
      complain(file, std::string("cannot open for reading: ") + (err ? std::strerror(err) : "unknown reason"));
      NORL_CHECK(fin.is_open(), kSource);
    }
    fin.seekg(offset);
  }

  field = Zero();
  uint32_t csum = 0;
  sobj value;
  zeroit(value);
  long records = 0;
  std::vector<int> site(4);
  // A time slice at a time: rank 0 reads its records, converts and munges
  // them on thread shares (the checksum is a sum modulo 2^32, the same in any
  // order), then every site is stored in file order.
  const int slice = dims[0] * dims[1] * dims[2];
  std::vector<fobj> slice_records(norl->_rank == 0 ? slice : 0);
  std::vector<sobj> slice_values(slice, value);
  std::vector<uint32_t> share_csum(threadShareCount());
  for (int t = 0; t < dims[3]; t++) {
    if (norl->_rank == 0) {
      for (int k = 0; k < slice; k++) {
        fobj& record = slice_records[k];
        fin.read(reinterpret_cast<char*>(&record), sizeof(fobj));
        const bool complete = fin.gcount() == (std::streamsize)sizeof(fobj);
        if (!complete) {
          const bool error = fin.bad();
          const int err = errno;
          std::ostringstream problem;
          problem << (error ? "read error" : "payload too short") << " after " << records << " of " << total
                  << " records (" << sizeof(fobj) << " bytes each, payload at byte " << offset << ")";
          if (error && err) problem << ": " << std::strerror(err);
          complain(file, problem.str());
          NORL_CHECK(complete, kSource);
        }
        records++;
      }
      threadShares(slice, [&](int share, int begin, int end) {
        uint32_t part = 0;
        for (int k = begin; k < end; k++) {
          reverseWords(&slice_records[k], sizeof(fobj), word);
          munge(slice_records[k], slice_values[k], part);
        }
        share_csum[share] = part;
      });
      for (uint32_t part : share_csum) csum += part;
    }
    int k = 0;
    for (int z = 0; z < dims[2]; z++)
      for (int y = 0; y < dims[1]; y++)
        for (int x = 0; x < dims[0]; x++) {
          site[0] = x;
          site[1] = y;
          site[2] = z;
          site[3] = t;
          put(slice_values[k++], field, site);
        }
  }
  norl->Broadcast(0, &csum, sizeof(csum));
  return csum;
}

}  // namespace nersc_detail

////////////////////////////////////////////////////////////////////////////////
// Mungers: a record (byte order already converted) to a single-precision
// site value; both add every 32-bit word of the record to csum.
template <class fobj, class sobj>
struct NerscSimpleMunger {
  void operator()(fobj& in, sobj& out, uint32_t& csum) const {
    for (int mu = 0; mu < 4; mu++)
      for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) out(mu)()(i, j) = nersc_detail::toSingle(in(mu)()(i, j));
    csum += nersc_detail::wordSum(in);
  }
};

template <class fobj, class sobj>
struct Nersc3x2munger {
  void operator()(fobj& in, sobj& out, uint32_t& csum) const {
    using nersc_detail::mulF;
    for (int mu = 0; mu < 4; mu++) {
      auto& u = out(mu)();
      for (int i = 0; i < 2; i++)
        for (int j = 0; j < 3; j++) u(i, j) = nersc_detail::toSingle(in(mu)(i)(j));
      u(2, 0) = std::conj(mulF(u(0, 1), u(1, 2)) - mulF(u(0, 2), u(1, 1)));
      u(2, 1) = std::conj(mulF(u(0, 2), u(1, 0)) - mulF(u(0, 0), u(1, 2)));
      u(2, 2) = std::conj(mulF(u(0, 0), u(1, 1)) - mulF(u(0, 1), u(1, 0)));
    }
    csum += nersc_detail::wordSum(in);
  }
};

////////////////////////////////////////////////////////////////////////////////
inline int readNerscHeader(std::string file, NorlBase* norl, NerscField& field) {
  using namespace nersc_detail;
  errno = 0;
  std::ifstream fin(file);
  const bool opened = fin.is_open();
  if (!opened) {
    const int err = errno;
    complain(file, std::string("cannot open NERSC file: ") + (err ? std::strerror(err) : "unknown reason"));
  }
  const NerscHeaderText text = scanNerscHeader(fin);
  fin.close();

  if (opened && text.lines == 0)
    complain(file, "not a NERSC file: empty or unreadable (a directory?)");
  else if (opened && !text.begins)
    complain(file, "not a NERSC file: the first line is not BEGIN_HEADER");
  NORL_ASSERT(text.begins, kBeginHeader);
  if (!text.ends)
    complain(file, "NERSC header ends after " + std::to_string(text.lines) + " lines without an END_HEADER line");
  NORL_CHECK(text.ends, kSource);
  const bool offset_fits = text.payload_offset <= INT_MAX;
  if (!offset_fits) complain(file, "NERSC header longer than " + std::to_string(INT_MAX) + " bytes");
  NORL_CHECK(offset_fits, kSource);
  field.payload_offset = (int)text.payload_offset;

  ConversionFailure failure;
  bool converted = fillLeadingKeys(text.keys, field, failure);
  if (!converted) reportConversion(file, failure);
  NORL_CHECK(converted, kSource);

  if (norl->_ndimension != 4)
    complain(file, "a NERSC configuration is four-dimensional, the layout has " +
                       std::to_string(norl->_ndimension) + " dimensions");
  NORL_ASSERT(norl->_ndimension == 4, kFourDimensions);
  for (int d = 0; d < 4; d++) {
    if (norl->_fdimensions[d] != field.dimension[d])
      complain(file, "DIMENSION_" + std::to_string(d + 1) + " is " + std::to_string(field.dimension[d]) +
                         ", the layout's extent is " + std::to_string(norl->_fdimensions[d]));
    NORL_ASSERT(norl->_fdimensions[d] == field.dimension[d], kSameDimensions);
  }

  converted = fillTrailingKeys(text.keys, field, failure);
  if (!converted) reportConversion(file, failure);
  NORL_CHECK(converted, kSource);
  return field.payload_offset;
}

template <class vobj, class sobj, class fobj, class munger>
inline uint32_t readNerscObject(Lattice<vobj>& field, std::string file, munger munge, int offset,
                                std::string& format) {
  // One process: the lane store skips pokeSite's whole-site extract and merge.
  if (field._norl->_nprocesses == 1)
    return nersc_detail::readRecords<vobj, sobj, fobj>(field, file, munge, offset, format,
                                                       nersc_detail::LaneStore());
  return nersc_detail::readRecords<vobj, sobj, fobj>(field, file, munge, offset, format,
                                                     nersc_detail::PokeSiteStore());
}

namespace nersc_detail {
// The reader for a record layout and number size; returns the checksum.
inline uint32_t readGaugePayload(QCD::LatticeGaugeField& field, const std::string& file, int offset,
                                 std::string format, int rows, bool doubles) {
  typedef QCD::vLorentzColourMatrix vobj;
  typedef NerscSiteValue sobj;
  if (rows == 2 && !doubles)
    return readNerscObject<vobj, sobj, NerscTwoRowRecord<float>>(
        field, file, Nersc3x2munger<NerscTwoRowRecord<float>, sobj>(), offset, format);
  if (rows == 2)
    return readNerscObject<vobj, sobj, NerscTwoRowRecord<double>>(
        field, file, Nersc3x2munger<NerscTwoRowRecord<double>, sobj>(), offset, format);
  if (!doubles)
    return readNerscObject<vobj, sobj, NerscFullRecord<float>>(
        field, file, NerscSimpleMunger<NerscFullRecord<float>, sobj>(), offset, format);
  return readNerscObject<vobj, sobj, NerscFullRecord<double>>(
      field, file, NerscSimpleMunger<NerscFullRecord<double>, sobj>(), offset, format);
}
}  // namespace nersc_detail

inline void readNerscConfiguration(QCD::LatticeGaugeField& field, NerscField& header, std::string file) {
  using namespace nersc_detail;
  const int offset = readNerscHeader(file, field._norl, header);
  std::string format = header.floating_point;

  const int rows = storedRows(header.datatype);
  if (rows == 0)
    complain(file, "unknown DATATYPE \"" + header.datatype + "\" (expected 4D_SU3_GAUGE or 4D_SU3_GAUGE_3x3)");
  NORL_ASSERT(rows != 0, kUnknownDatatype);

  const NumberFormat number = numberFormat(format);
  if (!number.known)
    complain(file, "unknown FLOATING_POINT \"" + format +
                       "\" (expected IEEE32BIG, IEEE32, IEEE32LITTLE, IEEE64BIG, IEEE64 or IEEE64LITTLE)");
  NORL_CHECK(number.known, kSource);

  const uint32_t csum = readGaugePayload(field, file, offset, format, rows, number.doubles);
  if (csum == header.checksum) return;

  std::string problem = "checksum mismatch: header CHECKSUM " + hex32(header.checksum) + ", data " + hex32(csum);
  if (number.unsuffixed) {
    // Written big-endian by the program that made it, in spite of its name.
    const uint32_t csum_big = readGaugePayload(field, file, offset, format + "BIG", rows, number.doubles);
    if (csum_big == header.checksum) {
      complain(file, "FLOATING_POINT " + format + " data is big-endian (its checksum matches); read as " + format +
                         "BIG");
      return;
    }
    problem += " read little-endian, " + hex32(csum_big) + " read big-endian";
  }
  complain(file, problem);
  const bool checksum_matches = false;
  NORL_CHECK(checksum_matches, kSource);
}

////////////////////////////////////////////////////////////////////////////////
// Averages over sites (and the 6 planes or 4 directions) of Re tr / 3,
// accumulated in double precision.
namespace nersc_detail {
inline double realSum(const ComplexField& field) {
  const int Nsimd = field._norl->_inner_sites;
  double total = 0;
  for (const auto& site : field._odata) {
    const float* words = reinterpret_cast<const float*>(&site);
    for (int lane = 0; lane < Nsimd; lane++) total += words[2 * lane];
  }
  field._norl->GlobalSum(total);
  return total;
}
}  // namespace nersc_detail

inline double nerscPlaquette(const QCD::LatticeGaugeField& field) {
  NorlBase* norl = field._norl;
  std::vector<QCD::LatticeColourMatrix> U;
  for (int mu = 0; mu < 4; mu++) U.push_back(peekLorentz(field, mu));
  ComplexField plaq(norl);
  double total = 0;
  for (int mu = 1; mu < 4; mu++)
    for (int nu = 0; nu < mu; nu++) {
      QCD::LatticeColourMatrix staple(norl);
      staple = U[mu] * Cshift(U[nu], mu, 1) * adj(Cshift(U[mu], nu, 1)) * adj(U[nu]);
      plaq = trace(staple);
      total += nersc_detail::realSum(plaq);
    }
  return total / (double)norl->_global_sites / 6.0 / 3.0;
}

inline double nerscLinkTrace(const QCD::LatticeGaugeField& field) {
  NorlBase* norl = field._norl;
  double total = 0;
  for (int mu = 0; mu < 4; mu++) {
    ComplexField tr(norl);
    tr = trace(peekLorentz(field, mu));
    total += nersc_detail::realSum(tr);
  }
  return total / (double)norl->_global_sites / 4.0 / 3.0;
}

////////////////////////////////////////////////////////////////////////////////
// Writing. The caller sets header.datatype and header.floating_point and any
// descriptive keys; empty descriptive keys get defaults. The writer fills in
// the dimensions, PLAQUETTE, LINK_TRACE and CHECKSUM, and the payload offset.
namespace nersc_detail {

// A value that would end the header early or split its line.
inline bool safeHeaderValue(const std::string& value) {
  return value.find('\n') == std::string::npos && value.find("END_HEADER") == std::string::npos;
}

inline std::string nowText() {
  std::time_t now = std::time(nullptr);
  char text[64];
  std::strftime(text, sizeof(text), "%a %b %d %H:%M:%S %Y", std::localtime(&now));
  return text;
}

inline void defaultDescription(NerscField& header) {
  if (header.hdr_version.empty()) header.hdr_version = "1.0";
  if (header.storage_format.empty()) header.storage_format = "1.0";
  for (int d = 0; d < 4; d++)
    if (header.boundary[d].empty()) header.boundary[d] = "PERIODIC";
  if (header.ensemble_id.empty()) header.ensemble_id = "norl";
  if (header.ensemble_label.empty()) header.ensemble_label = "norl";
  if (header.creator.empty()) header.creator = "Norl";
  if (header.creator_hardware.empty()) header.creator_hardware = "x86_64";
  if (header.creation_date.empty()) header.creation_date = nowText();
  if (header.archive_date.empty()) header.archive_date = header.creation_date;
}

// The header text with CHECKSUM as eight placeholder digits; checksum_at is
// the offset of those digits.
inline std::string headerText(const NerscField& h, size_t& checksum_at) {
  char number[64];
  std::ostringstream s;
  s << "BEGIN_HEADER\n";
  s << "HDR_VERSION = " << h.hdr_version << "\n";
  s << "DATATYPE = " << h.datatype << "\n";
  s << "STORAGE_FORMAT = " << h.storage_format << "\n";
  for (int d = 0; d < 4; d++) s << "DIMENSION_" << d + 1 << " = " << h.dimension[d] << "\n";
  std::snprintf(number, sizeof(number), "%.12g", h.link_trace);
  s << "LINK_TRACE = " << number << "\n";
  std::snprintf(number, sizeof(number), "%.12g", h.plaquette);
  s << "PLAQUETTE = " << number << "\n";
  for (int d = 0; d < 4; d++) s << "BOUNDARY_" << d + 1 << " = " << h.boundary[d] << "\n";
  s << "CHECKSUM = ";
  checksum_at = s.str().size();
  s << "00000000\n";
  s << "ENSEMBLE_ID = " << h.ensemble_id << "\n";
  s << "ENSEMBLE_LABEL = " << h.ensemble_label << "\n";
  s << "SEQUENCE_NUMBER = " << h.sequence_number << "\n";
  s << "CREATOR = " << h.creator << "\n";
  s << "CREATOR_HARDWARE = " << h.creator_hardware << "\n";
  s << "CREATION_DATE = " << h.creation_date << "\n";
  s << "ARCHIVE_DATE = " << h.archive_date << "\n";
  s << "FLOATING_POINT = " << h.floating_point << "\n";
  s << "END_HEADER\n";
  return s.str();
}

// A site value as a stored record, in host byte order.
template <class T>
inline void packRecord(const NerscSiteValue& value, NerscTwoRowRecord<T>& record) {
  for (int mu = 0; mu < 4; mu++)
    for (int i = 0; i < 2; i++)
      for (int j = 0; j < 3; j++) record(mu)(i)(j) = std::complex<T>(value(mu)()(i, j));
}
template <class T>
inline void packRecord(const NerscSiteValue& value, NerscFullRecord<T>& record) {
  for (int mu = 0; mu < 4; mu++)
    for (int i = 0; i < 3; i++)
      for (int j = 0; j < 3; j++) record(mu)()(i, j) = std::complex<T>(value(mu)()(i, j));
}

// Writes the records in file order on rank 0; returns the checksum on rank 0.
template <class fobj>
inline uint32_t writeRecords(const QCD::LatticeGaugeField& field, std::ofstream& out, int word) {
  NorlBase* norl = field._norl;
  const std::vector<int>& dims = norl->_fdimensions;
  const bool one_process = norl->_nprocesses == 1;
  uint32_t csum = 0;
  std::vector<fobj> row(dims[0]);
  std::vector<int> site(4);
  NerscSiteValue value;
  for (int t = 0; t < dims[3]; t++)
    for (int z = 0; z < dims[2]; z++)
      for (int y = 0; y < dims[1]; y++) {
        for (int x = 0; x < dims[0]; x++) {
          site[0] = x;
          site[1] = y;
          site[2] = z;
          site[3] = t;
          if (one_process) {
            int rank, odx, idx;
            norl->GlobalCoorToRankIndex(rank, odx, idx, site);
            extractLane(field._odata[odx], value, idx);
          } else {
            peekSite(value, field, site);
          }
          packRecord(value, row[x]);
          csum += wordSum(row[x]);
          reverseWords(&row[x], sizeof(fobj), word);
        }
        if (norl->_rank == 0) out.write(reinterpret_cast<const char*>(row.data()), row.size() * sizeof(fobj));
      }
  return csum;
}

}  // namespace nersc_detail

inline void writeNerscConfiguration(const QCD::LatticeGaugeField& field, NerscField& header, std::string file) {
  using namespace nersc_detail;
  NorlBase* norl = field._norl;
  NORL_CHECK(norl->_ndimension == 4, kSource);

  const int rows = storedRows(header.datatype);
  if (rows == 0)
    complain(file, "cannot write DATATYPE \"" + header.datatype + "\" (use 4D_SU3_GAUGE or 4D_SU3_GAUGE_3x3)");
  NORL_CHECK(rows != 0, kSource);
  const NumberFormat number = numberFormat(header.floating_point);
  if (!number.known)
    complain(file, "cannot write FLOATING_POINT \"" + header.floating_point +
                       "\" (use IEEE32BIG, IEEE32, IEEE32LITTLE, IEEE64BIG, IEEE64 or IEEE64LITTLE)");
  NORL_CHECK(number.known, kSource);

  defaultDescription(header);
  const std::string descriptive[] = {header.hdr_version,    header.storage_format,   header.boundary[0],
                                     header.boundary[1],    header.boundary[2],      header.boundary[3],
                                     header.ensemble_id,    header.ensemble_label,   header.creator,
                                     header.creator_hardware, header.creation_date, header.archive_date};
  bool values_fit = true;
  for (const auto& value : descriptive) values_fit = values_fit && safeHeaderValue(value);
  if (!values_fit) complain(file, "a header value contains a newline or END_HEADER");
  NORL_CHECK(values_fit, kSource);

  for (int d = 0; d < 4; d++) header.dimension[d] = norl->_fdimensions[d];
  header.plaquette = nerscPlaquette(field);
  header.link_trace = nerscLinkTrace(field);

  size_t checksum_at = 0;
  const std::string text = headerText(header, checksum_at);
  header.payload_offset = (int)text.size();

  std::ofstream out;
  if (norl->_rank == 0) {
    errno = 0;
    out.open(file, std::ios::out | std::ios::binary | std::ios::trunc);
    if (!out.is_open()) {
      const int err = errno;
      complain(file, std::string("cannot open for writing: ") + (err ? std::strerror(err) : "unknown reason"));
      NORL_CHECK(out.is_open(), kSource);
    }
    out.write(text.data(), text.size());
  }
  const int word = reversedWordBytes(number);
  uint32_t csum;
  if (rows == 2)
    csum = number.doubles ? writeRecords<NerscTwoRowRecord<double>>(field, out, word)
                          : writeRecords<NerscTwoRowRecord<float>>(field, out, word);
  else
    csum = number.doubles ? writeRecords<NerscFullRecord<double>>(field, out, word)
                          : writeRecords<NerscFullRecord<float>>(field, out, word);
  if (norl->_rank == 0) {
    const std::string digits = hex32(csum);
    out.seekp(checksum_at);
    out.write(digits.data(), digits.size());
    out.close();
    const bool written = !out.fail();
    if (!written) {
      const int err = errno;
      complain(file, std::string("write failed: ") + (err ? std::strerror(err) : "unknown reason"));
    }
    NORL_CHECK(written, kSource);
  }
  norl->Broadcast(0, &csum, sizeof(csum));
  header.checksum = csum;
}

}  // namespace Norl
