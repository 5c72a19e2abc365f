// NorlLime.h: LIME files, record by record: the container of ILDG and SciDAC
// gauge configurations (parallelIO/NorlIldgIO.h).
//
// A LIME file is a sequence of records, each a 144-byte header, the data and
// zero padding to a multiple of 8 bytes. Every integer is big-endian:
//
//   byte    0    1    2    3    4    5    6    7
//        +----+----+----+----+----+----+----+----+
//      0 |  magic 0x456789ab | version | fl | 00 |  fl, the flags: 0x80 MB
//        +----+----+----+----+----+----+----+----+  (message begin), 0x40 ME
//      8 |  data length in bytes, no padding     |  (message end), the other
//        +----+----+----+----+----+----+----+----+  bits reserved; version 1
//     16 |  record type: NUL-terminated, padded  |
//    ... |  with NULs to 128 bytes               |
//        +----+----+----+----+----+----+----+----+
//    144    the data, then NULs to a multiple of 8 bytes
//
// Records group into messages: the first record of a message has MB set,
// the last ME (one record may have both).
//
//   LimeRecord                     one record: its number from 0, the offset
//                                  of its header and of its data, the data
//                                  length, MB, ME and the type
//   LimeRecord::flagsText()        "MB", "ME", "MB+ME" or "-"
//   walkLimeFile(file)             every record, from offset 0 to the end of
//                                  the file, or those before the first that
//                                  is damaged and the problem
//   limeRecordText(file, record, limit, text)
//                                  a record's data as text, cut at its first
//                                  NUL (XML records often count one); false
//                                  when longer than limit or unreadable
//   limeHasMagic(file)             the file is a regular file (a FIFO is
//                                  not opened) that begins with the LIME
//                                  magic
//   limeRecordHeader(type, bytes, mb, me)
//                                  the 144 bytes of a header (a type of at
//                                  most 127 bytes)
//   limePadding(bytes)             the zero bytes after data of that length
//
// The walk refuses, naming the record's number and the offset of its header:
// a header cut short by the end of the file, another magic, a version other
// than 1, a type that is not NUL-terminated within its 128 bytes, and a data
// length that runs past the end of the file (every length is checked against
// the file's size before anything after it is read). The padding of the last
// record may be cut short: the walk ends at the end of the file. These
// functions read on the calling process alone and never stop the program.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Norl {

constexpr uint32_t kLimeMagic = 0x456789ab;
constexpr int kLimeVersion = 1;
constexpr int kLimeHeaderBytes = 144;
constexpr int kLimeTypeBytes = 128;

struct LimeRecord {
  int index = 0;
  long long header_offset = 0;
  long long data_offset = 0;
  long long bytes = 0;  // without padding
  bool message_begin = false, message_end = false;
  std::string type;
  std::string flagsText() const;
};

struct LimeWalk {
  std::vector<LimeRecord> records;  // the records read whole, in file order
  std::string problem;              // why the walk stopped early, or ""
};

LimeWalk walkLimeFile(const std::string& file);

bool limeRecordText(const std::string& file, const LimeRecord& record, long long limit, std::string& text);

bool limeHasMagic(const std::string& file);

std::string limeRecordHeader(const std::string& type, long long bytes, bool message_begin, bool message_end);
std::string limePadding(long long bytes);

}  // namespace Norl
