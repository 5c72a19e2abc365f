#include "parallelIO/NorlNerscRecords.h"

#include <cerrno>
#include <cstring>
#include <sstream>

#include "Norl_assert.h"
#include "parallelIO/NorlNerscHeader.h"

namespace Norl {

namespace {
// The reports of the record reader: its texts as the reader has always
// printed them.
constexpr const char* kSource = "../lib/parallelIO/NorlNerscIO";
constexpr const char* kReadRecords =
    "uint32_t Norl::nersc_detail::readRecords(Norl::Lattice<T>&, const std::string&, munger, int, const "
    "std::string&, store)";
constexpr AssertSite kOpened{"fin.is_open()", kSource, 403, kReadRecords};
constexpr AssertSite kComplete{"complete", kSource, 430, kReadRecords};
}  // namespace

NerscNumberFormat nerscNumberFormat(const std::string& name) {
  NerscNumberFormat f;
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

int nerscStoredRows(const std::string& datatype) {
  if (datatype == "4D_SU3_GAUGE") return 2;
  if (datatype == "4D_SU3_GAUGE_3X3" || datatype == "4D_SU3_GAUGE_3x3") return 3;
  return 0;
}

long long nerscPayloadBytes(const NerscField& header) {
  const int rows = nerscStoredRows(header.datatype);
  const NerscNumberFormat number = nerscNumberFormat(header.floating_point);
  if (rows == 0 || !number.known) return 0;
  long long bytes = 0;
  forNerscRecord(rows, number.doubles, [&](auto type) { bytes = sizeof(typename decltype(type)::record); });
  for (int d = 0; d < 4; d++) bytes *= header.dimension[d];
  return bytes;
}

void nerscReverseWords(void* data, size_t bytes, int word) {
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

NerscRecordFile::NerscRecordFile(NorlBase* norl, const std::string& file, long long offset, size_t record_bytes,
                                 long long records, std::string (*instantiation)())
    : file_(file),
      offset_(offset),
      read_(0),
      total_(records),
      record_bytes_(record_bytes),
      instantiation_(instantiation) {
  if (norl->_rank != 0) return;
  std::ifstream& fin = in_;
  errno = 0;
  fin.open(file, std::ios::in | std::ios::binary);
  const int err = errno;
  NORL_ASSERT_SAYING(fin.is_open(),
                     nerscMessage(file, std::string("cannot open for reading: ") +
                                            (err ? std::strerror(err) : "unknown reason")),
                     kOpened, instantiation_());
  fin.seekg(offset);
}

void NerscRecordFile::read(void* record, int word) {
  std::ifstream& fin = in_;
  fin.read(static_cast<char*>(record), record_bytes_);
  const bool complete = fin.gcount() == (std::streamsize)record_bytes_;
  if (!complete) {
    const bool error = fin.bad();
    const int err = errno;
    std::ostringstream problem;
    problem << (error ? "read error" : "payload too short") << " after " << read_ << " of " << total_
            << " records (" << record_bytes_ << " bytes each, payload at byte " << offset_ << ")";
    if (error && err) problem << ": " << std::strerror(err);
    NORL_ASSERT_SAYING(complete, nerscMessage(file_, problem.str()), kComplete, instantiation_());
  }
  nerscReverseWords(record, record_bytes_, word);
  read_++;
}

}  // namespace Norl
