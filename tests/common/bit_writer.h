// Bit streams written most significant bit first, as every LZH coding reads them: the test
// streams and encoders build them value by value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace quern::test {

class BitWriter {
 public:
  // The low `bits` bits of `value` (at most 64), most significant first.
  BitWriter& Put(std::uint64_t value, unsigned bits) {
    if (bits > 32) {
      Put(value >> 32, bits - 32);
      bits = 32;
    }
    pending_ = pending_ << bits | (value & ((std::uint64_t{1} << bits) - 1));
    pendingBits_ += bits;
    while (pendingBits_ >= 8) {
      pendingBits_ -= 8;
      bytes_.push_back(static_cast<std::uint8_t>(pending_ >> pendingBits_));
    }
    return *this;
  }

  // The stream so far, its last byte filled up with zero bits.
  std::vector<std::uint8_t> bytes() const {
    std::vector<std::uint8_t> out = bytes_;
    if (pendingBits_ > 0) out.push_back(LastByte());
    return out;
  }

  // As bytes(), without the copy; the writer starts again empty.
  std::vector<std::uint8_t> Take() {
    if (pendingBits_ > 0) bytes_.push_back(LastByte());
    pending_ = 0;
    pendingBits_ = 0;
    return std::exchange(bytes_, {});
  }

 private:
  std::uint8_t LastByte() const {
    return static_cast<std::uint8_t>(pending_ << (8 - pendingBits_));
  }

  std::vector<std::uint8_t> bytes_;  // every whole byte written
  std::uint64_t pending_ = 0;        // its low pendingBits_ bits follow bytes_, the oldest highest
  unsigned pendingBits_ = 0;         // fewer than 8 between calls
};

}  // namespace quern::test
