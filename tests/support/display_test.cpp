// Names as a terminal gets them: control characters and bytes that are not UTF-8 escaped,
// everything printable kept.
#include "quern/display.h"

#include <gtest/gtest.h>

#include <string>

namespace quern {
namespace {

TEST(EscapeForDisplay, EscapesWhatATerminalWouldObey) {
  struct Case {
    const char* what;
    std::string in;
    std::string shown;
  };
  // Literals whose escape is followed by a hex digit are split in two, because a \x escape takes
  // every following hex digit; in "\x9B31m" the escape would swallow "31". The zero byte needs the
  // length-taking string constructor, since a char pointer alone ends the string there.
  const Case cases[] = {
      {"plain text is kept", "docs/a.txt", "docs/a.txt"},
      {"UTF-8 letters are kept", "caf\xC3\xA9 \xE6\x97\xA5.txt", "caf\xC3\xA9 \xE6\x97\xA5.txt"},
      {"a newline cannot forge a line", "a\nquern: ok", "a\\nquern: ok"},
      {"tab and carriage return", "a\tb\rc", "a\\tb\\rc"},
      {"an escape sequence is inert", "\x1b[31mred\x1b]0;t\x07", "\\x1b[31mred\\x1b]0;t\\x07"},
      {"DEL", "a\x7f", "a\\x7f"},
      {"a C1 control (CSI) in UTF-8",
       "a\xC2\x9B"
       "31m",
       "a\\xc2\\x9b31m"},
      {"a lone C1 byte is not UTF-8",
       "a\x9b"
       "31m",
       "a\\x9b31m"},
      {"a backslash is doubled, so escapes stay unambiguous", "a\\x41", "a\\\\x41"},
      {"an overlong form", "\xC0\xAF", "\\xc0\\xaf"},
      {"a surrogate", "\xED\xA0\x80", "\\xed\\xa0\\x80"},
      {"a sequence cut short at the end", "ab\xE6\x97", "ab\\xe6\\x97"},
      {"a zero byte", std::string("a\0b", 3), "a\\x00b"},
      {"a right-to-left override cannot turn a name round", "invoice\xE2\x80\xAEtxt.exe",
       "invoice\\u202etxt.exe"},
      {"an isolate",
       "a\xE2\x81\xA7"
       "b",
       "a\\u2067b"},
      {"a zero-width space and a byte-order mark",
       "a\xE2\x80\x8B\xEF\xBB\xBF"
       "b",
       "a\\u200b\\ufeffb"},
      {"a tag character past the basic plane", "a\xF3\xA0\x80\x81", "a\\U000e0001"},
      {"visible punctuation near them is kept",
       "a\xE2\x80\x94"
       "b\xE2\x80\xB0",
       "a\xE2\x80\x94"
       "b\xE2\x80\xB0"},
  };
  for (const Case& c : cases) {
    // Each failure then carries the case's description, since every case fails at the same source
    // line.
    SCOPED_TRACE(c.what);
    EXPECT_EQ(EscapeForDisplay(c.in), c.shown);
  }
}

}  // namespace
}  // namespace quern
