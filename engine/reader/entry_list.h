// The entry list of an archive as the reading API shows it: every header of the chain with what
// it says of its entry, read the way the format's reader reads it when it extracts.
#pragma once

#include <quern/reader.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/lha/lha_header.h"
#include "engine/support/streams.h"

namespace quern::reader {

struct TListedEntry {
  Entry entry;                // what the host sees
  std::string storedName;     // the name in the engine's form, as masks and the reader see it
  std::int64_t headerAt = 0;  // file position of the entry's header
  // What the LHA reader's scan pass counts of the entry: its attribute word, DOS date and the
  // sizes its header states.
  struct TScanFacts {
    std::uint32_t attributes = 0;
    std::uint32_t dosDate = 0;
    std::int64_t packedSize = 0;
    std::int64_t unpackedSize = 0;
  } scan;
  bool selectable = true;         // the reader's scan pass lists it (and so can extract it)
  Reason refusal = Reason::none;  // why not, when it is not selectable
};

// Where a header chain ended at a header the reader refuses (code, message); empty when it
// ended as an archive ends.
using TChainError = std::optional<std::pair<int, std::string>>;

// Reads a header chain one entry at a time, from `offset` on: the same entries the format
// reader's scan pass walks (TBhUnpacker's or TLhaUnpacker's), nothing of the earlier ones kept.
class TChainWalk {
 public:
  TChainWalk(bool bh, TStream32& archive, std::int64_t offset);
  TChainWalk(const TChainWalk&) = delete;
  TChainWalk& operator=(const TChainWalk&) = delete;

  // The next entry, or nullptr at the chain's end; valid until the next call.
  const TListedEntry* Next();
  // Once Next gave nullptr: where the chain broke off, if it did.
  const TChainError& Error() const { return error_; }

 private:
  bool NextBh();
  bool NextLha();

  bool bh_;
  TStream32& archive_;
  std::int64_t at_;
  std::size_t index_ = 0;
  bool ended_ = false;
  TListedEntry listed_;
  lha::TLhaHeader lhaHeader_;  // kept between entries: its buffers are reused
  TChainError error_;
};

// A walk of the header chain of an archive file, over a buffered stream of its own.
class TFileChainWalk {
 public:
  // Throws Error (codes::kOpenError, naming `shownName`) when the file cannot be opened.
  TFileChainWalk(const std::string& archiveFile, bool bh, std::int64_t chainAt,
                 const std::string& shownName);

  const TListedEntry* Next() { return walk_.Next(); }
  const TChainError& Error() const { return walk_.Error(); }

 private:
  TFileStream32 file_;
  TReadAheadStream32 buffered_;
  TChainWalk walk_;
};

// The API's path for an engine name: drive and leading "\" dropped as extraction drops them,
// "\" turned into "/".
std::string NativeEntryPath(std::string_view storedName);

}  // namespace quern::reader
