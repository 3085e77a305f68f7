// Writes LHA archives from files on disk: stored (-lh0-) or packed with the LZH coding of
// -lh5-, -lh6- or -lh7-, with headers of level 0, 1 or 2.
//
//   TLhaWriterOptions options;
//   options.method = TLhaPackMethod::Lh7;
//   const bool written = WriteLhaArchive("\\home\\a\\data.lzh", {"src", "README"}, options,
//       [](const std::string& path, const std::string& problem) { /* show it */ });
//
// Names are stored in UTF-8 with the system 'U', so that Unix readers give them back as they
// were; directories, empty files and symbolic links (as links, unless followed) are entries of
// their own, with their Unix mode, owner ids and exact time where the level has room for them
// (level 0 in its Unix fields, levels 1 and 2 in extended headers). An entry is stored as
// -lh0- when packing would not make it smaller. Every input is looked at before anything is
// written, and the archive is written under a temporary name beside its final one and renamed
// at the end, so a failure never leaves a partial archive.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/input_walk.h"

namespace quern {

enum class TLhaPackMethod { Lh0, Lh5, Lh6, Lh7 };

struct TLhaWriterOptions {
  TLhaPackMethod method = TLhaPackMethod::Lh5;
  int headerLevel = 2;          // 0, 1 or 2
  int level = 6;                // 1 (fastest) to 9 (smallest)
  bool replaceArchive = false;  // an existing archive of that name may be replaced
  // Symbolic links among the inputs are followed to the files and directories they name
  // (each directory taken once, so no walk can loop); otherwise they are stored as links.
  bool followLinks = false;
  TWriterProgress progress;  // after each block of a file read; may be empty
};

// Writes the archive `archive` of the files and directories (recursively) `paths` name, relative
// to the current directory; all paths in the engine's form. True when the archive was written;
// false after reporting every problem found (nothing is then written).
bool WriteLhaArchive(const std::string& archive, const std::vector<std::string>& paths,
                     const TLhaWriterOptions& options, const TWriterReport& report);

// Brings the archive `archive` up to date with `paths`: an input whose entry the archive holds
// replaces it when the input is newer; an input it does not hold is added at the end; every
// other entry, and whatever precedes the first header, is copied byte for byte. New entries get
// the method and header level of `options`. Every header and every input is looked at first; the
// archive is then rewritten under a temporary name and renamed over the old one, which stays as
// it was on any failure. A missing archive is written anew.
bool UpdateLhaArchive(const std::string& archive, const std::vector<std::string>& paths,
                      const TLhaWriterOptions& options, const TWriterReport& report);

// The name an input at `relativePath` (engine form, relative to the current directory) is stored
// under: "\" separators, "." components dropped. Empty, with `whyNot` saying why, when
// extraction would not give the same path back: a ".." component, an absolute path, a
// backslash or a control character in a name. An empty result with an empty `whyNot` is the
// current directory itself.
std::optional<std::string> LhaStoredName(std::string_view relativePath, std::string& whyNot);

}  // namespace quern
