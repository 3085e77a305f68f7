// Names for files made beside others and renamed over them, on every system.

#include <atomic>
#include <cstdio>
#include <random>
#include <string>

#include "platform/detail.h"

namespace quern::platform::detail {

std::string TemporaryName(unsigned attempt) {
  // Hidden, short, and unlikely to meet another process's: a seed of this process, a count of
  // the names it gave, and the caller's attempt.
  static const unsigned long long seed =
      (static_cast<unsigned long long>(std::random_device{}()) << 32) ^ std::random_device{}();
  static std::atomic<unsigned> counter{0};
  const unsigned long long stamp =
      seed ^ (static_cast<unsigned long long>(counter.fetch_add(1)) << 8) ^ attempt;
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, ".quern-%016llx", stamp);
  return buffer;
}

}  // namespace quern::platform::detail
