#include "engine/lha/lzs_decoder.h"

namespace quern {

namespace {

constexpr unsigned kPositionBits = 11;
constexpr unsigned kLengthBits = 4;
constexpr unsigned kMinMatch = 2;
constexpr std::size_t kFirstByteBeforeEnd = 17;

}  // namespace

TLzsDecoder::TLzsDecoder() : input_(kInputChunk) {
  block_.reserve(kBlockSize);
}

bool TLzsDecoder::Take(unsigned n, unsigned& value) {
  while (bitCount_ < n) {
    if (inputAt_ == inputEnd_) {
      if (inputEnded_) return false;
      inputEnd_ = io_->ReadPacked(input_.data(), input_.size());
      inputAt_ = 0;
      if (inputEnd_ == 0) {
        inputEnded_ = true;
        return false;
      }
    }
    // At most 15 bits wait here, so 8 more always fit; older bits fall off the top.
    bits_ = bits_ << 8 | input_[inputAt_++];
    bitCount_ += 8;
  }
  bitCount_ -= n;
  value = (bits_ >> bitCount_) & ((1u << n) - 1);
  return true;
}

TDecodeOutcome TLzsDecoder::Decode(TDecoderIo& io, std::int64_t unpackedSize) {
  if (unpackedSize <= 0) return TDecodeOutcome::Complete;
  io_ = &io;
  window_.fill(' ');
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

  unsigned flag = 0;
  while (left > 0 && Take(1, flag)) {
    if (flag != 0) {
      unsigned literal = 0;
      if (!Take(8, literal)) break;
      put(static_cast<std::uint8_t>(literal));
    } else {
      unsigned from = 0;
      unsigned length = 0;
      if (!Take(kPositionBits, from) || !Take(kLengthBits, length)) break;
      // Byte by byte: a copy may overlap the bytes it writes.
      for (length += kMinMatch; length > 0 && left > 0; --length) {
        put(window_[from]);
        from = (from + 1) & (kWindow - 1);
      }
    }
  }
  if (!block_.empty()) io.WriteDecoded(block_.data(), block_.size());
  return left == 0 ? TDecodeOutcome::Complete : TDecodeOutcome::InputEnded;
}

}  // namespace quern
