// The platform layer on Windows: the system's sharing modes and attributes, FILETIME stamps,
// and output trees that replace files instead of writing through them and never follow a
// junction.
#include <windows.h>
// After <windows.h>, which it needs.
#include <gtest/gtest.h>
#include <winioctl.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/bh_writer.h"
#include "common/scratch_dir.h"
#include "platform/platform.h"
#include "reader/reader_fixtures.h"

namespace quern::test {
namespace {

namespace fs = std::filesystem;
using platform::Access;
using platform::Share;

// Gives the path in the narrow string form that the platform functions below take; every test
// passes its paths through it.
std::string Engine(const fs::path& path) {
  return path.string();
}

// One sharing case: a first handle opened for reading with share mode `first`, then a second open
// asking for `second` access, which should succeed exactly when `opens` holds.
struct ShareCase {
  const char* name;
  Share first;
  Access second;
  bool opens;
};

class WindowsSharing : public ::testing::TestWithParam<ShareCase> {};

TEST_P(WindowsSharing, AnOpenHandlesModeDecidesWhoElseMayOpen) {
  const ShareCase& c = GetParam();
  ScratchDir dir;
  WriteFileBytes(dir / "f.bin", Bytes{1, 2, 3});
  const platform::Handle held = platform::OpenFile(Engine(dir / "f.bin"), Access::Read, c.first);
  ASSERT_NE(held, platform::kInvalidHandle);
  // The second open shares both ways, so it never refuses the first handle's read access; only the
  // first handle's share mode can make it fail.
  const platform::Handle other =
      platform::OpenFile(Engine(dir / "f.bin"), c.second, Share::ReadWrite);
  EXPECT_EQ(other != platform::kInvalidHandle, c.opens);
  // A refused open must report a sharing violation and not some other error; otherwise a case
  // could pass for the wrong reason.
  if (other != platform::kInvalidHandle)
    platform::CloseFile(other);
  else
    EXPECT_EQ(platform::LastError(), platform::SystemError::SharingViolation);
  platform::CloseFile(held);
}

// For example, WriteKeepsReaders: the held handle lets others write but not read, so a second
// reader is refused even though it asks for no more than the holder has.
INSTANTIATE_TEST_SUITE_P(
    Modes, WindowsSharing,
    ::testing::Values(ShareCase{"NoneKeepsReaders", Share::None, Access::Read, false},
                      ShareCase{"ReadLetsReaders", Share::Read, Access::Read, true},
                      ShareCase{"ReadKeepsWriters", Share::Read, Access::Write, false},
                      ShareCase{"WriteKeepsReaders", Share::Write, Access::Read, false},
                      ShareCase{"AllLetsWriters", Share::ReadWrite, Access::Write, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WindowsFiles, AttributesAndTimesAreTheSystems) {
  ScratchDir dir;
  const std::string file = Engine(dir / "f.txt");
  WriteFileBytes(dir / "f.txt", Bytes{'x'});
  ASSERT_TRUE(
      platform::ChangeFileAttributes(file, platform::kAttrReadOnly | platform::kAttrHidden));
  // The bits are checked with the system's own call, so the platform's read-only and hidden
  // constants must map to FILE_ATTRIBUTE_READONLY and FILE_ATTRIBUTE_HIDDEN.
  EXPECT_EQ(GetFileAttributesW((dir / "f.txt").wstring().c_str()) &
                (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN),
            DWORD{FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN});
  // Read back through the platform layer, read-only and hidden come out as the two low bits, 0x01
  // and 0x02.
  EXPECT_EQ(*platform::FileAttributes(file) & 0x03u, 0x03u);
  // A read-only file refuses to be emptied and to be opened for writing.
  EXPECT_EQ(platform::MakeFile(file), platform::kInvalidHandle);
  EXPECT_EQ(platform::OpenFile(file, Access::Write, Share::ReadWrite), platform::kInvalidHandle);
  // Setting only the archive bit clears read-only; without that, the ReadWrite open below would be
  // refused like the write open above.
  ASSERT_TRUE(platform::ChangeFileAttributes(file, platform::kAttrArchive));

  const platform::Handle handle = platform::OpenFile(file, Access::ReadWrite, Share::None);
  ASSERT_NE(handle, platform::kInvalidHandle);
  constexpr std::int64_t kMoment = 1700000000;  // 14 November 2023, 22:13:20 UTC
  // The stamp is given in seconds since the Unix epoch and checked against the raw FILETIME, not
  // through the platform's own reader.
  ASSERT_TRUE(platform::SetLastWriteTime(handle, kMoment));
  FILETIME written{};
  ASSERT_TRUE(GetFileTime(reinterpret_cast<HANDLE>(handle), nullptr, nullptr, &written));
  const long long ticks = static_cast<long long>(
      static_cast<unsigned long long>(written.dwHighDateTime) << 32 | written.dwLowDateTime);
  // FILETIME counts 100-nanosecond ticks from 1601, so the expected value is kMoment times
  // 10,000,000 plus 116444736000000000, the tick count at the Unix epoch.
  EXPECT_EQ(ticks, kMoment * 10000000 + 116444736000000000LL);
  platform::CloseFile(handle);
  // A local DOS stamp and its moment agree both ways.
  const std::uint32_t dos = platform::DosDateTimeOf(kMoment);
  EXPECT_EQ(platform::UtcOfDosDateTime(dos), kMoment);
}

// Extracts one stored entry `name` holding `text` into `out`, replacing what is there.
Result ExtractOne(const ScratchDir& dir, const std::string& name, const std::string& text,
                  const fs::path& out) {
  // OpenWritten and BuildBhArchive make a one-entry BH archive under dir; Overwrite::replace lets
  // extraction meet an existing file without asking.
  Archive archive = OpenWritten(
      dir, "one.bh", BuildBhArchive({BhEntry::Stored(name, Bytes(text.begin(), text.end()))}));
  ExtractOptions options;
  options.destination = out.string();
  options.overwrite = Overwrite::replace;
  return archive.extract(options);
}

TEST(WindowsOutput, AnExistingFileIsReplacedNotWrittenThroughItsHardLink) {
  ScratchDir dir;
  fs::create_directories(dir / "out");
  WriteFileBytes(dir / "outside.txt", Bytes{'o', 'l', 'd'});
  // out/f.txt and outside.txt become two names of one file, so writing into out/f.txt in place
  // would change outside.txt too.
  ASSERT_TRUE(CreateHardLinkW((dir / "out/f.txt").wstring().c_str(),
                              (dir / "outside.txt").wstring().c_str(), nullptr));
  const Result result = ExtractOne(dir, "f.txt", "new", dir / "out");
  EXPECT_TRUE(result.ok()) << result.outcomes.at(0).message;
  EXPECT_EQ(ReadFileBytes(dir / "out/f.txt"), (Bytes{'n', 'e', 'w'}));
  // outside.txt still holding "old" shows that the extracted file was made anew and the hard link
  // was cut.
  EXPECT_EQ(ReadFileBytes(dir / "outside.txt"), (Bytes{'o', 'l', 'd'}));
}

// Makes `link` a junction to the directory `target`; false where the file system takes none.
bool MakeJunction(const fs::path& link, const fs::path& target) {
  // The junction starts as an empty directory; CreateDirectoryW fails if `link` already exists.
  if (!CreateDirectoryW(link.wstring().c_str(), nullptr)) return false;
  // FILE_FLAG_BACKUP_SEMANTICS is needed to open a directory, and FILE_FLAG_OPEN_REPARSE_POINT
  // opens the directory itself rather than whatever a reparse point leads to.
  const HANDLE handle =
      CreateFileW(link.wstring().c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const std::wstring substitute = L"\\??\\" + fs::absolute(target).wstring();
  const std::wstring print = fs::absolute(target).wstring();
  // The mount-point reparse buffer: two names, each ending in a null character.
  std::vector<WCHAR> names(substitute.begin(), substitute.end());
  names.push_back(0);
  names.insert(names.end(), print.begin(), print.end());
  names.push_back(0);
  struct Header {
    DWORD tag;
    WORD dataLength;
    WORD reserved;
    WORD substituteOffset, substituteLength, printOffset, printLength;
  };
  std::vector<unsigned char> buffer(sizeof(Header) + names.size() * sizeof(WCHAR));
  Header header{IO_REPARSE_TAG_MOUNT_POINT,
                static_cast<WORD>(8 + names.size() * sizeof(WCHAR)),
                0,
                0,
                static_cast<WORD>(substitute.size() * sizeof(WCHAR)),
                static_cast<WORD>((substitute.size() + 1) * sizeof(WCHAR)),
                static_cast<WORD>(print.size() * sizeof(WCHAR))};
  memcpy(buffer.data(), &header, sizeof header);
  memcpy(buffer.data() + sizeof header, names.data(), names.size() * sizeof(WCHAR));
  DWORD returned = 0;
  const BOOL set =
      DeviceIoControl(handle, FSCTL_SET_REPARSE_POINT, buffer.data(),
                      static_cast<DWORD>(buffer.size()), nullptr, 0, &returned, nullptr);
  CloseHandle(handle);
  // Success needs both the ioctl and the directory now carrying the reparse-point attribute, so a
  // file system that ignores the request counts as one that takes no junctions.
  return set && (GetFileAttributesW(link.wstring().c_str()) & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

TEST(WindowsOutput, AJunctionPlantedInTheTreeIsNeverFollowed) {
  ScratchDir dir;
  fs::create_directories(dir / "out");
  fs::create_directories(dir / "elsewhere");
  if (!MakeJunction(dir / "out/sub", dir / "elsewhere"))
    GTEST_SKIP() << "this system makes no junctions (wine does not)";
  // The name uses a backslash separator, which extraction takes as a step through the directory
  // sub.
  const Result result = ExtractOne(dir, "sub\\planted.txt", "payload", dir / "out");
  ASSERT_EQ(result.outcomes.size(), 1u);
  EXPECT_EQ(result.outcomes[0].status, Status::failed);
  // Status::failed alone is not enough; elsewhere staying empty shows that nothing was written
  // through the junction.
  EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));
  // Removes the junction itself and leaves its target in place.
  RemoveDirectoryW((dir / "out/sub").wstring().c_str());
}

}  // namespace
}  // namespace quern::test
