/*
 * Thin wrappers that hand path conversion, private temporary directories and desktop opening
 * straight to the platform layer, adding no logic of their own.
 */
#include "platform/platform.h"
#include "platform/shell.h"
#include "quern/host.h"

namespace quern::host {

std::string native_path(std::string_view enginePath) {
  return platform::ToNativePath(enginePath);
}

std::string engine_path(std::string_view nativePath) {
  return platform::FromNativePath(nativePath);
}

std::string private_temp_directory(std::string_view base) {
  return platform::TempDirectoryIn(base);
}

bool open_as_desktop(std::string_view file) {
  return platform::ShellOpen(file);
}

}  // namespace quern::host
