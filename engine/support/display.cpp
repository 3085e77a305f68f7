/*
 * Escapes text for display. EscapeForDisplay walks the text one piece at a time:
 * Utf8SequenceLength says how long the valid UTF-8 sequence at the front is, and the loop then
 * escapes control characters, the backslash and each byte that starts no valid sequence, copies
 * every other sequence whole, and moves past what it handled.
 */
#include "engine/support/display.h"

#include <cstddef>
#include <cstdint>

namespace quern {

namespace {

// The length of the valid UTF-8 sequence at the start of `s`, or 0 when it is not one
// (overlong forms, surrogates and values past U+10FFFF are not valid).
std::size_t Utf8SequenceLength(std::string_view s) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
  const std::uint8_t lead = byte(0);
  std::size_t length = 0;
  std::uint32_t min = 0, value = 0;
  // ASCII is always a one-byte sequence; the caller decides which ASCII bytes are controls.
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, min = 0x80, value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, min = 0x800, value = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, min = 0x10000, value = lead & 0x07;
  } else {
    // Lead bytes 0x80 to 0xC1 and 0xF5 to 0xFF never start a valid sequence.
    return 0;
  }
  if (s.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    value = value << 6 | (byte(i) & 0x3F);
  }
  // E0 80 80 decodes to 0, below min 0x800, so it is an overlong form and gives 0.
  if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  return length;
}

void AppendHex(std::string& out, std::uint8_t b) {
  static constexpr char kDigits[] = "0123456789abcdef";
  out += "\\x";
  out += kDigits[b >> 4];
  out += kDigits[b & 0x0F];
}

}  // namespace

std::string EscapeForDisplay(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const auto b = static_cast<std::uint8_t>(text[0]);
    const std::size_t length = Utf8SequenceLength(text);
    if (length == 0) {
      // An invalid byte is escaped alone, and the scan resumes at the next byte, so a valid
      // sequence right after it is still kept.
      AppendHex(out, b);
      text.remove_prefix(1);
      continue;
    }
    // C2 80 to C2 9F encode U+0080 to U+009F, the C1 controls.
    const bool c1 = length == 2 && b == 0xC2 && static_cast<std::uint8_t>(text[1]) < 0xA0;
    if (b == '\n') {
      out += "\\n";
    } else if (b == '\t') {
      out += "\\t";
    } else if (b == '\r') {
      out += "\\r";
    } else if (b == '\\') {
      out += "\\\\";
    } else if (b < 0x20 || b == 0x7F) {
      AppendHex(out, b);
    } else if (c1) {
      AppendHex(out, b);
      AppendHex(out, static_cast<std::uint8_t>(text[1]));
    } else {
      out.append(text.substr(0, length));
    }
    text.remove_prefix(length);
  }
  return out;
}

}  // namespace quern
