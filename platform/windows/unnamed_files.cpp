// Files of the process's own for bytes that came without a file: on Windows a temporary file
// that the system deletes with its last handle and keeps in its cache while it can.
#include <string>

#include "platform/platform.h"
#include "platform/windows/win_support.h"

namespace quern::platform {

using namespace detail;

Handle CreateUnnamedFile(Keeping /*keeping*/) {
  wchar_t folder[MAX_PATH + 1];
  const DWORD got = GetTempPathW(MAX_PATH + 1, folder);
  if (got == 0 || got > MAX_PATH) {
    FailLast();
    return kInvalidHandle;
  }
  const std::string base = Utf8(std::wstring_view(folder, got));
  for (unsigned attempt = 0; attempt < 16; ++attempt) {
    HANDLE made = CreateFileW(
        WidePath(base + "quern-spool" + TemporaryName(attempt).substr(6)).c_str(),
        GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (made != INVALID_HANDLE_VALUE) return detail::FromNative(made);
    if (GetLastError() != ERROR_FILE_EXISTS) break;
  }
  FailLast();
  return kInvalidHandle;
}

std::string ReopenPathOf(Handle handle) {
  wchar_t buffer[32768];
  const DWORD got =
      GetFinalPathNameByHandleW(AsNative(handle), buffer, 32768, FILE_NAME_NORMALIZED);
  if (got == 0 || got >= 32768) return {};
  return Utf8(std::wstring_view(buffer, got));
}

}  // namespace quern::platform
