// Writing BH and LHA archives of files and directories on disk.
//
//   #include <quern/quern.h>
//
//   quern::WriteOptions options;
//   options.method = quern::PackMethod::deflate;
//   const bool written = quern::write_bh_archive(
//       "material.bh", {"docs", "index.html"}, options,
//       [](const std::string& path, const std::string& problem) {
//         std::fprintf(stderr, "%s: %s\n", path.c_str(), problem.c_str());
//       });
//
// Paths are UTF-8 with "/" separators, as the system takes them; the inputs are relative to the
// current directory and are stored under those relative names (directories with everything
// below them), in the OEM code page, so that extraction gives back the same paths.
//
// Every input is looked at before anything is written, and any problem ends the call with
// nothing written: a missing or unreadable input, a symbolic link (unless followed), a FIFO,
// socket or device, a ".." part or an absolute path, a name that would not extract to the same
// path (a backslash, a colon, a control character, a character the OEM code page cannot hold),
// a file too large for the format, an existing archive that is not to be replaced. The archive
// is written under a temporary name beside its final one and renamed at the end, so that a
// failure never leaves a partial archive; the archive itself is never taken in as an input.
// File data stream through fixed buffers.
#pragma once

#include <quern/export.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace quern {

// Each but store falls back to storing an entry that it would not shrink.
// How far a writer has come, after each block of a file it reads.
struct WriteProgress {
  std::uint64_t done = 0;   // bytes of the inputs' files taken in so far
  std::uint64_t total = 0;  // bytes of all of them
  std::string path;         // the file being read, as found below the path given
};
// Must not throw.
using WriteProgressReport = std::function<void(const WriteProgress& progress)>;

enum class PackMethod {
  store,    // the bytes as they are
  deflate,  // Deflate
  fused1,   // LZH over an 8 KiB window: what every BH reader takes
  fused3,   // LZH over 32 KiB
};

struct WriteOptions {
  PackMethod method = PackMethod::store;
  int level = 6;         // fused1 and fused3: 1 (fastest) to 9 (smallest)
  std::string password;  // empty: the entries are not encrypted
  bool replace = false;  // an existing archive of that name may be replaced
  // Symbolic links among the inputs are followed to the files and directories they name (each
  // directory taken once, so that no walk can loop); otherwise a link is a problem.
  bool follow_links = false;
  WriteProgressReport progress;  // may be empty
};

// A problem with an input or with the archive: its path (the archive's as given, an input's as
// found below the path given) and what is wrong, in a short English phrase.
using WriteReport = std::function<void(const std::string& path, const std::string& problem)>;

// Writes the BH archive `archive` of `paths`. True when it was written; false after reporting
// every problem found, with nothing written. Throws nothing but std::bad_alloc; `report` must not
// throw.
QUERN_API bool write_bh_archive(const std::string& archive, const std::vector<std::string>& paths,
                                const WriteOptions& options, const WriteReport& report);

enum class LhaMethod {
  lh0,  // the bytes as they are
  lh5,  // LZH over an 8 KiB window: what every LHA reader takes
  lh6,  // over 32 KiB
  lh7,  // over 64 KiB
};

struct LhaWriteOptions {
  LhaMethod method = LhaMethod::lh5;  // an entry that would not shrink is stored as -lh0-
  // 0, 1 or 2. Level 2 keeps long names, sizes beyond 4 GiB and the exact time; levels 0 and 1
  // are for old readers.
  int header_level = 2;
  int level = 6;  // 1 (fastest) to 9 (smallest)
  bool replace = false;
  // Symbolic links are followed as WriteOptions::follow_links says; otherwise they are stored
  // as links.
  bool follow_links = false;
  WriteProgressReport progress;  // may be empty
};

// Writes the LHA archive `archive` of `paths`, as write_bh_archive writes BH archives: the same
// checks before anything is written, the same temporary name. Names are stored in UTF-8 with
// the Unix mode, owner ids and time of each file; directories and links are entries of their
// own.
QUERN_API bool write_lha_archive(const std::string& archive, const std::vector<std::string>& paths,
                                 const LhaWriteOptions& options, const WriteReport& report);

// Brings the archive `archive` (BH, or LHA) up to date with `paths`: an input whose entry the
// archive holds replaces it when the input is newer; an input it does not hold is added at the
// end, with the options' method; every other entry stays byte for byte as it was. The archive
// must read to its end without damage; a missing one is written anew. It is rewritten under a
// temporary name and renamed over the old one, which stays as it was on any failure. `replace` is
// not looked at.
QUERN_API bool update_bh_archive(const std::string& archive, const std::vector<std::string>& paths,
                                 const WriteOptions& options, const WriteReport& report);
QUERN_API bool update_lha_archive(const std::string& archive, const std::vector<std::string>& paths,
                                  const LhaWriteOptions& options, const WriteReport& report);

}  // namespace quern
