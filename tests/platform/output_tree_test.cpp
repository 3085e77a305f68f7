// Output trees: files and directories reached from the root one name at a time, never through a
// link or a "..", existing files replaced by new ones, the overwrite refusals kept.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/scratch_dir.h"
#include "platform/platform.h"

namespace quern::platform {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::ScratchDir;
using test::WriteFileBytes;

// kKeep marks content that must survive. kNew is written through any handle obtained, so reading
// it back shows the write reached the target.
const std::vector<std::uint8_t> kKeep = {'k', 'e', 'e', 'p'};
const std::vector<std::uint8_t> kNew = {'n', 'e', 'w'};

struct TreeCase {
  const char* what;
  // make builds the case's files before the call. root may not exist yet, and in the first case it
  // does not.
  std::function<void(const fs::path& root, const fs::path& outside)> make;
  const char* target;   // below the root, "/" separators
  bool created;         // CreateFileBelow gives a handle
  SystemError refusal;  // LastError when it does not
};

TEST(OutputTree, CreateFileBelow_WalksFromTheRootAndNeverWritesThroughALink) {
  const TreeCase cases[] = {
      {"missing directories are made", [](auto&, auto&) {}, "a/b/c.txt", true, SystemError::None},
      {"an existing file is replaced by a new one",
       [](const fs::path& root, const fs::path& outside) {
         fs::create_directories(root);
         // The hard link shares its inode with outside/file. Writing into that inode would change
         // the outside file, so success here requires a new file to take the name.
         fs::create_hard_link(outside / "file", root / "x.txt");
       },
       "x.txt", true, SystemError::None},
      {"a directory on the way that is a link",
       [](const fs::path& root, const fs::path& outside) {
         fs::create_directories(root);
         fs::create_directory_symlink(outside, root / "sub");
       },
       "sub/x.txt", false, SystemError::AccessDenied},
      {"a final link is replaced, never followed",
       [](const fs::path& root, const fs::path& outside) {
         fs::create_directories(root);
         // The final symlink must be replaced by a new file rather than followed, so the outside
         // file keeps kKeep.
         fs::create_symlink(outside / "file", root / "x.txt");
       },
       "x.txt", true, SystemError::None},
      {"a climbing name", [](auto&, auto&) {}, "a/../../x.txt", false, SystemError::AccessDenied},
      {"a file on the way",
       [](const fs::path& root, const fs::path&) { WriteFileBytes(root / "f", kKeep); }, "f/x.txt",
       false, SystemError::NotFound},
      {"a directory of the name",
       [](const fs::path& root, const fs::path&) { fs::create_directories(root / "x.txt"); },
       "x.txt", false, SystemError::AccessDenied},
      {"a read-only file",
       [](const fs::path& root, const fs::path&) {
         WriteFileBytes(root / "x.txt", kKeep);
         // With only owner read permission the existing file is refused with AccessDenied instead
         // of being replaced.
         fs::permissions(root / "x.txt", fs::perms::owner_read);
       },
       "x.txt", false, SystemError::AccessDenied},
  };
  for (const TreeCase& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    WriteFileBytes(dir / "outside" / "file", kKeep);
    c.make(dir / "root", dir / "outside");
    const std::string root = test::ToEnginePath(dir / "root");
    // The target is turned into engine form and joined below the root with the engine's backslash
    // separator.
    const Handle h = CreateFileBelow(root, root + "\\" + FromNativePath(c.target));
    EXPECT_EQ(h != kInvalidHandle, c.created);
    if (h != kInvalidHandle) {
      EXPECT_EQ(WriteFile(h, kNew.data(), kNew.size()), kNew.size());
      EXPECT_TRUE(CloseFile(h));
      // The content is read back through the native path to confirm that the new bytes landed at
      // the target itself.
      EXPECT_EQ(ReadFileBytes(dir / "root" / c.target), kNew);
    } else {
      EXPECT_EQ(LastError(), c.refusal);
    }
    // Whatever happened below the root, the file outside is as it was and nothing joined it.
    EXPECT_EQ(ReadFileBytes(dir / "outside" / "file"), kKeep);
    // Exactly one entry must remain outside, so nothing was created there through a link.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "outside"), fs::directory_iterator()), 1);
  }
}

TEST(OutputTree, ReplacingAFileOpenedWithoutSharing_IsASharingViolation) {
  ScratchDir dir;
  WriteFileBytes(dir / "x.txt", kKeep);
  const std::string root = dir.EnginePath();
  // The open handle holds the file with no sharing allowed.
  const Handle held = OpenFile(root + "x.txt", Access::Read, Share::None);
  ASSERT_NE(held, kInvalidHandle);
  // Replacing it must fail with a sharing violation rather than removing the file behind the
  // handle, and the original bytes must remain.
  EXPECT_EQ(CreateFileBelow(root, root + "x.txt"), kInvalidHandle);
  EXPECT_EQ(LastError(), SystemError::SharingViolation);
  CloseFile(held);
  EXPECT_EQ(ReadFileBytes(dir / "x.txt"), kKeep);
}

TEST(OutputTree, DirectoriesAndAttributes_GoThroughTheSameWalk) {
  ScratchDir dir;
  WriteFileBytes(dir / "outside" / "file", kKeep);
  fs::create_directories(dir / "root");
  fs::create_directory_symlink(dir / "outside", dir / "root" / "link");
  const std::string root = test::ToEnginePath(dir / "root");

  // A trailing separator names a directory, and each missing level is made.
  EXPECT_TRUE(CreateDirectoriesBelow(root, root + "\\a\\b\\"));
  EXPECT_TRUE(fs::is_directory(dir / "root" / "a" / "b"));
  // The "link" component is a symlink, so the walk refuses it and nothing appears in the outside
  // directory.
  EXPECT_FALSE(CreateDirectoriesBelow(root, root + "\\link\\made"));
  EXPECT_FALSE(fs::exists(dir / "outside" / "made"));
  // Attributes go through the same walk. The refusal must leave the outside file writable and not
  // set to owner read only.
  EXPECT_FALSE(SetFileAttributesBelow(root, root + "\\link\\file", kAttrReadOnly));
  EXPECT_TRUE(fs::status(dir / "outside" / "file").permissions() != fs::perms::owner_read &&
              (fs::status(dir / "outside" / "file").permissions() & fs::perms::owner_write) !=
                  fs::perms::none);
  // The root itself is the host's: it is made when missing.
  const std::string fresh = test::ToEnginePath(dir / "fresh" / "root");
  // Neither "fresh" nor its "root" exist beforehand, and both are made before the file.
  const Handle h = CreateFileBelow(fresh, fresh + "\\x.txt");
  EXPECT_NE(h, kInvalidHandle);
  CloseFile(h);
  EXPECT_TRUE(fs::exists(dir / "fresh" / "root" / "x.txt"));
}

}  // namespace
}  // namespace quern::platform
