#include "engine/support/path_names.h"

#include <algorithm>

#include "platform/platform.h"

namespace quern {

namespace {

std::string::size_type LastPathDelimiter(std::string_view name) {
  const auto slash = name.rfind('\\');
  if (slash != std::string::npos) return slash;
  // A colon elsewhere is an ordinary character of a Linux name.
  return HasDrivePrefix(name) ? 1 : std::string::npos;
}

}  // namespace

std::string AddTrailingBackslash(std::string_view s) {
  std::string result(s);
  // No UTF-8 sequence ends in the byte 0x5C, so a final "\" byte is always a separator.
  if (!result.empty() && result.back() != '\\') result += '\\';
  return result;
}

std::string SlashesToBackslashes(std::string_view s) {
  std::string result(s);
  for (char& c : result)
    if (c == '/') c = '\\';
  return result;
}

std::string OemNameToAnsi(std::string_view name, bool translate) {
  if (name.empty()) return {};
  std::string result = translate ? platform::OemNameToAnsi(name) : std::string(name);
  std::replace(result.begin(), result.end(), '/', '\\');
  return result;
}

std::string NormalizeSeparators(std::string_view s) {
  std::string result(s);
  for (std::size_t i = 0; i < result.size(); ++i) {
    const auto b = static_cast<unsigned char>(result[i]);
    if ((b >= 0x80 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFD)) {
      // A lead byte: its trail byte may have any value and is not a separator.
      ++i;
    } else if (b == '/' || b == 0xFF) {
      result[i] = '\\';
    }
  }
  auto isBlank = [](char c) { return static_cast<unsigned char>(c) <= 32; };
  std::size_t first = 0;
  while (first < result.size() && isBlank(result[first]))
    ++first;
  std::size_t last = result.size();
  while (last > first && isBlank(result[last - 1]))
    --last;
  return result.substr(first, last - first);
}

bool DirectoryPresent(std::string_view path) {
  const auto attributes = platform::FileAttributes(path);
  return attributes && (*attributes & platform::kAttrDirectory) != 0;
}

bool NamePresent(std::string_view pathOrPattern) {
  return platform::FindAny(pathOrPattern);
}

bool CreateDirectoryTree(std::string_view path) {
  if (DirectoryPresent(path)) return true;
  const std::string full = AddTrailingBackslash(platform::FullPath(path));
  // Every level is attempted; existing ones (and the drive or root) simply refuse, and the
  // final check decides.
  for (std::size_t pos = full.find('\\'); pos != std::string::npos; pos = full.find('\\', pos + 1))
    platform::MakeDirectory(std::string_view(full).substr(0, pos));
  return DirectoryPresent(path);
}

std::string SplitAtDelimiter(std::string& s, std::string_view delimiter) {
  const auto pos = s.find(delimiter);
  std::string head;
  if (pos == std::string::npos) {
    head.swap(s);
  } else {
    head = s.substr(0, pos);
    s.erase(0, pos + delimiter.size());
  }
  return head;
}

bool IsUncName(std::string_view s) {
  return s.size() > 2 && s[0] == '\\' && s[1] == '\\';
}

bool HasDrivePrefix(std::string_view name) {
  if (name.size() < 2 || name[1] != ':') return false;
  const char c = name[0];
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

std::string ExtractFilePath(std::string_view name) {
  const auto pos = LastPathDelimiter(name);
  return pos == std::string::npos ? std::string() : std::string(name.substr(0, pos + 1));
}

std::string ExtractFileName(std::string_view name) {
  const auto pos = LastPathDelimiter(name);
  return std::string(pos == std::string::npos ? name : name.substr(pos + 1));
}

std::string ExtractFileDir(std::string_view name) {
  std::string path = ExtractFilePath(name);
  const std::size_t n = path.size();
  // A root ("\", "C:\", "\\") keeps its separator; it would name something else without it.
  if (n > 1 && path[n - 1] == '\\' && path[n - 2] != ':' && path[n - 2] != '\\') path.pop_back();
  return path;
}

}  // namespace quern
