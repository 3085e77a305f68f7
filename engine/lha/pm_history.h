// PMarc's byte history, shared by -pm1- and -pm2-: literals are sent not as byte values but as
// how far back a value stands in a list of all 256 values ordered by their last use, so that a
// recently used value takes few bits. Every byte decoded, copies included, moves its value to
// the front.
//
// Before any byte, the list runs: printable ASCII (0x20-0x7F), control characters (0x00-0x1F),
// 0xA0-0xDF, 0x80-0x9F, then 0xE0-0xFF, each group rising.
#pragma once

#include <array>
#include <cstdint>

namespace quern {

class TPmByteHistory {
 public:
  TPmByteHistory() {
    // A ring of all values, each group's last value leading to the next group's first.
    constexpr std::uint8_t kGroups[][2] = {
        {0x20, 0x7F}, {0x00, 0x1F}, {0xA0, 0xDF}, {0x80, 0x9F}, {0xE0, 0xFF}};
    for (std::size_t g = 0; g < std::size(kGroups); ++g) {
      const std::uint8_t next = kGroups[(g + 1) % std::size(kGroups)][0];
      for (unsigned v = kGroups[g][0]; v <= kGroups[g][1]; ++v) {
        const auto value = static_cast<std::uint8_t>(v);
        Link(value, v == kGroups[g][1] ? next : static_cast<std::uint8_t>(v + 1));
      }
    }
    front_ = kGroups[0][0];
  }

  // The value `back` places behind the front (0: the value used last). The list is a ring, so
  // the far half is walked from the other side.
  std::uint8_t Find(unsigned back) const {
    std::uint8_t value = front_;
    if (back < 128) {
      for (; back > 0; --back)
        value = older_[value];
    } else {
      for (back = 256 - back; back > 0; --back)
        value = newer_[value];
    }
    return value;
  }

  // Moves `value` to the front.
  void Use(std::uint8_t value) {
    if (value == front_) return;
    // Out of its place, then in between the oldest value and the front.
    Link(newer_[value], older_[value]);
    const std::uint8_t oldest = newer_[front_];
    Link(oldest, value);
    Link(value, front_);
    front_ = value;
  }

 private:
  // Makes `older` follow `newer`.
  void Link(std::uint8_t newer, std::uint8_t older) {
    older_[newer] = older;
    newer_[older] = newer;
  }

  std::array<std::uint8_t, 256> older_{};  // the value used before each one
  std::array<std::uint8_t, 256> newer_{};  // the value used after each one (the ring wraps)
  std::uint8_t front_ = 0;                 // the value used last
};

}  // namespace quern
