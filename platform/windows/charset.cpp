// Names between the OEM code page and the engine's text on Windows: the system's OEM code page
// (or the one QUERN_OEMCP names, as on every system), converted by the system.
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "platform/windows/win_support.h"

namespace quern::platform {

using namespace detail;

namespace {

UINT OemCodePage() {
  const char* page = std::getenv("QUERN_OEMCP");
  if (page != nullptr && *page != '\0') {
    const UINT named = static_cast<UINT>(std::strtoul(page, nullptr, 10));
    if (named != 0 && IsValidCodePage(named)) return named;
  }
  return GetOEMCP();
}

}  // namespace

std::string OemNameToAnsi(std::string_view oem) {
  if (oem.empty()) return {};
  const UINT page = OemCodePage();
  const int size = static_cast<int>(oem.size());
  const int count = MultiByteToWideChar(page, 0, oem.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(count), L'\0');
  MultiByteToWideChar(page, 0, oem.data(), size, wide.data(), count);
  // What has no meaning in the code page stands as "?"; nothing is dropped.
  for (wchar_t& c : wide)
    if (c == 0xFFFD) c = L'?';
  return Utf8(wide);
}

std::optional<std::string> AnsiNameToOem(std::string_view ansi) {
  if (ansi.empty()) return std::string();
  const int size = static_cast<int>(ansi.size());
  const int count =
      MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, ansi.data(), size, nullptr, 0);
  if (count == 0) return std::nullopt;
  std::wstring wide(static_cast<std::size_t>(count), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, ansi.data(), size, wide.data(), count);
  const UINT page = OemCodePage();
  BOOL substituted = FALSE;
  const int length = WideCharToMultiByte(page, WC_NO_BEST_FIT_CHARS, wide.data(), count, nullptr, 0,
                                         nullptr, &substituted);
  std::string out(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(page, WC_NO_BEST_FIT_CHARS, wide.data(), count, out.data(), length, nullptr,
                      &substituted);
  if (length == 0 || substituted) return std::nullopt;
  return out;
}

}  // namespace quern::platform
