// The trees a writer reads, on Windows: every name below the user's path is opened relative to
// its parent directory's handle and, unless links are followed, never through a reparse point;
// only files on a disk are read.
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "platform/windows/win_support.h"

namespace quern::platform {

using namespace detail;

namespace {

NodeInfo InfoFrom(const BY_HANDLE_FILE_INFORMATION& info, DWORD type) {
  NodeInfo node;
  const bool link = (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  node.kind = link                                                      ? NodeKind::Link
              : (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? NodeKind::Directory
              : type == FILE_TYPE_DISK                                  ? NodeKind::File
                                                                        : NodeKind::Other;
  node.size = std::uint64_t{info.nFileSizeHigh} << 32 | info.nFileSizeLow;
  node.modified = (Ticks(info.ftLastWriteTime) - kEpochDifference) / 10000000;
  node.readOnly = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
  node.device = info.dwVolumeSerialNumber;
  node.inode = std::uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow;
  // The mode a Unix reader of an archive made here expects of such a node.
  node.mode = node.kind == NodeKind::Link        ? 0120777u
              : node.kind == NodeKind::Directory ? 040755u
              : node.readOnly                    ? 0100444u
                                                 : 0100644u;
  return node;
}

bool SameNode(const NodeInfo& node, const NodeInfo* expected) {
  return expected == nullptr || (node.device == expected->device && node.inode == expected->inode);
}

// Opens the input itself: the user's path as the system resolves it, each name below it from
// its parent's handle, links on the way refused and a final one opened as itself unless links
// are followed.
HANDLE OpenNode(const InputPath& input, bool followLinks, ACCESS_MASK access) {
  const DWORD reparse = followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT;
  OwnedHandle node(CreateFileW(
      WidePath(input.top).c_str(), access | FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
      FILE_FLAG_BACKUP_SEMANTICS | (input.below.empty() ? reparse : 0), nullptr));
  std::string_view rest = input.below;
  while (node.Valid() && !rest.empty()) {
    const std::size_t end = rest.find('\\');
    const std::wstring name = Wide(rest.substr(0, end));
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    const bool last = rest.empty();
    if (!last || !followLinks) {
      HANDLE next =
          OpenAt(node.Get(), name, last ? access | FILE_READ_ATTRIBUTES : kDirectoryAccess,
                 kShareAll, kOpen, last ? 0 : kDirectoryFile);
      if (next != INVALID_HANDLE_VALUE && !last) {
        // A link on the way is refused, followed or not.
        const auto info = InfoOf(next);
        if (!info || (info->dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
          CloseHandle(next);
          SetLastError(ERROR_CANT_RESOLVE_FILENAME);
          next = INVALID_HANDLE_VALUE;
        }
      }
      node.Reset(next);
      continue;
    }
    // The last name, its link followed: opened by the path of the directory the walk holds.
    wchar_t buffer[32768];
    const DWORD got = GetFinalPathNameByHandleW(node.Get(), buffer, 32768, FILE_NAME_NORMALIZED);
    if (got == 0 || got >= 32768) {
      node.Reset();
      break;
    }
    node.Reset(CreateFileW((std::wstring(buffer, got) + L"\\" + name).c_str(),
                           access | FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  }
  return node.Release();
}

}  // namespace

std::optional<NodeInfo> Inspect(const InputPath& input, bool followLinks) {
  OwnedHandle node(OpenNode(input, followLinks, 0));
  const auto info = node.Valid() ? InfoOf(node.Get()) : std::nullopt;
  if (!info) {
    FailLast();
    return std::nullopt;
  }
  return InfoFrom(*info, GetFileType(node.Get()));
}

std::optional<std::string> LinkTarget(const InputPath&) {
  // Links here are reparse points, made by administrators; writers follow them when asked.
  FailWith(ERROR_NOT_SUPPORTED);
  return std::nullopt;
}

std::optional<std::vector<std::string>> DirectoryNames(const InputPath& input, bool followLinks,
                                                       const NodeInfo* expected) {
  OwnedHandle dir(OpenNode(input, followLinks, FILE_LIST_DIRECTORY));
  const auto info = dir.Valid() ? InfoOf(dir.Get()) : std::nullopt;
  if (!info) {
    FailLast();
    return std::nullopt;
  }
  if (!SameNode(InfoFrom(*info, FILE_TYPE_DISK), expected) ||
      (info->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    Fail(SystemError::Other);  // replaced since it was looked at
    return std::nullopt;
  }
  // The names are read from the handle held, not looked up again by path.
  std::vector<std::string> names;
  std::vector<unsigned char> buffer(64 * 1024);
  FILE_INFO_BY_HANDLE_CLASS kind = FileIdBothDirectoryRestartInfo;
  while (GetFileInformationByHandleEx(dir.Get(), kind, buffer.data(),
                                      static_cast<DWORD>(buffer.size()))) {
    kind = FileIdBothDirectoryInfo;
    for (std::size_t at = 0;;) {
      const auto* entry = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer.data() + at);
      const std::string name =
          Utf8(std::wstring_view(entry->FileName, entry->FileNameLength / sizeof(wchar_t)));
      if (name != "." && name != "..") names.push_back(name);
      if (entry->NextEntryOffset == 0) break;
      at += entry->NextEntryOffset;
    }
  }
  if (GetLastError() != ERROR_NO_MORE_FILES) {
    FailLast();
    return std::nullopt;
  }
  std::sort(names.begin(), names.end());
  return names;
}

Handle OpenInput(const InputPath& input, bool followLinks, const NodeInfo* expected) {
  OwnedHandle file(OpenNode(input, followLinks, GENERIC_READ));
  const auto info = file.Valid() ? InfoOf(file.Get()) : std::nullopt;
  if (!info) {
    FailLast();
    return kInvalidHandle;
  }
  const NodeInfo node = InfoFrom(*info, GetFileType(file.Get()));
  if (node.kind != NodeKind::File) {
    Fail(SystemError::AccessDenied);
    return kInvalidHandle;
  }
  if (!SameNode(node, expected)) {
    Fail(SystemError::Other);  // replaced since it was looked at
    return kInvalidHandle;
  }
  return FromNative(file.Release());
}

Handle CreateTemporaryBeside(std::string_view path, std::string& temporary) {
  const std::string native = ToNativePath(path);
  const std::size_t slash = native.find_last_of("\\:");
  const std::string directory = slash == std::string::npos ? "" : native.substr(0, slash + 1);
  for (unsigned attempt = 0; attempt < 16; ++attempt) {
    const std::string candidate = directory + TemporaryName(attempt);
    HANDLE made =
        CreateFileW(WidePath(candidate).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                    FILE_SHARE_DELETE, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (made != INVALID_HANDLE_VALUE) {
      temporary = candidate;
      return FromNative(made);
    }
    if (GetLastError() != ERROR_FILE_EXISTS) break;
  }
  FailLast();
  return kInvalidHandle;
}

bool RenameFile(std::string_view from, std::string_view to, bool replace) {
  if (MoveFileExW(WidePath(from).c_str(), WidePath(to).c_str(),
                  replace ? MOVEFILE_REPLACE_EXISTING : 0))
    return true;
  FailLast();
  return false;
}

bool RemoveFile(std::string_view path) {
  if (DeleteFileW(WidePath(path).c_str())) return true;
  FailLast();
  return false;
}

}  // namespace quern::platform
