// One LHA header read in full: the base header, the rest of its level, and the extended headers,
// walked once for the unpacker and the reading API's entry list alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "../support/streams.h"
#include "lha_format.h"

namespace quern::lha {

// What a header says of its entry, beyond the base header's own fields.
struct TLhaHeader {
  TLhaBaseHeader base;        // the first 22 bytes as read
  std::string name;           // directory and file name, as stored (OEM code page)
  std::uint16_t crc = 0;      // CRC-16 of the unpacked data
  std::uint32_t dosDate = 0;  // the time stamp as a DOS date and time
  std::int64_t dataAt = 0;    // where the packed data begin
  std::int64_t dataSize = 0;  // packed data bytes, without a level-1 header's extensions
  std::int64_t nextAt = 0;    // where the next header begins
  // The sizes: the base header's, or the 64-bit ones of the size extension.
  std::uint64_t packedSize = 0;  // level 1: the extensions included, as in the base header
  std::uint64_t unpackedSize = 0;
  char os = 0;  // the system that wrote it (levels 1 to 3, and level-0 Unix fields), else 0
  // What the extended headers said.
  std::optional<std::string> extName;     // the file-name extension
  std::string firstExtData;               // data of the first extension (a name when none other)
  std::string extDirectory;               // the last directory extension, with a trailing "\"
  std::optional<std::uint16_t> unixMode;  // Unix permission bits (and the file type bits)
  std::optional<std::int64_t> unixTime;   // Unix time stamp: wins over the base header's
};

// How reading a header ended.
enum class TLhaHeaderRead {
  Entry,  // a whole header, `header` describes its entry
  Skip,   // a PMarc self-extractor's program: no entry, the chain goes on at `header.nextAt`
  End,  // the chain ends: the end mark (a header size of 0), the end of the file, an unknown level
  Cut,  // a header begins but the file ends inside it: the archive is damaged
  Bad,  // a header too short for its own fields; nothing after it can be trusted
};

// Whether the entry's name is UTF-8 rather than in the OEM code page: written on Unix (whose
// archivers store names as the system has them) and valid UTF-8.
bool NameInUtf8(const TLhaHeader& header);

// Whether the header describes a directory by its method (-lhd-) or by its DOS directory
// attribute, as OS/2 archivers store a directory with extended attributes: packed like a file,
// its data the attributes. (A Unix link is a -lhd- entry too; LinkOf tells it apart.)
bool IsDirectoryEntry(const TLhaHeader& header);

// The exact modification time when the header stores one, in seconds since 1970 (UTC): the Unix
// time extension (or level-0 Unix field), else the stamp of a level-2 or 3 header. Stored as an
// unsigned 32-bit count, so it spans 1970 to 2106. Empty for a DOS date alone.
std::optional<std::int64_t> UnixStampOf(const TLhaHeader& header);

// A Unix symbolic link, stored as a directory entry named "link|target".
struct TLhaLink {
  std::string name;    // the link, as stored
  std::string target;  // where it points, "/" separators
};
std::optional<TLhaLink> LinkOf(const TLhaHeader& header);

// Reads up to `count` bytes at the archive's position into `buffer`; returns how many it read.
using TLhaReadBytes = std::function<std::size_t(std::uint8_t* buffer, std::size_t count)>;

// Reads the header at `at` into `header` (reset first). Every byte comes through `read`, after
// one seek of `archive` to `at`.
TLhaHeaderRead ReadLhaHeader(TStream32& archive, std::int64_t at, const TLhaReadBytes& read,
                             TLhaHeader& header);

}  // namespace quern::lha
