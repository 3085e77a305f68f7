// Directory-search wildcards, as DOS and Windows match them.

#include <string_view>

#include "platform/detail.h"

namespace quern::platform::detail {
bool HasWildcard(std::string_view name) {
  return name.find_first_of("*?") != name.npos;
}

namespace {

char Lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool WildcardMatch(std::string_view pattern, std::string_view name) {
  size_t p = 0, n = 0;
  size_t starP = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starN = n;
    } else if (p < pattern.size() && (pattern[p] == '?' || Lower(pattern[p]) == Lower(name[n]))) {
      ++p;
      ++n;
    } else if (starP != std::string_view::npos) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*')
    ++p;
  return p == pattern.size();
}

}  // namespace

// A pattern ending in ".*" also takes names with no extension, as "*.*" takes every name.
bool DosMatch(std::string_view pattern, std::string_view name) {
  if (WildcardMatch(pattern, name)) return true;
  if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" &&
      name.find('.') == name.npos)
    return WildcardMatch(pattern.substr(0, pattern.size() - 2), name);
  return false;
}

}  // namespace quern::platform::detail
