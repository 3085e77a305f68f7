// Files on Windows with the system's own access and sharing modes and attributes; reading,
// writing and directory queries through the wide API.
#include <atomic>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "platform/windows/win_support.h"

namespace quern::platform {
namespace detail {

namespace {

thread_local SystemError lastError = SystemError::None;
thread_local DWORD lastCode = 0;  // the system's code behind lastError, 0 when it had none

SystemError FromCode(DWORD code) {
  switch (code) {
    case ERROR_SUCCESS:
      return SystemError::None;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
      return SystemError::NotFound;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
    case ERROR_CANT_ACCESS_FILE:
      return SystemError::AccessDenied;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return SystemError::SharingViolation;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return SystemError::DiskFull;
    default:
      return SystemError::Other;
  }
}

DWORD ShareMode(Share share) {
  // Deleting and renaming stay open to others whatever the mode, as they do for the POSIX
  // layer: a file is replaced by a new one renamed over it, never emptied in place.
  switch (share) {
    case Share::None:
      return FILE_SHARE_DELETE;
    case Share::Read:
      return FILE_SHARE_READ | FILE_SHARE_DELETE;
    case Share::Write:
      return FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    case Share::ReadWrite:
      return FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  }
  return 0;
}

DWORD AccessMode(Access access) {
  switch (access) {
    case Access::Read:
      return GENERIC_READ;
    case Access::Write:
      return GENERIC_WRITE;
    case Access::ReadWrite:
      return GENERIC_READ | GENERIC_WRITE;
  }
  return 0;
}

// Writes all of `count` bytes unless the system fails; returns what was written.
std::size_t WriteAll(HANDLE handle, const void* buffer, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(count - done, 1u << 30));
    DWORD wrote = 0;
    if (!::WriteFile(handle, static_cast<const char*>(buffer) + done, chunk, &wrote, nullptr)) {
      FailLast();
      break;
    }
    if (wrote == 0) {
      Fail(SystemError::Other);
      break;
    }
    done += wrote;
  }
  return done;
}

}  // namespace

void Fail(SystemError error) {
  lastError = error;
  lastCode = 0;
}

void FailWith(DWORD code) {
  lastError = FromCode(code);
  lastCode = code;
}

}  // namespace detail

using namespace detail;

SystemError LastError() {
  return lastError;
}

std::string LastErrorText() {
  DWORD code = lastCode;
  if (code == 0) {
    switch (lastError) {
      case SystemError::None:
        return {};
      case SystemError::NotFound:
        code = ERROR_FILE_NOT_FOUND;
        break;
      case SystemError::AccessDenied:
        code = ERROR_ACCESS_DENIED;
        break;
      case SystemError::SharingViolation:
        code = ERROR_SHARING_VIOLATION;
        break;
      case SystemError::DiskFull:
        code = ERROR_DISK_FULL;
        break;
      case SystemError::Other:
        code = ERROR_GEN_FAILURE;
        break;
    }
  }
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message =
      length != 0 ? Utf8(std::wstring_view(text, length)) : "System error " + std::to_string(code);
  if (text != nullptr) LocalFree(text);
  // The system ends its sentences with a full stop and a line break; the engine's messages
  // carry neither.
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                              message.back() == ' ' || message.back() == '.'))
    message.pop_back();
  return message;
}

// ---------------------------------------------------------------------------------------------
// Opening and closing

