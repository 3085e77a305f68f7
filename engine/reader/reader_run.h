// One extraction run of a format reader on behalf of the reading API: which entries it takes,
// where their bytes go (files under a directory, a host's sink, or nowhere), and what became of
// each entry, gathered from the component's events.
#pragma once

#include <quern/reader.h>

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "engine/reader/entry_list.h"

namespace quern::reader {

enum class TOutput {
  Files,    // files under the destination directory
  Sink,     // the host's sink; nothing on disk
  Nowhere,  // decoded and checked only; nothing on disk
};

struct TRunRequest {
  std::string archiveFile;   // as the component opens it
  bool bh = false;           // a BH archive (else LHA)
  std::int64_t chainAt = 0;  // where the header chain begins
  // The host's listing, when it has one: the run takes its entries from it and refuses a header
  // that is no longer the one listed. Without one, the run walks the chain as it goes and keeps
  // nothing of the entries behind it.
  const std::vector<TListedEntry>* listed = nullptr;
  TOutput output = TOutput::Nowhere;
  const EntrySink* sink = nullptr;                // with TOutput::Sink
  const ExtractOptions* extract = nullptr;        // with TOutput::Files
  const ReadOptions* read = nullptr;              // the selection and the callbacks
  std::vector<std::string>* passwords = nullptr;  // known good passwords, kept between runs
};

// Runs the reader over the entries the options select and gives one outcome per selected entry.
// Sets `chainEnd` when the run walked the whole chain without a listing: where it broke off, if
// it did. Throws only what a host callback threw, std::bad_alloc, or Error when the archive
// cannot be opened.
Result RunReader(const TRunRequest& request, std::optional<TChainError>& chainEnd);

}  // namespace quern::reader
