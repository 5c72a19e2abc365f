#include "Norl_assert.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace Norl {

void assertFail(const char* condition, const char* source, int line, const std::string& function) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s: %s:%d: %s: Assertion `%s' failed.\n", program_invocation_short_name, source, line,
               function.c_str(), condition);
  std::fflush(stderr);
  std::abort();
}

void assertFail(const AssertSite& site, const std::string& instantiation) {
  std::string function = site.function;
  if (!instantiation.empty()) function += " " + instantiation;
  assertFail(site.condition, site.source, site.line, function);
}

}  // namespace Norl
