// The decoded side of LHarc 2's two methods (-lh2-, -lh3-): the dictionary's worth of history,
// the block being decoded and room for a match begun just before the block's end, in one flat
// buffer, so that a match copies without wrapping. Full blocks are handed on and the history
// moved down behind them. Never hands on more than the entry's size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/decoders/decoder_io.h"

namespace quern {

class TFlatWindow {
 public:
  static constexpr std::size_t kBlockSize = 32768;  // decoded bytes handed on at once

  // `dictionary`: the farthest a match reaches back; `longestMatch`: the longest match a stream
  // can code.
  TFlatWindow(std::size_t dictionary, std::size_t longestMatch)
      : dictionary_(dictionary), buffer_(dictionary + kBlockSize + longestMatch + kStep) {}

  // Starts an entry of `size` bytes. Matches that reach back before its first byte, which no
  // packer makes, read zeros.
  void Start(std::int64_t size) {
    std::memset(buffer_.data(), 0, dictionary_);
    pos_ = dictionary_;
    left_ = size > 0 ? static_cast<std::uint64_t>(size) : 0;
  }

  bool Full() const { return left_ == 0; }

  void Literal(TDecoderIo& io, std::uint8_t byte) {
    buffer_[pos_++] = byte;
    --left_;
    if (pos_ >= dictionary_ + kBlockSize) HandOn(io);
  }

  // `length` bytes from `distance` (1 to the dictionary size) back; cut at the entry's end.
  void Match(TDecoderIo& io, std::size_t distance, std::size_t length) {
    if (length > left_) length = static_cast<std::size_t>(left_);
    left_ -= length;
    std::uint8_t* to = buffer_.data() + pos_;
    const std::uint8_t* from = to - distance;
    pos_ += length;
    if (distance == 1) {
      std::memset(to, *from, length);  // a run of the last byte
    } else if (distance >= kStep) {
      // kStep bytes at a time, none of them read after being written; the room behind the
      // block takes what the last step writes past the match.
      for (std::size_t n = 0; n < length; n += kStep)
        std::memcpy(to + n, from + n, kStep);
    } else {
      while (length-- > 0)
        *to++ = *from++;
    }
    if (pos_ >= dictionary_ + kBlockSize) HandOn(io);
  }

  // Hands on what is left and says whether every byte of the entry came.
  TDecodeOutcome Finish(TDecoderIo& io) {
    if (pos_ > dictionary_) io.WriteDecoded(buffer_.data() + dictionary_, pos_ - dictionary_);
    pos_ = dictionary_;
    return left_ == 0 ? TDecodeOutcome::Complete : TDecodeOutcome::InputEnded;
  }

 private:
  static constexpr std::size_t kStep = 8;  // bytes a far match copies at once

  void HandOn(TDecoderIo& io) {
    io.WriteDecoded(buffer_.data() + dictionary_, kBlockSize);
    // What runs past the block moves down with the history it needs.
    std::memmove(buffer_.data(), buffer_.data() + kBlockSize, pos_ - kBlockSize);
    pos_ -= kBlockSize;
  }

  std::size_t dictionary_;
  std::vector<std::uint8_t> buffer_;
  std::size_t pos_ = 0;     // where the next byte goes
  std::uint64_t left_ = 0;  // bytes of the entry still to come
};

}  // namespace quern
