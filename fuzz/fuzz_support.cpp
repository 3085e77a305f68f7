/*
 * Keeps one scratch directory per process for the fuzz targets, empties it before each input, and
 * writes inputs into it, returning their names in the engine's backslash form. ExtractAndCheck
 * joins these steps to ExtractionFault.
 */
#include "fuzz/fuzz_support.h"

#include <stdlib.h>

#include <fstream>

#include "fuzz/extraction_check.h"

namespace quern::fuzz {

const std::filesystem::path& Scratch() {
  static const std::filesystem::path dir = [] {
    // mkdtemp replaces the XXXXXX in place, so pattern ends up holding the created directory's
    // name. If the directory cannot be made, the run aborts.
    std::string pattern = (std::filesystem::temp_directory_path() / "quern-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) abort();
    return std::filesystem::path(pattern);
  }();
  return dir;
}

void ResetScratch() {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(Scratch(), ec)) {
    // Owner permissions are added before removal, so entries that an input left unreadable or
    // unwritable can still be deleted. Errors are ignored.
    std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(entry.path(), ec);
  }
}

std::string WriteInput(const std::uint8_t* data, std::size_t size, const char* name) {
  const auto path = Scratch() / name;
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  std::string engine = path.string();
  // Only the returned string uses backslashes; the file itself is written through the native path.
  for (char& c : engine)
    if (c == '/') c = '\\';
  return engine;
}

void ExtractAndCheck(TUnBase& unpacker, const std::uint8_t* data, std::size_t size,
                     const char* name) {
  ResetScratch();
  // Because ResetScratch ran first, ExtractionFault's scan of the directory sees only this input's
  // files.
  if (!ExtractionFault(unpacker, std::span(data, size), Scratch(), name).empty()) abort();
}

}  // namespace quern::fuzz
