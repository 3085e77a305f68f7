// What the fuzz targets share: a private scratch directory for the input file and the output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "engine/base/un_base.h"

namespace quern::fuzz {

// A directory made once per process and emptied before each input.
const std::filesystem::path& Scratch();
void ResetScratch();
// Writes the input to a file in the scratch directory; its engine ("\") form.
std::string WriteInput(const std::uint8_t* data, std::size_t size, const char* name);

// Extracts the input as archive `name` with every entry selected, and aborts on what must never
// happen whatever the bytes: an error without the engine's code, anything written outside the
// output directory, or more bytes left there than the selected entries unpack to.
void ExtractAndCheck(TUnBase& unpacker, const std::uint8_t* data, std::size_t size,
                     const char* name);

}  // namespace quern::fuzz
