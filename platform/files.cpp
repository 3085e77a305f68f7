// Files with access and sharing modes, attributes, times and directory queries, plus the write
// and open faults the tests inject.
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

namespace quern::platform {
namespace {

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

// ---------------------------------------------------------------------------------------------
// Faults

std::mutex faultMutex;
std::atomic<bool> faultsInstalled{false};
FaultPlan faultPlan;
int writesSeen = 0;
int readsSeen = 0;

bool OpenFaulted(std::string_view path) {
  if (!faultsInstalled.load(std::memory_order_acquire)) return false;
  std::lock_guard lock(faultMutex);
  return !faultPlan.failOpenOf.empty() && ToNativePath(faultPlan.failOpenOf) == ToNativePath(path);
}

bool ReadFaulted() {
  if (!faultsInstalled.load(std::memory_order_acquire)) return false;
  std::lock_guard lock(faultMutex);
  if (faultPlan.readsBeforeFailure < 0) return false;
  const int index = readsSeen++;
  return index >= faultPlan.readsBeforeFailure &&
         (faultPlan.readsToFault < 0 ||
          index < faultPlan.readsBeforeFailure + faultPlan.readsToFault);
}

bool CreateFaulted(std::string_view path) {
  if (!faultsInstalled.load(std::memory_order_acquire)) return false;
  std::lock_guard lock(faultMutex);
  if (faultPlan.failCreateBelow.empty()) return false;
  std::string below = ToNativePath(faultPlan.failCreateBelow);
  while (!below.empty() && below.back() == '/')
    below.pop_back();
  return ToNativePath(path).starts_with(below + "/");
}

bool CloseFaulted() {
  if (!faultsInstalled.load(std::memory_order_acquire)) return false;
  std::lock_guard lock(faultMutex);
  return faultPlan.failClose;
}

WriteFault NextWriteFault() {
  if (!faultsInstalled.load(std::memory_order_acquire)) return WriteFault::None;
  std::lock_guard lock(faultMutex);
  int index = writesSeen++;
  if (faultPlan.write == WriteFault::None || index < faultPlan.writesToSkip)
    return WriteFault::None;
  if (faultPlan.writesToFault >= 0 && index >= faultPlan.writesToSkip + faultPlan.writesToFault)
    return WriteFault::None;
  return faultPlan.write;
}

int OpenRetrying(const std::string& path, int flags, mode_t mode = 0) {
  int fd;
  do
    fd = open(path.c_str(), flags | O_CLOEXEC, mode);
  while (fd < 0 && errno == EINTR);
  return fd;
}

// openat, tried again when a signal interrupts it; the descriptor is never inherited.
int OpenAtRetrying(int dir, const std::string& name, int flags, mode_t mode = 0) {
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

bool HasWildcard(std::string_view name) {
  return name.find_first_of("*?") != name.npos;
}

char Lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool WildcardMatch(std::string_view pattern, std::string_view name) {
  size_t p = 0, n = 0;
  size_t starP = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starN = n;
    } else if (p < pattern.size() && (pattern[p] == '?' || Lower(pattern[p]) == Lower(name[n]))) {
      ++p;
      ++n;
    } else if (starP != std::string_view::npos) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*')
    ++p;
  return p == pattern.size();
}

// A pattern ending in ".*" also takes names with no extension, as "*.*" takes every name.
bool DosMatch(std::string_view pattern, std::string_view name) {
  if (WildcardMatch(pattern, name)) return true;
  if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" &&
      name.find('.') == name.npos)
    return WildcardMatch(pattern.substr(0, pattern.size() - 2), name);
  return false;
}

}  // namespace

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

