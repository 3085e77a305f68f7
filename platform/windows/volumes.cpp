// Drives and volumes on Windows: the system's volume calls answer every query.
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "platform/windows/win_support.h"

namespace quern::platform {

using namespace detail;

namespace {

// Volume calls take a root that ends in a separator, so "C:" becomes "C:\"; an empty root stays
// empty.
std::wstring RootOf(std::string_view root) {
  std::wstring wide = Wide(ToNativePath(root));
  if (!wide.empty() && wide.back() != L'\\') wide += L'\\';
  return wide;
}

}  // namespace

namespace detail {

std::string SystemDriveRoot(const std::string& full) {
  wchar_t volume[MAX_PATH + 1];
  // This gives the mount point of the volume holding the path, for example "C:\" for "C:\Users\x",
  // and an empty string on failure.
  if (!GetVolumePathNameW(Wide(full).c_str(), volume, MAX_PATH + 1)) return {};
  return Utf8(volume);
}

std::optional<DiskSpace> SystemDiskSpace(std::string_view root) {
  ULARGE_INTEGER available{}, total{};
  // Available is the space open to this caller, which can be less than the volume's free space;
  // the volume's total free space is not requested.
  if (!GetDiskFreeSpaceExW(RootOf(root).c_str(), &available, &total, nullptr)) return std::nullopt;
  return DiskSpace{available.QuadPart, total.QuadPart};
}

bool SystemWriteProtected(std::string_view root) {
  DWORD flags = 0;
  // The result is false both when the query fails and when the volume is writable.
  return GetVolumeInformationW(RootOf(root).c_str(), nullptr, 0, nullptr, nullptr, &flags, nullptr,
                               0) &&
         (flags & FILE_READ_ONLY_VOLUME) != 0;
}

std::optional<VolumeInformation> SystemVolumeInformation(std::string_view root,
                                                         std::string& whyNot) {
  wchar_t label[MAX_PATH + 1] = {};
  wchar_t fileSystem[MAX_PATH + 1] = {};
  DWORD serial = 0, longest = 0, flags = 0;
  if (!GetVolumeInformationW(RootOf(root).c_str(), label, MAX_PATH + 1, &serial, &longest, &flags,
                             fileSystem, MAX_PATH + 1)) {
    // The failure is recorded as the thread's last error, and its text is also returned through
    // whyNot.
    FailLast();
    whyNot = LastErrorText();
    return std::nullopt;
  }
  VolumeInformation info;
  info.label = Utf8(label);
  info.serialNumber = serial;
  info.maxComponentLength = longest;
  info.fileSystemFlags = flags;
  info.fileSystemName = Utf8(fileSystem);
  return info;
}

DriveType SystemDriveType(std::string_view root) {
  // The system's drive-type number is passed through unchanged as a DriveType.
  return static_cast<DriveType>(GetDriveTypeW(RootOf(root).c_str()));
}

}  // namespace detail

// Both answers are true whatever folder is given.
NameNeeds DestinationNameNeeds(std::string_view /*dir*/) {
  // Windows itself reads device names and streams in any folder, and finds names whatever
  // their case.
  return NameNeeds{true, true};
}

}  // namespace quern::platform
