// Paths on Windows: the engine's form is the system's own ("\" separators, drives, shares), in
// UTF-8 here and UTF-16 at the system call. The user's private temporary directory.
#include <mutex>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "platform/windows/win_support.h"

namespace quern::platform {

namespace detail {

std::wstring Wide(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int size = static_cast<int>(utf8.size());
  const int count = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(count), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), count);
  return wide;
}

std::string Utf8(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int size = static_cast<int>(wide.size());
  const int count =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(count), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, utf8.data(), count, nullptr, nullptr);
  return utf8;
}

std::wstring WidePath(std::string_view enginePath) {
  std::wstring wide = Wide(ToNativePath(enginePath));
  if (wide.size() < MAX_PATH - 12 || wide.starts_with(L"\\\\?\\")) return wide;
  // The prefix takes the path as it is: only a full path without "." or ".." parts may have it.
  if (wide.find(L"\\.\\") != std::wstring::npos || wide.find(L"\\..\\") != std::wstring::npos)
    return wide;
  if (wide.size() > 2 && wide[1] == L':' && wide[2] == L'\\') return L"\\\\?\\" + wide;
  if (wide.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + wide.substr(2);
  return wide;
}

}  // namespace detail

using namespace detail;

std::string ToNativePath(std::string_view enginePath) {
  std::string native(enginePath);
  for (char& c : native)
    if (c == '/') c = '\\';
  return native;
}

std::string FromNativePath(std::string_view nativePath) {
  return ToNativePath(nativePath);
}

std::string CurrentDirectory() {
  const DWORD size = GetCurrentDirectoryW(0, nullptr);
  std::wstring buffer(size, L'\0');
  const DWORD got = GetCurrentDirectoryW(size, buffer.data());
  buffer.resize(got);
  std::string current = Utf8(buffer);
  // A drive's root keeps its separator; any other directory is given without one.
  if (current.size() > 3 && current.back() == '\\') current.pop_back();
  return current;
}

std::string FullPath(std::string_view path) {
  const std::wstring wide = Wide(ToNativePath(path.empty() ? "." : path));
  const DWORD size = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (size == 0) return std::string(path);
  std::wstring buffer(size, L'\0');
  const DWORD got = GetFullPathNameW(wide.c_str(), size, buffer.data(), nullptr);
  buffer.resize(got);
  std::string full = Utf8(buffer);
  if (!path.empty() && (path.back() == '\\' || path.back() == '/') && !full.ends_with('\\'))
    full += '\\';
  return full;
}

std::string TempDirectoryIn(std::string_view base) {
  std::string folder = FullPath(base);
  if (!folder.ends_with('\\')) folder += '\\';
  // The user's temporary folder is theirs alone already; the subfolder keeps the launcher's
  // files together. One that is a link or junction is not used: a fresh one is made instead.
  const std::string shared = folder + "tarsel";
  CreateDirectoryW(WidePath(shared).c_str(), nullptr);
  const DWORD attributes = GetFileAttributesW(WidePath(shared).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
      (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
    return shared + "\\";
  for (unsigned attempt = 0; attempt < 64; ++attempt) {
    const std::string fresh = shared + "-" + TemporaryName(attempt).substr(7);
    if (CreateDirectoryW(WidePath(fresh).c_str(), nullptr)) return fresh + "\\";
  }
  return {};
}

std::string TempDirectory() {
  static std::mutex mutex;
  static std::string chosen;
  std::lock_guard lock(mutex);
  if (chosen.empty()) {
    wchar_t buffer[MAX_PATH + 1];
    const DWORD got = GetTempPathW(MAX_PATH + 1, buffer);
    if (got == 0 || got > MAX_PATH) return {};
    chosen = TempDirectoryIn(Utf8(std::wstring_view(buffer, got)));
  }
  return chosen;
}

}  // namespace quern::platform
