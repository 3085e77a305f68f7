// Files with access and sharing modes, reading and writing, attributes and directory queries.
// Times, output trees, inputs and the faults tests inject live beside this file.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/file_support.h"

namespace quern::platform {
namespace detail {

thread_local SystemError lastError = SystemError::None;
thread_local int lastErrno = 0;  // the system's code behind lastError, 0 when it had none

void Fail(SystemError error) {
  lastError = error;
  lastErrno = 0;
}

SystemError FromErrno(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return SystemError::NotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ELOOP:  // a final link that O_NOFOLLOW refused
      return SystemError::AccessDenied;
    case ENOSPC:
    case EDQUOT:
      return SystemError::DiskFull;
    case ETXTBSY:  // a running program cannot be opened for writing
      return SystemError::SharingViolation;
    default:
      return SystemError::Other;
  }
}

void FailErrno() {
  const int error = errno;
  Fail(FromErrno(error));
  lastErrno = error;
}

// ---------------------------------------------------------------------------------------------
// Sharing. Every open handle announces what it does and what it forbids as read locks on four
// bytes far past any real end of file; an opener asks whether another open file description
// holds the byte that excludes it. Open-file-description locks conflict between two opens of
// one process as well as between processes, and vanish with the last descriptor.

enum class Mark { HaveRead, HaveWrite, DenyRead, DenyWrite };

off_t MarkOffset(Mark mark) {
  return LLONG_MAX - 8 + static_cast<off_t>(mark);
}

struct flock MarkLock(Mark mark, short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = MarkOffset(mark);
  lock.l_len = 1;
  return lock;
}

// True when another open of the file holds the mark. A file system without these locks
// holds none.
bool HeldByOther(int fd, Mark mark) {
  struct flock lock = MarkLock(mark, F_WRLCK);
  if (fcntl(fd, F_OFD_GETLK, &lock) != 0) return false;
  return lock.l_type != F_UNLCK;
}

bool Announce(int fd, Mark mark) {
  struct flock lock = MarkLock(mark, F_RDLCK);
  if (fcntl(fd, F_OFD_SETLK, &lock) == 0) return true;
  // Only a conflict is a refusal; a file system without these locks cannot share-check.
  return errno != EAGAIN && errno != EACCES;
}

bool Reads(Access access) {
  return access != Access::Write;
}
bool Writes(Access access) {
  return access != Access::Read;
}
bool DeniesRead(Share share) {
  return share == Share::None || share == Share::Write;
}
bool DeniesWrite(Share share) {
  return share == Share::None || share == Share::Read;
}

// Places this handle's marks, then looks for the marks of others that exclude it. Two openers
// racing each other may then both be refused, but never both admitted. `canMark` is false for
// a write-only descriptor, which cannot hold read locks: it is checked but announces nothing.
bool ClaimSharing(int fd, Access access, Share share, bool canMark) {
  if (canMark) {
    if ((Reads(access) && !Announce(fd, Mark::HaveRead)) ||
        (Writes(access) && !Announce(fd, Mark::HaveWrite)) ||
        (DeniesRead(share) && !Announce(fd, Mark::DenyRead)) ||
        (DeniesWrite(share) && !Announce(fd, Mark::DenyWrite)))
      return false;
  }
  return !((Reads(access) && HeldByOther(fd, Mark::DenyRead)) ||
           (Writes(access) && HeldByOther(fd, Mark::DenyWrite)) ||
           (DeniesRead(share) && HeldByOther(fd, Mark::HaveRead)) ||
           (DeniesWrite(share) && HeldByOther(fd, Mark::HaveWrite)));
}

bool ReadOnlyMode(mode_t mode) {
  return (mode & 0222) == 0;
}

int OpenRetrying(const std::string& path, int flags, mode_t mode) {
  int fd;
  do
    fd = open(path.c_str(), flags | O_CLOEXEC, mode);
  while (fd < 0 && errno == EINTR);
  return fd;
}

// openat, tried again when a signal interrupts it; the descriptor is never inherited.
int OpenAtRetrying(int dir, const std::string& name, int flags, mode_t mode) {
  int fd;
  do
    fd = openat(dir, name.c_str(), flags | O_CLOEXEC, mode);
  while (fd < 0 && errno == EINTR);
  return fd;
}

size_t WriteAll(int fd, const void* buffer, size_t count) {
  const char* bytes = static_cast<const char*>(buffer);
  size_t done = 0;
  while (done < count) {
    ssize_t n = write(fd, bytes + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      FailErrno();
      break;
    }
    if (n == 0) {  // the system made no progress and gave no reason
      Fail(SystemError::Other);
      break;
    }
    done += static_cast<size_t>(n);
  }
  return done;
}

}  // namespace detail

using namespace detail;

SystemError LastError() {
  return lastError;
}

// ---------------------------------------------------------------------------------------------
// Opening and closing

