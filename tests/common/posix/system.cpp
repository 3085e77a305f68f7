/*
 * Sets and removes environment variables and makes named pipes through the POSIX calls.
 */
#include "common/system.h"

#include <stdlib.h>
#include <sys/stat.h>

namespace quern::test {

void SetEnv(const std::string& name, const std::string& value) {
  setenv(name.c_str(), value.c_str(), 1);
}

void UnsetEnv(const std::string& name) {
  unsetenv(name.c_str());
}

bool MakeFifo(const std::filesystem::path& path) {
  // Mode 0600 gives read and write to the owner only, further narrowed by the umask.
  return mkfifo(path.c_str(), 0600) == 0;
}

}  // namespace quern::test
