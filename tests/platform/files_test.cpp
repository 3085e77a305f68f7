// Files: opening with access and sharing modes, creating, reading and writing, attributes,
// directory queries and the injected faults.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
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

// Four bytes written into files that must survive a refused call; tests compare against them to
// prove the file was neither emptied nor replaced.
const std::vector<std::uint8_t> kContent = {'k', 'e', 'e', 'p'};

// lstat reports the link itself rather than its target, and the 07777 mask drops the file-type
// bits so the result compares directly with plain octal modes such as 0404. A failed lstat still
// returns the mask of a zeroed struct, which is 0, after recording the failure.
mode_t ModeOf(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// Every case opens with Share::ReadWrite, so no sharing conflict can explain a refusal; the
// failure must come from the kind of node or its read-only state.
TEST(OpenFile, RefusesWhatIsNotAnOpenableFile) {
  ScratchDir scratch;
  fs::create_directory(scratch / "dir");
  // The ASSERT stops the test if the FIFO cannot be made, since the fifo case below would then
  // test a missing file instead.
  ASSERT_EQ(mkfifo((scratch / "fifo").c_str(), 0666), 0);
  WriteFileBytes(scratch / "ro", kContent);
  // Clears every write bit, leaving 0440, so the engine treats the file as read-only.
  fs::permissions(scratch / "ro", fs::perms::owner_read | fs::perms::group_read);
  struct Case {
    const char* name;
    Access access;
    SystemError error;
  };
  const Case cases[] = {
      {"missing", Access::Read, SystemError::NotFound},
      {"nodir\\missing", Access::Read, SystemError::NotFound},
      {"dir", Access::Read, SystemError::AccessDenied},
      {"fifo", Access::Read, SystemError::AccessDenied},  // must not wait for a writer
      // The read-only attribute holds even for a user the system would let write.
      {"ro", Access::Write, SystemError::AccessDenied},
      {"ro", Access::ReadWrite, SystemError::AccessDenied},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // LastError is checked straight after the failed open, before any other call can overwrite it.
    EXPECT_EQ(OpenFile(scratch.EnginePath(c.name), c.access, Share::ReadWrite), kInvalidHandle);
    EXPECT_EQ(LastError(), c.error);
  }
  // The read-only file still opens for reading, so the refusals above concern writing only, and
  // CloseFile returns true for a live handle.
  Handle reader = OpenFile(scratch.EnginePath("ro"), Access::Read, Share::Read);
  EXPECT_NE(reader, kInvalidHandle);
  EXPECT_TRUE(CloseFile(reader));
}

// The rows follow one rule: the second open is admitted only when each handle's access is allowed
// by the other's share. For example, a Write/Read first handle with a Read/Read second is refused
// because the second's share does not allow the first's writing.
TEST(OpenFile, SharingModesExcludeEachOther) {
  struct Case {
    Access firstAccess;
    Share firstShare;
    Access secondAccess;
    Share secondShare;
    bool admitted;
  };
  const Case cases[] = {
      {Access::Read, Share::ReadWrite, Access::Read, Share::ReadWrite, true},
      {Access::Read, Share::Read, Access::Read, Share::Read, true},
      // A writer that lets others read admits a reader that lets others write...
      {Access::Write, Share::Read, Access::Read, Share::ReadWrite, true},
      // ...but not a reader that forbids writing, nor another writer.
      {Access::Write, Share::Read, Access::Read, Share::Read, false},
      {Access::Write, Share::Read, Access::Write, Share::ReadWrite, false},
      {Access::Read, Share::Read, Access::Write, Share::ReadWrite, false},
      {Access::Read, Share::Read, Access::ReadWrite, Share::ReadWrite, false},
      {Access::Read, Share::None, Access::Read, Share::ReadWrite, false},
      {Access::Read, Share::ReadWrite, Access::Read, Share::None, false},
      {Access::Write, Share::ReadWrite, Access::Read, Share::None, false},
      // Forbidding reading keeps out readers, not writers.
      {Access::Read, Share::Write, Access::Write, Share::ReadWrite, true},
      {Access::Write, Share::Write, Access::Write, Share::Write, true},
      {Access::Write, Share::Write, Access::Read, Share::ReadWrite, false},
      {Access::ReadWrite, Share::ReadWrite, Access::ReadWrite, Share::ReadWrite, true},
  };
  ScratchDir scratch;
  WriteFileBytes(scratch / "f", kContent);
  const std::string path = scratch.EnginePath("f");
  for (const Case& c : cases) {
    // The casts print the enum values as numbers, so a failing row can be found in the table.
    SCOPED_TRACE(testing::Message()
                 << "first " << int(c.firstAccess) << "/" << int(c.firstShare) << ", second "
                 << int(c.secondAccess) << "/" << int(c.secondShare));
    // Each row starts with the file unopened; if the first open fails, the row says nothing about
    // sharing, so the test stops.
    Handle first = OpenFile(path, c.firstAccess, c.firstShare);
    ASSERT_NE(first, kInvalidHandle);
    Handle second = OpenFile(path, c.secondAccess, c.secondShare);
    EXPECT_EQ(second != kInvalidHandle, c.admitted);
    if (second != kInvalidHandle) {
      CloseFile(second);
    } else {
      // A refused second open must report SharingViolation, not AccessDenied, so callers can tell
      // a conflict from a permission problem.
      EXPECT_EQ(LastError(), SystemError::SharingViolation);
    }
    CloseFile(first);
    // Closing the first handle lifts what it forbade.
    second = OpenFile(path, c.secondAccess, c.secondShare);
    EXPECT_NE(second, kInvalidHandle);
    // Closing the retried handle leaves the file unopened for the next row.
    CloseFile(second);
  }
}

// The child holds a Share::None handle while the parent tries to open the file. The ready pipe
// carries '1' or '0' for whether the child's open worked. The release pipe keeps the child alive
// until the parent closes its write end, which makes the child's read return end-of-file.
TEST(OpenFile, SharingHoldsBetweenProcesses) {
  ScratchDir scratch;
  WriteFileBytes(scratch / "f", kContent);
  const std::string path = scratch.EnginePath("f");
  int ready[2], release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child must drop its own copy of the release write end; otherwise its read would never
    // see end-of-file when the parent closes, and it would block forever.
    close(release[1]);
    Handle h = OpenFile(path, Access::Read, Share::None);
    char byte = h != kInvalidHandle ? '1' : '0';
    (void)!write(ready[1], &byte, 1);
    (void)!read(release[0], &byte, 1);  // until the parent closes its end
    // _exit ends the child without unwinding, so the ScratchDir objects inherited from the parent
    // are not destroyed in the child, and no exit handlers run.
    _exit(0);
  }
  // With the parent's ready write end closed, a child that dies before writing makes the read
  // below return 0 and fail the ASSERT, instead of blocking.
  close(ready[1]);
  close(release[0]);
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  ASSERT_EQ(byte, '1');
  // While the child lives, even a fully sharing reader is refused, so the exclusion holds across
  // process boundaries.
  EXPECT_EQ(OpenFile(path, Access::Read, Share::ReadWrite), kInvalidHandle);
  EXPECT_EQ(LastError(), SystemError::SharingViolation);
  close(release[1]);
  int status = 0;
  // The parent waits for the child to exit, releasing its handle, before opening again.
  waitpid(child, &status, 0);
  close(ready[0]);
  Handle h = OpenFile(path, Access::Read, Share::ReadWrite);
  EXPECT_NE(h, kInvalidHandle);
  CloseFile(h);
}

