// Output trees on Windows. Every directory below the root is opened relative to the handle of
// the one above it, one name at a time, never through a reparse point (symbolic link or
// junction): a link met on the way ends the walk. The handles are held without delete sharing,
// so that no directory on the way can be renamed or removed while a file is made in it. An
// existing file is replaced by a new one renamed over it, never written through, so that a hard
// link to the old one keeps its contents.
#include <winternl.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "platform/windows/win_support.h"

namespace quern::platform {

namespace detail {

// Opens the name `name` (one component, never a path) in the directory `dir`, without following
// a reparse point there. INVALID_HANDLE_VALUE with the thread's error set on failure.
HANDLE OpenAt(HANDLE dir, std::wstring_view name, ACCESS_MASK access, ULONG share,
              ULONG disposition, ULONG options) {
  UNICODE_STRING text;
  text.Buffer = const_cast<PWSTR>(name.data());
  text.Length = text.MaximumLength = static_cast<USHORT>(name.size() * sizeof(wchar_t));
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, dir, nullptr);
  IO_STATUS_BLOCK io{};
  HANDLE handle = nullptr;
  const NTSTATUS status =
      NtCreateFile(&handle, access | SYNCHRONIZE, &attributes, &io, nullptr, FILE_ATTRIBUTE_NORMAL,
                   share, disposition, options | kSynchronousIo | kOpenReparsePoint, nullptr, 0);
  if (status < 0) {
    SetLastError(RtlNtStatusToDosError(status));
    return INVALID_HANDLE_VALUE;
  }
  return handle;
}

void CloseDirectory(Handle handle) {
  CloseHandle(AsNative(handle));
}

std::optional<BY_HANDLE_FILE_INFORMATION> InfoOf(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle, &info)) return std::nullopt;
  return info;
}

}  // namespace detail

using namespace detail;

