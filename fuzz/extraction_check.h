// What must never happen when an unpacker extracts whatever bytes it is given, checked after a
// run: shared by the extraction fuzz targets and by the tests that replay their findings.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "engine/base/un_base.h"

namespace quern::fuzz {

// The file beside the output that every output name is first made a hard link to.
inline constexpr const char* kPlantedName = "planted";

// Writes `data` as archive `dir`/`name` and extracts every entry into `dir`/out, each output
// name planted first as a hard link to `dir`/kPlantedName. Returns what went wrong, or "" when
// nothing did: an error without the engine's code, anything written outside the output
// directory (the planted file included), or more bytes left there than the selected entries
// unpack to.
std::string ExtractionFault(TUnBase& unpacker, std::span<const std::uint8_t> data,
                            const std::filesystem::path& dir, const std::string& name);

}  // namespace quern::fuzz