// MakeFile cuts an existing file to zero bytes and keeps it to itself until closed.
TEST(MakeFile, ReplacesAnExistingFile) {
  ScratchDir scratch;
  WriteFileBytes(scratch / "f", kContent);
  Handle h = MakeFile(scratch.EnginePath("f"));
  ASSERT_NE(h, kInvalidHandle);
  EXPECT_EQ(fs::file_size(scratch / "f"), 0u);
  // Nobody else may open it meanwhile.
  EXPECT_EQ(OpenFile(scratch.EnginePath("f"), Access::Read, Share::ReadWrite), kInvalidHandle);
  EXPECT_TRUE(CloseFile(h));

  // A name that does not exist is created as a regular file.
  h = MakeFile(scratch.EnginePath("new"));
  ASSERT_NE(h, kInvalidHandle);
  EXPECT_TRUE(CloseFile(h));
  EXPECT_TRUE(fs::is_regular_file(scratch / "new"));
}

// Each case prepares "name" so that MakeFile must refuse. "victim" is a file that a link may point
// to, and it must come out unchanged.
TEST(MakeFile, RefusesWithoutTouchingTheTarget) {
  struct Case {
    const char* what;
    std::function<void(const fs::path& name, const fs::path& victim)> setup;
    SystemError error;
  };
  const Case cases[] = {
      {"read-only file",
       [](const fs::path& name, const fs::path&) {
         WriteFileBytes(name, kContent);
         // 0400, owner read only.
         fs::permissions(name, fs::perms::owner_read);
       },
       SystemError::AccessDenied},
      {"link to a file",
       [](const fs::path& name, const fs::path& victim) { fs::create_symlink(victim, name); },
       SystemError::AccessDenied},
      {"dangling link",
       [](const fs::path& name, const fs::path& victim) {
         // Removing the victim first leaves the link dangling; MakeFile must not create the victim
         // through it.
         fs::remove(victim);
         fs::create_symlink(victim, name);
       },
       SystemError::AccessDenied},
      {"directory", [](const fs::path& name, const fs::path&) { fs::create_directory(name); },
       SystemError::AccessDenied},
      {"file open elsewhere",
       [](const fs::path& name, const fs::path&) { WriteFileBytes(name, kContent); },
       SystemError::SharingViolation},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir scratch;
    WriteFileBytes(scratch / "victim", kContent);
    c.setup(scratch / "name", scratch / "victim");
    // Recorded after setup because the dangling case removes the victim; the check below then
    // requires MakeFile not to bring it back.
    const bool victimExisted = fs::exists(scratch / "victim");
    // Only the sharing case holds "name" open. Its handle lets others read and write, yet MakeFile
    // is still refused.
    Handle other = c.error == SystemError::SharingViolation
                       ? OpenFile(scratch.EnginePath("name"), Access::Read, Share::ReadWrite)
                       : kInvalidHandle;
    EXPECT_EQ(MakeFile(scratch.EnginePath("name")), kInvalidHandle);
    EXPECT_EQ(LastError(), c.error);
    if (other != kInvalidHandle) CloseFile(other);
    // Nothing was emptied, and nothing was made through a link.
    if (fs::is_regular_file(fs::symlink_status(scratch / "name"))) {
      EXPECT_EQ(ReadFileBytes(scratch / "name"), kContent);
    }
    EXPECT_EQ(fs::exists(scratch / "victim"), victimExisted);
    if (victimExisted) {
      EXPECT_EQ(ReadFileBytes(scratch / "victim"), kContent);
    }
  }
}

