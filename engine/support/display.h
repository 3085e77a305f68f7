// Names as a terminal may show them. A name from an archive (or a disk) is data: printed raw, a
// stored escape sequence would drive the terminal and a stored newline would forge an output
// line. Every host that prints a name (an entry's path, an archive's or an input's path, a
// word the user typed) passes it through here first:
//
//   std::printf("%s\n", quern::EscapeForDisplay(entry.path).c_str());
#pragma once

#include <string>
#include <string_view>

#include "quern/export.h"

namespace quern {

// The text with every control character (C0, DEL and the C1 range), every byte that is not part
// of valid UTF-8, and the backslash itself written as an escape: "\n", "\t", "\r", "\\" or
// "\xNN" per byte (C1 characters as the "\xNN" of both their bytes). Valid UTF-8 that is not a
// control character is kept, so the escape is reversible and printable text reads as it is.
QUERN_API std::string EscapeForDisplay(std::string_view text);

}  // namespace quern
