// What every system's file sources share: the thread's last error, the faults the tests inject
// and the names of files made beside others. Inside the platform layer only.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace quern::platform::detail {

// Records the thread's last failure, for LastError and LastErrorText.
void Fail(SystemError error);

// The faults a test installed (InstallFaults), asked where the system would be called.
bool OpenFaulted(std::string_view path);
bool ReadFaulted();
bool CreateFaulted(std::string_view path);
bool CloseFaulted();
WriteFault NextWriteFault();

// A name for a file made beside another and renamed over it.
std::string TemporaryName(unsigned attempt);

// Closes a directory handle an output walk kept.
void CloseDirectory(Handle handle);

// The drive queries as the system answers them (drives.cpp answers from installed ones first).
std::string SystemDriveRoot(const std::string& fullPath);
std::optional<DiskSpace> SystemDiskSpace(std::string_view root);
bool SystemWriteProtected(std::string_view root);
std::optional<VolumeInformation> SystemVolumeInformation(std::string_view root,
                                                         std::string& whyNot);
DriveType SystemDriveType(std::string_view root);

// Whether a name holds a wildcard.
bool HasWildcard(std::string_view name);
// Whether `name` matches `pattern` as a directory search does: "*" and "?" wildcards, letters
// compared without regard to case, a pattern ending in ".*" also taking names without a dot.
bool DosMatch(std::string_view pattern, std::string_view name);

}  // namespace quern::platform::detail
