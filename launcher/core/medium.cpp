/*
 * Resolves names of files on the medium: the constructor fixes an ordered list of absolute,
 * normalised folders, and Find looks a name up in each in turn, so the executable's folder wins
 * over the current one.
 */
#include "medium.h"

#include <algorithm>
#include <system_error>

#include "settings.h"

namespace tarsel {

TMedium::TMedium(const std::filesystem::path& programFolder, const std::filesystem::path& current) {
  for (const std::filesystem::path& folder : {programFolder, current}) {
    if (folder.empty()) continue;
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(folder, error);
    if (error) continue;
    const std::filesystem::path normal = absolute.lexically_normal();
    // Comparing normalised absolute forms keeps the current folder out when the launcher runs from
    // its own folder, so no folder is searched twice.
    if (std::find(folders_.begin(), folders_.end(), normal) == folders_.end())
      folders_.push_back(normal);
  }
}

std::filesystem::path TMedium::Find(std::string_view name) const {
  if (name.empty()) return {};
  const std::filesystem::path path = PathOf(name);
  std::error_code error;
  if (path.is_absolute())
    return std::filesystem::is_regular_file(path, error) ? path : std::filesystem::path();
  for (const std::filesystem::path& folder : folders_) {
    const std::filesystem::path candidate = folder / path;
    if (std::filesystem::is_regular_file(candidate, error)) return candidate;
  }
  return {};
}

}  // namespace tarsel
