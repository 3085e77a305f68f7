// How output paths are reached, for every reader: never through a link or a hard link, never
// outside the extract directory even while another process swaps directories for links, in time
// linear in the names, with a colon as an ordinary character.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "common/lha_writer.h"
#include "common/run_command.h"
#include "reliability/formats.h"

namespace quern::test {
namespace {

namespace fs = std::filesystem;

template <class Format>
class OutputPath : public ::testing::Test {};

using Formats = ::testing::Types<BhFormat, LhaFormat<0>, LhaFormat<1>, LhaFormat<2>, LhaFormat<3>>;
TYPED_TEST_SUITE(OutputPath, Formats);

Bytes Text(std::string_view s) {
  return Bytes(s.begin(), s.end());
}

// A file inside the extract directory that is a hard link to one outside: replacing it gives the
// name a new file and leaves the outside one as it was, whichever overwrite rule lets it through.
TYPED_TEST(OutputPath, HardLinkToAFileOutside_IsReplacedNotWrittenThrough) {
  struct Case {
    const char* what;
    bool confirmOverwrites;
    bool readOnly;  // the outside file (and so its link) is read-only
  };
  for (const Case c :
       {Case{"overwrite without asking", false, false}, Case{"asked, overwrite", true, false},
        Case{"asked, overwrite a read-only file", true, true}}) {
    SCOPED_TRACE(c.what);
    typename TypeParam::Extraction x(
        ArchiveOf<TypeParam>({PlainEntry::Stored("victim.txt", Text("archive"))}));
    fs::create_directories(x.Out());
    WriteFileBytes(x.dir / "outside.txt", Text("keep"));
    if (c.readOnly) fs::permissions(x.dir / "outside.txt", fs::perms::owner_read);
    fs::create_hard_link(x.dir / "outside.txt", x.Out("victim.txt"));
    x.engine.SetConfirmOverwrites(c.confirmOverwrites);
    x.engine.OnFileExists = [](TComponent*, const std::string&, std::string&,
                               TOverwriteMode& mode) { mode = omOverwrite; };
    x.LogErrorsAndVerdicts();

    EXPECT_EQ(x.engine.Extract(), 1);
    EXPECT_EQ(x.log.lines, std::vector<std::string>{"End victim.txt pass"});
    EXPECT_EQ(ReadFileBytes(x.dir / "outside.txt"), Text("keep"));
    EXPECT_EQ(ReadFileBytes(x.Out("victim.txt")), Text("archive"));
    EXPECT_EQ(fs::hard_link_count(x.dir / "outside.txt"), 1u);
    EXPECT_EQ(fs::status(x.dir / "outside.txt").permissions() & fs::perms::owner_write,
              c.readOnly ? fs::perms::none : fs::perms::owner_write);
    // Nothing but the file itself is left beside it (no temporary name).
    EXPECT_EQ(std::distance(fs::directory_iterator(x.Out()), fs::directory_iterator()), 1);
  }
}

// A read-only file is still refused, as before: it is neither replaced nor written.
TYPED_TEST(OutputPath, ReadOnlyExistingFile_IsStillRefused) {
  typename TypeParam::Extraction x(
      ArchiveOf<TypeParam>({PlainEntry::Stored("ro.txt", Text("archive"))}));
  fs::create_directories(x.Out());
  WriteFileBytes(x.Out("ro.txt"), Text("keep"));
  fs::permissions(x.Out("ro.txt"), fs::perms::owner_read);
  x.engine.OnError = x.log.Error();

  x.engine.Extract();
  EXPECT_EQ(x.log.lines.front().substr(0, 11), "Error 25235");
  EXPECT_EQ(ReadFileBytes(x.Out("ro.txt")), Text("keep"));
}

// Only a leading drive ("C:") is a drive; any other colon is part of the name.
TYPED_TEST(OutputPath, ColonInAName_IsAnOrdinaryCharacter) {
  const std::vector<std::pair<std::string, std::string>> names = {
      {"notes:v2.txt", "notes:v2.txt"},
      {"dir:1\\a:b.txt", "dir:1/a:b.txt"},
      {"C:drive.txt", "drive.txt"},
      {"d:\\rooted:too.txt", "rooted:too.txt"}};
  std::vector<PlainEntry> entries;
  for (const auto& [stored, native] : names)
    entries.push_back(PlainEntry::Stored(stored, Text(native)));
  typename TypeParam::Extraction x(ArchiveOf<TypeParam>(entries));
  x.engine.OnError = x.log.Error();

  EXPECT_EQ(x.engine.Extract(), static_cast<int>(names.size()));
  EXPECT_TRUE(x.log.lines.empty()) << x.log.lines.front();
  for (const auto& [stored, native] : names)
    EXPECT_EQ(ReadFileBytes(x.Out(native)), Text(native)) << stored;
}

// A directory entry whose name a file holds is reported with its code and fails; the entries
// after it go on.
TYPED_TEST(OutputPath, DirectoryEntryThatCannotBeMade_IsReportedAndFails) {
  typename TypeParam::Extraction x(ArchiveOf<TypeParam>(
      {PlainEntry::Directory("taken\\"), PlainEntry::Stored("next.txt", Text("n"))}));
  fs::create_directories(x.Out());
  WriteFileBytes(x.Out("taken"), Text("a file"));
  x.LogErrorsAndVerdicts();

  x.engine.Extract();
  EXPECT_EQ(x.log.lines, (std::vector<std::string>{"Error 25157 taken\\||" + x.engine.ArchiveFile(),
                                                   "End taken\\ fail", "End next.txt pass"}));
  EXPECT_EQ(ReadFileBytes(x.Out("next.txt")), Text("n"));
}

// Ten entries below 64 KB chains of directories: walking from descriptors keeps the work
// linear in the bytes of the names (rebuilding each path per level took seconds).
TEST(OutputPathTime, LongDirectoryChains_AreLinearInTheNames) {
  const std::string component(250, 'd');
  std::string chain;
  while (chain.size() < 64000)
    chain += component + "\\";
  std::vector<LhaRecord> records;
  for (int i = 0; i < 10; ++i)
    records.push_back(LhaRecord::Stored(2, chain + "f" + std::to_string(i), Bytes{'x'}));
  LhaExtraction x(BuildLhaArchive(records));
  x.LogErrorsAndVerdicts();

  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(x.engine.Extract(), 10);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_LT(took, std::chrono::seconds(3));
  EXPECT_EQ(x.log.lines.size(), 10u);
  EXPECT_EQ(x.log.lines.front().substr(x.log.lines.front().size() - 7), "f0 pass");
  // The tree is deeper than a path may be long: only a descriptor walk removes it.
  RunCommand({"/bin/rm", "-rf", x.Out().string()});
}

// Entries that alternate between two deep directories: each change of directory walks the new
// one from descriptors, never looks up every prefix of its path again (quadratic in the depth,
// 30 s and more for these 200 entries).
TEST(OutputPathTime, EntriesAlternatingBetweenDeepDirectories_AreLinearInTheNames) {
  std::string a, b;
  for (int level = 0; level < 1900; ++level) {
    a += "a\\";
    b += "b\\";
  }
  std::vector<LhaRecord> records;
  for (int i = 0; i < 200; ++i)
    records.push_back(
        LhaRecord::Stored(2, (i % 2 == 0 ? a : b) + "f" + std::to_string(i), Bytes{'x'}));
  LhaExtraction x(BuildLhaArchive(records));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(x.engine.Extract(), 200);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  RunCommand({"/bin/rm", "-rf", x.Out().string()});
}

// A file deeper than a path may be long is found where it is: the overwrite rule applies to it
// (here: keep it), instead of a look-up by path failing and reading as "not there".
TEST(OutputPathLong, AnExistingFileBeyondThePathLimit_FollowsTheOverwriteRule) {
  std::string chain;
  for (int level = 0; level < 2100; ++level)
    chain += "a\\";
  ScratchDir dir;
  int asked = 0;
  for (const char* text : {"old", "new"}) {
    LhaExtraction x(BuildLhaArchive({LhaRecord::Stored(2, chain + "f.txt", Text(text))}));
    x.engine.SetExtractDir(dir.EnginePath("out"));
    x.engine.SetConfirmOverwrites(true);
    x.engine.OnFileExists = [&](TComponent*, const std::string&, std::string&,
                                TOverwriteMode& answer) {
      ++asked;
      answer = omSkip;
    };
    x.engine.Extract();
  }
  EXPECT_EQ(asked, 1);
  // Read back one directory at a time, as no path reaches it.
  int fd = open((dir / "out").c_str(), O_RDONLY | O_DIRECTORY);
  for (int level = 0; level < 2100 && fd >= 0; ++level) {
    const int next = openat(fd, "a", O_RDONLY | O_DIRECTORY);
    close(fd);
    fd = next;
  }
  ASSERT_GE(fd, 0);
  const int file = openat(fd, "f.txt", O_RDONLY);
  close(fd);
  ASSERT_GE(file, 0);
  char text[8] = {};
  EXPECT_EQ(read(file, text, sizeof text), 3);
  close(file);
  EXPECT_STREQ(text, "old");
  RunCommand({"/bin/rm", "-rf", (dir / "out").string()});
}

// While the host is asked about an existing file, another process swaps a directory on its
// way for a link to the outside: what follows the answer goes through descriptors too, so
// nothing is made outside, not even a directory.
TEST(OutputPathRace, DirectorySwappedWhileTheHostIsAsked_NothingIsMadeOutside) {
  LhaExtraction x(BuildLhaArchive({LhaRecord::Stored(2, "sub\\deeper\\f.txt", Text("new"))}));
  fs::create_directories(x.Out("sub/deeper"));
  WriteFileBytes(x.Out("sub/deeper/f.txt"), Text("old"));
  fs::create_directories(x.dir / "outside");
  x.engine.SetConfirmOverwrites(true);
  x.engine.OnFileExists = [&](TComponent*, const std::string&, std::string&,
                              TOverwriteMode& answer) {
    fs::rename(x.Out("sub"), x.dir / "moved");
    fs::create_directory_symlink(x.dir / "outside", x.Out("sub"));
    answer = omOverwrite;
  };
  x.engine.Extract();
  EXPECT_TRUE(fs::is_empty(x.dir / "outside"));
  EXPECT_EQ(ReadFileBytes(x.dir / "moved/deeper/f.txt"), Text("old"));
}

// Another local process swaps a directory of the output tree for a link to the outside, over
// and over, while 20,000 entries are extracted into it: nothing may appear outside.
TEST(OutputPathRace, DirectorySwappedForALinkDuringTheRun_NothingLandsOutside) {
  constexpr int kEntries = 20000;
  std::vector<BhEntry> entries;
  entries.reserve(kEntries);
  for (int i = 0; i < kEntries; ++i)
    entries.push_back(BhEntry::Stored("d\\f" + std::to_string(i), Bytes{'r'}));
  Extraction x(BuildBhArchive(entries));
  fs::create_directories(x.Out("d"));
  fs::create_directories(x.dir / "outside");
  fs::create_directory_symlink(x.dir / "outside", x.Out("link"));

  const std::string real = x.Out("d").string(), link = x.Out("link").string();
  const pid_t swapper = fork();
  ASSERT_GE(swapper, 0);
  if (swapper == 0) {
    // Exchange the directory and the link atomically, as fast as the system lets us.
    for (;;)
      renameat2(AT_FDCWD, real.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE);
  }
  int refused = 0;
  x.engine.OnError = [&](TComponent*, const std::string&, const std::string&, const std::string&,
                         int) { ++refused; };
  const int extracted = x.engine.Extract();
  kill(swapper, SIGKILL);
  waitpid(swapper, nullptr, 0);

  EXPECT_TRUE(fs::is_empty(x.dir / "outside"));
  // Both sides of the race were met: some entries went in, some were refused.
  EXPECT_GT(extracted, 0);
  EXPECT_GT(refused, 0);
  RecordProperty("extracted", extracted);
}

}  // namespace
}  // namespace quern::test
