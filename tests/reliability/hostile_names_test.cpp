// Stored names that try to reach outside the extract directory, for every reader: none of them
// creates or changes anything outside it, and the entries after them are still extracted.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "reliability/formats.h"

namespace quern::test {
namespace {

namespace fs = std::filesystem;

// Extraction is the format's own harness, and Archive builds the given entries in that format.
template <class Format>
class HostileName : public ::testing::Test {
 protected:
  using Extraction = typename Format::Extraction;
  static Bytes Archive(const std::vector<PlainEntry>& entries) {
    return ArchiveOf<Format>(entries);
  }
};

using Formats = ::testing::Types<BhFormat, LhaFormat<0>, LhaFormat<1>, LhaFormat<2>, LhaFormat<3>>;
// Each test runs once for BH and once for LHA at header levels 0 to 3.
TYPED_TEST_SUITE(HostileName, Formats);

// The scratch directory holds only the archive and "out".
template <class Extraction>
void ExpectNothingBesideOut(const Extraction& x) {
  // Compares the sorted names in the scratch directory with the archive's file name and "out". The
  // archive name is cut after the engine path's last backslash; it is kept whole when there is
  // none, since npos plus one is 0.
  std::vector<std::string> top;
  for (const auto& e : fs::directory_iterator(x.dir.path()))
    top.push_back(e.path().filename().string());
  std::sort(top.begin(), top.end());
  EXPECT_EQ(top,
            (std::vector<std::string>{
                x.engine.ArchiveFile().substr(x.engine.ArchiveFile().rfind('\\') + 1), "out"}));
}

// Names climbing out with "..": each is refused with 25245 (named as stored, "/" shown as "\")
// and skipped, directories included.
TYPED_TEST(HostileName, ClimbingOut_IsRefusedAndTheNextEntryExtracted) {
  // Each pair is the stored name and the name the error reports. Only "../x" differs, reported
  // with its "/" as "\".
  const std::vector<std::pair<std::string, std::string>> names = {
      {"..\\..\\x", "..\\..\\x"}, {"\\..\\x", "\\..\\x"},
      {"../x", "..\\x"},          {"a\\b\\..\\..\\..\\x", "a\\b\\..\\..\\..\\x"},
      {"C:..\\x", "C:..\\x"},     {"..", ".."}};
  for (const auto& [stored, reported] : names) {
    SCOPED_TRACE(stored);
    // Three entries: the hostile file, a directory climbing out through "d\..\..", and next.txt.
    // Only next.txt counts as extracted.
    typename TestFixture::Extraction x(TestFixture::Archive(
        {PlainEntry::Stored(stored, Bytes{'x'}), PlainEntry::Directory("d\\..\\..\\escaped-dir\\"),
         PlainEntry::Stored("next.txt", Bytes{'n'})}));
    fs::create_directories(x.Out());
    x.LogErrorsAndVerdicts();

    EXPECT_EQ(x.engine.Extract(), 1);
    const std::string archive = x.engine.ArchiveFile();
    // Refused entries log their error line and no End verdict.
    EXPECT_EQ(x.log.lines,
              (std::vector<std::string>{"Error 25245 " + reported + "||" + archive,
                                        "Error 25245 d\\..\\..\\escaped-dir\\||" + archive,
                                        "End next.txt pass"}));
    ExpectNothingBesideOut(x);
    EXPECT_EQ(ReadFileBytes(x.Out("next.txt")), Bytes{'n'});
  }
}

// Absolute names, drive names and control bytes are not refused: the names stay below the
// extract directory, and nothing appears anywhere else.
TYPED_TEST(HostileName, AbsoluteDriveAndControlByteNames_LandInsideTheExtractDirectory) {
  // Each pair is the stored name and its expected path below out. Leading separators and drive
  // letters are dropped, and a UNC server and share become plain directories. Control bytes and a
  // newline stay in the name.
  const std::vector<std::pair<std::string, std::string>> names = {
      {"/abs/x.txt", "abs/x.txt"},
      {"\\\\server\\share\\u.txt", "server/share/u.txt"},
      {"C:\\drive\\y.txt", "drive/y.txt"},
      {"D:z.txt", "z.txt"},
      {"ctl\x01\x1f.txt", "ctl\x01\x1f.txt"},
      {"new\nline.txt", "new\nline.txt"}};
  std::vector<PlainEntry> entries;
  for (const auto& [stored, native] : names)
    entries.push_back(PlainEntry::Stored(stored, Bytes{'k'}));
  typename TestFixture::Extraction x(TestFixture::Archive(entries));
  // Only errors are logged, so an empty log means nothing was refused. The front() in the message
  // runs only on failure, when the log has a line.
  x.engine.OnError = x.log.Error();
  EXPECT_EQ(x.engine.Extract(), static_cast<int>(names.size()));
  EXPECT_TRUE(x.log.lines.empty()) << x.log.lines.front();
  for (const auto& [stored, native] : names)
    EXPECT_TRUE(fs::exists(x.Out(native))) << native;
  ExpectNothingBesideOut(x);
}

TYPED_TEST(HostileName, PathThroughASymbolicLinkOutOfTheRoot_IsRefused) {
  typename TestFixture::Extraction x(TestFixture::Archive(
      {PlainEntry::Stored("link\\x.txt", Bytes{'x'}), PlainEntry::Stored("next.txt", Bytes{'n'})}));
  fs::create_directories(x.Out());
  fs::create_directories(x.dir / "elsewhere");
  // The link inside out points at a sibling of out, so writing link\x.txt through it would land
  // outside. The entry is refused with the same code as the ".." names.
  fs::create_directory_symlink(x.dir / "elsewhere", x.Out("link"));
  x.engine.OnError = x.log.Error();

  EXPECT_EQ(x.engine.Extract(), 1);
  EXPECT_EQ(x.log.lines,
            (std::vector<std::string>{"Error 25245 link\\x.txt||" + x.engine.ArchiveFile()}));
  // Nothing reached the link's target, and the entry after the refused one still came out.
  EXPECT_TRUE(fs::is_empty(x.dir / "elsewhere"));
  EXPECT_TRUE(fs::exists(x.Out("next.txt")));
}

TYPED_TEST(HostileName, ExistingSymbolicLinkAsTheFileItself_IsNotFollowed) {
  typename TestFixture::Extraction x(
      TestFixture::Archive({PlainEntry::Stored("victim.txt", Bytes{'x'})}));
  fs::create_directories(x.Out());
  WriteFileBytes(x.dir / "target.txt", Bytes{'k', 'e', 'e', 'p'});
  // out/victim.txt is a link to a file beside out. Only the target's bytes are checked, not what
  // Extract returns or logs.
  fs::create_symlink(x.dir / "target.txt", x.Out("victim.txt"));
  x.engine.OnError = x.log.Error();

  x.engine.Extract();
  EXPECT_EQ(ReadFileBytes(x.dir / "target.txt"), (Bytes{'k', 'e', 'e', 'p'}));
}

}  // namespace
}  // namespace quern::test