TEST(FileData, WriteSeekReadAndTruncate) {
  ScratchDir scratch;
  Handle h = MakeFile(scratch.EnginePath("f"));
  ASSERT_NE(h, kInvalidHandle);
  const char text[] = "hello world";
  EXPECT_EQ(WriteFile(h, text, 11), 11u);
  // SeekFile returns the new offset from the start: 11 bytes minus 5 gives 6.
  EXPECT_EQ(SeekFile(h, -5, Origin::End), 6);
  char buffer[16] = {};
  // Five bytes remain after offset 6; the zeroed buffer terminates "world" for the string compare.
  EXPECT_EQ(ReadFile(h, buffer, sizeof buffer), 5u);
  EXPECT_STREQ(buffer, "world");
  EXPECT_EQ(ReadFile(h, buffer, sizeof buffer), 0u);  // at the end
  EXPECT_EQ(SeekFile(h, 0, Origin::Current), 11);
  // A negative absolute offset fails with -1. The next seek is absolute, so where the position
  // ends up does not matter.
  EXPECT_EQ(SeekFile(h, -1, Origin::Begin), -1);
  EXPECT_EQ(SeekFile(h, 5, Origin::Begin), 5);
  // Cuts the file at the current position, moving its end from 11 to 5.
  EXPECT_TRUE(SetEndOfFile(h));
  EXPECT_EQ(SeekFile(h, 0, Origin::End), 5);
  EXPECT_TRUE(CloseFile(h));
  EXPECT_EQ(ReadFileBytes(scratch / "f"), (std::vector<std::uint8_t>{'h', 'e', 'l', 'l', 'o'}));

  // A handle that is gone reads and writes nothing.
  EXPECT_EQ(ReadFile(h, buffer, sizeof buffer), 0u);
  EXPECT_EQ(LastError(), SystemError::Other);
  EXPECT_EQ(WriteFile(h, text, 11), 0u);
  // A second close of the same handle returns false.
  EXPECT_FALSE(CloseFile(h));
}

