// What the POSIX file sources share: the thread's last error, system calls retried after
// signals and a directory descriptor that closes itself. Inside the platform layer only.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <utility>

#include "platform/detail.h"
#include "platform/platform.h"

namespace quern::platform::detail {

// The thread's last failure, from errno.
void FailErrno();
SystemError FromErrno(int error);

bool ReadOnlyMode(mode_t mode);
// Places this handle's sharing marks and checks the others' (see OpenFile); false when they
// exclude each other.
bool ClaimSharing(int fd, Access access, Share share, bool canMark);

// open and openat, tried again when a signal interrupts them; never inherited.
int OpenRetrying(const std::string& path, int flags, mode_t mode = 0);
int OpenAtRetrying(int dir, const std::string& name, int flags, mode_t mode = 0);
// Writes all of `count` bytes unless the system fails; returns what was written.
size_t WriteAll(int fd, const void* buffer, size_t count);

// A path without the separators at its end (the root keeps its one).
std::string WithoutTrailingSlashes(std::string path);

// A directory descriptor that closes itself.
class DirFd {
 public:
  explicit DirFd(int fd = -1) : fd_(fd) {}
  ~DirFd() { Reset(-1); }
  DirFd(const DirFd&) = delete;
  DirFd& operator=(const DirFd&) = delete;
  int Get() const { return fd_; }
  bool Valid() const { return fd_ >= 0; }
  void Reset(int fd) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
  }
  // Hands the descriptor to the caller, who closes it.
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

}  // namespace quern::platform::detail
