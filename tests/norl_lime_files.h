// LIME files taken apart and put together by the tests themselves, with none
// of the library's code: to build damaged and unusual files from the
// fixtures and to check what the writer wrote.
//
//   TestRecord                  type, data, MB, ME
//   limeRecordsOf(bytes)        the records of a well-formed file
//   limeFileOf(records)         the bytes of a file of these records
//   recordOf(records, type)     the first record of a type (a gtest failure
//                               and a dummy when there is none)
//   withoutType, renamed        the records less those of a type, with a type
//                               renamed
//   xmlText(body)               an XML record's data: a declaration, the body
//                               and a NUL, as SciDAC writers store it
//   referenceSums(data, bytes)  the SciDAC sums of a binary record of sites of
//                               bytes bytes each: zlib's crc32, rotations
//                               by rank mod 29 and mod 31, xor
//   bigEndianNumber(bytes, at, size)
//                               a stored big-endian float or double
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace norl_test {

struct TestRecord {
  std::string type, data;
  bool mb = false, me = false;
};

namespace lime_detail {
inline uint64_t bigEndian(const std::string& bytes, size_t at, int count) {
  uint64_t v = 0;
  for (int i = 0; i < count; i++) v = (v << 8) | (unsigned char)bytes[at + i];
  return v;
}
inline void putBigEndian(std::string& bytes, size_t at, uint64_t v, int count) {
  for (int i = count - 1; i >= 0; i--, v >>= 8) bytes[at + i] = (char)(v & 0xff);
}
}  // namespace lime_detail

inline std::vector<TestRecord> limeRecordsOf(const std::string& bytes) {
  std::vector<TestRecord> records;
  for (size_t at = 0; at + 144 <= bytes.size();) {
    TestRecord r;
    const uint64_t length = lime_detail::bigEndian(bytes, at + 8, 8);
    r.mb = bytes[at + 6] & 0x80;
    r.me = bytes[at + 6] & 0x40;
    r.type = std::string(bytes.c_str() + at + 16, strnlen(bytes.c_str() + at + 16, 128));
    r.data = bytes.substr(at + 144, length);
    records.push_back(r);
    at += 144 + (length + 7) / 8 * 8;
  }
  return records;
}

inline std::string limeFileOf(const std::vector<TestRecord>& records) {
  std::string bytes;
  for (const TestRecord& r : records) {
    std::string header(144, '\0');
    lime_detail::putBigEndian(header, 0, 0x456789ab, 4);
    lime_detail::putBigEndian(header, 4, 1, 2);
    header[6] = (char)((r.mb ? 0x80 : 0) | (r.me ? 0x40 : 0));
    lime_detail::putBigEndian(header, 8, r.data.size(), 8);
    header.replace(16, r.type.size(), r.type);
    bytes += header + r.data + std::string((8 - r.data.size() % 8) % 8, '\0');
  }
  return bytes;
}

inline TestRecord& recordOf(std::vector<TestRecord>& records, const std::string& type) {
  for (TestRecord& r : records)
    if (r.type == type) return r;
  ADD_FAILURE() << "no record " << type;
  static TestRecord none;
  return none;
}

inline std::vector<TestRecord> withoutType(std::vector<TestRecord> records, const std::string& type) {
  std::vector<TestRecord> kept;
  for (TestRecord& r : records)
    if (r.type != type) kept.push_back(r);
  return kept;
}

inline std::vector<TestRecord> renamed(std::vector<TestRecord> records, const std::string& from,
                                       const std::string& to) {
  recordOf(records, from).type = to;
  return records;
}

inline std::string xmlText(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + body + std::string(1, '\0');
}

inline std::pair<uint32_t, uint32_t> referenceSums(const std::string& data, size_t site_bytes) {
  auto rotl = [](uint32_t c, unsigned n) { return n ? (c << n) | (c >> (32 - n)) : c; };
  uint32_t a = 0, b = 0;
  for (size_t r = 0; (r + 1) * site_bytes <= data.size(); r++) {
    const uint32_t c =
        (uint32_t)crc32(0L, reinterpret_cast<const Bytef*>(data.data() + r * site_bytes), (uInt)site_bytes);
    a ^= rotl(c, r % 29);
    b ^= rotl(c, r % 31);
  }
  return {a, b};
}

inline double bigEndianNumber(const std::string& bytes, size_t at, int size) {
  const uint64_t bits = lime_detail::bigEndian(bytes, at, size);
  if (size == 8) {
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
  }
  const uint32_t word = (uint32_t)bits;
  float f;
  std::memcpy(&f, &word, 4);
  return f;
}

}  // namespace norl_test
