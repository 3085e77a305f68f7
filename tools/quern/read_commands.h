// The commands that read an archive: l (list), t (test), p (print) and x (extract), all on the
// public reading API.
#pragma once

#include <string>
#include <vector>

namespace quern::tool {

inline constexpr int kExitOk = 0;
// An entry failed or was kept, or a mask selected nothing.
inline constexpr int kExitEntryFailed = 1;
// Nothing could start: bad usage, or the archive could not be read.
inline constexpr int kExitNoArchive = 2;

enum class Verbosity { quiet, normal, verbose };

struct ReadCommand {
  std::string archive;  // a path, or "-" for standard input
  std::vector<std::string> masks;
  std::string password;  // empty: none given
  Verbosity verbosity = Verbosity::normal;
};

enum class ListFormat { table, verbose, json };
enum class ExistingFiles { unset, replace, keep };

struct ExtractSettings {
  std::string destination;  // empty: the current directory
  ExistingFiles existing = ExistingFiles::unset;
  bool samePermissions = false;  // stored Unix modes without the umask taken away
  bool unsafeLinks = false;      // links made as stored, wherever they point
  bool windowsNames = false;     // names made fit for Windows whatever the destination
};

int ListArchive(const ReadCommand& command, ListFormat format);
int TestArchive(const ReadCommand& command);
int PrintEntries(const ReadCommand& command);
int ExtractArchive(const ReadCommand& command, const ExtractSettings& settings);

}  // namespace quern::tool
