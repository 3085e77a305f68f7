// Inputs: the files and directories an archive is written from, reached without following links
// the user did not name.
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

using namespace detail;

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
  info.mode = st.st_mode;
  info.uid = st.st_uid;
  info.gid = st.st_gid;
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

std::optional<std::string> LinkTarget(const InputPath& input) {
  const InputParent parent(input, false);
  std::string target(PATH_MAX, '\0');
  const ssize_t n = parent.Failed() ? -1
                                    : readlinkat(parent.Fd(), parent.Name().c_str(), target.data(),
                                                 target.size());
  if (n < 0 || static_cast<std::size_t>(n) >= target.size()) {
    if (n >= 0) errno = ENAMETOOLONG;
    FailErrno();
    return std::nullopt;
  }
  target.resize(static_cast<std::size_t>(n));
  return target;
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

bool RenameFile(std::string_view from, std::string_view to, bool replace) {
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

bool RemoveFile(std::string_view path) {
  if (unlink(ToNativePath(path).c_str()) == 0) return true;
  FailErrno();
  return false;
}

}  // namespace quern::platform
