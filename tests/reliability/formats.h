// The same archive written for each reader, so that one table of hostile names and failing
// disks runs over every format: BH, LHA at each header level, and PMarc's and LArc's methods.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "common/bh_writer.h"
#include "common/extraction.h"

namespace quern::test {

// An entry as every format can store it. Names use "\" separators.
struct PlainEntry {
  std::string name;
  Bytes data;
  bool packed = false;  // compressed with the format's own method
  bool directory = false;
  // The unpacked size the header states, when it is not the size of `data`. The stated CRC is
  // that of the first `claimed` bytes (zeros past the end of `data`).
  std::optional<std::uint32_t> claimed;

  static PlainEntry Stored(std::string name, Bytes data) {
    PlainEntry e;
    e.name = std::move(name);
    e.data = std::move(data);
    return e;
  }
  static PlainEntry Packed(std::string name, Bytes data) {
    PlainEntry e = Stored(std::move(name), std::move(data));
    e.packed = true;
    return e;
  }
  static PlainEntry Directory(std::string name) {
    PlainEntry e = Stored(std::move(name), {});
    e.directory = true;
    return e;
  }
  // The file as the header describes it: `data` cut or padded with zeros to `claimed` bytes.
  Bytes Described() const {
    Bytes d = data;
    if (claimed) d.resize(*claimed, 0);
    return d;
  }
};

struct BhFormat {
  using Extraction = quern::test::Extraction;
  static constexpr const char* kArchiveName = "a.bh";
  static Bytes EntryBytes(const PlainEntry& entry);
  static Bytes Trailer() { return {}; }
};

// LHA at header level `Level`; packed entries in the method of `Method`, the letter of its id
// ('1': -lh1-, '2': -lh2-, '3': -lh3-, '5': -lh5-, 'x': -lhx-, the last three as literals
// only).
template <int Level, char Method = '1'>
struct LhaFormat {
  using Extraction = LhaExtraction;
  static constexpr const char* kArchiveName = "a.lzh";
  static Bytes EntryBytes(const PlainEntry& entry);
  static Bytes Trailer() { return {0}; }
};

// PMarc's archives: level-0 LHA headers, stored entries as "-pm0-" and packed ones in the
// method given (1: "-pm1-", 2: "-pm2-").
template <int Method>
struct PmarcFormat {
  using Extraction = LhaExtraction;
  static constexpr const char* kArchiveName = "a.pma";
  static Bytes EntryBytes(const PlainEntry& entry);
  static Bytes Trailer() { return {0}; }
};

// LArc's archives: level-0 LHA headers, stored entries as "-lz4-" and packed ones in the method
// of `Method`, the letter of its id ('s': "-lzs-", '5': "-lz5-"), as literals only.
template <char Method>
struct LarcFormat {
  using Extraction = LhaExtraction;
  static constexpr const char* kArchiveName = "a.lzs";
  static Bytes EntryBytes(const PlainEntry& entry);
  static Bytes Trailer() { return {0}; }
};

// The whole archive, and the offsets at which each entry's header starts (the end included).
template <class Format>
Bytes ArchiveOf(const std::vector<PlainEntry>& entries,
                std::vector<std::size_t>* boundaries = nullptr) {
  Bytes archive;
  for (const PlainEntry& e : entries) {
    if (boundaries) boundaries->push_back(archive.size());
    const Bytes bytes = Format::EntryBytes(e);
    archive.insert(archive.end(), bytes.begin(), bytes.end());
  }
  if (boundaries) boundaries->push_back(archive.size());
  const Bytes trailer = Format::Trailer();
  archive.insert(archive.end(), trailer.begin(), trailer.end());
  return archive;
}

}  // namespace quern::test
