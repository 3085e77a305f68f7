// The engine's error codes and their message texts. A code is both the identity of a failure
// and the key of its text; hosts receive it through OnError.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "quern/export.h"

namespace quern {

// The codes the extraction road produces, by name.
namespace ec {
inline constexpr int kBadFileHeader = 25114;
inline constexpr int kWriteError = 25136;         // "Error writing to file"
inline constexpr int kCloseError = 25138;         // "Error closing file"
inline constexpr int kCrcFailed = 25151;          // "File fails CRC check"
inline constexpr int kCannotCreateDir = 25157;    // "Unable to create directory"
inline constexpr int kDiskFull = 25160;           // "Disk full"
inline constexpr int kFileNotFound = 25192;       // "File not found"
inline constexpr int kOpenError = 25235;          // "Error opening file"
inline constexpr int kReadError = 25236;          // "Error reading file or unexpected end of file"
inline constexpr int kInvalidFileName = 25245;    // "Invalid file name"
inline constexpr int kOutOfMemory = 25253;        // "Out of memory"
inline constexpr int kRequiredEvent = 25270;      // "Required event not assigned"
inline constexpr int kStreamError = 25310;        // "Stream read/write error"
inline constexpr int kUnsupportedMethod = 25326;  // "Unsupported compression method"
inline constexpr int kUnknownError = 25355;       // "Unknown error"
inline constexpr int kUserCanceled = 25443;       // "User canceled"
inline constexpr int kInvalidPassword = 26517;    // "Invalid password"
}  // namespace ec

// The text of a code; empty for a number the table does not hold.
QUERN_API std::string_view MessageText(int code);

// Aborts the current step of an extraction; the engine catches it itself and never lets it
// reach the host. Carries the message text of the code it was raised with.
class QUERN_API E_RAISE : public std::runtime_error {
 public:
  explicit E_RAISE(int code);
  int Code() const { return code_; }

 private:
  int code_;
};

}  // namespace quern
