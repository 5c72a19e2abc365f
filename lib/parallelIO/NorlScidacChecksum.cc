#include "parallelIO/NorlScidacChecksum.h"

#include <zlib.h>

#include <vector>

#include "parallelIO/NorlReplacingFile.h"

namespace Norl {

uint32_t scidacCrc(const void* bytes, size_t count) {
  return (uint32_t)crc32_z(crc32(0L, Z_NULL, 0), static_cast<const Bytef*>(bytes), count);
}

// Each process's sums in a slot of its own: the integer sum of the slots
// holds every process's sums unchanged, and every process xors them alike.
ScidacChecksum scidacGlobalChecksum(NorlBase* norl, const ScidacChecksum& local) {
  if (norl->_nprocesses == 1) return local;
  std::vector<unsigned int> slots(2 * norl->_nprocesses, 0);
  slots[2 * norl->_rank] = local.suma;
  slots[2 * norl->_rank + 1] = local.sumb;
  norl->GlobalSumVector(slots.data(), (int)slots.size());
  ScidacChecksum global;
  for (int rank = 0; rank < norl->_nprocesses; rank++) {
    global.suma ^= slots[2 * rank];
    global.sumb ^= slots[2 * rank + 1];
  }
  return global;
}

std::string scidacSumText(uint32_t value) { return hex32(value); }

bool parseScidacSum(const std::string& text, uint32_t& value) {
  const char* space = " \t\r\n\v\f";
  const size_t first = text.find_first_not_of(space);
  if (first == std::string::npos) return false;
  std::string digits = text.substr(first, text.find_last_not_of(space) + 1 - first);
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) digits.erase(0, 2);
  if (digits.empty()) return false;
  uint64_t sum = 0;
  int significant = 0;
  for (char c : digits) {
    int digit;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    else
      return false;
    if (significant || digit) significant++;
    if (significant > 8) return false;
    sum = (sum << 4) | (uint64_t)digit;
  }
  value = (uint32_t)sum;
  return true;
}

}  // namespace Norl
