// Writes BH archives from files on disk, for publishers who make material archives.
//
//   TBhWriterOptions options;
//   options.method = TBhPackMethod::Deflate;
//   const bool written = WriteBhArchive("\\home\\a\\m.bh", {"bab1", "index.html"}, options,
//       [](const std::string& path, const std::string& problem) { /* show it */ });
//
// Every input is looked at before anything is written, and any problem (a missing or unreadable
// input, a link, FIFO, socket or device, a name that would not extract to the same path, a file
// too large for the format) ends the run with nothing written. The archive is written under a
// temporary name beside its final one and renamed at the end, so a failure never leaves a
// partial archive. File data stream through fixed buffers.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/input_walk.h"

namespace quern {

enum class TBhPackMethod {
  Store,
  Deflate,
  Fused1,  // LZH over an 8 KiB window
  Fused3,  // LZH over 32 KiB
};

struct TBhWriterOptions {
  // An entry that would not shrink is stored, whatever the method.
  TBhPackMethod method = TBhPackMethod::Store;
  int level = 6;                // Fused1 and Fused3: 1 (fastest) to 9 (smallest)
  std::string password;         // empty: entries are not encrypted
  bool replaceArchive = false;  // an existing archive of that name may be replaced
  // Symbolic links among the inputs are followed to the files and directories they name
  // (each directory taken once, so no walk can loop); otherwise a link is refused.
  bool followLinks = false;
  TWriterProgress progress;  // after each block of a file read; may be empty
};

// A problem with one input or with the archive: its path (engine form) and what is wrong.
using TBhWriterReport = TWriterReport;

// Writes the archive `archive` of the files and directories (recursively) `paths` name, relative
// to the current directory; all paths in the engine's form. True when the archive was written;
// false after reporting every problem found (nothing is then written).
bool WriteBhArchive(const std::string& archive, const std::vector<std::string>& paths,
                    const TBhWriterOptions& options, const TBhWriterReport& report);

// Brings the archive `archive` up to date with `paths` as UpdateLhaArchive does: newer inputs
// replace their entries, new ones are added at the end, the other entries are copied byte for
// byte; the archive is renamed over only when all went well.
bool UpdateBhArchive(const std::string& archive, const std::vector<std::string>& paths,
                     const TBhWriterOptions& options, const TBhWriterReport& report);

// The name an input at `relativePath` (engine form, relative to the current directory) is stored
// under: OEM code page, "\" separators, "." components dropped. Empty, with `whyNot` saying why,
// when extraction would not give the same path back: a ".." component, an absolute path, a
// colon, a backslash or a control character in a name, a character the OEM code page cannot
// hold, or more bytes than an entry's name may have. An empty result with an empty `whyNot` is
// the current directory itself.
std::optional<std::string> BhStoredName(std::string_view relativePath, std::string& whyNot);

// The largest file an entry can hold.
inline constexpr std::uint64_t kBhMaxFileSize = 0xFFFF'FFFFu;

}  // namespace quern
