/*
 * Rewrites path components so that Windows stores each under the name it shows. Forbidden and
 * control bytes and trailing dots and spaces become '_', and device names get a '_' prefix.
 * WindowsSafePath splits on '\' and passes each non-empty component through WindowsSafeComponent.
 * CaseFoldedName folds with the same ASCII-only Upper that device matching uses.
 */
#include "engine/support/windows_names.h"

#include <array>

namespace quern {

namespace {

bool ForbiddenOnWindows(unsigned char c) {
  constexpr std::string_view kForbidden = "<>:\"|?*/";
  // Taking an unsigned char keeps bytes from 0x80 up out of the control test.
  return c < 0x20 || kForbidden.find(static_cast<char>(c)) != std::string_view::npos;
}

char Upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool SameLetters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Upper(a[i]) != Upper(b[i])) return false;
  return true;
}

// Whether Windows opens a device for this component. The base name counts up to the first dot,
// without the spaces before it ("NUL .txt" is the null device too); the superscript digits
// ¹²³ complete COM and LPT names as the ASCII ones do.
bool IsDeviceName(std::string_view component) {
  // With no dot, find gives npos and substr keeps the whole component.
  std::string_view base = component.substr(0, component.find('.'));
  while (!base.empty() && base.back() == ' ')
    base.remove_suffix(1);
  static constexpr std::array<std::string_view, 6> kPlain = {"CON", "PRN",    "AUX",
                                                             "NUL", "CONIN$", "CONOUT$"};
  for (const std::string_view device : kPlain)
    if (SameLetters(base, device)) return true;
  // Example: "com7.log" has base "com7", prefix COM and digit "7", so it is a device. "COM" alone
  // fails the size test, and "COM10" fails the digit test.
  if (base.size() < 4 ||
      !(SameLetters(base.substr(0, 3), "COM") || SameLetters(base.substr(0, 3), "LPT")))
    return false;
  const std::string_view digit = base.substr(3);
  // A two-byte remainder is compared with the three listed sequences; any other length is not a
  // device.
  if (digit.size() == 1) return digit[0] >= '0' && digit[0] <= '9';
  return digit == "\xC2\xB9" || digit == "\xC2\xB2" || digit == "\xC2\xB3";
}

}  // namespace

std::string WindowsSafeComponent(std::string_view component) {
  if (component == "." || component == "..") return std::string(component);
  std::string out;
  out.reserve(component.size() + 1);
  // The prefix goes before the whole component: "NUL.txt" becomes "_NUL.txt".
  if (IsDeviceName(component)) out += '_';
  for (const char c : component)
    out += ForbiddenOnWindows(static_cast<unsigned char>(c)) ? '_' : c;
  // This runs after the character pass, from the end, and stops at the first other character: "x.
  // " becomes "x__". A component made only of dots and spaces, such as "...", becomes all
  // underscores.
  for (std::size_t i = out.size(); i > 0 && (out[i - 1] == '.' || out[i - 1] == ' '); --i)
    out[i - 1] = '_';
  return out;
}

std::string WindowsSafePath(std::string_view relative) {
  std::string out;
  out.reserve(relative.size() + 4);
  // Testing start <= size lets a trailing separator give a final empty part. Empty parts stay
  // empty, so "a\b\" comes out as "a\b\".
  for (std::size_t start = 0; start <= relative.size();) {
    const std::size_t end = std::min(relative.find('\\', start), relative.size());
    const std::string_view part = relative.substr(start, end - start);
    out += part.empty() ? std::string() : WindowsSafeComponent(part);
    if (end < relative.size()) out += '\\';
    start = end + 1;
  }
  return out;
}

std::string CaseFoldedName(std::string_view name) {
  std::string out(name);
  for (char& c : out)
    c = Upper(c);
  return out;
}

}  // namespace quern
