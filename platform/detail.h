// What every system's file sources share: the thread's last error, the faults the tests inject
// and the names of files made beside others. Inside the platform layer only.
#pragma once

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

}  // namespace quern::platform::detail
