/*
 * Gives a test a private directory under the system temp folder, which is removed with all its
 * contents when the ScratchDir is destroyed. It also provides helpers that read and write whole
 * files and that rewrite paths into the backslash form returned by EnginePath.
 */
#include "common/scratch_dir.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <system_error>

namespace quern::test {

ScratchDir::ScratchDir() {
  // A fresh name, made by this process alone and open to its user only.
  static std::mt19937_64 random{std::random_device{}()};
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[32];
    // The mask keeps 48 bits, which print as exactly 12 hex digits; for example, 0xabc gives
    // quern-test-000000000abc.
    std::snprintf(name, sizeof name, "quern-test-%012llx",
                  static_cast<unsigned long long>(random() & 0xFFFFFFFFFFFFull));
    const std::filesystem::path candidate = std::filesystem::temp_directory_path() / name;
    std::error_code error;
    // create_directory returns false when the name already exists, so a clash simply moves on to
    // the next attempt; after 100 failed attempts the constructor throws.
    if (std::filesystem::create_directory(candidate, error)) {
      std::filesystem::permissions(candidate, std::filesystem::perms::owner_all, error);
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("no scratch directory could be made");
}

ScratchDir::~ScratchDir() {
  // Read-only files and directories left by a test must not keep their tree alive.
  std::error_code ec;
  // Owner permissions are added before removing, since entries inside a directory without write
  // permission cannot be deleted. Symlinks are skipped so that no target outside the tree is
  // changed, and every error goes into ec, so the destructor never throws.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (!it->is_symlink(ec))
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ec);
  }
  std::filesystem::remove_all(path_, ec);
}

std::string ScratchDir::EnginePath() const {
  return ToEnginePath(path_) + "\\";
}

std::string ScratchDir::EnginePath(std::string_view relative) const {
  return ToEnginePath(path_ / relative);
}

std::vector<std::uint8_t> ReadFileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFileBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  // Missing parent directories are created first.
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  // The stream is checked only after writing, so a failed open and a short write both end in the
  // same throw.
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string ToEnginePath(const std::filesystem::path& path) {
  std::string s = path.string();
  for (char& c : s)
    if (c == '/') c = '\\';
  return s;
}

}  // namespace quern::test
