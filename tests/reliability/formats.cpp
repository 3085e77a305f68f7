/*
 * Turns one PlainEntry into the bytes of one entry for BH, for LHA at a header level and method,
 * for PMarc or for LArc. ArchiveOf joins these entries and appends the format's trailer. The
 * LHA-based writers take the stated size and CRC from Described() and the payload from the raw or
 * encoded data.
 */
#include "reliability/formats.h"

#include "common/lh1_encoder.h"
#include "common/lh2_encoder.h"
#include "common/lha_writer.h"
#include "common/literal_streams.h"
#include "common/pm_encoder.h"

namespace quern::test {

Bytes BhFormat::EntryBytes(const PlainEntry& entry) {
  BhEntry e =
      entry.directory ? BhEntry::Directory(entry.name) : BhEntry::Stored(entry.name, entry.data);
  // Packed entries are marked method 8 and carry RawDeflate output at level 6 instead of the
  // stored bytes.
  if (entry.packed) {
    e.method = 8;
    e.packed = RawDeflate(entry.data, 6);
  }
  // A claimed size keeps the payload but states the claimed size and the CRC of Described(). For
  // example, 3 bytes claimed as 5 state 5 and the CRC of those bytes plus two zeros.
  if (entry.claimed) {
    e.packed = e.packed.value_or(entry.data);
    e.unpackedSize = *entry.claimed;
    e.crc = Crc32Of(entry.Described());
  }
  return BuildBhArchive({e});
}

template <int Level, char Method>
Bytes LhaFormat<Level, Method>::EntryBytes(const PlainEntry& entry) {
  // Only the header sees a claimed size; the payload stays the raw data.
  LhaRecord r = LhaRecord::Stored(Level, entry.name, entry.Described());
  r.packed = entry.data;
  if (entry.packed) {
    r.method = std::string("-lh") + Method + "-";
    // The position code's count is 4 bits wide for -lh5-, 5 for -lhx-.
    r.packed = Method == '2'   ? EncodeLh2(entry.data)
               : Method == '3' ? Lh3LiteralsOf(entry.data)
               : Method == '5' ? LzhLiteralsOf(entry.data, 4)
               : Method == 'x' ? LzhLiteralsOf(entry.data, 5)
                               : EncodeLh1(entry.data);
  }
  // Runs after packing, so a directory is always -lhd-, whatever the packed flag chose.
  if (entry.directory) {
    r.method = "-lhd-";
    r.attributes = 0x10;
    if (!r.name.ends_with('\\')) r.name += '\\';
  }
  // For example, "a\b\c.txt" gives extension 0x02 holding "a\xFFb\xFF" and the name "c.txt". A
  // directory "d\" is left with an empty name.
  if (Level >= 2) {
    // Levels 2 and 3 keep the directory part apart, its separators written as 0xFF.
    const std::size_t slash = r.name.rfind('\\');
    if (slash != std::string::npos) {
      std::string directory = r.name.substr(0, slash + 1);
      for (char& c : directory)
        if (c == '\\') c = '\xFF';
      r.extensions.push_back({0x02, directory});
      r.name.erase(0, slash + 1);
    }
  }
  return LhaEntryBytes(r);
}

template <int Method>
Bytes PmarcFormat<Method>::EntryBytes(const PlainEntry& entry) {
  // Directories get a plain level-0 LHA -lhd- header rather than one of PMarc's methods.
  if (entry.directory) return LhaFormat<0>::EntryBytes(entry);
  LhaRecord r = LhaRecord::Stored(0, entry.name, entry.Described());
  r.method = "-pm0-";
  r.packed = entry.data;
  if (entry.packed) {
    r.method = Method == 1 ? "-pm1-" : "-pm2-";
    r.packed = Method == 1 ? EncodePm1Literals(entry.data) : EncodePm2Literals(entry.data);
  }
  return LhaEntryBytes(r);
}

template <char Method>
Bytes LarcFormat<Method>::EntryBytes(const PlainEntry& entry) {
  if (entry.directory) return LhaFormat<0>::EntryBytes(entry);
  LhaRecord r = LhaRecord::Stored(0, entry.name, entry.Described());
  r.method = "-lz4-";
  r.packed = entry.data;
  if (entry.packed) {
    r.method = std::string("-lz") + Method + "-";
    r.packed = Method == 's' ? LzsLiteralsOf(entry.data) : Lz5LiteralsOf(entry.data);
  }
  return LhaEntryBytes(r);
}

// The member definitions exist only here, so a format combination links only if it is listed.
template struct LarcFormat<'s'>;
template struct LarcFormat<'5'>;
template struct PmarcFormat<1>;
template struct PmarcFormat<2>;
template struct LhaFormat<0>;
template struct LhaFormat<1>;
template struct LhaFormat<2>;
template struct LhaFormat<3>;
template struct LhaFormat<1, '2'>;
template struct LhaFormat<2, '3'>;
template struct LhaFormat<1, '5'>;
template struct LhaFormat<2, 'x'>;

}  // namespace quern::test
