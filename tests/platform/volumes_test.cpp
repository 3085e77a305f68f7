// Drives and volumes: the mount that holds a path, what the system tells of it, and drives
// injected for tests.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "common/scratch_dir.h"
#include "platform/platform.h"

namespace quern::platform {
namespace {

// Finds a mountinfo line where the point appears as a space-delimited field and the file system
// type follows the " - " separator, where mountinfo places it.
bool Mounted(std::string_view point, std::string_view type) {
  std::ifstream in("/proc/self/mountinfo");
  std::string line;
  std::string wanted = " ";
  wanted.append(point).append(" ");
  while (std::getline(in, line))
    if (line.find(wanted) != std::string::npos &&
        line.find(" - " + std::string(type) + " ") != std::string::npos)
      return true;
  return false;
}

struct MountCase {
  const char* name;
  const char* path;  // native
  const char* mountPoint;
  const char* fileSystem;
  DriveType type;
};

// Each case names a path, the mount expected to hold it, and its type. The path
// "/proc/self/status" lies under the mount "/proc".
constexpr MountCase kMountCases[] = {
    {"RamDisk", "/dev/shm", "/dev/shm", "tmpfs", DriveType::RamDisk},
    {"NoBlockDevice_Fixed", "/proc/self/status", "/proc", "proc", DriveType::Fixed},
    {"DiskNotRemovable_Fixed", "/", "/", "ext4", DriveType::Fixed},
};

TEST(Drives, AreTheMountsThatHoldThePath) {
  for (const MountCase& c : kMountCases) {
    SCOPED_TRACE(c.name);
    // Systems whose mounts differ skip the case and log it instead of failing.
    if (!Mounted(c.mountPoint, c.fileSystem)) {
      GTEST_LOG_(INFO) << c.mountPoint << " is no " << c.fileSystem << " mount here";
      continue;
    }
    // DriveRoot gives the engine form of the mount point that holds the path, not the path itself.
    const std::string root = DriveRoot(FromNativePath(c.path));
    EXPECT_EQ(root, FromNativePath(c.mountPoint));
    EXPECT_EQ(DriveTypeOf(root), c.type);
    std::string whyNot;
    const auto volume = VolumeInformationOf(root, whyNot);
    ASSERT_TRUE(volume) << whyNot;
    EXPECT_EQ(volume->fileSystemName, c.fileSystem);
  }
}

TEST(Drives, ScratchDirectoryLiesOnAReadyDrive) {
  test::ScratchDir dir;
  // The path needs no file behind it, because only its location decides the drive.
  const std::string root = DriveRoot(dir.EnginePath("archive.zip"));
  ASSERT_FALSE(root.empty());
  // The scratch directory must lie under the root that was found.
  EXPECT_TRUE(dir.EnginePath().starts_with(root));
  const auto space = GetDiskSpace(root);
  ASSERT_TRUE(space);
  EXPECT_GT(space->totalBytes, 0u);
  EXPECT_LE(space->freeBytes, space->totalBytes);
  EXPECT_FALSE(IsWriteProtected(root));
  std::string whyNot;
  const auto volume = VolumeInformationOf(root, whyNot);
  ASSERT_TRUE(volume) << whyNot;
  EXPECT_GT(volume->maxComponentLength, 0u);
  EXPECT_NE(DriveTypeOf(root), DriveType::NoRootDir);
}

TEST(Drives, MissingRootHasNoDriveAndNoVolume) {
  // A root that does not exist has no drive type, no disk space and no volume, and whyNot must
  // then give a reason.
  const std::string root = "\\no such directory\\anywhere";
  EXPECT_EQ(DriveTypeOf(root), DriveType::NoRootDir);
  EXPECT_FALSE(GetDiskSpace(root));
  std::string whyNot;
  EXPECT_FALSE(VolumeInformationOf(root, whyNot));
  EXPECT_FALSE(whyNot.empty());
}

TEST(InstalledDrives, AnswerInsteadOfTheSystem) {
  VolumeInformation label;
  label.label = "PKBACK# 002";
  // Installed drives answer in place of the system. The second DiskSpace value is the one read
  // back as totalBytes, and the std::nullopt fields make the lookups for that drive fail.
  InstallDrives({
      {"\\media", DriveType::Fixed, DiskSpace{1, 2}, false, VolumeInformation{}},
      {"\\media\\floppy", DriveType::Removable, DiskSpace{3, 4}, true, label},
      {"\\media\\gone", DriveType::Removable, std::nullopt, false, std::nullopt},
  });
  EXPECT_EQ(DriveRoot("\\media\\floppy\\a.zip"), "\\media\\floppy");
  // A root matches only whole path components, so "\media\floppy2" falls to "\media". A path under
  // no installed root gets "".
  EXPECT_EQ(DriveRoot("\\media\\floppy2\\a.zip"), "\\media");
  EXPECT_EQ(DriveRoot("\\home\\a.zip"), "");
  EXPECT_EQ(DriveTypeOf("\\media\\floppy"), DriveType::Removable);
  EXPECT_TRUE(IsWriteProtected("\\media\\floppy"));
  EXPECT_EQ(GetDiskSpace("\\media\\floppy")->totalBytes, 4u);
  std::string whyNot;
  EXPECT_EQ(VolumeInformationOf("\\media\\floppy", whyNot)->label, "PKBACK# 002");
  EXPECT_FALSE(GetDiskSpace("\\media\\gone"));
  EXPECT_FALSE(VolumeInformationOf("\\media\\gone", whyNot));
  // While drives are installed, a root missing from the list has no drive at all, even when it
  // exists on the system.
  EXPECT_EQ(DriveTypeOf("\\home"), DriveType::NoRootDir);
  ClearDrives();
  // ClearDrives gives the answers back to the system, so "\home" has a root again.
  EXPECT_NE(DriveRoot("\\home\\a.zip"), "");
}

}  // namespace
}  // namespace quern::platform