Handle OpenFile(std::string_view path, Access access, Share share) {
  if (OpenFaulted(path)) {
    Fail(SystemError::AccessDenied);
    return kInvalidHandle;
  }
  OwnedHandle file(CreateFileW(WidePath(path).c_str(), AccessMode(access), ShareMode(share),
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.Valid()) {
    FailLast();
    return kInvalidHandle;
  }
  // A pipe, console or device could block a reader or never end: only files on a disk open.
  // The read-only attribute holds for every user, including one the system lets write anyway.
  const auto info = InfoOf(file.Get());
  if (GetFileType(file.Get()) != FILE_TYPE_DISK ||
      (access != Access::Read && info && (info->dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0)) {
    Fail(SystemError::AccessDenied);
    return kInvalidHandle;
  }
  return FromNative(file.Release());
}

Handle MakeFile(std::string_view path) {
  if (OpenFaulted(path) || CreateFaulted(path)) {
    Fail(SystemError::AccessDenied);
    return kInvalidHandle;
  }
  const std::wstring wide = WidePath(path);
  for (int attempt = 0; attempt < 8; ++attempt) {
    HANDLE made = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_DELETE,
                              nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (made != INVALID_HANDLE_VALUE) return FromNative(made);
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
      FailWith(error);
      return kInvalidHandle;
    }
    // Something is there: a link or junction is never followed, a read-only file or a
    // directory refuses, and a file is emptied only once its sharing modes allow this open.
    OwnedHandle there(CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!there.Valid()) {
      if (GetLastError() == ERROR_FILE_NOT_FOUND) continue;  // removed in between
      FailLast();
      return kInvalidHandle;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(there.Get(), &info)) {
      FailLast();
      return kInvalidHandle;
    }
    if ((info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY |
                                  FILE_ATTRIBUTE_READONLY)) != 0) {
      Fail(SystemError::AccessDenied);
      return kInvalidHandle;
    }
    if (!::SetEndOfFile(there.Get())) {
      FailLast();
      return kInvalidHandle;
    }
    return FromNative(there.Release());
  }
  Fail(SystemError::Other);
  return kInvalidHandle;
}

bool CloseFile(Handle handle) {
  if (CloseHandle(AsNative(handle))) {
    if (!CloseFaulted()) return true;
    FailWith(ERROR_GEN_FAILURE);
    return false;
  }
  FailLast();
  return false;
}

// ---------------------------------------------------------------------------------------------
// Reading, writing, positioning

std::size_t ReadFile(Handle handle, void* buffer, std::size_t count) {
  if (ReadFaulted()) {
    FailWith(ERROR_READ_FAULT);
    return 0;
  }
  DWORD got = 0;
  const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(count, 1u << 30));
  if (!::ReadFile(AsNative(handle), buffer, chunk, &got, nullptr)) {
    // The far end of a pipe closing is the end of its data.
    if (GetLastError() != ERROR_BROKEN_PIPE) FailLast();
    return 0;
  }
  return got;
}

std::size_t WriteFile(Handle handle, const void* buffer, std::size_t count) {
  switch (NextWriteFault()) {
    case WriteFault::None:
      return WriteAll(AsNative(handle), buffer, count);
    case WriteFault::Short: {
      const std::size_t done = WriteAll(AsNative(handle), buffer, count / 2);
      if (done == count / 2) Fail(SystemError::Other);
      return done;
    }
    case WriteFault::DiskFull: {
      const std::size_t done = WriteAll(AsNative(handle), buffer, count / 2);
      if (done == count / 2) Fail(SystemError::DiskFull);
      return done;
    }
  }
  return 0;
}

std::int64_t SeekFile(Handle handle, std::int64_t offset, Origin origin) {
  LARGE_INTEGER distance;
  distance.QuadPart = offset;
  LARGE_INTEGER position{};
  const DWORD method = origin == Origin::Begin     ? FILE_BEGIN
                       : origin == Origin::Current ? FILE_CURRENT
                                                   : FILE_END;
  if (!SetFilePointerEx(AsNative(handle), distance, &position, method)) {
    FailLast();
    return -1;
  }
  return position.QuadPart;
}

bool SetEndOfFile(Handle handle) {
  if (::SetEndOfFile(AsNative(handle))) return true;
  FailLast();
  return false;
}

// ---------------------------------------------------------------------------------------------
// Attributes

namespace {

// The DOS bits of the system's attributes; a file with none of them is "normal".
std::uint32_t DosBits(DWORD attributes) {
  const std::uint32_t bits =
      attributes & (kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrDirectory | kAttrArchive);
  return bits != 0 ? bits : kAttrNormal;
}

}  // namespace

std::optional<std::uint32_t> FileAttributes(std::string_view path) {
  const std::wstring wide = WidePath(path);
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data)) {
    FailLast();
    return std::nullopt;
  }
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
    return DosBits(data.dwFileAttributes);
  // A link is reported as what it leads to.
  OwnedHandle target(CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!target.Valid() || !GetFileInformationByHandle(target.Get(), &info)) {
    FailLast();
    return std::nullopt;
  }
  return DosBits(info.dwFileAttributes);
}

