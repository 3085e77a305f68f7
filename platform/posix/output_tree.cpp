// Output trees: what an extraction writes, reached from the extract directory one component at
// a time.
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
// Output trees

namespace detail {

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

// Refuses to replace what is at `name` in `dir` as MakeFile would refuse to empty it. True when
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

void CloseDirectory(Handle handle) {
  close(static_cast<int>(handle));
}

}  // namespace detail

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

Handle OutputDirectory::Reach(OutputDirectory* last, std::string_view root, std::string_view path,
                              Walk walk, Handle& owned, std::string& name) {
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
  Handle owned;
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
  Handle owned;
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
  // A read-only directory stays writable, as in ChangeFileAttributes.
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

}  // namespace quern::platform
