// The entry list of an archive as the reading API shows it: every header of the chain with what
// it says of its entry, read the way the format's reader reads it when it extracts.
#pragma once

#include <quern/reader.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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

struct TEntryList {
  std::vector<TListedEntry> entries;
  // Set when the chain ended at a header the reader refuses (code, message).
  std::optional<std::pair<int, std::string>> chainError;
};

// Walks a BH chain from `offset`; the same entries TUnBh's scan pass walks.
TEntryList ListBh(TStream32& archive, std::int64_t offset);
// Walks an LHA chain from `offset`; the same entries TUnLha's scan pass walks.
TEntryList ListLha(TStream32& archive, std::int64_t offset);

// The API's path for an engine name: drive and leading "\" dropped as extraction drops them,
// "\" turned into "/".
std::string NativeEntryPath(std::string_view storedName);

}  // namespace quern::reader
