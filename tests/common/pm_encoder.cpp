#include "common/pm_encoder.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "common/bit_writer.h"

namespace quern::test {
namespace {

// The byte values by last use, as both PMarc methods start them: printable ASCII, control
// characters, 0xA0-0xDF, 0x80-0x9F, 0xE0-0xFF.
class UseOrder {
 public:
  UseOrder() {
    for (const auto& [first, last] :
         {std::pair{0x20, 0x7F}, std::pair{0x00, 0x1F}, std::pair{0xA0, 0xDF},
          std::pair{0x80, 0x9F}, std::pair{0xE0, 0xFF}})
      for (int v = first; v <= last; ++v)
        order_.push_back(static_cast<std::uint8_t>(v));
  }
  // The place of `value`, which then moves to the front.
  unsigned Use(std::uint8_t value) {
    const auto it = std::find(order_.begin(), order_.end(), value);
    const auto place = static_cast<unsigned>(it - order_.begin());
    order_.erase(it);
    order_.insert(order_.begin(), value);
    return place;
  }

 private:
  std::vector<std::uint8_t> order_;
};

struct Range {
  unsigned base;
  unsigned bits;
};

// The class of `place` among ranges that follow each other from 0.
template <std::size_t N>
unsigned ClassOf(const Range (&ranges)[N], unsigned place) {
  unsigned c = 0;
  while (c + 1 < N && place >= ranges[c + 1].base)
    ++c;
  return c;
}

}  // namespace

Bytes EncodePm1Literals(const Bytes& data) {
  // Literal code 0: classes a to f as 0000, 0001, 001, 01, 10, 11.
  constexpr Range kRanges[] = {{0, 4}, {16, 4}, {32, 5}, {64, 6}, {128, 6}, {192, 6}};
  constexpr std::pair<unsigned, unsigned> kClassCodes[] = {{0b0000, 4}, {0b0001, 4}, {0b001, 3},
                                                           {0b01, 2},   {0b10, 2},   {0b11, 2}};
  BitWriter out;
  UseOrder order;
  out.Put(0, 5);
  for (std::size_t at = 0; at < data.size();) {
    const auto run = static_cast<unsigned>(std::min<std::size_t>(216, data.size() - at));
    out.Put(1, 1);
    if (run <= 3) {
      out.Put(run - 1, 2);
    } else if (run <= 10) {
      out.Put(3, 2), out.Put(run - 4, 3);
    } else if (run <= 24) {
      out.Put(0b11111, 5), out.Put(run - 11, 4);
    } else if (run <= 88) {
      out.Put(0b11111, 5), out.Put(14, 4), out.Put(run - 25, 6);
    } else {
      out.Put(0b11111, 5), out.Put(15, 4), out.Put(run - 89, 7);
    }
    for (unsigned i = 0; i < run; ++i) {
      const unsigned place = order.Use(data[at + i]);
      const unsigned c = ClassOf(kRanges, place);
      out.Put(kClassCodes[c].first, kClassCodes[c].second);
      out.Put(place - kRanges[c].base, kRanges[c].bits);
    }
    at += run;
  }
  return out.Take();
}

Bytes EncodePm2Literals(const Bytes& data) {
  constexpr Range kRanges[] = {{0, 3},  {8, 3},  {16, 4},  {32, 5},
                               {64, 5}, {96, 5}, {128, 6}, {192, 6}};
  BitWriter out;
  UseOrder order;
  // An unused bit, 8 symbols, shortest length 3, lengths in 1 bit: all 1 (3 bits each).
  out.Put(0, 1);
  out.Put(8, 5);
  out.Put(3, 3);
  out.Put(1, 3);
  out.Put(0xFF, 8);
  for (std::size_t written = 0; written < data.size();) {
    const unsigned place = order.Use(data[written]);
    const unsigned c = ClassOf(kRanges, place);
    out.Put(c, 3);
    out.Put(place - kRanges[c].base, kRanges[c].bits);
    ++written;
    // From 4 KiB on, every 4 KiB: a bit saying no new codes follow.
    if (written % 4096 == 0 && written < data.size()) out.Put(0, 1);
  }
  return out.Take();
}

}  // namespace quern::test
