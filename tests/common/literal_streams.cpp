#include "common/literal_streams.h"

#include <algorithm>
#include <cstddef>

#include "common/bit_writer.h"

namespace quern::test {

namespace {

constexpr std::size_t kMostPerBlock = 65535;  // the widest count a block header holds

}  // namespace

std::vector<std::uint8_t> Lh3LiteralsOf(const std::vector<std::uint8_t>& data) {
  BitWriter out;
  for (std::size_t at = 0; at < data.size(); at += kMostPerBlock) {
    const std::size_t count = std::min(kMostPerBlock, data.size() - at);
    out.Put(count, 16);
    for (unsigned symbol = 0; symbol < 286; ++symbol) {
      if (symbol < 256) {
        out.Put(1, 1).Put(8 - 1, 4);  // a literal: 8 bits, its code its value
      } else {
        out.Put(0, 1);  // no matches
      }
    }
    out.Put(0, 1);  // the fixed position code
    for (std::size_t i = at; i < at + count; ++i)
      out.Put(data[i], 8);
  }
  return out.Take();
}

std::vector<std::uint8_t> LzhLiteralsOf(const std::vector<std::uint8_t>& data,
                                        unsigned positionCountBits) {
  // Code-length symbols 0 to 2 stand for runs of zeros; from 3 on, a length 2 less.
  constexpr unsigned kLengthEight = 8 + 2;
  BitWriter out;
  for (std::size_t at = 0; at < data.size(); at += kMostPerBlock) {
    const std::size_t count = std::min(kMostPerBlock, data.size() - at);
    out.Put(count, 16);
    out.Put(0, 5).Put(kLengthEight, 5);  // the code-length code: that one symbol alone
    out.Put(256, 9);                     // lengths of the literals follow, in no bits, no matches
    out.Put(0, positionCountBits).Put(0, positionCountBits);  // a position code never used
    for (std::size_t i = at; i < at + count; ++i)
      out.Put(data[i], 8);
  }
  return out.Take();
}

std::vector<std::uint8_t> LzsLiteralsOf(const std::vector<std::uint8_t>& data) {
  BitWriter out;
  for (const std::uint8_t byte : data)
    out.Put(1, 1).Put(byte, 8);
  return out.Take();
}

std::vector<std::uint8_t> Lz5LiteralsOf(const std::vector<std::uint8_t>& data) {
  std::vector<std::uint8_t> out;
  for (std::size_t at = 0; at < data.size(); at += 8) {
    const std::size_t count = std::min<std::size_t>(8, data.size() - at);
    out.push_back(static_cast<std::uint8_t>((1u << count) - 1));  // lowest bit first
    out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
               data.begin() + static_cast<std::ptrdiff_t>(at + count));
  }
  return out;
}

}  // namespace quern::test
