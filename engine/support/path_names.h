// File names and paths in the engine's form: byte strings in the ANSI code page with "\" as
// the separator and an optional leading drive ("C:"). Splitting, joining and normalising
// names, and the few disk look-ups the output-name rules need.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

namespace quern {

std::string AddTrailingBackslash(std::string_view s);
std::string SlashesToBackslashes(std::string_view s);
// Converts a stored name from the OEM code page when `translate` is set; "/" becomes "\"
// either way.
std::string OemNameToAnsi(std::string_view name, bool translate);
// Turns "/" and 0xFF into "\" outside double-byte characters (lead bytes 0x80-0x9F and
// 0xE0-0xFD), then trims bytes up to the space from both ends.
std::string NormalizeSeparators(std::string_view s);
bool DirectoryPresent(std::string_view path);
bool NamePresent(std::string_view pathOrPattern);
// Creates every missing directory of the path; true when the path is a directory afterwards.
bool CreateDirectoryTree(std::string_view path);
// Splits `s` at the first `delimiter`: returns the head and leaves the tail in `s` (the whole
// string and an empty tail when there is no delimiter).
std::string SplitAtDelimiter(std::string& s, std::string_view delimiter);
bool IsUncName(std::string_view s);

// Hands `take` each component an output path below the extract directory ("\" separators) is
// walked by, in order: empty and "." components are dropped, as the walk that makes files drops
// them. The last component is where the entry lands, the others are the directories on the way.
// Stops and returns false at a ".." component, which would climb.
template <class Take>
bool ForEachOutputComponent(std::string_view relative, Take&& take) {
  for (std::size_t start = 0; start <= relative.size();) {
    const std::size_t end = std::min(relative.find('\\', start), relative.size());
    const std::string_view part = relative.substr(start, end - start);
    start = end + 1;
    if (part == "..") return false;
    if (!part.empty() && part != ".") take(part);
  }
  return true;
}

// Path parts of a name, as the output-name rules use them. A colon separates only as the end of
// a leading drive ("C:"); anywhere else it is part of the name, as Linux has it.
// True when the name starts with a drive letter and a colon.
bool HasDrivePrefix(std::string_view name);
// Text up to and including the last "\" or the drive (empty if none).
std::string ExtractFilePath(std::string_view name);
// Text after the last "\" or the drive.
std::string ExtractFileName(std::string_view name);
// The path part without its final "\", unless that "\" starts the name or follows ":" or
// another "\" (a root keeps its separator).
std::string ExtractFileDir(std::string_view name);

}  // namespace quern
