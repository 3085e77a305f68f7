// The engine's error codes: every failure the library reports to a host carries one. A code is
// both the identity of a failure and the key of its message text; the components report it
// through OnError, the reading API in quern::Error and in each entry's Outcome, and the tool
// and the launcher print or map it. This is the one place where a code's number is written.
#pragma once

#include <quern/export.h>

#include <string_view>

namespace quern {

// The codes a host meets, by name; MessageText gives each one's text.
namespace codes {
inline constexpr int kIsDirectory = 25110;        // "File is a directory"
inline constexpr int kBadHeader = 25114;          // a header too short for its own fields
inline constexpr int kWriteError = 25136;         // "Error writing to file"
inline constexpr int kCloseError = 25138;         // "Error closing file"
inline constexpr int kCorruptInput = 25140;       // the data could not be decoded
inline constexpr int kErrorCreatingDir = 25150;   // "Error creating dir"
inline constexpr int kCrcFailed = 25151;          // the data decoded but their CRC differs
inline constexpr int kNotEnoughSpace = 25156;     // "Not enough disk space"
inline constexpr int kCannotCreateDir = 25157;    // the destination cannot be made or written
inline constexpr int kDiskFull = 25160;           // "Disk full"
inline constexpr int kNotAccessible = 25170;      // a drive that is not ready or not readable
inline constexpr int kWriteProtected = 25171;     // a drive that cannot be written
inline constexpr int kUnexpectedEnd = 25176;      // the data ended before the entry's size
inline constexpr int kFileNotFound = 25192;       // no file of that name
inline constexpr int kOpenError = 25235;          // the file exists but cannot be read
inline constexpr int kReadError = 25236;          // the file ends inside a header
inline constexpr int kErrorCreatingFile = 25237;  // "Error creating file"
inline constexpr int kNotAnArchive = 25244;       // no BH or LHA archive in the file
inline constexpr int kInvalidFileName = 25245;    // a name that would leave the destination
inline constexpr int kOutOfMemory = 25253;        // "Out of memory"
inline constexpr int kPasswordMissing = 25267;    // encrypted, and no password was given
inline constexpr int kRequiredEvent = 25270;      // "Required event not assigned"
inline constexpr int kStreamError = 25310;        // "Stream read/write error"
inline constexpr int kUnsupportedMethod = 25326;  // a method the engine does not decode
inline constexpr int kUnknownError = 25355;       // "Unknown error"
inline constexpr int kUserCanceled = 25443;       // the host stopped the run
inline constexpr int kInvalidPassword = 26517;    // no password opened the entry
}  // namespace codes

// The text of a code; empty for a number the table does not hold.
QUERN_API std::string_view MessageText(int code);

}  // namespace quern