TEST(FileData, FullDiskIsReported) {
  // The path is in the engine's backslash form. Writes to Linux's /dev/full fail with ENOSPC,
  // which must come back as DiskFull with zero bytes written.
  Handle h = OpenFile("\\dev\\full", Access::Write, Share::ReadWrite);
  ASSERT_NE(h, kInvalidHandle);
  EXPECT_EQ(WriteFile(h, "x", 1), 0u);
  EXPECT_EQ(LastError(), SystemError::DiskFull);
  CloseFile(h);
}

// A plain file reports only Archive. A link to a directory reports as the directory, and a missing
// path gives no value rather than zero.
TEST(Attributes, ReportAndChange) {
  ScratchDir scratch;
  WriteFileBytes(scratch / "f", kContent);
  fs::create_directory(scratch / "dir");
  fs::create_symlink(scratch / "dir", scratch / "dirlink");
  EXPECT_EQ(FileAttributes(scratch.EnginePath("f")), kAttrArchive);
  EXPECT_EQ(FileAttributes(scratch.EnginePath("dir")), kAttrDirectory);
  EXPECT_EQ(FileAttributes(scratch.EnginePath("dirlink")), kAttrDirectory);
  EXPECT_EQ(FileAttributes(scratch.EnginePath("missing")), std::nullopt);

  // Mode 0624 before the change. ReadOnly clears every write bit: 0624 becomes 0404. Hidden leaves
  // no trace in the mode and is not reported back. Clearing ReadOnly then restores only the
  // owner's write bit, giving 0604, not the group's.
  fs::permissions(scratch / "f", fs::perms::owner_read | fs::perms::owner_write |
                                     fs::perms::group_write | fs::perms::others_read);
  ASSERT_TRUE(ChangeFileAttributes(scratch.EnginePath("f"), kAttrReadOnly | kAttrHidden));
  EXPECT_EQ(ModeOf(scratch / "f"), mode_t{0404});
  EXPECT_EQ(FileAttributes(scratch.EnginePath("f")), kAttrReadOnly | kAttrArchive);
  ASSERT_TRUE(ChangeFileAttributes(scratch.EnginePath("f"), kAttrArchive));
  EXPECT_EQ(ModeOf(scratch / "f"), mode_t{0604});

  // A read-only directory must still take the files unpacked into it.
  const mode_t dirMode = ModeOf(scratch / "dir");
  // The call succeeds but leaves the directory's mode exactly as it was.
  EXPECT_TRUE(ChangeFileAttributes(scratch.EnginePath("dir"), kAttrDirectory | kAttrReadOnly));
  EXPECT_EQ(ModeOf(scratch / "dir"), dirMode);
}

TEST(Attributes, LinkIsNotFollowedWhenChanging) {
  ScratchDir scratch;
  WriteFileBytes(scratch / "target", kContent);
  fs::permissions(scratch / "target", fs::perms::owner_read | fs::perms::owner_write);
  fs::create_symlink(scratch / "target", scratch / "link");
  // Changing attributes through a link is refused, and the target keeps 0600.
  EXPECT_FALSE(ChangeFileAttributes(scratch.EnginePath("link"), kAttrReadOnly));
  EXPECT_EQ(ModeOf(scratch / "target"), mode_t{0600});
  EXPECT_FALSE(ChangeFileAttributes(scratch.EnginePath("missing"), kAttrReadOnly));
  EXPECT_EQ(LastError(), SystemError::NotFound);
}