bool ChangeFileAttributes(std::string_view path, std::uint32_t attributes) {
  const std::wstring wide = WidePath(path);
  const DWORD now = GetFileAttributesW(wide.c_str());
  if (now == INVALID_FILE_ATTRIBUTES) {
    FailLast();
    return false;
  }
  if ((now & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    Fail(SystemError::AccessDenied);
    return false;
  }
  // A read-only directory stays writable: the attribute must not keep the rest of an archive
  // from being unpacked into it.
  if ((now & FILE_ATTRIBUTE_DIRECTORY) != 0) return true;
  const DWORD wanted = attributes & (kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrArchive);
  if (SetFileAttributesW(wide.c_str(), wanted != 0 ? wanted : FILE_ATTRIBUTE_NORMAL)) return true;
  FailLast();
  return false;
}

// ---------------------------------------------------------------------------------------------
// Directories

bool FindAny(std::string_view pathOrPattern) {
  const std::string native = ToNativePath(pathOrPattern);
  const std::size_t slash = native.find_last_of("\\:");
  const std::string_view name = std::string_view(native).substr(slash + 1);
  if (!HasWildcard(name)) {
    if (GetFileAttributesW(WidePath(native).c_str()) != INVALID_FILE_ATTRIBUTES) return true;
    FailLast();
    return false;
  }
  // Every entry of the directory, matched here by the same rules as on every system (the
  // system's own search would also match the short 8.3 names).
  const std::string directory =
      slash == std::string::npos ? std::string(".\\") : native.substr(0, slash + 1);
  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirstFileExW(WidePath(directory + "*").c_str(), FindExInfoBasic, &found,
                                   FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) {
    FailLast();
    return false;
  }
  bool any = false;
  do {
    const std::string entry = Utf8(found.cFileName);
    if (entry != "." && entry != ".." && DosMatch(name, entry)) any = true;
  } while (!any && FindNextFileW(search, &found));
  FindClose(search);
  if (!any) Fail(SystemError::NotFound);
  return any;
}

bool FileExists(std::string_view path) {
  const std::optional<std::uint32_t> attributes = FileAttributes(path);
  return attributes && (*attributes & kAttrDirectory) == 0;
}

bool MayRead(std::string_view path) {
  OwnedHandle file(CreateFileW(WidePath(path).c_str(), GENERIC_READ,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (file.Valid()) return true;
  FailLast();
  return false;
}

bool MayCreateIn(std::string_view path) {
  // The folder's access rules are the system's to judge: a file made and dropped at once asks
  // them.
  std::string probe = ToNativePath(path);
  if (!probe.ends_with('\\')) probe += '\\';
  for (unsigned attempt = 0; attempt < 8; ++attempt) {
    HANDLE made =
        CreateFileW(WidePath(probe + TemporaryName(attempt)).c_str(), GENERIC_WRITE, 0, nullptr,
                    CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (made != INVALID_HANDLE_VALUE) {
      CloseHandle(made);
      return true;
    }
    if (GetLastError() != ERROR_FILE_EXISTS) break;
  }
  FailLast();
  return false;
}

bool MakeDirectory(std::string_view path) {
  if (CreateFaulted(path)) {
    Fail(SystemError::AccessDenied);
    return false;
  }
  if (CreateDirectoryW(WidePath(path).c_str(), nullptr)) return true;
  FailLast();
  return false;
}

bool HasLinkBelow(std::string_view root, std::string_view path, bool* absent) {
  if (absent != nullptr) *absent = false;
  std::string nativeRoot = ToNativePath(root);
  const std::string nativePath = ToNativePath(path);
  while (!nativeRoot.empty() && nativeRoot.back() == '\\')
    nativeRoot.pop_back();
  // A path that is not under the root cannot be vouched for.
  if (nativePath.compare(0, nativeRoot.size(), nativeRoot) != 0 ||
      (nativePath.size() > nativeRoot.size() && nativePath[nativeRoot.size()] != '\\'))
    return true;
  std::string walked = nativeRoot;
  std::string_view rest = std::string_view(nativePath).substr(nativeRoot.size());
  while (!rest.empty()) {
    const std::size_t end = rest.find('\\');
    const std::string_view part = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") return true;
    walked += '\\';
    walked += part;
    const DWORD attributes = GetFileAttributesW(WidePath(walked).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      if (absent != nullptr) *absent = true;
      return false;
    }
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return true;
  }
  return false;
}

}  // namespace quern::platform
