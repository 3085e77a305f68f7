// The names the writer stores for inputs: OEM code page, "\" separators, and only names that
// extraction gives back as the same path.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "common/system.h"
#include "engine/bh/bh_writer.h"
#include "platform/platform.h"

namespace quern {
namespace {

// Each case is one row of the table. A refused case expects a reason that starts with `why`, and
// an accepted case expects an empty `why`, so that the reason stays empty.
struct NameCase {
  const char* what;
  std::string path;                   // engine form, relative to the current directory
  std::optional<std::string> stored;  // empty: refused
  const char* why;                    // the start of the reason when refused
};

TEST(BhStoredName, KeepsOnlyNamesThatExtractToTheSamePath) {
  // With the variable unset, é maps to 0x82, as the café row expects; the second test shows that
  // the variable changes the page.
  test::UnsetEnv("QUERN_OEMCP");
  // Engine-form paths use "\" as the separator, so a backslash that belongs inside one name
  // component is built from kNativeBackslash.
  const std::string backslash(1, platform::kNativeBackslash);
  const NameCase cases[] = {
      {"a plain name", "docs\\a.txt", "docs\\a.txt", ""},
      {"dot components and doubled separators go", ".\\docs\\\\.\\a.txt", "docs\\a.txt", ""},
      {"a trailing separator goes", "docs\\", "docs", ""},
      {"a letter of the OEM code page", "caf\xC3\xA9.txt", "caf\x82.txt", ""},
      {"the current directory is no name", ".", std::nullopt, ""},
      {"climbing", "docs\\..\\..\\x", std::nullopt, "is not a name below"},
      {"absolute", "\\etc\\passwd", std::nullopt, "is not a name below"},
      {"a slash separates, as extraction reads it", "docs/a.txt", "docs\\a.txt", ""},
      {"absolute with a slash", "/etc/passwd", std::nullopt, "is not a name below"},
      {"a backslash inside a Linux name", "x" + backslash + "..", std::nullopt,
       "holds a backslash"},
      {"a colon", "notes:v2.txt", std::nullopt, "holds a colon"},
      {"a newline", "a\nb", std::nullopt, "holds a control character"},
      {"an escape", "\x1b[2J", std::nullopt, "holds a control character"},
      {"outside the OEM code page", "\xE6\x97\xA5.txt", std::nullopt, "has characters"},
      {"not UTF-8", "a\xFF.txt", std::nullopt, "has characters"},
      {"255 bytes", std::string(255, 'n'), std::string(255, 'n'), ""},
      {"256 bytes", std::string(256, 'n'), std::nullopt, "is longer than"},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::string why;
    // `why` is declared inside the loop, so each case starts with it empty.
    const std::optional<std::string> stored = BhStoredName(c.path, why);
    EXPECT_EQ(stored, c.stored);
    // Every string starts with an empty prefix, so the next check is the one that catches a reason
    // on an accepted name or a missing one.
    EXPECT_TRUE(why.starts_with(c.why)) << why;
    EXPECT_EQ(why.empty(), std::string_view(c.why).empty());
  }
}

TEST(BhStoredName, FollowsTheOemCodePageInForce) {
  // Under code page 932 the three UTF-8 bytes of one character become two stored bytes. After
  // unsetting, the same name is refused, as in the table.
  test::SetEnv("QUERN_OEMCP", "932");
  std::string why;
  EXPECT_EQ(BhStoredName("\xE6\x97\xA5.txt", why), std::optional<std::string>("\x93\xFA.txt"));
  test::UnsetEnv("QUERN_OEMCP");
  EXPECT_EQ(BhStoredName("\xE6\x97\xA5.txt", why), std::nullopt);
}

}  // namespace
}  // namespace quern
