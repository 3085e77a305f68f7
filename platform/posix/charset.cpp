// Names from the OEM code page in the ANSI one (UTF-8).
#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace quern::platform {
namespace {

// The converter for the OEM code page in force; CP437 when the environment names one the
// C library does not know. Opened per call, so that threads never share its state.
iconv_t OpenOemConverter(bool toOem = false) {
  const auto open = [toOem](const std::string& page) {
    return toOem ? iconv_open(page.c_str(), "UTF-8") : iconv_open("UTF-8", page.c_str());
  };
  const char* page = std::getenv("QUERN_OEMCP");
  if (page != nullptr && *page != '\0') {
    iconv_t cd = open("CP" + std::string(page));
    if (cd != reinterpret_cast<iconv_t>(-1)) return cd;
  }
  return open("CP437");
}

}  // namespace

std::string OemNameToAnsi(std::string_view oem) {
  // Printable ASCII reads the same in the default code page: most names need no converter.
  const char* page = std::getenv("QUERN_OEMCP");
  if ((page == nullptr || *page == '\0') &&
      std::all_of(oem.begin(), oem.end(), [](char c) { return c >= 0x20 && c < 0x7F; }))
    return std::string(oem);
  iconv_t cd = OpenOemConverter();
  std::string out;
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    // Without a converter only ASCII is known to mean the same in both code pages.
    for (char c : oem)
      out += (static_cast<unsigned char>(c) < 0x80) ? c : '?';
    return out;
  }

  char* in = const_cast<char*>(oem.data());
  size_t inLeft = oem.size();
  char buffer[256];
  while (inLeft > 0) {
    char* outPtr = buffer;
    size_t outLeft = sizeof buffer;
    size_t result = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
    out.append(buffer, static_cast<size_t>(outPtr - buffer));
    if (result != static_cast<size_t>(-1) || errno == E2BIG) continue;
    // A byte with no meaning in the code page, or a lead byte with nothing valid after it:
    // it stands as "?" and the conversion goes on with the next byte.
    out += '?';
    ++in;
    --inLeft;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  // Flush whatever shift state a stateful code page may still hold.
  char* outPtr = buffer;
  size_t outLeft = sizeof buffer;
  iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
  out.append(buffer, static_cast<size_t>(outPtr - buffer));
  iconv_close(cd);
  return out;
}

}  // namespace quern::platform

namespace quern::platform {

std::optional<std::string> AnsiNameToOem(std::string_view ansi) {
  iconv_t cd = OpenOemConverter(true);
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    for (char c : ansi)
      if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
    return std::string(ansi);
  }
  std::string out;
  char* in = const_cast<char*>(ansi.data());
  size_t inLeft = ansi.size();
  char buffer[256];
  bool converted = true;
  while (converted && inLeft > 0) {
    char* outPtr = buffer;
    size_t outLeft = sizeof buffer;
    const size_t result = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
    out.append(buffer, static_cast<size_t>(outPtr - buffer));
    // Anything but a full output buffer means a character the code page has no place for.
    if (result == static_cast<size_t>(-1) && errno != E2BIG) converted = false;
    // A converter that substitutes instead of failing counts its substitutions.
    if (result != static_cast<size_t>(-1) && result > 0) converted = false;
  }
  char* outPtr = buffer;
  size_t outLeft = sizeof buffer;
  iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
  out.append(buffer, static_cast<size_t>(outPtr - buffer));
  iconv_close(cd);
  if (!converted) return std::nullopt;
  return out;
}

}  // namespace quern::platform