TEST(Directories, FindAnyWithAndWithoutWildcards) {
  ScratchDir scratch;
  WriteFileBytes(scratch / "Readme.TXT", kContent);
  WriteFileBytes(scratch / "noext", kContent);
  fs::create_directory(scratch / "sub");
  fs::create_directory(scratch / "empty");
  fs::create_symlink(scratch / "gone", scratch / "dangling");
  struct Case {
    const char* pattern;
    bool found;
  };
  const Case cases[] = {
      {"*.txt", true},  {"readme.???", true}, {"R*E.T?T", true},     {"*.*", true},
      {"noe*.*", true}, {"noext.*", true},    {"noext?", false},     {"*.doc", false},
      {"?", false},     {"empty\\*", false},  {"empty\\*.*", false}, {"sub", true},
      {"noext", true},  {"dangling", true},   {"missing", false},    {"nodir\\*", false},
      {"s?b", true},    {"*x*t", true},       {"*e*e*e", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    EXPECT_EQ(FindAny(scratch.EnginePath(c.pattern)), c.found);
  }
}

TEST(Directories, ExistenceAndCreation) {
  ScratchDir scratch;
  WriteFileBytes(scratch / "f", kContent);
  fs::create_symlink(scratch / "f", scratch / "link");
  EXPECT_TRUE(FileExists(scratch.EnginePath("f")));
  EXPECT_TRUE(FileExists(scratch.EnginePath("link")));
  // The scratch root itself, a directory path, does not count as an existing file.
  EXPECT_FALSE(FileExists(scratch.EnginePath()));
  EXPECT_FALSE(FileExists(scratch.EnginePath("missing")));

  EXPECT_TRUE(MakeDirectory(scratch.EnginePath("d")));
  EXPECT_TRUE(fs::is_directory(scratch / "d"));
  // An existing directory makes MakeDirectory fail.
  EXPECT_FALSE(MakeDirectory(scratch.EnginePath("d")));
  // Missing parents are not created; the call fails with NotFound.
  EXPECT_FALSE(MakeDirectory(scratch.EnginePath("no\\d")));
  EXPECT_EQ(LastError(), SystemError::NotFound);
}

// HasLinkBelow is true when a component of the path below root is a link, or when the path leaves
// root. Components that do not exist yet ("new\\f") count as no link, "." is passed over, and ".."
// climbing above root counts as leaving it.
TEST(Directories, HasLinkBelow) {
  ScratchDir scratch;
  ScratchDir outside;
  fs::create_directories(scratch / "a/b");
  fs::create_directory_symlink(outside.path(), scratch / "out");
  fs::create_symlink(outside / "f", scratch / "a/file");
  const std::string root = scratch.EnginePath();
  struct Case {
    std::string path;
    bool link;
  };
  const Case cases[] = {
      {root + "a\\b\\new\\f", false}, {root + "a\\b", false},
      {root + "new", false},          {root, false},
      {root + "out\\x", true},        {root + "out", true},
      {root + "a\\file", true},       {root + "a\\.\\file", true},
      {root + "a\\..\\..\\x", true},  {outside.EnginePath("x"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(HasLinkBelow(root, c.path), c.link);
  }
  // The root itself may be reached through a link.
  EXPECT_FALSE(HasLinkBelow(scratch.EnginePath("out\\"), scratch.EnginePath("out\\x")));
}

// Inputs below the path the user named are reached from descriptors: a directory on the way that
// is (or was swapped for) a link to another tree is refused, not entered, unless links are
// followed; the user's own path may lead through links.
TEST(Inputs, NamesBelowTheUsersPathAreNeverReachedThroughALink) {
  ScratchDir scratch;
  ScratchDir outside;
  WriteFileBytes(outside / "secret", kContent);
  fs::create_directories(scratch / "tree/real");
  WriteFileBytes(scratch / "tree/real/file", kContent);
  fs::create_directory_symlink(outside.path(), scratch / "tree/swapped");
  // "alias" makes the user's own top path lead through a link, which the calls below must still
  // accept.
  fs::create_directory_symlink(scratch.path(), scratch / "alias");
  const std::string top = scratch.EnginePath("alias\\tree");
  const InputPath through{top, "swapped\\secret"};
  const InputPath into{top, "swapped"};
  const InputPath fine{top, "real\\file"};

  // Without following links, reaching a name through "swapped", listing it, or opening a file
  // beneath it all fail.
  EXPECT_FALSE(Inspect(through, false));
  EXPECT_FALSE(DirectoryNames(into, false));
  EXPECT_EQ(OpenInput(through, false), kInvalidHandle);
  ASSERT_TRUE(Inspect(into, false));
  // The link itself can be inspected and is reported as a link, not as the directory it points to.
  EXPECT_EQ(Inspect(into, false)->kind, NodeKind::Link);

  const Handle file = OpenInput(fine, false);
  ASSERT_NE(file, kInvalidHandle);
  CloseFile(file);
  // With links followed, the same paths resolve into the outside tree.
  ASSERT_TRUE(Inspect(through, true));
  EXPECT_EQ(DirectoryNames(into, true), (std::vector<std::string>{"secret"}));
  const Handle followed = OpenInput(through, true);
  EXPECT_NE(followed, kInvalidHandle);
  CloseFile(followed);

  // A directory listed must be the one inspected.
  const std::optional<NodeInfo> real = Inspect(InputPath{top, "real"}, false);
  ASSERT_TRUE(real);
  NodeInfo other = *real;
  // A changed inode stands for a directory swapped after Inspect; DirectoryNames compares against
  // the expected NodeInfo and refuses.
  other.inode += 1;
  EXPECT_TRUE(DirectoryNames(InputPath{top, "real"}, false, &*real));
  EXPECT_FALSE(DirectoryNames(InputPath{top, "real"}, false, &other));
}

// The fault plan is installed process-wide, not on a handle. TearDown clears it, so a test that
// stops early does not leave faults for later tests.
class Faults : public testing::Test {
 protected:
  void TearDown() override { ClearFaults(); }
  ScratchDir scratch_;
};

TEST_F(Faults, WritesFailAsPlanned) {
  struct Case {
    WriteFault fault;
    int skip, count;
    std::vector<std::size_t> written;  // for four writes of 10 bytes
    SystemError error;
  };
  // With 10-byte writes, a faulted write here reports 5. For example, in the second row the first
  // two writes are skipped and every later one faults, since -1 sets no limit. In the third row
  // the first two writes fault and the rest are whole.
  const Case cases[] = {
      {WriteFault::Short, 1, 1, {10, 5, 10, 10}, SystemError::Other},
      {WriteFault::DiskFull, 2, -1, {10, 10, 5, 5}, SystemError::DiskFull},
      {WriteFault::DiskFull, 0, 2, {5, 5, 10, 10}, SystemError::DiskFull},
  };
  const char data[] = "0123456789";
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.fault) << " " << c.skip << " " << c.count);
    Handle h = MakeFile(scratch_.EnginePath("f"));
    ASSERT_NE(h, kInvalidHandle);
    FaultPlan plan;
    plan.write = c.fault;
    plan.writesToSkip = c.skip;
    plan.writesToFault = c.count;
    InstallFaults(plan);
    std::size_t total = 0;
    for (std::size_t expected : c.written) {
      std::size_t n = WriteFile(h, data, 10);
      EXPECT_EQ(n, expected);
      // LastError is checked only after short writes, since a whole write gives it no defined
      // value.
      if (n < 10) {
        EXPECT_EQ(LastError(), c.error);
      }
      total += n;
    }
    // The plan is cleared before closing. MakeFile replaces "f" on each row, so each row starts
    // from an empty file.
    ClearFaults();
    CloseFile(h);
    // What a faulted write reports is what reached the file.
    EXPECT_EQ(fs::file_size(scratch_ / "f"), total);
  }
}