Handle CreateFile(std::string_view path) {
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

namespace {

// A broken-down time in range read as UTC, in seconds since 1970: timegm without its
// normalising, which costs more than the rest of setting a file's time.
time_t AsUtc(const struct tm& t) {
  const int64_t days = DaysFromCivil(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
  return static_cast<time_t>(days * 86400 + t.tm_hour * 3600 + t.tm_min * 60 + t.tm_sec);
}

// mktime for a local time, remembered per hour: mktime looks at the zone file on every call,
// one system call per extracted file. Within one hour of one date the offset from UTC is the
// same (zones change it on the hour), so the answer for the last hour asked, under the same
// TZ setting, is reused.
time_t LocalToUtc(struct tm local, uint32_t hourKey) {
  struct Remembered {
    uint32_t hourKey = ~0u;
    std::string zone;
    time_t offset = 0;  // UTC minus the local time read as UTC
  };
  thread_local Remembered last;
  const char* zone = std::getenv("TZ");
  const std::string_view zoneNow = zone == nullptr ? std::string_view("\0unset", 6) : zone;
  const time_t plain = AsUtc(local);
  if (last.hourKey == hourKey && last.zone == zoneNow) return plain + last.offset;
  const time_t when = mktime(&local);
  if (when == static_cast<time_t>(-1)) return when;
  last = {hourKey, std::string(zoneNow), when - plain};
  return when;
}

}  // namespace

bool SetLastWriteTimeFromDos(Handle handle, uint32_t dosDateTime) {
  const unsigned date = dosDateTime >> 16, time = dosDateTime & 0xFFFF;
  const int year = 1980 + static_cast<int>(date >> 9), month = (date >> 5) & 0x0F,
            day = date & 0x1F;
  const int hour = time >> 11, minute = (time >> 5) & 0x3F, second = (time & 0x1F) * 2;
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (month < 1 || month > 12 || day < 1 || day > kDays[month - 1] + (month == 2 && leap ? 1 : 0) ||
      hour > 23 || minute > 59 || second > 59) {
    Fail(SystemError::Other);
    return false;
  }

  struct tm local {};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = second;
  local.tm_isdst = -1;  // the zone's rules say whether daylight saving applied on that date
  time_t when = LocalToUtc(local, dosDateTime >> 11);
  if (when == static_cast<time_t>(-1)) {
    Fail(SystemError::Other);
    return false;
  }
  struct timespec times[2] = {{0, UTIME_OMIT}, {when, 0}};
  if (futimens(handle, times) != 0) {
    FailErrno();
    return false;
  }
  return true;
}

bool SetLastWriteTime(Handle handle, int64_t seconds) {
  struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), 0}};
  if (futimens(handle, times) != 0) {
    FailErrno();
    return false;
  }
  return true;
}

uint32_t DosDateTimeOf(int64_t seconds) {
  constexpr uint32_t kFirst = (1u << 5 | 1u) << 16;  // 1 January 1980, 00:00:00
  const time_t moment = static_cast<time_t>(seconds);
  struct tm local {};
  if (localtime_r(&moment, &local) == nullptr || local.tm_year < 80) return kFirst;
  if (local.tm_year > 207) return 0xFF9FBF7Du;  // 31 December 2107, 23:59:58
  return static_cast<uint32_t>((local.tm_year - 80) << 25 | (local.tm_mon + 1) << 21 |
                               local.tm_mday << 16 | local.tm_hour << 11 | local.tm_min << 5 |
                               local.tm_sec / 2);
}

// ---------------------------------------------------------------------------------------------
// Attributes

