/*
 * Tests path-text helpers that take backslash as the separator and a colon as the drive marker,
 * and file-system helpers working on engine-form paths. String functions of one signature share a
 * table run through function pointers, while SplitAtDelimiter and IsUncName have their own tables.
 * A fixture builds a fresh scratch directory holding sub and file.txt before each file-system
 * test.
 */
#include "engine/support/path_names.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "common/scratch_dir.h"

namespace quern {
namespace {

using StringFunction = std::string (*)(std::string_view);

// These adapters give OemNameToAnsi the one-argument form of StringFunction, so both flag settings
// fit the table. The rows show that slashes become backslashes either way, and that the flag
// switches the byte translation on or off.
std::string Untranslated(std::string_view s) {
  return OemNameToAnsi(s, false);
}
std::string Translated(std::string_view s) {
  return OemNameToAnsi(s, true);
}

TEST(NameText, Conversions) {
  struct Row {
    const char* name;
    StringFunction function;
    std::string_view input;
    std::string_view expected;
  };
  // NormalizeSeparators leaves alone the byte after certain lead bytes, so a slash or 0xFF right
  // after one is kept. The rows show 0x81, 0x9F, 0xE0 and 0xFD leading and 0xA0 and 0xFE not, and
  // a lead byte in last place is kept. Elsewhere it turns slashes and 0xFF into backslashes and
  // trims control bytes and spaces at both ends, but not high bytes.
  const Row rows[] = {
      {"backslash: empty stays empty", AddTrailingBackslash, "", ""},
      {"backslash: appended", AddTrailingBackslash, "dir", "dir\\"},
      {"backslash: not doubled", AddTrailingBackslash, "dir\\", "dir\\"},
      {"backslash: after a multibyte char", AddTrailingBackslash, "d\xC3\xA9", "d\xC3\xA9\\"},
      {"slashes: every one", SlashesToBackslashes, "a/b\\c/", "a\\b\\c\\"},
      {"oem off: slashes only", Untranslated, "a/\x82", "a\\\x82"},
      {"oem off: empty", Untranslated, "", ""},
      {"oem on: CP437 to UTF-8", Translated, "d/\x82t\x94", "d\\\xC3\xA9t\xC3\xB6"},
      {"oem on: empty", Translated, "", ""},
      {"normalize: slash and 0xFF", NormalizeSeparators, "a/b\xFF", "a\\b\\"},
      {"normalize: trail byte of 0x81 kept", NormalizeSeparators, "\x81/x", "\x81/x"},
      {"normalize: trail byte of 0xFD kept", NormalizeSeparators, "\xFD\xFF", "\xFD\xFF"},
      {"normalize: byte after the pair examined", NormalizeSeparators, "\xE0xy/", "\xE0xy\\"},
      {"normalize: 0xA0 and 0xFE lead nothing", NormalizeSeparators, "\xA0/\xFE/", "\xA0\\\xFE\\"},
      {"normalize: lead byte at the end", NormalizeSeparators, "a\x9F", "a\x9F"},
      {"normalize: trims control bytes and spaces", NormalizeSeparators, " \t\x01/a b/\r\n ",
       "\\a b\\"},
      {"normalize: high bytes are not trimmed", NormalizeSeparators, "\xA0x\xA0", "\xA0x\xA0"},
      {"normalize: all blank", NormalizeSeparators, " \t ", ""},
      {"path: up to the last backslash", ExtractFilePath, "C:\\d\\x.txt", "C:\\d\\"},
      {"path: up to the drive colon", ExtractFilePath, "C:x", "C:"},
      {"path: slash is no separator", ExtractFilePath, "a/b", ""},
      {"name: after the last backslash", ExtractFileName, "C:\\d\\x.txt", "x.txt"},
      {"name: after the drive colon", ExtractFileName, "C:x", "x"},
      {"name: whole name", ExtractFileName, "x", "x"},
      {"name: directory only", ExtractFileName, "d\\", ""},
      {"dir: drive root kept", ExtractFileDir, "C:\\x", "C:\\"},
      {"dir: final backslash dropped", ExtractFileDir, "C:\\d\\x", "C:\\d"},
      {"dir: relative", ExtractFileDir, "a\\b\\c", "a\\b"},
      {"dir: none", ExtractFileDir, "x", ""},
      {"dir: drive only", ExtractFileDir, "C:x", "C:"},
      {"dir: root kept", ExtractFileDir, "\\x", "\\"},
      {"dir: double backslash kept", ExtractFileDir, "\\\\x", "\\\\"},
  };
  // In the ExtractFileDir rows the final separator is dropped except where it is a drive root or a
  // leading one or two backslashes: "C:\d\x" gives "C:\d", but "C:\x" gives "C:\".
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.function(row.input), row.expected);
  }
}

