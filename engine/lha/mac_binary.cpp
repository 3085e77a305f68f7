/*
 * Unwraps MacBinary data on its way to an output stream: Write holds the first 128 bytes,
 * MacBinaryDataFork judges them against the entry's size, and then either only the data fork or
 * everything passes to out_. The position counts every byte written, dropped or not, and the
 * destructor passes on a short header and moves out_ to that position.
 */
#include "engine/lha/mac_binary.h"

#include <algorithm>
#include <optional>

namespace quern::lha {

namespace {

std::uint32_t LoadBe32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// Rounds up to whole 128-byte blocks: 200 gives 256, and 0 gives 0.
std::uint64_t Padded(std::uint64_t n) {
  return (n + kMacBinaryHeaderSize - 1) / kMacBinaryHeaderSize * kMacBinaryHeaderSize;
}

}  // namespace

std::optional<std::uint32_t> MacBinaryDataFork(
    std::span<const std::uint8_t, kMacBinaryHeaderSize> h, std::uint64_t totalSize) {
  constexpr std::size_t kNameLength = 1, kZero0 = 0, kZero74 = 74, kZero82 = 82;
  constexpr std::size_t kDataLength = 83, kResourceLength = 87;
  if (h[kZero0] != 0 || h[kZero74] != 0 || h[kZero82] != 0) return std::nullopt;
  if (h[kNameLength] < 1 || h[kNameLength] > 63) return std::nullopt;
  const std::uint32_t data = LoadBe32(&h[kDataLength]);
  const std::uint32_t resource = LoadBe32(&h[kResourceLength]);
  // The resource fork may also end the file unpadded: data 200 and resource 10 fit a total of 512
  // or 394.
  if (kMacBinaryHeaderSize + Padded(data) + Padded(resource) != totalSize &&
      kMacBinaryHeaderSize + Padded(data) + resource != totalSize)
    return std::nullopt;
  return data;
}

bool TMacBinaryData::Pass(const std::uint8_t* bytes, std::size_t count) {
  return count == 0 || out_.Write(bytes, count) == count;
}

std::size_t TMacBinaryData::Write(const void* buffer, std::size_t count) {
  const auto* bytes = static_cast<const std::uint8_t*>(buffer);
  std::size_t used = 0;
  if (!decided_) {
    used = std::min(count, kMacBinaryHeaderSize - held_);
    std::copy_n(bytes, used, header_.begin() + static_cast<std::ptrdiff_t>(held_));
    held_ += used;
    // Still undecided: the bytes are only held, yet reported as taken.
    if (held_ < kMacBinaryHeaderSize) {
      position_ += static_cast<std::int64_t>(used);
      return count;
    }
    decided_ = true;
    if (const auto fork = MacBinaryDataFork(header_, totalSize_))
      forkLeft_ = *fork;
    else if (!Pass(header_.data(), held_))
      return 0;
  }
  const std::size_t rest = count - used;
  // Bytes past the data fork, such as padding and the resource fork, are dropped but still
  // counted.
  const auto passed = static_cast<std::size_t>(std::min<std::uint64_t>(rest, forkLeft_));
  if (!Pass(bytes + used, passed)) return used;
  // UINT64_MAX marks an unwrapped file and stays as it is.
  if (forkLeft_ != UINT64_MAX) forkLeft_ -= passed;
  position_ += static_cast<std::int64_t>(count);
  return count;
}

TMacBinaryData::~TMacBinaryData() {
  Finish();
  out_.Seek(position_, soFromBeginning);
}

bool TMacBinaryData::Finish() {
  if (decided_) return true;
  decided_ = true;
  return Pass(header_.data(), held_);
}

std::int64_t TMacBinaryData::Seek(std::int64_t offset, TSeekOrigin origin) {
  // Only the position is asked for; the data are written once, in order.
  return origin == soFromCurrent && offset == 0 ? position_ : -1;
}

}  // namespace quern::lha