std::optional<uint32_t> GetFileAttributes(std::string_view path) {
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

bool SetFileAttributes(std::string_view path, uint32_t attributes) {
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

bool CreateDirectory(std::string_view path) {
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

// ---------------------------------------------------------------------------------------------
// Output trees

namespace {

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

std::string WithoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/')
    path.pop_back();
  return path;
}

// The root and the part of `path` below it, both native; a path outside the root is split at
// its last separator.
std::pair<std::string, std::string> SplitBelowRoot(std::string_view root, std::string_view path) {
  std::string nativeRoot = WithoutTrailingSlashes(ToNativePath(root));
  std::string nativePath = ToNativePath(path);
  if (!nativeRoot.empty() && nativeRoot != "/" && nativePath.starts_with(nativeRoot) &&
      (nativePath.size() == nativeRoot.size() || nativePath[nativeRoot.size()] == '/')) {
    nativePath.erase(0, nativeRoot.size());  // every file made goes through here: no copies
    return {std::move(nativeRoot), std::move(nativePath)};
  }
  if (nativeRoot == "/" && nativePath.starts_with('/'))
    return {std::move(nativeRoot), std::move(nativePath)};
  const size_t slash = nativePath.rfind('/');
  if (slash == std::string::npos) return {".", std::move(nativePath)};
  return {slash == 0 ? std::string("/") : nativePath.substr(0, slash), nativePath.substr(slash)};
}

// Opens the host's root directory, making it and its parents when missing. Links on the way
// are the host's business and are followed.
int OpenRoot(const std::string& root) {
  int fd = OpenRetrying(root, O_RDONLY | O_DIRECTORY);
  if (fd >= 0 || errno != ENOENT) return fd;
  for (size_t pos = root.find('/', 1); pos != std::string::npos; pos = root.find('/', pos + 1))
    mkdir(root.substr(0, pos).c_str(), 0777);
  mkdir(root.c_str(), 0777);
  return OpenRetrying(root, O_RDONLY | O_DIRECTORY);
}

// Steps from `dir` into its subdirectory `name`, creating it when asked and missing. A link,
// a file or anything else there ends the walk (-1, with errno set).
int StepInto(int dir, const std::string& name, bool create) {
  for (int attempt = 0; attempt < 4; ++attempt) {
    int fd = OpenAtRetrying(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    // A link there reads as "not a directory"; it is a refusal, not a missing directory.
    if (fd >= 0) return fd;
    int error = errno;
    struct stat st {};
    if (error == ENOTDIR && fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISLNK(st.st_mode))
      error = ELOOP;
    errno = error;
    if (error != ENOENT || !create) return -1;
    if (mkdirat(dir, name.c_str(), 0777) != 0 && errno != EEXIST) return -1;
  }
  errno = ELOOP;
  return -1;
}

// Walks `relative` (native, "/" separators) from `start`: every component but the last when
// `last` receives it, every one otherwise. Returns the descriptor of the directory reached.
int WalkBelow(int start, std::string_view relative, bool create, std::string* last) {
  DirFd dir(dup(start));
  if (!dir.Valid()) return -1;
  std::vector<std::string_view> parts;
  while (!relative.empty()) {
    const size_t end = relative.find('/');
    const std::string_view part = relative.substr(0, end);
    relative.remove_prefix(end == std::string_view::npos ? relative.size() : end + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      errno = EACCES;
      return -1;
    }
    parts.push_back(part);
  }
  if (last != nullptr) {
    if (parts.empty()) {
      errno = EISDIR;
      return -1;
    }
    *last = std::string(parts.back());
    parts.pop_back();
  }
  for (std::string_view part : parts) {
    const int next = StepInto(dir.Get(), std::string(part), create);
    if (next < 0) return -1;
    dir.Reset(next);
  }
  return dir.Release();
}

// A name for a file made beside `name` and renamed over it: hidden, unlikely and short.
std::string TemporaryName(unsigned attempt) {
  static std::atomic<unsigned> counter{0};
  const unsigned long long stamp = (static_cast<unsigned long long>(getpid()) << 32) ^
                                   (static_cast<unsigned long long>(counter.fetch_add(1)) << 8) ^
                                   attempt ^ static_cast<unsigned long long>(clock());
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, ".quern-%016llx", stamp);
  return buffer;
}

// Refuses to replace what is at `name` in `dir` as CreateFile would refuse to empty it. True when
// nothing is there or it may be replaced.
bool MayReplace(int dir, const std::string& name, ReadOnlyTarget readOnly) {
  struct stat st {};
  if (fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return true;
    FailErrno();
    return false;
  }
  if (S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    FailErrno();
    return false;
  }
  // A link is replaced by the new file, never followed: nothing of what it names is touched.
  if (S_ISLNK(st.st_mode)) return true;
  if (!S_ISREG(st.st_mode) || (ReadOnlyMode(st.st_mode) && readOnly == ReadOnlyTarget::Refuse)) {
    Fail(SystemError::AccessDenied);
    return false;
  }
  // The sharing modes of the old file's other openers still hold: open it for reading only (no
  // byte of it is written) to look at their marks.
  int fd = OpenAtRetrying(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT) return true;
    FailErrno();
    return false;
  }
  const bool shared = ClaimSharing(fd, Access::ReadWrite, Share::None, true);
  close(fd);
  if (!shared) Fail(SystemError::SharingViolation);
  return shared;
}

// The mode `attributes` give a file of mode `mode`: read-only removes every write bit, clear
// gives the owner write permission.
mode_t ModeWithAttributes(mode_t mode, uint32_t attributes) {
  mode &= 07777;
  return (attributes & kAttrReadOnly) != 0 ? (mode & ~0222) : (mode | S_IWUSR);
}

}  // namespace

bool CreateDirectoriesBelow(std::string_view root, std::string_view path) {
  if (CreateFaulted(path)) {
    Fail(SystemError::AccessDenied);
    return false;
  }
  const auto [nativeRoot, relative] = SplitBelowRoot(root, path);
  DirFd top(OpenRoot(nativeRoot));
  DirFd end(top.Valid() ? WalkBelow(top.Get(), relative, true, nullptr) : -1);
  if (!end.Valid()) {
    FailErrno();
    return false;
  }
  return true;
}

void OutputDirectory::Clear() {
  for (Kept& kept : kept_) {
    if (kept.fd >= 0) close(kept.fd);
    kept = Kept{};
  }
}

OutputDirectory::Kept* OutputDirectory::Find(std::string_view root, std::string_view relative) {
  for (Kept& kept : kept_) {
    if (kept.fd >= 0 && kept.relative == relative && kept.root == root) {
      kept.used = ++uses_;
      return &kept;
    }
  }
  return nullptr;
}

int OutputDirectory::Keep(std::string_view root, std::string_view relative, int fd,
                          std::uint64_t device, std::uint64_t inode) {
  Kept* slot = &kept_[0];
  for (Kept& kept : kept_) {
    if (kept.fd >= 0 && kept.relative == relative && kept.root == root) {
      slot = &kept;
      break;
    }
    if (kept.used < slot->used) slot = &kept;
  }
  if (slot->fd >= 0) close(slot->fd);
  *slot = Kept{std::string(root), std::string(relative), fd, device, inode, ++uses_};
  return fd;
}

int OutputDirectory::Reach(OutputDirectory* last, std::string_view root, std::string_view path,
                           Walk walk, int& owned, std::string& name) {
  owned = -1;
  const auto [nativeRoot, relative] = SplitBelowRoot(root, path);
  const size_t slash = relative.rfind('/');
  const std::string_view directory =
      slash == std::string::npos ? std::string_view() : std::string_view(relative).substr(0, slash);
  // A kept directory serves for a name that is a plain last component. To make a file there,
  // its path must still lead to it: a directory swapped for a link or moved away since sends
  // the file through the walk, which refuses what it must. A look trusts it as it is.
  struct stat st {};
  if (Kept* kept = last != nullptr ? last->Find(nativeRoot, directory) : nullptr;
      kept != nullptr &&
      (walk == Walk::Look ||
       (lstat(std::string(nativeRoot).append(directory).c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
        st.st_dev == kept->device && st.st_ino == kept->inode))) {
    name = relative.substr(slash + 1);
    if (!name.empty() && name != "." && name != "..") return kept->fd;
  }
  // A root that cannot be opened holds nothing yet, for a look; a file's walk makes it.
  DirFd top(walk == Walk::Create ? OpenRoot(nativeRoot)
                                 : OpenRetrying(nativeRoot, O_RDONLY | O_DIRECTORY));
  if (!top.Valid()) {
    if (walk == Walk::Look) errno = ENOENT;
    return -1;
  }
  DirFd walked(WalkBelow(top.Get(), relative, walk == Walk::Create, &name));
  if (!walked.Valid()) return -1;
  // Kept for the next name in the same directory, unless the path's last component was "." or
  // empty and the walk ended elsewhere than its text says.
  if (last != nullptr && name == relative.substr(slash + 1) && fstat(walked.Get(), &st) == 0)
    return last->Keep(nativeRoot, directory, walked.Release(), st.st_dev, st.st_ino);
  owned = walked.Release();
  return owned;
}

Handle CreateFileBelow(std::string_view root, std::string_view path, ReadOnlyTarget readOnly,
                       OutputDirectory* last) {
  if (OpenFaulted(path) || CreateFaulted(path)) {
    Fail(SystemError::AccessDenied);
    return kInvalidHandle;
  }
  std::string name;
  int owned;
  const int dir =
      OutputDirectory::Reach(last, root, path, OutputDirectory::Walk::Create, owned, name);
  const DirFd walked(owned);
  if (dir < 0) {
    FailErrno();
    return kInvalidHandle;
  }

  for (unsigned attempt = 0; attempt < 16; ++attempt) {
    // Nothing there: the file is made under its own name.
    int fd = OpenAtRetrying(dir, name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
    if (fd >= 0) return fd;
    if (errno != EEXIST) break;
    if (attempt == 0 && !MayReplace(dir, name, readOnly)) return kInvalidHandle;

    // Something is there: a new file beside it takes its place in one step.
    const std::string temporary = TemporaryName(attempt);
    fd = OpenAtRetrying(dir, temporary, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      break;
    }
    if (renameat(dir, temporary.c_str(), dir, name.c_str()) == 0) return fd;
    const int error = errno;
    unlinkat(dir, temporary.c_str(), 0);
    close(fd);
    errno = error;
    break;
  }
  FailErrno();
  return kInvalidHandle;
}

OutputProbe ProbeBelow(std::string_view root, std::string_view path, OutputDirectory* last) {
  OutputProbe probe;
  std::string name;
  int owned;
  const int dir =
      OutputDirectory::Reach(last, root, path, OutputDirectory::Walk::Look, owned, name);
  const DirFd walked(owned);
  if (dir < 0) {
    // A link or a file in the way refuses. A missing directory is made by the walk that makes
    // the file, which also says why one that cannot be entered fails.
    probe.reachable = errno != ELOOP && errno != ENOTDIR;
    probe.absent = probe.reachable;
    return probe;
  }
  struct stat st {};
  if (fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    probe.absent = true;
    return probe;
  }
  probe.link = S_ISLNK(st.st_mode);
  const bool isDirectory = S_ISDIR(st.st_mode);
  probe.attributes = (isDirectory ? kAttrDirectory : kAttrArchive) |
                     (!probe.link && ReadOnlyMode(st.st_mode) ? kAttrReadOnly : 0);
  return probe;
}

bool SetFileAttributesBelow(std::string_view root, std::string_view path, uint32_t attributes) {
  std::string name;
  const auto [nativeRoot, relative] = SplitBelowRoot(root, path);
  DirFd top(OpenRoot(nativeRoot));
  DirFd dir(top.Valid() ? WalkBelow(top.Get(), relative, false, &name) : -1);
  struct stat st {};
  if (!dir.Valid() || fstatat(dir.Get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    FailErrno();
    return false;
  }
  if (S_ISLNK(st.st_mode)) {
    Fail(SystemError::AccessDenied);
    return false;
  }
  // A read-only directory stays writable, as in SetFileAttributes.
  const mode_t mode = ModeWithAttributes(st.st_mode, attributes);
  if (S_ISDIR(st.st_mode) || mode == (st.st_mode & 07777)) return true;
  if (fchmodat(dir.Get(), name.c_str(), mode, AT_SYMLINK_NOFOLLOW) != 0) {
    Fail(errno == EOPNOTSUPP ? SystemError::AccessDenied : FromErrno(errno));
    return false;
  }
  return true;
}

bool SetHandleAttributes(Handle handle, uint32_t attributes) {
  struct stat st {};
  if (fstat(handle, &st) != 0) {
    FailErrno();
    return false;
  }
  const mode_t mode = ModeWithAttributes(st.st_mode, attributes);
  if (S_ISDIR(st.st_mode) || mode == (st.st_mode & 07777)) return true;
  if (fchmod(handle, mode) != 0) {
    FailErrno();
    return false;
  }
  return true;
}

bool CreateLinkBelow(std::string_view root, std::string_view path, std::string_view target) {
  if (CreateFaulted(path)) {
    Fail(SystemError::AccessDenied);
    return false;
  }
  std::string name;
  const auto [nativeRoot, relative] = SplitBelowRoot(root, path);
  DirFd top(OpenRoot(nativeRoot));
  DirFd dir(top.Valid() ? WalkBelow(top.Get(), relative, true, &name) : -1);
  if (!dir.Valid()) {
    FailErrno();
    return false;
  }
  struct stat st {};
  if (fstatat(dir.Get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    FailErrno();
    return false;
  }
  const std::string linkTarget(target);
  if (symlinkat(linkTarget.c_str(), dir.Get(), name.c_str()) == 0) return true;
  // Something is there: a link made beside it takes its place in one step, never following it.
  for (unsigned attempt = 0; errno == EEXIST && attempt < 16; ++attempt) {
    const std::string temporary = TemporaryName(attempt);
    if (symlinkat(linkTarget.c_str(), dir.Get(), temporary.c_str()) != 0) continue;
    if (renameat(dir.Get(), temporary.c_str(), dir.Get(), name.c_str()) == 0) return true;
    const int error = errno;
    unlinkat(dir.Get(), temporary.c_str(), 0);
    errno = error;
    break;
  }
  FailErrno();
  return false;
}

std::uint32_t CreationMask() {
  // The kernel states it in the process's status; setting and restoring it instead would race
  // with files other threads make meanwhile.
  if (FILE* status = std::fopen("/proc/self/status", "re")) {
    char line[128];
    unsigned mask = 0;
    bool found = false;
    while (!found && std::fgets(line, sizeof line, status) != nullptr)
      found = std::sscanf(line, "Umask: %o", &mask) == 1;
    std::fclose(status);
    if (found) return mask & 0777;
  }
  const mode_t mask = umask(022);
  umask(mask);
  return mask & 0777;
}

bool SetHandleMode(Handle handle, std::uint32_t mode) {
  if (fchmod(handle, static_cast<mode_t>(mode & 0777)) != 0) {
    FailErrno();
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Inputs

namespace {

NodeInfo InfoOf(const struct stat& st) {
  NodeInfo info;
  info.kind = S_ISREG(st.st_mode)   ? NodeKind::File
              : S_ISDIR(st.st_mode) ? NodeKind::Directory
              : S_ISLNK(st.st_mode) ? NodeKind::Link
                                    : NodeKind::Other;
  info.size = static_cast<uint64_t>(st.st_size);
  info.modified = st.st_mtime;
  info.readOnly = ReadOnlyMode(st.st_mode);
  info.device = st.st_dev;
  info.inode = st.st_ino;
  return info;
}

}  // namespace

namespace {

// The directory that holds an input and the input's name in it: for a name below the user's
// path, the descriptor reached from that path one name at a time (links refused unless
// followed); for the user's path itself, the current directory's stand-in and the whole path.
class InputParent {
 public:
  InputParent(const InputPath& input, bool followLinks) : nofollow_(followLinks ? 0 : O_NOFOLLOW) {
    const std::string top = WithoutTrailingSlashes(ToNativePath(input.top));
    if (input.below.empty()) {
      name_ = top;
      return;
    }
    dir_.Reset(OpenRetrying(top, O_RDONLY | O_DIRECTORY | nofollow_));
    std::string_view rest = input.below;
    while (dir_.Valid()) {
      const size_t end = rest.find('\\');
      // A name of the system's own, the engine's stand-in for a backslash in it turned back.
      std::string part(rest.substr(0, end));
      std::replace(part.begin(), part.end(), kNativeBackslash, '\\');
      if (end == std::string_view::npos) {
        name_ = part;
        return;
      }
      rest.remove_prefix(end + 1);
      dir_.Reset(OpenAtRetrying(dir_.Get(), part, O_RDONLY | O_DIRECTORY | nofollow_));
    }
    // A link on the way reads as "not a directory" or a loop: it is refused as a link.
    if (errno == ENOTDIR || errno == ELOOP) errno = ELOOP;
    failed_ = true;
  }

  bool Failed() const { return failed_; }
  int Fd() const { return dir_.Valid() ? dir_.Get() : AT_FDCWD; }
  const std::string& Name() const { return name_; }
  // Opens the input itself, not through a final link unless links are followed; -1 when the
  // way to it failed.
  int Open(int flags) const {
    return failed_ ? -1 : OpenAtRetrying(Fd(), name_, flags | nofollow_);
  }

 private:
  int nofollow_;  // O_NOFOLLOW unless links are followed
  DirFd dir_;
  std::string name_;
  bool failed_ = false;
};

bool SameNode(const struct stat& st, const NodeInfo* expected) {
  return expected == nullptr || (st.st_dev == expected->device && st.st_ino == expected->inode);
}

}  // namespace

std::optional<NodeInfo> Inspect(const InputPath& input, bool followLinks) {
  const InputParent parent(input, followLinks);
  struct stat st {};
  if (parent.Failed() || fstatat(parent.Fd(), parent.Name().c_str(), &st,
                                 followLinks ? 0 : AT_SYMLINK_NOFOLLOW) != 0) {
    FailErrno();
    return std::nullopt;
  }
  return InfoOf(st);
}

std::optional<std::vector<std::string>> DirectoryNames(const InputPath& input, bool followLinks,
                                                       const NodeInfo* expected) {
  int fd = InputParent(input, followLinks).Open(O_RDONLY | O_DIRECTORY);
  struct stat st {};
  if (fd >= 0 && (fstat(fd, &st) != 0 || !SameNode(st, expected))) {
    close(fd);
    fd = -1;
    errno = ESTALE;  // replaced since it was looked at
  }
  DIR* dir = fd >= 0 ? fdopendir(fd) : nullptr;
  if (dir == nullptr) {
    if (fd >= 0) close(fd);
    FailErrno();
    return std::nullopt;
  }
  std::vector<std::string> names;
  errno = 0;
  while (const dirent* entry = readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
    errno = 0;
  }
  const int error = errno;
  closedir(dir);
  if (error != 0) {
    errno = error;
    FailErrno();
    return std::nullopt;
  }
  std::sort(names.begin(), names.end());
  return names;
}

Handle OpenInput(const InputPath& input, bool followLinks, const NodeInfo* expected) {
  const int fd = InputParent(input, followLinks).Open(O_RDONLY | O_NONBLOCK);
  if (fd < 0) {
    FailErrno();
    return kInvalidHandle;
  }
  struct stat st {};
  int refusal = 0;
  if (fstat(fd, &st) != 0)
    refusal = errno;
  else if (S_ISDIR(st.st_mode))
    refusal = EISDIR;
  else if (!S_ISREG(st.st_mode))
    refusal = ENXIO;  // a FIFO, socket or device is no file to read
  else if (!SameNode(st, expected))
    refusal = ESTALE;  // replaced since it was looked at
  else if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
    refusal = errno;
  if (refusal != 0) {
    close(fd);
    errno = refusal;
    FailErrno();
    return kInvalidHandle;
  }
  return fd;
}

Handle CreateTemporaryBeside(std::string_view path, std::string& temporary) {
  const std::string native = ToNativePath(path);
  const size_t slash = native.rfind('/');
  const std::string directory = slash == std::string::npos ? "" : native.substr(0, slash + 1);
  for (unsigned attempt = 0; attempt < 16; ++attempt) {
    const std::string candidate = directory + TemporaryName(attempt);
    const int fd = OpenRetrying(candidate, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
    if (fd >= 0) {
      temporary = FromNativePath(candidate);
      return fd;
    }
    if (errno != EEXIST) break;
  }
  FailErrno();
  return kInvalidHandle;
}

bool MoveFile(std::string_view from, std::string_view to, bool replace) {
  const std::string nativeFrom = ToNativePath(from), nativeTo = ToNativePath(to);
  const int moved = replace ? rename(nativeFrom.c_str(), nativeTo.c_str())
                            : renameat2(AT_FDCWD, nativeFrom.c_str(), AT_FDCWD, nativeTo.c_str(),
                                        RENAME_NOREPLACE);
  if (moved == 0) return true;
  // A file system that cannot refuse to replace in the rename itself: a new link refuses.
  if (!replace && errno == EINVAL && link(nativeFrom.c_str(), nativeTo.c_str()) == 0) {
    unlink(nativeFrom.c_str());
    return true;
  }
  FailErrno();
  return false;
}

bool DeleteFile(std::string_view path) {
  if (unlink(ToNativePath(path).c_str()) == 0) return true;
  FailErrno();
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

// ---------------------------------------------------------------------------------------------
// Faults

void InstallFaults(const FaultPlan& plan) {
  std::lock_guard lock(faultMutex);
  faultPlan = plan;
  writesSeen = 0;
  readsSeen = 0;
  faultsInstalled.store(true, std::memory_order_release);
}

void ClearFaults() {
  std::lock_guard lock(faultMutex);
  faultPlan = FaultPlan{};
  writesSeen = 0;
  readsSeen = 0;
  faultsInstalled.store(false, std::memory_order_release);
}

}  // namespace quern::platform
