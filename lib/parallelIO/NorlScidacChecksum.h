// NorlScidacChecksum.h: the checksum of SciDAC and ILDG files.
//
// Each site's bytes, as stored in the file, have a CRC-32 (zlib's crc32: the
// polynomial 0xedb88320 reflected, initial value and final xor 0xffffffff).
// With r the site's rank in file order (x + Lx (y + Ly (z + Lz t))), the two
// sums are
//   suma = xor over sites of rotl32(crc, r mod 29)
//   sumb = xor over sites of rotl32(crc, r mod 31)
// both starting from 0; rotl32(c, n) rotates c left by n bits. A xor does not
// depend on the order of its terms: each process (each thread) sums its own
// sites and the partial sums combine in any order to the same bits.
//
//   scidacCrc(bytes, count)       the CRC-32 of count bytes
//   rotl32(value, n)              value rotated left by n bits, 0 <= n < 32
//   ScidacChecksum                suma and sumb; add(crc, r) adds a site,
//                                 merge(other) another partial sum
//   scidacGlobalChecksum(norl, local)
//                                 collective: the partial sums of every
//                                 process combined, on every process
//   scidacSumText(value)          a sum as the writer stores it: eight
//                                 lower-case hexadecimal digits
//   parseScidacSum(text, value)   a stored sum, read as writers store it:
//                                 surrounding white space, a 0x or 0X prefix
//                                 and leading zeros allowed, at most eight
//                                 significant hexadecimal digits
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "Norl_layout.h"

namespace Norl {

uint32_t scidacCrc(const void* bytes, size_t count);

inline uint32_t rotl32(uint32_t value, unsigned n) { return n ? (value << n) | (value >> (32 - n)) : value; }

struct ScidacChecksum {
  uint32_t suma = 0, sumb = 0;
  void add(uint32_t crc, uint64_t rank) {
    suma ^= rotl32(crc, (unsigned)(rank % 29));
    sumb ^= rotl32(crc, (unsigned)(rank % 31));
  }
  void merge(const ScidacChecksum& other) {
    suma ^= other.suma;
    sumb ^= other.sumb;
  }
  bool operator==(const ScidacChecksum& other) const { return suma == other.suma && sumb == other.sumb; }
  bool operator!=(const ScidacChecksum& other) const { return !(*this == other); }
};

ScidacChecksum scidacGlobalChecksum(NorlBase* norl, const ScidacChecksum& local);

std::string scidacSumText(uint32_t value);
bool parseScidacSum(const std::string& text, uint32_t& value);

}  // namespace Norl
