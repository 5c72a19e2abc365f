#include "parallelIO/NorlLime.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "parallelIO/NorlReplacingFile.h"

namespace Norl {

namespace {

uint64_t bigEndian(const unsigned char* p, int bytes) {
  uint64_t value = 0;
  for (int i = 0; i < bytes; i++) value = (value << 8) | p[i];
  return value;
}

void putBigEndian(unsigned char* p, uint64_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; i--, value >>= 8) p[i] = (unsigned char)(value & 0xff);
}

std::string hexText(uint64_t value, int digits) {
  char text[32];
  std::snprintf(text, sizeof(text), "0x%0*llx", digits, (unsigned long long)value);
  return text;
}

}  // namespace

std::string LimeRecord::flagsText() const {
  if (message_begin && message_end) return "MB+ME";
  if (message_begin) return "MB";
  if (message_end) return "ME";
  return "-";
}

LimeWalk walkLimeFile(const std::string& file) {
  LimeWalk walk;
  struct stat s;
  errno = 0;
  std::ifstream in(file, std::ios::binary);
  if (!in.is_open() || stat(file.c_str(), &s) != 0) {
    walk.problem = "cannot open for reading: " + errnoText(errno);
    return walk;
  }
  const long long size = (long long)s.st_size;
  for (long long offset = 0; offset < size;) {
    const int index = (int)walk.records.size();
    const std::string where = "LIME record " + std::to_string(index) + " at byte " + std::to_string(offset) + ": ";
    if (size - offset < kLimeHeaderBytes) {
      walk.problem = where + "header cut short: " + std::to_string(size - offset) + " of its " +
                     std::to_string(kLimeHeaderBytes) + " bytes before the end of the file";
      return walk;
    }
    unsigned char header[kLimeHeaderBytes];
    in.seekg(offset);
    in.read(reinterpret_cast<char*>(header), kLimeHeaderBytes);
    if (in.gcount() != kLimeHeaderBytes) {
      walk.problem = where + "read error: " + errnoText(errno);
      return walk;
    }
    const uint32_t magic = (uint32_t)bigEndian(header, 4);
    if (magic != kLimeMagic) {
      walk.problem = where + "magic " + hexText(magic, 8) + ", not " + hexText(kLimeMagic, 8);
      return walk;
    }
    const int version = (int)bigEndian(header + 4, 2);
    if (version != kLimeVersion) {
      walk.problem = where + "version " + std::to_string(version) + ", not " + std::to_string(kLimeVersion);
      return walk;
    }
    const char* type = reinterpret_cast<const char*>(header + 16);
    const size_t type_length = strnlen(type, kLimeTypeBytes);
    if (type_length == (size_t)kLimeTypeBytes) {
      walk.problem =
          where + "the record type is not NUL-terminated within its " + std::to_string(kLimeTypeBytes) + " bytes";
      return walk;
    }
    LimeRecord record;
    record.index = index;
    record.header_offset = offset;
    record.data_offset = offset + kLimeHeaderBytes;
    record.message_begin = header[6] & 0x80;
    record.message_end = header[6] & 0x40;
    record.type.assign(type, type_length);
    const uint64_t bytes = bigEndian(header + 8, 8);
    if (bytes > (uint64_t)(size - record.data_offset)) {
      walk.problem = where + "type " + record.type + ": data length " + std::to_string(bytes) +
                     " runs past the end of the file (" + std::to_string(size - record.data_offset) +
                     " bytes after the header)";
      return walk;
    }
    record.bytes = (long long)bytes;
    walk.records.push_back(record);
    offset = record.data_offset + record.bytes + (long long)limePadding(record.bytes).size();
  }
  return walk;
}

bool limeRecordText(const std::string& file, const LimeRecord& record, long long limit, std::string& text) {
  text.clear();
  if (record.bytes > limit) return false;
  std::ifstream in(file, std::ios::binary);
  in.seekg(record.data_offset);
  text.resize((size_t)record.bytes);
  in.read(&text[0], record.bytes);
  if (in.gcount() != record.bytes) return false;
  text.resize(strnlen(text.data(), text.size()));
  return true;
}

bool limeHasMagic(const std::string& file) {
  if (!notRegularFile(file, false).empty()) return false;
  std::ifstream in(file, std::ios::binary);
  unsigned char magic[4];
  in.read(reinterpret_cast<char*>(magic), 4);
  return in.gcount() == 4 && bigEndian(magic, 4) == kLimeMagic;
}

std::string limeRecordHeader(const std::string& type, long long bytes, bool message_begin, bool message_end) {
  unsigned char header[kLimeHeaderBytes] = {};
  putBigEndian(header, kLimeMagic, 4);
  putBigEndian(header + 4, kLimeVersion, 2);
  header[6] = (message_begin ? 0x80 : 0) | (message_end ? 0x40 : 0);
  putBigEndian(header + 8, (uint64_t)bytes, 8);
  std::memcpy(header + 16, type.data(), std::min(type.size(), (size_t)kLimeTypeBytes - 1));
  return std::string(reinterpret_cast<const char*>(header), kLimeHeaderBytes);
}

std::string limePadding(long long bytes) { return std::string((size_t)((8 - bytes % 8) % 8), '\0'); }

}  // namespace Norl
