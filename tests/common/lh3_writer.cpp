#include "common/lh3_writer.h"

#include <algorithm>
#include <cstddef>

namespace quern::test {

std::vector<std::uint8_t> Lh3LiteralsOf(const std::vector<std::uint8_t>& data) {
  std::vector<std::uint8_t> out;
  unsigned used = 0;  // bits of out's last byte in use
  auto put = [&](std::uint32_t value, unsigned bits) {
    for (unsigned i = bits; i-- > 0; used = (used + 1) % 8) {
      if (used == 0) out.push_back(0);
      if ((value >> i) & 1) out.back() |= static_cast<std::uint8_t>(0x80 >> used);
    }
  };
  constexpr std::size_t kMostPerBlock = 65535;
  for (std::size_t at = 0; at < data.size(); at += kMostPerBlock) {
    const std::size_t count = std::min(kMostPerBlock, data.size() - at);
    put(static_cast<std::uint32_t>(count), 16);
    for (unsigned symbol = 0; symbol < 286; ++symbol) {
      if (symbol < 256) {
        put(1, 1);
        put(8 - 1, 4);  // a literal: 8 bits, its code its value
      } else {
        put(0, 1);  // no matches
      }
    }
    put(0, 1);  // the fixed position code
    for (std::size_t i = at; i < at + count; ++i)
      put(data[i], 8);
  }
  return out;
}

}  // namespace quern::test