TEST_F(Faults, OpenOfThePathFails) {
  WriteFileBytes(scratch_ / "f", kContent);
  WriteFileBytes(scratch_ / "g", kContent);
  FaultPlan plan;
  // The plan names the path with a "C:" drive prefix, yet calls using the plain engine path still
  // match it.
  plan.failOpenOf = "C:" + scratch_.EnginePath("f");
  InstallFaults(plan);
  EXPECT_EQ(OpenFile(scratch_.EnginePath("f"), Access::Read, Share::ReadWrite), kInvalidHandle);
  EXPECT_EQ(LastError(), SystemError::AccessDenied);
  // MakeFile is refused too, and the file's contents stay intact.
  EXPECT_EQ(MakeFile(scratch_.EnginePath("f")), kInvalidHandle);
  EXPECT_EQ(ReadFileBytes(scratch_ / "f"), kContent);
  // Only the named path is affected; other files open normally.
  Handle other = OpenFile(scratch_.EnginePath("g"), Access::Read, Share::ReadWrite);
  EXPECT_NE(other, kInvalidHandle);
  CloseFile(other);

  // Clearing the plan lets the same path open again.
  ClearFaults();
  Handle h = OpenFile(scratch_.EnginePath("f"), Access::Read, Share::ReadWrite);
  EXPECT_NE(h, kInvalidHandle);
  CloseFile(h);
}

}  // namespace
}  // namespace quern::platform
