// Norl_assert.h: the one assertion helper of the library.
//
// A failed check is reported the way the C library's assert reports one:
//   program: source:line: function: Assertion `condition' failed.
// but with the condition text, source name, line and function text that the
// library documents for that check, so that reports stay stable whatever the
// compiler or the code layout. The program then stops with a failure status.
//
// Every source keeps the texts of its checks together near its top, as
// AssertSite constants. Headers name themselves with NORL_HEADER_SOURCE, which
// prefixes the path by which the including source reached them: "./" inside the
// library, "../lib/" everywhere else.
#pragma once

#include <string>

#ifndef NORL_HEADER_PREFIX
#define NORL_HEADER_PREFIX "../lib/"
#endif
#define NORL_HEADER_SOURCE(name) NORL_HEADER_PREFIX name

namespace Norl {

struct AssertSite {
  const char* condition;
  const char* source;
  int line;
  const char* function;
};

// Prints the report on standard error (after flushing standard output, so a
// program's last lines come first) and aborts.
[[noreturn]] void assertFail(const char* condition, const char* source, int line,
                             const std::string& function);

// For template functions: the site's function text is followed by a blank and
// the instantiation bracket, for example "[vobj = Norl::vComplexF]".
[[noreturn]] void assertFail(const AssertSite& site, const std::string& instantiation = std::string());

// The one-line explanation before a report: the message and a newline on
// standard error (standard output flushed first).
void sayFailure(const std::string& message);

// printf-style formatting into a string, for messages.
std::string formatMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace Norl

// NORL_ASSERT(condition, site [, instantiation]): the instantiation argument is
// only evaluated when the check fails.
#define NORL_ASSERT(cond, ...)                      \
  do {                                              \
    if (!(cond)) ::Norl::assertFail(__VA_ARGS__);   \
  } while (0)

// NORL_CHECK(condition, source): a check of the library's own, reported with
// its own text, line and function.
#define NORL_CHECK(cond, source) NORL_ASSERT(cond, #cond, source, __LINE__, __PRETTY_FUNCTION__)

// The one failure entry point for checks that explain themselves:
// NORL_ASSERT_SAYING(condition, message, site [, instantiation]) and
// NORL_CHECK_SAYING(condition, source, message) print the message (a
// std::string or C string, evaluated only when the check fails) on a line of
// its own on standard error, then the report as NORL_ASSERT and NORL_CHECK do.
#define NORL_ASSERT_SAYING(cond, message, ...) \
  do {                                          \
    if (!(cond)) {                              \
      ::Norl::sayFailure(message);              \
      ::Norl::assertFail(__VA_ARGS__);          \
    }                                           \
  } while (0)
#define NORL_CHECK_SAYING(cond, source, message) \
  NORL_ASSERT_SAYING(cond, message, #cond, source, __LINE__, __PRETTY_FUNCTION__)
