// What kind of archive a file holds, and where in the file it starts.
//
//   const quern::Identity identity = quern::identify("setup.exe");
//   std::printf("%s %lld\n", identity.type.c_str(), static_cast<long long>(identity.offset));
#pragma once

#include <quern/export.h>

#include <cstdint>
#include <string>

namespace quern {

struct Identity {
  // The archive type's identifier: "atBh", "atBhExe", "atLha", "atLhaExe", "atZip", ... and
  // "atNone" for a file that holds no archive the engine knows (or cannot be read).
  std::string type;
  // Where the archive starts in the file: past a self-extractor's stub, 0 otherwise.
  std::int64_t offset = 0;
};

// Identifies the file at `path` (UTF-8, the system's form). Never throws for the file's
// contents; a file that cannot be read is "atNone".
QUERN_API Identity identify(const std::string& path);

}  // namespace quern