Handle OpenFile(std::string_view path, Access access, Share share) {
  if (OpenFaulted(path)) {
    Fail(SystemError::AccessDenied);
    return kInvalidHandle;
  }
  const std::string native = ToNativePath(path);
  // Writers open for reading as well when they may, so that they can hold read-lock marks.
  // Non-blocking, so that a named pipe cannot stall the open; it is refused below.
  int flags = (access == Access::Read ? O_RDONLY : O_RDWR) | O_NONBLOCK;
  int fd = OpenRetrying(native, flags);
  bool canMark = true;
  if (fd < 0 && access == Access::Write && errno == EACCES) {
    fd = OpenRetrying(native, O_WRONLY | O_NONBLOCK);
    canMark = false;
  }
  if (fd < 0) {
    FailErrno();
    return kInvalidHandle;
  }

  struct stat st {};
  SystemError refusal = SystemError::None;
  if (fstat(fd, &st) != 0)
    refusal = FromErrno(errno);
  else if (S_ISDIR(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))
    refusal = SystemError::AccessDenied;
  // The read-only attribute holds for every user, including one the system lets write anyway.
  else if (Writes(access) && ReadOnlyMode(st.st_mode))
    refusal = SystemError::AccessDenied;
  else if (!ClaimSharing(fd, access, share, canMark))
    refusal = SystemError::SharingViolation;
  else if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
    refusal = FromErrno(errno);
  if (refusal != SystemError::None) {
    close(fd);
    Fail(refusal);
    return kInvalidHandle;
  }
  return fd;
}

