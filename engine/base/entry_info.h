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

// How the extraction pass ended an entry it reached: its one account, which the run's failed
// count and a host's outcome for the entry are made from.
struct TEntryResult {
  enum class TEnd : std::uint8_t {
    Open,      // not ended: the run stopped inside it (a failure escaped the entry's steps)
    Passed,    // made, or checked, whole, and its CRC matched
    Failed,    // did not come out whole
    Refused,   // its name or link target leads outside the extract directory (25245)
    Declined,  // not begun: the host declined it, kept the file there, or the run was cancelled
  };
  TEnd end = TEnd::Open;
  int code = 0;                  // the first code reported while the entry was at hand; 0: none
  std::int64_t written = 0;      // bytes its output took
  bool checked = false;          // its CRC verdict came (OnEnd), whatever it was
  bool kept = false;             // declined because the file already there was kept
  bool passwordGaveOut = false;  // encrypted, and no password opened an earlier entry: not tried
  std::string systemError;       // the system's words when its output file could not be made
  // Not empty: the name the entry was made under instead of its own, below the extract
  // directory ("\" separators), because the destination cannot hold its own as it stands.
  std::string savedAs;
};

}  // namespace quern
