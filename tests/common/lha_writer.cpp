/*
 * Lays out one LHA entry at a time as header bytes followed by packed data, with BuildLhaArchive
 * joining entries and an optional end byte. LhaEntryBytes fills the fixed fields common to every
 * level, then branches by level into CRC, OS, name and extension fields, and finally patches the
 * size or length bytes. AppendExtensions writes the extended-header chain that levels 1 to 3 use.
 * Any level other than 1, 2 or 3 gets the level-0 layout.
 */
#include "common/lha_writer.h"

#include <stdexcept>

namespace quern::test {

namespace {

// Low byte first; bits above 16 are dropped by the casts.
void Put16(Bytes& b, std::uint32_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}

void Put32(Bytes& b, std::uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}

void PutText(Bytes& b, const std::string& s) {
  b.insert(b.end(), s.begin(), s.end());
}

// Each extension as type, data and the size of the one after it (4 bytes at level 3, else 2);
// the size of the first is returned.
std::uint32_t AppendExtensions(Bytes& b, const std::vector<LhaExtension>& extensions,
                               bool wide = false) {
  // A size counts the type byte, the data and the following size field, so "abc" comes to 6 narrow
  // or 8 wide; past the last extension it is 0, which ends the chain.
  auto sizeOf = [&](std::size_t i) {
    return i < extensions.size()
               ? static_cast<std::uint32_t>(extensions[i].data.size() + (wide ? 5 : 3))
               : 0;
  };
  for (std::size_t i = 0; i < extensions.size(); ++i) {
    b.push_back(extensions[i].type);
    PutText(b, extensions[i].data);
    if (wide)
      Put32(b, sizeOf(i + 1));
    else
      Put16(b, static_cast<std::uint16_t>(sizeOf(i + 1)));
  }
  return sizeOf(0);
}

}  // namespace

// Reflected polynomial 0xA001 with initial value 0, one bit at a time, lowest bit first.
std::uint16_t Crc16Of(const Bytes& data) {
  std::uint16_t crc = 0;
  for (std::uint8_t byte : data) {
    crc ^= byte;
    for (int k = 0; k < 8; ++k)
      crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
  }
  return crc;
}

// Only the low `bytes` bytes of `value` are kept.
std::string Le(std::uint64_t value, int bytes) {
  std::string s;
  for (int i = 0; i < bytes; ++i)
    s += static_cast<char>(value >> (8 * i));
  return s;
}

Bytes LhaEntryBytes(const LhaRecord& r) {
  if (r.method.size() != 5) throw std::invalid_argument("method ids have 5 bytes");
  const Bytes& packed = r.packed ? *r.packed : r.data;
  const std::uint16_t crc = r.crc ? *r.crc : Crc16Of(r.data);

  // Both bytes are placeholders, overwritten once the header's length is known.
  Bytes h = {0, 0};  // size and checksum, or the level-2 length
  PutText(h, r.method);
  // Level 1 rewrites the packed size here after its extensions are laid out.
  const std::size_t packedAt = h.size();
  Put32(h, static_cast<std::uint32_t>(packed.size()));
  Put32(h, r.unpackedSize.value_or(static_cast<std::uint32_t>(r.data.size())));
  Put32(h, r.stamp);
  h.push_back(r.attributes);
  h.push_back(static_cast<std::uint8_t>(r.level));

  Bytes extensions;
  if (r.level == 3) {
    // Bytes 0 and 1 become 4 and 0, the width of level 3's size fields.
    h[0] = 4;  // the size of a size field
    Put16(h, crc);
    h.push_back(static_cast<std::uint8_t>(r.os));
    std::vector<LhaExtension> all = r.extensions;
    // Positions past the end append, so a large `nameAt` puts the name last.
    if (r.nameAt >= 0)
      all.insert(all.begin() + std::min<std::size_t>(r.nameAt, all.size()), {0x01, r.name});
    Bytes chain;
    const std::uint32_t first = AppendExtensions(chain, all, true);
    // h.size() is 24 here (21 fixed bytes, CRC, OS), and 8 more follow for the length and
    // first-size fields.
    const auto length = static_cast<std::uint32_t>(h.size() + 8 + chain.size());
    Put32(h, r.length3 ? *r.length3 : length);
    Put32(h, first);
    h.insert(h.end(), chain.begin(), chain.end());
  } else if (r.level == 2) {
    Put16(h, crc);
    h.push_back(static_cast<std::uint8_t>(r.os));
    std::vector<LhaExtension> all = r.extensions;
    if (r.nameAt >= 0)
      all.insert(all.begin() + std::min<std::size_t>(r.nameAt, all.size()), {0x01, r.name});
    Bytes chain;
    Put16(h, static_cast<std::uint16_t>(AppendExtensions(chain, all)));
    h.insert(h.end(), chain.begin(), chain.end());
    // Level 2's length covers the whole header including the chain; with only a one-byte name it
    // is 26 + 4 = 30.
    const std::uint16_t length = r.length ? *r.length : static_cast<std::uint16_t>(h.size());
    h[0] = static_cast<std::uint8_t>(length);
    h[1] = static_cast<std::uint8_t>(length >> 8);
  } else {
    h.push_back(static_cast<std::uint8_t>(r.name.size()));
    PutText(h, r.name);
    Put16(h, crc);
    if (r.level == 1) {
      h.push_back(static_cast<std::uint8_t>(r.os));
      // The chain is kept apart from the header and is placed before the packed data.
      Put16(h, static_cast<std::uint16_t>(AppendExtensions(extensions, r.extensions)));
      // The extensions count as packed data.
      const auto size = static_cast<std::uint32_t>(extensions.size() + packed.size());
      for (int i = 0; i < 4; ++i)
        h[packedAt + i] = static_cast<std::uint8_t>(size >> (8 * i));
    } else {
      h.insert(h.end(), r.level0Tail.begin(), r.level0Tail.end());
    }
    // Counts the bytes after the first two, so it stops before any level-1 extensions.
    h[0] = static_cast<std::uint8_t>(r.length ? *r.length : h.size() - 2);
    // Byte sum modulo 256 over the same span; byte 0 is left out, so setting it first does not
    // change the sum.
    std::uint8_t sum = 0;
    for (std::size_t i = 2; i < h.size(); ++i)
      sum = static_cast<std::uint8_t>(sum + h[i]);
    h[1] = sum;
  }
  // Empty except at level 1.
  h.insert(h.end(), extensions.begin(), extensions.end());
  h.insert(h.end(), packed.begin(), packed.end());
  return h;
}

Bytes BuildLhaArchive(const std::vector<LhaRecord>& records, bool endMarker) {
  Bytes archive;
  for (const LhaRecord& r : records) {
    const Bytes entry = LhaEntryBytes(r);
    archive.insert(archive.end(), entry.begin(), entry.end());
  }
  // The single 0 byte that ends the archive.
  if (endMarker) archive.push_back(0);
  return archive;
}

}  // namespace quern::test