TEST(NameText, SplitAtDelimiter) {
  struct Row {
    const char* name;
    std::string_view input;
    std::string_view delimiter;
    std::string_view head;
    std::string_view tail;
  };
  // SplitAtDelimiter returns the text before the first occurrence of the delimiter and leaves the
  // string holding only what follows it. With no delimiter it returns the whole text and empties
  // the string.
  const Row rows[] = {
      {"first occurrence", "a;b;c", ";", "a", "b;c"},   {"no delimiter", "abc", ";", "abc", ""},
      {"multi-byte delimiter", "a::b", "::", "a", "b"}, {"delimiter first", ";x", ";", "", "x"},
      {"delimiter last", "x;", ";", "x", ""},           {"empty input", "", ";", "", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A mutable copy is made because SplitAtDelimiter cuts its argument in place.
    std::string s(row.input);
    EXPECT_EQ(SplitAtDelimiter(s, row.delimiter), row.head);
    EXPECT_EQ(s, row.tail);
  }
}

TEST(NameText, IsUncName) {
  struct Row {
    const char* name;
    std::string_view input;
    bool expected;
  };
  // A UNC name needs two leading backslashes followed by at least one more character; forward
  // slashes do not count.
  const Row rows[] = {
      {"server name", "\\\\srv", true},           {"backslashes only", "\\\\", false},
      {"rooted path", "\\srv\\x", false},         {"drive path", "C:\\\\x", false},
      {"slashes are not enough", "//srv", false}, {"empty", "", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(IsUncName(row.input), row.expected);
  }
}

class FileSystemHelpers : public testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir_ / "sub");
    test::WriteFileBytes(dir_ / "file.txt", {'x'});
  }
  test::ScratchDir dir_;
};

TEST_F(FileSystemHelpers, Presence) {
  struct Row {
    const char* name;
    std::string_view relative;
    bool directory;
    bool present;
  };
  // DirectoryPresent is true only for a directory. NamePresent also accepts a wildcard pattern and
  // is true when an entry matches it; the match ignores case, as *.TXT finds file.txt.
  const Row rows[] = {
      {"directory", "sub", true, true},
      {"file", "file.txt", false, true},
      {"missing", "none", false, false},
      {"matching pattern", "*.TXT", false, true},
      {"pattern matching nothing", "*.doc", false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Relative names are appended straight to EnginePath(), and their backslashes act as
    // separators: the checks at the end find a\b\c as the real directory a/b/c.
    const std::string path = dir_.EnginePath() + std::string(row.relative);
    EXPECT_EQ(DirectoryPresent(path), row.directory);
    EXPECT_EQ(NamePresent(path), row.present);
  }
}

TEST_F(FileSystemHelpers, CreateDirectoryTree) {
  struct Row {
    const char* name;
    std::string_view relative;
    bool created;
  };
  // The directory persists across rows, so an existing directory counts as created. Dotted
  // components resolve, so sub\..\q\.\r makes q/r. A path below a regular file fails, and
  // DirectoryPresent then reports nothing there.
  const Row rows[] = {
      {"existing", "sub", true},
      {"one level", "new", true},
      {"several levels", "a\\b\\c", true},
      {"below an existing one", "sub\\x\\y", true},
      {"trailing backslash", "t\\u\\", true},
      {"dotted components", "sub\\..\\q\\.\\r", true},
      {"below a file", "file.txt\\x", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string path = dir_.EnginePath() + std::string(row.relative);
    EXPECT_EQ(CreateDirectoryTree(path), row.created);
    EXPECT_EQ(DirectoryPresent(path), row.created);
  }
  EXPECT_TRUE(std::filesystem::is_directory(dir_ / "a/b/c"));
  EXPECT_TRUE(std::filesystem::is_directory(dir_ / "q/r"));
}

}  // namespace
}  // namespace quern
