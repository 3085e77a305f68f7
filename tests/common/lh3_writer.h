// -lh3- streams for tests: every byte a literal of its own 8-bit code, in blocks of at most
// 65535 symbols with the fixed position code. No packer at hand writes -lh3- from C++, and the
// fault and bounds tables want packed entries of any content; matches are tested with real
// packers' streams.
#pragma once

#include <cstdint>
#include <vector>

namespace quern::test {

std::vector<std::uint8_t> Lh3LiteralsOf(const std::vector<std::uint8_t>& data);

}  // namespace quern::test
