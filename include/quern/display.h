// Names as a terminal may show them. A name from an archive (or a disk) is data: printed raw, a
// stored escape sequence would drive the terminal and a stored newline would forge an output
// line. Every host that prints a name (an entry's path, an archive's or an input's path, a
// word the user typed) passes it through here first:
//
//   std::printf("%s\n", quern::EscapeForDisplay(entry.path).c_str());
#pragma once

#include <quern/export.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quern {

// The text with every control character (C0, DEL and the C1 range), every byte that is not part
// of valid UTF-8, and the backslash itself written as an escape: "\n", "\t", "\r", "\\" or
// "\xNN" per byte (C1 characters as the "\xNN" of both their bytes). Invisible format
// characters that would change how the rest of a line reads (bidirectional overrides and
// isolates such as U+202E, zero-width characters, the byte-order mark) are written as "\uNNNN".
// Other valid UTF-8 is kept, so the escape is reversible and printable text reads as it is.
QUERN_API std::string EscapeForDisplay(std::string_view text);

// The length of the valid UTF-8 sequence at the start of `s`, or 0 when it is not one (empty,
// overlong forms, surrogates and values past U+10FFFF are not valid).
QUERN_API std::size_t Utf8SequenceLength(std::string_view s);
// The code point of the valid sequence of `length` bytes at the start of `s`.
QUERN_API std::uint32_t CodePointOf(std::string_view s, std::size_t length);
// Whether all of `s` is valid UTF-8.
QUERN_API bool IsValidUtf8(std::string_view s);
// Whether a code point prints nothing of its own but changes how the text around it reads
// (bidirectional controls, zero-width characters, the byte-order mark, ...).
QUERN_API bool InvisibleFormat(std::uint32_t c);

}  // namespace quern
