// Starting a program the way the desktop's "open" does: the shell decides what runs it.
#include "platform/shell.h"

#include "platform/windows/win_support.h"
// After <windows.h>, which it needs.
#include <shellapi.h>

namespace quern::platform {

bool ShellOpen(std::string_view file) {
  const std::wstring wide = detail::WidePath(file);
  if (GetFileAttributesW(wide.c_str()) == INVALID_FILE_ATTRIBUTES) return false;
  const HINSTANCE started =
      ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  return reinterpret_cast<INT_PTR>(started) > 32;
}

}  // namespace quern::platform