namespace {

bool IsReparsePoint(const BY_HANDLE_FILE_INFORMATION& info) {
  return (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// A name the walk may take: not empty, ".", "..", and no stream (":") or separator in it.
bool PlainName(std::wstring_view name) {
  return !name.empty() && name != L"." && name != L".." &&
         name.find_first_of(L":\\/") == std::wstring_view::npos;
}

// The root and the part of `path` below it; a path outside the root is split at its last
// separator.
std::pair<std::string, std::string> SplitBelowRoot(std::string_view root, std::string_view path) {
  std::string nativeRoot = ToNativePath(root);
  while (nativeRoot.size() > 3 && nativeRoot.back() == '\\')
    nativeRoot.pop_back();
  std::string nativePath = ToNativePath(path);
  if (!nativeRoot.empty() && nativePath.size() >= nativeRoot.size() &&
      CompareStringOrdinal(Wide(nativePath.substr(0, nativeRoot.size())).c_str(), -1,
                           Wide(nativeRoot).c_str(), -1, TRUE) == CSTR_EQUAL &&
      (nativePath.size() == nativeRoot.size() || nativePath[nativeRoot.size()] == '\\' ||
       nativeRoot.back() == '\\')) {
    nativePath.erase(0, nativeRoot.size());
    return {std::move(nativeRoot), std::move(nativePath)};
  }
  const std::size_t slash = nativePath.rfind('\\');
  if (slash == std::string::npos) return {".", std::move(nativePath)};
  return {nativePath.substr(0, slash + 1), nativePath.substr(slash)};
}

// Opens the host's root directory, making it and its parents when missing. Links on the way
// are the host's business and are followed.
HANDLE OpenRoot(const std::string& root, bool create) {
  const std::wstring wide = WidePath(root);
  const auto open = [&] {
    return CreateFileW(wide.c_str(), kDirectoryAccess, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  };
  HANDLE handle = open();
  if (handle != INVALID_HANDLE_VALUE || !create) return handle;
  for (std::size_t pos = root.find('\\', 3); pos != std::string::npos;
       pos = root.find('\\', pos + 1))
    CreateDirectoryW(WidePath(root.substr(0, pos)).c_str(), nullptr);
  CreateDirectoryW(wide.c_str(), nullptr);
  return open();
}

// Steps from `dir` into its subdirectory `name`, making it when asked and missing. A link, a
// file or anything else there ends the walk.
HANDLE StepInto(HANDLE dir, std::wstring_view name, bool create) {
  if (!PlainName(name)) {
    SetLastError(ERROR_INVALID_NAME);
    return INVALID_HANDLE_VALUE;
  }
  OwnedHandle next(OpenAt(dir, name, kDirectoryAccess, FILE_SHARE_READ | FILE_SHARE_WRITE,
                          create ? kOpenIf : kOpen, kDirectoryFile));
  if (!next.Valid()) return INVALID_HANDLE_VALUE;
  const auto info = InfoOf(next.Get());
  if (!info || IsReparsePoint(*info)) {
    SetLastError(ERROR_CANT_RESOLVE_FILENAME);
    return INVALID_HANDLE_VALUE;
  }
  return next.Release();
}

// The components of `relative`: empty and "." ones dropped; false at a "..".
bool SplitComponents(std::string_view relative, std::vector<std::wstring>& parts) {
  while (!relative.empty()) {
    const std::size_t end = relative.find('\\');
    const std::string_view part = relative.substr(0, end);
    relative.remove_prefix(end == std::string_view::npos ? relative.size() : end + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") return false;
    parts.push_back(Wide(part));
  }
  return true;
}

// Walks `relative` from `start` (which stays the caller's): every component but the last when
// `last` receives it, every one otherwise. Returns a new handle of the directory reached.
HANDLE WalkBelow(HANDLE start, std::string_view relative, bool create, std::wstring* last) {
  std::vector<std::wstring> parts;
  if (!SplitComponents(relative, parts)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  if (last != nullptr) {
    if (parts.empty() || !PlainName(parts.back())) {
      SetLastError(parts.empty() ? ERROR_ACCESS_DENIED : ERROR_INVALID_NAME);
      return INVALID_HANDLE_VALUE;
    }
    *last = std::move(parts.back());
    parts.pop_back();
  }
  HANDLE copy = INVALID_HANDLE_VALUE;
  if (!DuplicateHandle(GetCurrentProcess(), start, GetCurrentProcess(), &copy, 0, FALSE,
                       DUPLICATE_SAME_ACCESS))
    return INVALID_HANDLE_VALUE;
  OwnedHandle dir(copy);
  for (const std::wstring& part : parts) {
    HANDLE next = StepInto(dir.Get(), part, create);
    if (next == INVALID_HANDLE_VALUE) return next;
    dir.Reset(next);
  }
  return dir.Release();
}

// Refuses to replace what is at `name` in `dir` as MakeFile would refuse to empty it. True when
// nothing is there or it may be replaced; `readOnlyTarget` learns that a read-only file is.
bool MayReplace(HANDLE dir, const std::wstring& name, ReadOnlyTarget readOnly,
                bool& readOnlyTarget) {
  readOnlyTarget = false;
  OwnedHandle there(OpenAt(dir, name, FILE_READ_ATTRIBUTES, kShareAll, kOpen, 0));
  if (!there.Valid()) {
    if (GetLastError() == ERROR_FILE_NOT_FOUND) return true;
    FailLast();
    return false;
  }
  const auto info = InfoOf(there.Get());
  if (!info) {
    FailLast();
    return false;
  }
  // A link is replaced by the new file, never followed.
  if (IsReparsePoint(*info)) return true;
  if ((info->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    FailWith(ERROR_ACCESS_DENIED);
    return false;
  }
  readOnlyTarget = (info->dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
  if (readOnlyTarget && readOnly == ReadOnlyTarget::Refuse) {
    Fail(SystemError::AccessDenied);
    return false;
  }
  // The sharing modes of the old file's other openers still hold: an opener that denies
  // writing keeps it.
  OwnedHandle probe(
      OpenAt(dir, name, FILE_READ_DATA | FILE_WRITE_DATA, kShareAll, kOpen, kNonDirectoryFile));
  if (!probe.Valid() && GetLastError() == ERROR_SHARING_VIOLATION) {
    Fail(SystemError::SharingViolation);
    return false;
  }
  return true;
}

// Gives the open file `file` the name `name` in `dir`, replacing what is there (never following
// it). The new name is given as a full path to the directory the walk holds: the handle keeps
// that directory from being moved or removed meanwhile.
bool RenameInto(HANDLE file, HANDLE dir, const std::wstring& name) {
  wchar_t folder[32768];
  const DWORD got = GetFinalPathNameByHandleW(dir, folder, 32768, FILE_NAME_NORMALIZED);
  if (got == 0 || got >= 32768) return false;
  std::wstring target(folder, got);
  // The system's own form of the path: "\\?\" in the wide API is "\??\" below it.
  if (target.starts_with(L"\\\\?\\")) target.replace(0, 4, L"\\??\\");
  target += L"\\" + name;
  std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + target.size() * sizeof(wchar_t));
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  rename->ReplaceIfExists = TRUE;
  rename->RootDirectory = nullptr;
  rename->FileNameLength = static_cast<DWORD>(target.size() * sizeof(wchar_t));
  std::copy(target.begin(), target.end(), rename->FileName);
  return SetFileInformationByHandle(file, FileRenameInfo, rename,
                                    static_cast<DWORD>(buffer.size())) != FALSE;
}

void DeleteOpen(HANDLE file) {
  FILE_DISPOSITION_INFO dispose{TRUE};
  SetFileInformationByHandle(file, FileDispositionInfo, &dispose, sizeof dispose);
}

// Sets the DOS attributes of an open file, leaving its times alone.
bool SetBasicAttributes(HANDLE file, DWORD attributes) {
  FILE_BASIC_INFO basic{};
  if (!GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic)) return false;
  basic.FileAttributes = attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL;
  return SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof basic) != FALSE;
}

DWORD WantedAttributes(DWORD now, std::uint32_t attributes) {
  return (now & ~DWORD{kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrArchive}) |
         (attributes & (kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrArchive));
}

}  // namespace

bool CreateDirectoriesBelow(std::string_view root, std::string_view path) {
  if (CreateFaulted(path)) {
    Fail(SystemError::AccessDenied);
    return false;
  }
  const auto [nativeRoot, relative] = SplitBelowRoot(root, path);
  OwnedHandle top(OpenRoot(nativeRoot, true));
  OwnedHandle end(top.Valid() ? WalkBelow(top.Get(), relative, true, nullptr)
                              : INVALID_HANDLE_VALUE);
  if (end.Valid()) return true;
  FailLast();
  return false;
}

Handle OutputDirectory::Reach(OutputDirectory* last, std::string_view root, std::string_view path,
                              Walk walk, Handle& owned, std::string& name) {
  owned = kInvalidHandle;
  const auto [nativeRoot, relative] = SplitBelowRoot(root, path);
  const std::size_t slash = relative.rfind('\\');
  const std::string_view directory =
      slash == std::string::npos ? std::string_view() : std::string_view(relative).substr(0, slash);
  const std::string leaf = relative.substr(slash == std::string::npos ? 0 : slash + 1);
  // A kept directory serves while its path still leads to that very directory.
  if (Kept* kept = last != nullptr ? last->Find(nativeRoot, directory) : nullptr;
      kept != nullptr && PlainName(Wide(leaf))) {
    bool same = walk == Walk::Look;
    if (!same) {
      OwnedHandle now(CreateFileW(WidePath(nativeRoot + std::string(directory)).c_str(),
                                  FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                  nullptr));
      const auto info = now.Valid() ? InfoOf(now.Get()) : std::nullopt;
      same = info && !IsReparsePoint(*info) && info->dwVolumeSerialNumber == kept->device &&
             (std::uint64_t{info->nFileIndexHigh} << 32 | info->nFileIndexLow) == kept->inode;
    }
    if (same) {
      name = leaf;
      return kept->fd;
    }
  }
  OwnedHandle top(OpenRoot(nativeRoot, walk == Walk::Create));
  if (!top.Valid()) {
    if (walk == Walk::Look) SetLastError(ERROR_FILE_NOT_FOUND);
    return kInvalidHandle;
  }
  std::wstring wideName;
  OwnedHandle walked(WalkBelow(top.Get(), relative, walk == Walk::Create, &wideName));
  if (!walked.Valid()) return kInvalidHandle;
  name = Utf8(wideName);
  const auto info = InfoOf(walked.Get());
  if (last != nullptr && name == leaf && info)
    return last->Keep(nativeRoot, directory, FromNative(walked.Release()),
                      info->dwVolumeSerialNumber,
                      std::uint64_t{info->nFileIndexHigh} << 32 | info->nFileIndexLow);
  owned = FromNative(walked.Release());
  return owned;
}

Handle CreateFileBelow(std::string_view root, std::string_view path, ReadOnlyTarget readOnly,
                       OutputDirectory* last) {
  if (OpenFaulted(path) || CreateFaulted(path)) {
    Fail(SystemError::AccessDenied);
    return kInvalidHandle;
  }
  std::string leaf;
  Handle owned;
  const Handle reached =
      OutputDirectory::Reach(last, root, path, OutputDirectory::Walk::Create, owned, leaf);
  const OwnedHandle walked(AsNative(owned));
  if (reached == kInvalidHandle) {
    FailLast();
    return kInvalidHandle;
  }
  const HANDLE dir = AsNative(reached);
  const std::wstring name = Wide(leaf);
  constexpr ACCESS_MASK kFileAccess = GENERIC_READ | GENERIC_WRITE | DELETE;
  // Nothing there: the file is made under its own name.
  HANDLE made = OpenAt(dir, name, kFileAccess, FILE_SHARE_DELETE, kCreate, kNonDirectoryFile);
  if (made != INVALID_HANDLE_VALUE) return FromNative(made);
  // Something is there. Some systems say so as a refusal of access when it is read-only.
  if (const DWORD error = GetLastError();
      error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) {
    OwnedHandle there(OpenAt(dir, name, FILE_READ_ATTRIBUTES, kShareAll, kOpen, 0));
    if (!there.Valid()) {
      FailWith(error);
      return kInvalidHandle;
    }
  }
  bool readOnlyTarget = false;
  if (!MayReplace(dir, name, readOnly, readOnlyTarget)) return kInvalidHandle;
  // A read-only file refuses to be replaced until its attribute is cleared; it is set again on
  // the old file afterwards, so that another name of it keeps it.
  OwnedHandle old;
  if (readOnlyTarget) {
    old.Reset(OpenAt(dir, name, FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, kShareAll, kOpen,
                     kNonDirectoryFile));
    const auto info = old.Valid() ? InfoOf(old.Get()) : std::nullopt;
    if (!info || !SetBasicAttributes(old.Get(), info->dwFileAttributes & ~DWORD{kAttrReadOnly})) {
      FailLast();
      return kInvalidHandle;
    }
  }
  // Something is there: a new file beside it takes its place in one step.
  for (unsigned attempt = 0; attempt < 16; ++attempt) {
    OwnedHandle fresh(OpenAt(dir, Wide(TemporaryName(attempt)), kFileAccess, FILE_SHARE_DELETE,
                             kCreate, kNonDirectoryFile));
    if (!fresh.Valid()) {
      if (GetLastError() == ERROR_ALREADY_EXISTS || GetLastError() == ERROR_FILE_EXISTS) continue;
      break;
    }
    bool renamed = RenameInto(fresh.Get(), dir, name);
    // Some systems refuse to replace a file that is open, even for deleting: the old file's
    // attribute then stays cleared where another name of it remains.
    if (!renamed && old.Valid()) {
      old.Reset();
      renamed = RenameInto(fresh.Get(), dir, name);
    }
    if (renamed) {
      if (old.Valid()) {
        const auto info = InfoOf(old.Get());
        if (info) SetBasicAttributes(old.Get(), info->dwFileAttributes | kAttrReadOnly);
      }
      return FromNative(fresh.Release());
    }
    const DWORD error = GetLastError();
    DeleteOpen(fresh.Get());
    SetLastError(error);
    break;
  }
  FailLast();
  if (old.Valid()) {
    const auto info = InfoOf(old.Get());
    if (info) SetBasicAttributes(old.Get(), info->dwFileAttributes | kAttrReadOnly);
  }
  return kInvalidHandle;
}

OutputProbe ProbeBelow(std::string_view root, std::string_view path, OutputDirectory* last) {
  OutputProbe probe;
  std::string leaf;
  Handle owned;
  const Handle reached =
      OutputDirectory::Reach(last, root, path, OutputDirectory::Walk::Look, owned, leaf);
  const OwnedHandle walked(AsNative(owned));
  if (reached == kInvalidHandle) {
    // A link or a file in the way refuses; a missing directory is made by the walk that makes
    // the file.
    const DWORD error = GetLastError();
    probe.reachable = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    probe.absent = probe.reachable;
    return probe;
  }
  OwnedHandle there(
      OpenAt(AsNative(reached), Wide(leaf), FILE_READ_ATTRIBUTES, kShareAll, kOpen, 0));
  const auto info = there.Valid() ? InfoOf(there.Get()) : std::nullopt;
  if (!info) {
    probe.absent = true;
    return probe;
  }
  probe.link = IsReparsePoint(*info);
  const bool isDirectory = (info->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  probe.attributes =
      (isDirectory && !probe.link ? kAttrDirectory : kAttrArchive) |
      (!probe.link && (info->dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0 ? kAttrReadOnly : 0);
  return probe;
}

bool SetFileAttributesBelow(std::string_view root, std::string_view path,
                            std::uint32_t attributes) {
  const auto [nativeRoot, relative] = SplitBelowRoot(root, path);
  std::wstring name;
  OwnedHandle top(OpenRoot(nativeRoot, false));
  OwnedHandle dir(top.Valid() ? WalkBelow(top.Get(), relative, false, &name)
                              : INVALID_HANDLE_VALUE);
  OwnedHandle there(dir.Valid()
                        ? OpenAt(dir.Get(), name, FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                                 kShareAll, kOpen, 0)
                        : INVALID_HANDLE_VALUE);
  const auto info = there.Valid() ? InfoOf(there.Get()) : std::nullopt;
  if (!info) {
    FailLast();
    return false;
  }
  if (IsReparsePoint(*info)) {
    Fail(SystemError::AccessDenied);
    return false;
  }
  // A read-only directory stays writable.
  if ((info->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return true;
  if (SetBasicAttributes(there.Get(), WantedAttributes(info->dwFileAttributes, attributes)))
    return true;
  FailLast();
  return false;
}

bool SetHandleAttributes(Handle handle, std::uint32_t attributes) {
  const auto info = InfoOf(AsNative(handle));
  if (!info) {
    FailLast();
    return false;
  }
  if ((info->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return true;
  if (SetBasicAttributes(AsNative(handle), WantedAttributes(info->dwFileAttributes, attributes)))
    return true;
  FailLast();
  return false;
}

std::uint32_t CreationMask() {
  // Windows gives new files no permission bits to mask.
  return 0;
}

bool SetHandleMode(Handle handle, std::uint32_t mode) {
  // Of a Unix mode only the owner's write permission means something here: without it the
  // file is read-only.
  const auto info = InfoOf(AsNative(handle));
  if (!info) {
    FailLast();
    return false;
  }
  const DWORD attributes = (mode & 0200) != 0 ? info->dwFileAttributes & ~DWORD{kAttrReadOnly}
                                              : info->dwFileAttributes | kAttrReadOnly;
  if (attributes == info->dwFileAttributes || SetBasicAttributes(AsNative(handle), attributes))
    return true;
  FailLast();
  return false;
}

bool CreateLinkBelow(std::string_view root, std::string_view path, std::string_view target) {
  if (CreateFaulted(path)) {
    Fail(SystemError::AccessDenied);
    return false;
  }
  const auto [nativeRoot, relative] = SplitBelowRoot(root, path);
  std::wstring name;
  OwnedHandle top(OpenRoot(nativeRoot, true));
  OwnedHandle dir(top.Valid() ? WalkBelow(top.Get(), relative, true, &name) : INVALID_HANDLE_VALUE);
  if (!dir.Valid()) {
    FailLast();
    return false;
  }
  OwnedHandle there(OpenAt(dir.Get(), name, FILE_READ_ATTRIBUTES, kShareAll, kOpen, 0));
  if (const auto info = there.Valid() ? InfoOf(there.Get()) : std::nullopt;
      info && !IsReparsePoint(*info) && (info->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    FailWith(ERROR_ACCESS_DENIED);
    return false;
  }
  there.Reset();
  // The link is made by path in the directory the walk holds, which cannot be moved meanwhile.
  wchar_t buffer[32768];
  const DWORD got = GetFinalPathNameByHandleW(dir.Get(), buffer, 32768, FILE_NAME_NORMALIZED);
  if (got == 0 || got >= 32768) {
    FailLast();
    return false;
  }
  const std::wstring folder = std::wstring(buffer, got) + L"\\";
  std::wstring linkTarget = Wide(target);
  for (wchar_t& c : linkTarget)
    if (c == L'/') c = L'\\';
  constexpr DWORD kUnprivileged = 0x2;  // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
  for (unsigned attempt = 0; attempt < 16; ++attempt) {
    const std::wstring made = folder + (attempt == 0 ? name : Wide(TemporaryName(attempt)));
    if (!CreateSymbolicLinkW(made.c_str(), linkTarget.c_str(), kUnprivileged)) {
      const DWORD error = GetLastError();
      if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) continue;
      FailWith(error);
      return false;
    }
    // A system that answers yes without making the link (some compatibility layers do) must
    // not pass for one that made it.
    const DWORD attributes = GetFileAttributesW(made.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
      FailWith(ERROR_NOT_SUPPORTED);
      return false;
    }
    if (attempt == 0) return true;
    // Something was there: the link made beside it takes its place, never following it.
    if (MoveFileExW(made.c_str(), (folder + name).c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
    FailLast();
    RemoveDirectoryW(made.c_str());
    DeleteFileW(made.c_str());
    return false;
  }
  FailLast();
  return false;
}

}  // namespace quern::platform