Handle MakeFile(std::string_view path) {
  if (OpenFaulted(path) || CreateFaulted(path)) {
    Fail(SystemError::AccessDenied);
    return kInvalidHandle;
  }
  const std::string native = ToNativePath(path);
  // An existing file is emptied only after its read-only attribute and the sharing modes of its
  // other openers have been checked, so the exclusive create comes first and the truncation last.
  for (int attempt = 0; attempt < 8; ++attempt) {
    int fd = OpenRetrying(native, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
    if (fd >= 0) return fd;
    if (errno != EEXIST) break;

    fd = OpenRetrying(native, O_RDWR | O_NOFOLLOW);
    if (fd < 0) {
      if (errno == ENOENT) continue;  // removed in between: create it after all
      break;
    }
    struct stat st {};
    SystemError refusal = SystemError::None;
    if (fstat(fd, &st) != 0)
      refusal = FromErrno(errno);
    else if (!S_ISREG(st.st_mode) || ReadOnlyMode(st.st_mode))
      refusal = SystemError::AccessDenied;
    else if (!ClaimSharing(fd, Access::ReadWrite, Share::None, true))
      refusal = SystemError::SharingViolation;
    else if (ftruncate(fd, 0) != 0)
      refusal = FromErrno(errno);
    if (refusal == SystemError::None) return fd;
    close(fd);
    Fail(refusal);
    return kInvalidHandle;
  }
  FailErrno();
  return kInvalidHandle;
}

bool CloseFile(Handle handle) {
  if (close(handle) == 0) {
    if (!CloseFaulted()) return true;
    errno = EIO;
  }
  FailErrno();
  return false;
}

// ---------------------------------------------------------------------------------------------
// Reading, writing, positioning

size_t ReadFile(Handle handle, void* buffer, size_t count) {
  if (ReadFaulted()) {
    errno = EIO;
    FailErrno();
    return 0;
  }
  if (count > SSIZE_MAX) count = SSIZE_MAX;
  ssize_t n;
  do
    n = read(handle, buffer, count);
  while (n < 0 && errno == EINTR);
  if (n < 0) {
    FailErrno();
    return 0;
  }
  return static_cast<size_t>(n);
}

size_t WriteFile(Handle handle, const void* buffer, size_t count) {
  switch (NextWriteFault()) {
    case WriteFault::None:
      return WriteAll(handle, buffer, count);
    case WriteFault::Short: {
      size_t done = WriteAll(handle, buffer, count / 2);
      if (done == count / 2) Fail(SystemError::Other);
      return done;
    }
    case WriteFault::DiskFull: {
      size_t done = WriteAll(handle, buffer, count / 2);
      if (done == count / 2) Fail(SystemError::DiskFull);
      return done;
    }
  }
  return 0;
}

int64_t SeekFile(Handle handle, int64_t offset, Origin origin) {
  int whence = origin == Origin::Begin ? SEEK_SET : origin == Origin::Current ? SEEK_CUR : SEEK_END;
  off_t position = lseek(handle, offset, whence);
  if (position < 0) {
    FailErrno();
    return -1;
  }
  return position;
}

bool SetEndOfFile(Handle handle) {
  off_t position = lseek(handle, 0, SEEK_CUR);
  if (position < 0 || ftruncate(handle, position) != 0) {
    FailErrno();
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Attributes

std::optional<uint32_t> FileAttributes(std::string_view path) {
  struct stat st {};
  if (stat(ToNativePath(path).c_str(), &st) != 0) {
    FailErrno();
    return std::nullopt;
  }
  uint32_t attributes = 0;
  if (S_ISDIR(st.st_mode)) attributes |= kAttrDirectory;
  if (S_ISREG(st.st_mode)) attributes |= kAttrArchive;
  if (ReadOnlyMode(st.st_mode)) attributes |= kAttrReadOnly;
  return attributes != 0 ? attributes : kAttrNormal;
}

bool ChangeFileAttributes(std::string_view path, uint32_t attributes) {
  const std::string native = ToNativePath(path);
  struct stat st {};
  if (lstat(native.c_str(), &st) != 0) {
    FailErrno();
    return false;
  }
  if (S_ISLNK(st.st_mode)) {
    Fail(SystemError::AccessDenied);
    return false;
  }
  // A read-only directory stays writable, as it does for Windows: the attribute must not keep
  // the rest of an archive from being unpacked into it.
  if (S_ISDIR(st.st_mode)) return true;

  mode_t mode = st.st_mode & 07777;
  mode = (attributes & kAttrReadOnly) != 0 ? (mode & ~0222) : (mode | S_IWUSR);
  if (mode == (st.st_mode & 07777)) return true;
  // No final link is followed, even one put there since the look above.
  if (fchmodat(AT_FDCWD, native.c_str(), mode, AT_SYMLINK_NOFOLLOW) != 0) {
    Fail(errno == EOPNOTSUPP ? SystemError::AccessDenied : FromErrno(errno));
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Directories

bool FindAny(std::string_view pathOrPattern) {
  const std::string native = ToNativePath(pathOrPattern);
  const size_t slash = native.rfind('/');
  const std::string_view name =
      slash == native.npos ? std::string_view(native) : std::string_view(native).substr(slash + 1);
  if (!HasWildcard(name)) {
    struct stat st {};
    if (lstat(native.c_str(), &st) == 0) return true;
    FailErrno();
    return false;
  }

  const std::string directory = slash == native.npos ? "."
                                : slash == 0         ? "/"
                                                     : native.substr(0, slash);
  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr) {
    FailErrno();
    return false;
  }
  bool found = false;
  // The directory itself and its parent are not entries a search finds.
  while (const dirent* entry = readdir(dir)) {
    std::string_view entryName = entry->d_name;
    if (entryName == "." || entryName == "..") continue;
    if (DosMatch(name, entryName)) {
      found = true;
      break;
    }
  }
  closedir(dir);
  if (!found) Fail(SystemError::NotFound);
  return found;
}

bool FileExists(std::string_view path) {
  struct stat st {};
  if (stat(ToNativePath(path).c_str(), &st) != 0) {
    FailErrno();
    return false;
  }
  return !S_ISDIR(st.st_mode);
}

bool MayRead(std::string_view path) {
  if (access(ToNativePath(path).c_str(), R_OK) == 0) return true;
  FailErrno();
  return false;
}

bool MayCreateIn(std::string_view path) {
  if (access(ToNativePath(path).c_str(), W_OK | X_OK) == 0) return true;
  FailErrno();
  return false;
}

bool MakeDirectory(std::string_view path) {
  if (CreateFaulted(path)) {
    Fail(SystemError::AccessDenied);
    return false;
  }
  if (mkdir(ToNativePath(path).c_str(), 0777) == 0) return true;
  FailErrno();
  return false;
}

bool HasLinkBelow(std::string_view root, std::string_view path, bool* absent) {
  if (absent != nullptr) *absent = false;
  std::string nativeRoot = ToNativePath(root);
  const std::string nativePath = ToNativePath(path);
  while (!nativeRoot.empty() && nativeRoot.back() == '/')
    nativeRoot.pop_back();
  // A path that is not under the root cannot be vouched for.
  if (nativePath.compare(0, nativeRoot.size(), nativeRoot) != 0 ||
      (nativePath.size() > nativeRoot.size() && nativePath[nativeRoot.size()] != '/'))
    return true;

  std::string walked = nativeRoot;
  std::string_view rest = std::string_view(nativePath).substr(nativeRoot.size());
  while (!rest.empty()) {
    size_t end = rest.find('/');
    std::string_view part = rest.substr(0, end);
    rest.remove_prefix(end == rest.npos ? rest.size() : end + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") return true;  // it may climb out of the root
    walked += '/';
    walked += part;
    struct stat st {};
    // Nothing further down exists yet, so nothing there can be a link.
    if (lstat(walked.c_str(), &st) != 0) {
      if (absent != nullptr) *absent = true;
      return false;
    }
    if (S_ISLNK(st.st_mode)) return true;
  }
  return false;
}

std::string LastErrorText() {
  if (lastErrno != 0) return std::strerror(lastErrno);
  switch (lastError) {
    case SystemError::None:
      return {};
    case SystemError::NotFound:
      return std::strerror(ENOENT);
    case SystemError::AccessDenied:
      return std::strerror(EACCES);
    case SystemError::SharingViolation:
      return "In use by another program";
    case SystemError::DiskFull:
      return std::strerror(ENOSPC);
    case SystemError::Other:
      break;
  }
  return std::strerror(EIO);
}

}  // namespace quern::platform
