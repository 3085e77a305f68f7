// Files of the process's own that have no name in any directory.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/platform.h"
#include "platform/posix/file_support.h"

namespace quern::platform {

namespace {

std::string TemporaryBase() {
  const char* tmpdir = std::getenv("TMPDIR");
  return tmpdir != nullptr && tmpdir[0] == '/' ? std::string(tmpdir) : std::string("/tmp");
}

}  // namespace

Handle CreateUnnamedFile(Keeping keeping) {
  if (keeping == Keeping::InMemory) {
    const int fd = memfd_create("quern-archive", MFD_CLOEXEC);
    if (fd < 0) detail::FailErrno();
    return fd >= 0 ? fd : kInvalidHandle;
  }
  const std::string base = TemporaryBase();
  int fd = open(base.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  // A file system without unnamed files: a private name, taken away at once.
  std::string name = base + "/quern-spool-XXXXXX";
  fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) {
    detail::FailErrno();
    return kInvalidHandle;
  }
  unlink(name.c_str());
  return fd;
}

std::string ReopenPathOf(Handle handle) {
  return "/proc/self/fd/" + std::to_string(handle);
}

}  // namespace quern::platform
