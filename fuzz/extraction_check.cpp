#include "fuzz/extraction_check.h"

#include <fstream>
#include <iterator>

#include "engine/support/windows_names.h"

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
  // Half the inputs run with Windows' name rules: every name made must then be one Windows
  // holds as it stands.
  const bool windowsNames = !data.empty() && (data.back() & 1) != 0;
  unpacker.SetWindowsNames(windowsNames);
  // Every output file is first planted as a hard link to a file beside the output: replacing
  // it must give the name a new file and leave the planted one as it was.
  const fs::path planted = dir / kPlantedName;
  const std::string plantedText = "planted";
  std::ofstream(planted, std::ios::binary | std::ios::trunc) << plantedText;
  unpacker.OnBegin = [&planted](TComponent*, const std::string& fileName, int, bool&) {
    std::string native = fileName;
    for (char& c : native)
      if (c == '\\') c = '/';
    std::error_code ec;
    fs::create_directories(fs::path(native).parent_path(), ec);
    fs::create_hard_link(planted, native, ec);
  };
  std::string fault;
  unpacker.OnError = [&fault](TComponent*, const std::string&, const std::string&,
                              const std::string&, int code) {
    if (code < 25101 || code > 26899) fault = "error without a code: " + std::to_string(code);
  };
  unpacker.Extract();
  if (!fault.empty()) return fault;

  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string file = entry.path().filename().string();
    if (file != name && file != "out" && file != kPlantedName)
      return "written outside the output: " + file;
  }
  std::ifstream plantedIn(planted, std::ios::binary);
  const std::string plantedNow((std::istreambuf_iterator<char>(plantedIn)),
                               std::istreambuf_iterator<char>());
  if (plantedNow != plantedText) return "written through a hard link to a file outside the output";
  std::error_code ec;
  // A link made may only lead inside the output, read from where it was made.
  const fs::path out = dir / "out";
  for (const auto& entry : fs::recursive_directory_iterator(out, ec)) {
    if (!entry.is_symlink()) continue;
    const fs::path target = fs::read_symlink(entry.path(), ec);
    const fs::path reached =
        (entry.path().parent_path() / target).lexically_normal().lexically_relative(out);
    if (target.is_absolute() || reached.empty() || *reached.begin() == "..")
      return "a link leads outside the output: " + entry.path().string() + " -> " + target.string();
  }
  if (windowsNames) {
    for (const auto& entry : fs::recursive_directory_iterator(out, ec)) {
      const std::string made = entry.path().filename().string();
      if (WindowsSafeComponent(made) != made) return "a name Windows cannot hold: " + made;
    }
  }
  std::uintmax_t left = 0;
  for (const auto& entry : fs::recursive_directory_iterator(out, ec))
    if (entry.is_regular_file() && !entry.is_symlink() && !fs::equivalent(entry, planted, ec))
      left += entry.file_size();
  if (left > static_cast<std::uintmax_t>(unpacker.TotalUnpacked()))
    return std::to_string(left) + " bytes left in the output, more than the entries' " +
           std::to_string(unpacker.TotalUnpacked());
  return {};
}

}  // namespace quern::fuzz
