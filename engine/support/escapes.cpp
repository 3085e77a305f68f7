/*
 * Escapes names for display, and also writes invisible Unicode format characters as code points so
 * that they cannot hide or reorder text. EscapeForDisplay walks the text one sequence at a time.
 * Utf8SequenceLength validates the sequence at the front, CodePointOf decodes a sequence that has
 * already passed that check, and InvisibleFormat picks by number the characters to show as
 * escapes. IsValidUtf8 runs the same length check over a whole string.
 */
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "quern/display.h"

namespace quern {

std::size_t Utf8SequenceLength(std::string_view s) {
  // Returning 0 here keeps byte(0) from reading an empty view.
  if (s.empty()) return 0;
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
  const std::uint8_t lead = byte(0);
  std::size_t length = 0;
  std::uint32_t min = 0, value = 0;
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, min = 0x80, value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, min = 0x800, value = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, min = 0x10000, value = lead & 0x07;
  } else {
    return 0;
  }
  if (s.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    value = value << 6 | (byte(i) & 0x3F);
  }
  // F4 90 80 80 decodes to 0x110000, past U+10FFFF, and ED A0 80 decodes to 0xD800, a surrogate;
  // both give 0.
  if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  return length;
}

// Only for a length that Utf8SequenceLength returned (1 to 4): that length indexes the mask table,
// and the trail bytes are not checked again.
std::uint32_t CodePointOf(std::string_view s, std::size_t length) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
  static constexpr std::uint8_t kLeadMask[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  std::uint32_t value = byte(0) & kLeadMask[length];
  for (std::size_t i = 1; i < length; ++i)
    value = value << 6 | (byte(i) & 0x3F);
  return value;
}

// True for empty text; false at the first byte that starts no valid sequence.
bool IsValidUtf8(std::string_view s) {
  while (!s.empty()) {
    const std::size_t length = Utf8SequenceLength(s);
    if (length == 0) return false;
    s.remove_prefix(length);
  }
  return true;
}

// The bidirectional embeddings, overrides and isolates (a name "invoice<RLO>txt.exe" reads as
// "invoiceexe.txt"), zero-width characters, line and paragraph separators, the byte-order mark
// and the other invisible format characters of Unicode's Cf class in these ranges.
bool InvisibleFormat(std::uint32_t c) {
  return c == 0x00AD || c == 0x061C || c == 0x180E || (c >= 0x200B && c <= 0x200F) ||
         (c >= 0x2028 && c <= 0x202E) || (c >= 0x2060 && c <= 0x2069) || c == 0xFEFF ||
         (c >= 0xFFF9 && c <= 0xFFFB) || (c >= 0xE0000 && c <= 0xE007F);
}

namespace {

// "\u202e", or "\U000e0001" past the basic plane.
void AppendCodePoint(std::string& out, std::uint32_t c) {
  char text[12];
  // Twelve bytes hold the longest form, "\U" and eight digits, plus the terminator.
  std::snprintf(text, sizeof text, c > 0xFFFF ? "\\U%08x" : "\\u%04x", static_cast<unsigned>(c));
  out += text;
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
      AppendHex(out, b);
      text.remove_prefix(1);
      continue;
    }
    // C2 followed by 80 to 9F is U+0080 to U+009F, the C1 controls, escaped byte by byte.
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
    } else if (const std::uint32_t c = CodePointOf(text, length);
               length > 1 && InvisibleFormat(c)) {
      AppendCodePoint(out, c);
    } else {
      out.append(text.substr(0, length));
    }
    text.remove_prefix(length);
  }
  return out;
}

}  // namespace quern
