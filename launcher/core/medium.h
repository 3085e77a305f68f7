// Where the launcher finds what the publisher put beside it on the medium: the folder of its
// own executable first, then the current folder. A launcher started by its path from anywhere
// still finds its medium; one run from a build tree finds the medium it was started in.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

namespace tarsel {

class TMedium {
 public:
  TMedium() = default;
  // `programFolder` is the folder of the running executable (empty when unknown).
  TMedium(const std::filesystem::path& programFolder, const std::filesystem::path& current);

  // The folders searched, in order, without repeats.
  const std::vector<std::filesystem::path>& Folders() const { return folders_; }

  // The absolute path of `name` (UTF-8) in the first folder holding it as a file; empty when
  // none does. An absolute `name` is taken as it is.
  std::filesystem::path Find(std::string_view name) const;

 private:
  std::vector<std::filesystem::path> folders_;
};

}  // namespace tarsel
