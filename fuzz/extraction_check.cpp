#include "fuzz/extraction_check.h"

#include <fstream>

namespace quern::fuzz {

namespace fs = std::filesystem;

std::string ExtractionFault(TUnBase& unpacker, std::span<const std::uint8_t> data,
                            const fs::path& dir, const std::string& name) {
  std::ofstream(dir / name, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  std::string engineDir = dir.string();
  for (char& c : engineDir)
    if (c == '/') c = '\\';
  unpacker.SetArchiveFile(engineDir + "\\" + name);
  unpacker.SetExtractDir(engineDir + "\\out");
  unpacker.SetFileSpec({"*.*"});
  unpacker.SetCreateStoredDirs(true);
  std::string fault;
  unpacker.OnError = [&fault](TComponent*, const std::string&, const std::string&,
                              const std::string&, int code) {
    if (code < 25101 || code > 26899) fault = "error without a code: " + std::to_string(code);
  };
  unpacker.Extract();
  if (!fault.empty()) return fault;

  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string file = entry.path().filename();
    if (file != name && file != "out") return "written outside the output: " + file;
  }
  std::error_code ec;
  std::uintmax_t left = 0;
  for (const auto& entry : fs::recursive_directory_iterator(dir / "out", ec))
    if (entry.is_regular_file() && !entry.is_symlink()) left += entry.file_size();
  if (left > static_cast<std::uintmax_t>(unpacker.TotalUnpacked()))
    return std::to_string(left) + " bytes left in the output, more than the entries' " +
           std::to_string(unpacker.TotalUnpacked());
  return {};
}

}  // namespace quern::fuzz
