// Reads the entries of the LHA archives a real archiver makes for the tests (what `jlha a2...`
// writes, and the peer corpus's samples), so that their packed data can be decoded alone or
// carried into other archives. Header levels 0, 1 and 2; fixtures, not a reader for hostile
// input, and written apart from the engine's header parser so as not to share its faults.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace quern::test {

struct LhaEntry {
  std::string method;  // "-lh5-" etc.
  std::string name;
  std::uint32_t unpackedSize = 0;
  std::vector<std::uint8_t> packed;
};

std::vector<LhaEntry> ReadLhaEntries(const std::filesystem::path& archive);

// A raw stream of the peer corpus (tests/data/lha-peer/compressed): the same text in several
// methods, lh0.bin being the text itself (18092 bytes).
std::vector<std::uint8_t> PeerStream(const std::string& name);

}  // namespace quern::test
