/*
 * Failed checks end here: one assertFail joins an AssertSite's function text with its
 * instantiation and hands over to the other, which prints the report and aborts, while sayFailure
 * prints and returns so that a report can follow.
 */
#include "Norl_assert.h"

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace Norl {

void assertFail(const char* condition, const char* source, int line, const std::string& function) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s: %s:%d: %s: Assertion `%s' failed.\n", program_invocation_short_name, source, line,
               function.c_str(), condition);
  std::fflush(stderr);
  // The report is the whole story: no handler a message-passing library may
  // have installed prints another one.
  std::signal(SIGABRT, SIG_DFL);
  std::abort();
}

void assertFail(const AssertSite& site, const std::string& instantiation) {
  std::string function = site.function;
  if (!instantiation.empty()) function += " " + instantiation;
  assertFail(site.condition, site.source, site.line, function);
}

void sayFailure(const std::string& message) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
}

std::string formatMessage(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  // With no buffer this pass only measures, and it uses up args, so the second pass reads the
  // copy. A formatting error gives a negative n and an empty string.
  const int n = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string text(n > 0 ? n : 0, '\0');
  if (n > 0) std::vsnprintf(&text[0], n + 1, format, again);
  va_end(again);
  return text;
}

}  // namespace Norl
