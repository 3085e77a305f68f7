#include "common/lha_archive.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace quern::test {

namespace {

std::uint32_t Le(const std::vector<std::uint8_t>& b, std::size_t at, int width) {
  std::uint32_t v = 0;
  for (int i = width - 1; i >= 0; --i)
    v = v << 8 | b.at(at + static_cast<std::size_t>(i));
  return v;
}

}  // namespace

std::vector<LhaEntry> ReadLhaEntries(const std::filesystem::path& archive) {
  std::ifstream in(archive, std::ios::binary);
  const std::vector<std::uint8_t> b{std::istreambuf_iterator<char>(in),
                                    std::istreambuf_iterator<char>()};
  std::vector<LhaEntry> entries;
  // Every level: header size or length (2 with level 2, else 1 and a checksum), method (5),
  // packed size (4), original size (4), time (4), attribute (1), level (1).
  for (std::size_t at = 0; at + 22 <= b.size() && b[at] != 0;) {
    LhaEntry e;
    e.method.assign(b.begin() + static_cast<std::ptrdiff_t>(at + 2),
                    b.begin() + static_cast<std::ptrdiff_t>(at + 7));
    std::uint32_t packedSize = Le(b, at + 7, 4);
    e.unpackedSize = Le(b, at + 11, 4);
    std::size_t data = 0;
    if (b[at + 20] == 2) {
      // Then CRC-16 (2), OS (1), and extended headers to the total length: their size
      // (counting the size field itself), type, data. Type 1 is the file name.
      const std::size_t length = Le(b, at, 2);
      for (std::size_t x = at + 24; x + 3 <= at + length;) {
        const std::size_t size = Le(b, x, 2);
        if (size < 3) break;
        if (b[x + 2] == 1)
          e.name.assign(b.begin() + static_cast<std::ptrdiff_t>(x + 3),
                        b.begin() + static_cast<std::ptrdiff_t>(x + size));
        x += size;
      }
      data = at + length;
    } else if (b[at + 20] <= 1) {
      // Then name length N (1), name, CRC-16 (2); level 1 ends with the size of its first
      // extended header, and its extended headers follow the header within the packed size.
      const std::size_t nameLength = b.at(at + 21);
      e.name.assign(b.begin() + static_cast<std::ptrdiff_t>(at + 22),
                    b.begin() + static_cast<std::ptrdiff_t>(at + 22 + nameLength));
      data = at + b[at] + 2;
      if (b[at + 20] == 1) {
        for (std::size_t size = Le(b, data - 2, 2); size >= 3;) {
          const std::size_t next = Le(b, data + size - 2, 2);
          data += size;
          packedSize -= static_cast<std::uint32_t>(size);
          size = next;
        }
      }
    } else {
      throw std::runtime_error("not an LHA header of level 0, 1 or 2");
    }
    e.packed.assign(b.begin() + static_cast<std::ptrdiff_t>(data),
                    b.begin() + static_cast<std::ptrdiff_t>(data + packedSize));
    entries.push_back(std::move(e));
    at = data + packedSize;
  }
  return entries;
}

std::vector<std::uint8_t> PeerStream(const std::string& name) {
  std::ifstream in(
      std::filesystem::path(QUERN_SOURCE_DIR) / "tests/data/lha-peer/compressed" / name,
      std::ios::binary);
  if (!in) throw std::runtime_error("no peer stream " + name);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace quern::test
