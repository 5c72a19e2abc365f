// nersc_header_fuzzer: libFuzzer target for the NERSC header parser.
//
// The input is a file's bytes. The parser must not crash, loop or read out of
// bounds, and what it accepts must be consistent:
//   - an END_HEADER is only found after a BEGIN_HEADER first line;
//   - the payload offset lies inside the input, just after a newline or at
//     the end, and the line before it contains END_HEADER;
//   - keys and values hold no white space, keys are not empty;
//   - the numeric conversions agree with std::stol / std::stod / std::stoul
//     on the same text (the int-sized fields also refuse what does not fit).
#include <parallelIO/NorlNerscHeader.h>

#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <string>

using namespace Norl;

namespace {

[[noreturn]] void broken(const char* what) {
  std::fprintf(stderr, "nersc_header_fuzzer: %s\n", what);
  std::abort();
}

bool hasSpace(const std::string& s) {
  for (unsigned char c : s)
    if (std::isspace(c)) return true;
  return false;
}

// What the standard library says about a text: 0 converted, 1 invalid, 2 out of range.
template <class F>
int standardVerdict(F convert) {
  try {
    convert();
    return 0;
  } catch (const std::invalid_argument&) {
    return 1;
  } catch (const std::out_of_range&) {
    return 2;
  }
}

void checkConversions(const NerscKeys& keys) {
  NerscConversionFailure failure;
  for (const auto& kv : keys) {
    const std::string& text = kv.second;
    {
      long expected = 0;
      int verdict = standardVerdict([&] { expected = std::stol(text); });
      if (verdict == 0 && (expected < INT_MIN || expected > INT_MAX)) verdict = 2;
      int got = 0;
      const bool ok = convertNerscKey<int>(keys, kv.first, got, failure);
      if (ok != (verdict == 0)) broken("convertNerscKey<int> disagrees with std::stol");
      if (ok && got != (int)expected) broken("convertNerscKey<int> value differs from std::stol");
      if (!ok && std::string(failure.conversion) != "stol") broken("convertNerscKey<int> failure not named stol");
    }
    {
      double expected = 0;
      const int verdict = standardVerdict([&] { expected = std::stod(text); });
      double got = 0;
      const bool ok = convertNerscKey<double>(keys, kv.first, got, failure);
      if (ok != (verdict == 0)) broken("convertNerscKey<double> disagrees with std::stod");
      if (ok && !(got == expected || (got != got && expected != expected))) broken("convertNerscKey<double> value differs from std::stod");
    }
    {
      unsigned long expected = 0;
      const int verdict = standardVerdict([&] { expected = std::stoul(text, nullptr, 16); });
      uint32_t got = 0;
      const bool ok = convertNerscKey<uint32_t>(keys, kv.first, got, failure);
      if (ok != (verdict == 0)) broken("convertNerscKey<uint32_t> disagrees with std::stoul");
      if (ok && got != (uint32_t)expected) broken("convertNerscKey<uint32_t> value differs from std::stoul");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  std::istringstream in(bytes);
  const auto text = scanNerscHeader(in);

  if (text.ends) {
    if (!text.begins) broken("END_HEADER without BEGIN_HEADER");
    const long long offset = text.payload_offset;
    if (offset <= 0 || offset > (long long)size) broken("payload offset outside the input");
    if (offset < (long long)size && bytes[offset - 1] != '\n') broken("payload offset not after a newline");
    const size_t line_end = bytes[offset - 1] == '\n' ? offset - 1 : offset;
    const size_t line_begin = bytes.rfind('\n', line_end == 0 ? 0 : line_end - 1);
    std::string last = bytes.substr(line_begin == std::string::npos ? 0 : line_begin + 1,
                                    line_end - (line_begin == std::string::npos ? 0 : line_begin + 1));
    removeWhitespace(last);
    if (last.find("END_HEADER") == std::string::npos) broken("the line before the payload has no END_HEADER");
  }
  for (const auto& kv : text.keys) {
    if (kv.first.empty()) broken("empty key stored");
    if (hasSpace(kv.first) || hasSpace(kv.second)) broken("white space left in a key or value");
  }
  checkConversions(text.keys);

  NerscField field;
  NerscConversionFailure failure;
  if (fillNerscLeadingKeys(text.keys, field, failure)) fillNerscTrailingKeys(text.keys, field, failure);
  return 0;
}
