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
  // What the extended headers said.
  std::optional<std::string> extName;  // the file-name extension
  std::string firstExtData;            // data of the first extension (a name when none other)
  std::string extDirectory;            // the last directory extension, with a trailing "\"
};

// How reading a header ended.
enum class TLhaHeaderRead {
  Entry,  // a whole header, `header` describes its entry
  End,    // the chain ends: a header size of 0, a cut header or an unknown level
  Bad,    // a header too short for its own fields; nothing after it can be trusted
};

// Reads up to `count` bytes at the archive's position into `buffer`; returns how many it read.
using TLhaReadBytes = std::function<std::size_t(std::uint8_t* buffer, std::size_t count)>;

// Reads the header at `at` into `header` (reset first). Every byte comes through `read`, after
// one seek of `archive` to `at`.
TLhaHeaderRead ReadLhaHeader(TStream32& archive, std::int64_t at, const TLhaReadBytes& read,
                             TLhaHeader& header);

}  // namespace quern::lha
