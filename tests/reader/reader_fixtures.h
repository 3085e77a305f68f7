// Archives for the reading API's tests, written to a scratch directory.
#pragma once

#include <quern/reader.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/bh_writer.h"
#include "common/lha_writer.h"
#include "common/scratch_dir.h"

namespace quern::test {

// An archive of the peer corpus, by its path below tests/data/lha-peer/archives.
inline std::filesystem::path PeerArchive(const std::string& relative) {
  return std::filesystem::path(QUERN_SOURCE_DIR) / "tests/data/lha-peer/archives" / relative;
}

// Writes the bytes as `name` in the scratch directory and opens them.
inline Archive OpenWritten(const ScratchDir& dir, const std::string& name, const Bytes& bytes) {
  WriteFileBytes(dir / name, bytes);
  return Archive::open((dir / name).string());
}

// Every regular file and directory below `root`, relative, sorted.
std::vector<std::string> TreeOf(const std::filesystem::path& root);

// The bytes one entry streams, and its outcome.
struct Streamed {
  Bytes bytes;
  Outcome outcome;
};
Streamed StreamEntry(Archive& archive, std::size_t index, const ReadOptions& options = {});

}  // namespace quern::test
