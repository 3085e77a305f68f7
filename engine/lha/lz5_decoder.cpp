#include "engine/lha/lz5_decoder.h"

namespace quern {

namespace {

constexpr unsigned kMinMatch = 3;
constexpr std::size_t kFirstByteBeforeEnd = 18;

// The window both sides start from: 13 copies of each byte value in turn, every value rising,
// every value falling, 128 zeros, 110 spaces, and zeros where the first bytes go.
constexpr std::array<std::uint8_t, 4096> MakeStartWindow() {
  std::array<std::uint8_t, 4096> w{};
  std::size_t at = 0;
  for (unsigned value = 0; value < 256; ++value)
    for (unsigned copy = 0; copy < 13; ++copy)
      w[at++] = static_cast<std::uint8_t>(value);
  for (unsigned value = 0; value < 256; ++value)
    w[at++] = static_cast<std::uint8_t>(value);
  for (unsigned value = 256; value-- > 0;)
    w[at++] = static_cast<std::uint8_t>(value);
  at += 128;  // zeros
  for (unsigned n = 0; n < 110; ++n)
    w[at++] = ' ';
  return w;
}
constexpr std::array<std::uint8_t, 4096> kStartWindow = MakeStartWindow();
static_assert(kStartWindow[13 * 256] == 0 && kStartWindow[13 * 256 + 511] == 0);
static_assert(kStartWindow[4096 - kFirstByteBeforeEnd - 1] == ' ');

}  // namespace

TLz5Decoder::TLz5Decoder() : input_(kInputChunk) {
  block_.reserve(kBlockSize);
}

bool TLz5Decoder::Take(std::uint8_t& byte) {
  if (inputAt_ == inputEnd_) {
    if (inputEnded_) return false;
    inputEnd_ = io_->ReadPacked(input_.data(), input_.size());
    inputAt_ = 0;
    if (inputEnd_ == 0) {
      inputEnded_ = true;
      return false;
    }
  }
  byte = input_[inputAt_++];
  return true;
}

TDecodeOutcome TLz5Decoder::Decode(TDecoderIo& io, std::int64_t unpackedSize) {
  if (unpackedSize <= 0) return TDecodeOutcome::Complete;
  io_ = &io;
  window_ = kStartWindow;
  std::size_t pos = kWindow - kFirstByteBeforeEnd;
  auto left = static_cast<std::uint64_t>(unpackedSize);
  block_.clear();
  const auto put = [&](std::uint8_t b) {
    window_[pos] = b;
    pos = (pos + 1) & (kWindow - 1);
    block_.push_back(b);
    if (block_.size() == kBlockSize) {
      io.WriteDecoded(block_.data(), block_.size());
      block_.clear();
    }
    --left;
  };

  std::uint8_t flags = 0;
  bool ended = false;
  while (!ended && left > 0 && Take(flags)) {
    for (unsigned bit = 0; bit < 8 && left > 0; ++bit) {
      std::uint8_t first = 0;
      if (!Take(first)) {
        ended = true;
        break;
      }
      if ((flags >> bit & 1) != 0) {
        put(first);
        continue;
      }
      std::uint8_t second = 0;
      if (!Take(second)) {
        ended = true;
        break;
      }
      std::size_t from = (std::size_t{second} & 0xF0) << 4 | first;
      // Byte by byte: a copy may overlap the bytes it writes.
      for (unsigned length = (second & 0x0Fu) + kMinMatch; length > 0 && left > 0; --length) {
        put(window_[from]);
        from = (from + 1) & (kWindow - 1);
      }
    }
  }
  if (!block_.empty()) io.WriteDecoded(block_.data(), block_.size());
  return left == 0 ? TDecodeOutcome::Complete : TDecodeOutcome::InputEnded;
}

}  // namespace quern
