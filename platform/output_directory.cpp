// The directories a run made its last files in, kept open for the next file: the same on every
// system, which closes them its own way.

#include <string>
#include <string_view>

#include "platform/detail.h"
#include "platform/platform.h"

namespace quern::platform {

void OutputDirectory::Clear() {
  for (Kept& kept : kept_) {
    if (kept.fd != kInvalidHandle) detail::CloseDirectory(kept.fd);
    kept = Kept{};
  }
}

OutputDirectory::Kept* OutputDirectory::Find(std::string_view root, std::string_view relative) {
  for (Kept& kept : kept_) {
    if (kept.fd != kInvalidHandle && kept.relative == relative && kept.root == root) {
      kept.used = ++uses_;
      return &kept;
    }
  }
  return nullptr;
}

Handle OutputDirectory::Keep(std::string_view root, std::string_view relative, Handle fd,
                             std::uint64_t device, std::uint64_t inode) {
  Kept* slot = &kept_[0];
  for (Kept& kept : kept_) {
    if (kept.fd != kInvalidHandle && kept.relative == relative && kept.root == root) {
      slot = &kept;
      break;
    }
    if (kept.used < slot->used) slot = &kept;
  }
  if (slot->fd != kInvalidHandle) detail::CloseDirectory(slot->fd);
  *slot = Kept{std::string(root), std::string(relative), fd, device, inode, ++uses_};
  return fd;
}

}  // namespace quern::platform
