// Drive queries as the engine asks them: from the drives a test installed, or from the system.

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/detail.h"
#include "platform/platform.h"

namespace quern::platform {
namespace {

// Guards injectedDrives. Nullopt there means the system answers; an empty vector means drives are
// installed but none exist, so every query answers as absent.
std::mutex drivesMutex;
std::optional<std::vector<DriveRecord>> injectedDrives;

// The injected record a path belongs to; `exact` asks for the record whose root it is.
std::optional<DriveRecord> InjectedDrive(std::string_view path, bool exact) {
  const std::vector<DriveRecord>& drives = *injectedDrives;
  const DriveRecord* best = nullptr;
  // The longest matching root wins. With roots "C:\" and "C:\mnt", the path "C:\mnt\x" belongs to
  // "C:\mnt". "C:\mntx" does not, because the character after the root must be a backslash, unless
  // the root itself ends in one.
  for (const DriveRecord& d : drives) {
    const bool holds =
        exact ? path == d.root
              : path.starts_with(d.root) && (path.size() == d.root.size() ||
                                             d.root.ends_with('\\') || path[d.root.size()] == '\\');
    if (holds && (!best || d.root.size() > best->root.size())) best = &d;
  }
  if (!best) return std::nullopt;
  return *best;
}

// The installed drive that answers for `root`, when drives are installed at all.
std::optional<std::optional<DriveRecord>> Installed(std::string_view root, bool exact) {
  // The outer optional is empty when no drives are installed; the inner one is empty when they are
  // but none holds `root`.
  std::lock_guard lock(drivesMutex);
  if (!injectedDrives) return std::nullopt;
  return InjectedDrive(root, exact);
}

}  // namespace

void InstallDrives(std::vector<DriveRecord> drives) {
  std::lock_guard lock(drivesMutex);
  injectedDrives = std::move(drives);
}

void ClearDrives() {
  std::lock_guard lock(drivesMutex);
  injectedDrives.reset();
}

std::string DriveRoot(std::string_view path) {
  // Only this query matches by prefix on the full path; the others need the exact root. When no
  // installed drive holds the path, the answer is an empty string.
  const std::string full = FullPath(path);
  if (const auto installed = Installed(full, false))
    return *installed ? (*installed)->root : std::string();
  return detail::SystemDriveRoot(full);
}

std::optional<DiskSpace> GetDiskSpace(std::string_view root) {
  if (const auto installed = Installed(root, true))
    return *installed ? (*installed)->space : std::nullopt;
  return detail::SystemDiskSpace(root);
}

bool IsWriteProtected(std::string_view root) {
  if (const auto installed = Installed(root, true))
    return *installed && (*installed)->writeProtected;
  return detail::SystemWriteProtected(root);
}

std::optional<VolumeInformation> VolumeInformationOf(std::string_view root, std::string& whyNot) {
  if (const auto installed = Installed(root, true)) {
    if (*installed && (*installed)->volume) return (*installed)->volume;
    // An installed root that is unknown, or that has no volume record, reads as missing.
    whyNot = "No such file or directory";
    return std::nullopt;
  }
  return detail::SystemVolumeInformation(root, whyNot);
}

DriveType DriveTypeOf(std::string_view root) {
  if (const auto installed = Installed(root, true))
    return *installed ? (*installed)->type : DriveType::NoRootDir;
  return detail::SystemDriveType(root);
}

}  // namespace quern::platform
