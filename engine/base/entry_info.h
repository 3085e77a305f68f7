// An entry as a format reader gives it to the extraction pass: the typed facts of its header
// that the per-entry steps act on.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quern {

// What a format reader knows of the entry at hand before the common per-entry steps run.
struct TEntryInfo {
  // The name as stored: in the OEM code page unless NameInAnsi. For a link, the link's own name.
  std::string StoredName;
  std::uint16_t Flags = 0;        // bit 0: the entry is encrypted; no other bit is read
  std::uint32_t Method = 0;       // the format's method number, as the reader maps it
  std::int64_t PackedSize = 0;    // bytes the entry occupies in the archive
  std::int64_t UnpackedSize = 0;  // bytes of the file; the stored copy copies at most these
  bool Directory = false;         // a directory entry: created, never decoded
  bool Decodable = true;          // false: a method not decoded here (reported, no file made)
  std::uint8_t CrcMode = 0;       // which running CRC checks the entry (kCrc16 or kCrc32)
  std::uint32_t Crc = 0;          // the stored CRC of the unpacked data
  std::uint32_t Attributes = 0;   // the attributes the output file gets
  std::uint32_t DosDateTime = 0;  // the stored date and time, as a DOS date
  // The exact time the archive stores (seconds since 1970, UTC), where it stores one: the file
  // gets it in place of the DOS date, which has only even seconds and starts in 1980.
  std::optional<std::int64_t> UnixTime;
  // Unix permission bits the output file gets in place of the attributes (set-user-ID,
  // set-group-ID and sticky bits never).
  std::optional<std::uint32_t> UnixMode;
  bool NameInAnsi = false;  // the stored name is UTF-8 already, not in the OEM code page
  // Not empty: the entry is a symbolic link to make, pointing here ("/" separators).
  std::string LinkTarget;
};
inline constexpr std::uint16_t kEntryEncrypted = 0x0001;

}  // namespace quern
