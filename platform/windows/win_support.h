// What the Windows sources of the platform layer share: conversions between the engine's UTF-8
// text and the system's UTF-16, the thread's last error from the system's code, long paths and
// a handle that closes itself. Inside the platform layer only.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

#include "platform/detail.h"
#include "platform/platform.h"

namespace quern::platform::detail {

// UTF-8 to UTF-16 and back; an invalid sequence becomes U+FFFD.
std::wstring Wide(std::string_view utf8);
std::string Utf8(std::wstring_view wide);

// A path as the wide API takes it: "/" becomes "\", and an absolute path long enough to pass
// MAX_PATH gets the "\\?\" prefix that lifts the limit.
std::wstring WidePath(std::string_view enginePath);

// Records the system's code as the thread's last failure.
void FailWith(DWORD code);
inline void FailLast() {
  FailWith(GetLastError());
}

inline HANDLE AsNative(Handle handle) {
  return reinterpret_cast<HANDLE>(handle);
}
inline Handle FromNative(HANDLE handle) {
  return reinterpret_cast<Handle>(handle);
}

// NtCreateFile's dispositions and options, as the native API numbers them.
inline constexpr ULONG kOpen = 1;
inline constexpr ULONG kCreate = 2;
inline constexpr ULONG kOpenIf = 3;
inline constexpr ULONG kDirectoryFile = 0x00000001;
inline constexpr ULONG kSynchronousIo = 0x00000020;
inline constexpr ULONG kNonDirectoryFile = 0x00000040;
inline constexpr ULONG kOpenReparsePoint = 0x00200000;
inline constexpr ULONG kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
inline constexpr ACCESS_MASK kDirectoryAccess =
    FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES;

// Opens the name `name` (one component, never a path) in the directory `dir`, without following
// a reparse point there. INVALID_HANDLE_VALUE with the thread's error set on failure.
HANDLE OpenAt(HANDLE dir, std::wstring_view name, ACCESS_MASK access, ULONG share,
              ULONG disposition, ULONG options);
std::optional<BY_HANDLE_FILE_INFORMATION> InfoOf(HANDLE handle);

// A handle that closes itself.
class OwnedHandle {
 public:
  explicit OwnedHandle(HANDLE handle = INVALID_HANDLE_VALUE) : handle_(handle) {}
  ~OwnedHandle() { Reset(); }
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  HANDLE Get() const { return handle_; }
  bool Valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
  void Reset(HANDLE handle = INVALID_HANDLE_VALUE) {
    if (Valid()) CloseHandle(handle_);
    handle_ = handle;
  }
  HANDLE Release() {
    const HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    return handle;
  }

 private:
  HANDLE handle_;
};

// 100-nanosecond intervals between 1601 and 1970, the two epochs.
inline constexpr long long kEpochDifference = 116444736000000000LL;
inline long long Ticks(const FILETIME& time) {
  return static_cast<long long>(static_cast<unsigned long long>(time.dwHighDateTime) << 32 |
                                time.dwLowDateTime);
}
inline FILETIME FileTimeOf(long long ticks) {
  FILETIME time;
  time.dwLowDateTime = static_cast<DWORD>(ticks);
  time.dwHighDateTime = static_cast<DWORD>(static_cast<unsigned long long>(ticks) >> 32);
  return time;
}

}  // namespace quern::platform::detail
