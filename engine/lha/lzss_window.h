// What the LZSS methods of LArc (-lzs-, -lz5-) and PMarc (-pm1-, -pm2-) share: the packed bytes
// fetched in chunks, a ring window that every decoded byte enters on its way out in blocks, and
// LArc's decoder shape.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/decoders/decoder_io.h"

namespace quern {

// Packed bytes of one entry, fetched kChunk at a time.
class TLzssInput {
 public:
  explicit TLzssInput(TDecoderIo& io) : io_(io), bytes_(kChunk) {}

  // The next packed byte; false once the input has ended.
  bool Next(std::uint8_t& byte) {
    if (at_ == end_) {
      if (ended_) return false;
      end_ = io_.ReadPacked(bytes_.data(), bytes_.size());
      at_ = 0;
      if (end_ == 0) {
        ended_ = true;
        return false;
      }
    }
    byte = bytes_[at_++];
    return true;
  }

 private:
  static constexpr std::size_t kChunk = 32768;  // packed bytes asked for at once

  TDecoderIo& io_;
  std::vector<std::uint8_t> bytes_;  // fetched bytes; [at_, end_) not yet used up
  std::size_t at_ = 0;
  std::size_t end_ = 0;
  bool ended_ = false;  // the unpacker has no more packed bytes
};

// The decoded side: a window of WindowSize bytes (a power of two) and the entry's byte budget.
// Never hands on more than the entry's size.
template <std::size_t WindowSize>
class TLzssWindow {
  static_assert((WindowSize & (WindowSize - 1)) == 0);

 public:
  static constexpr std::size_t kBlockSize = 32768;  // decoded bytes handed on at once
  static constexpr std::size_t kWindowSize = WindowSize;

  // `start` is the window both sides begin from; the first byte goes `firstAt`.
  TLzssWindow(TDecoderIo& io, std::int64_t unpackedSize,
              const std::array<std::uint8_t, WindowSize>& start, std::size_t firstAt)
      : io_(io), left_(static_cast<std::uint64_t>(unpackedSize)), window_(start), pos_(firstAt) {
    block_.reserve(kBlockSize);
  }

  bool Full() const { return left_ == 0; }
  // Where the next byte goes, and the byte at a window position.
  std::size_t Position() const { return pos_; }
  std::uint8_t At(std::size_t position) const { return window_[position & (WindowSize - 1)]; }

  void Put(std::uint8_t byte) {
    window_[pos_] = byte;
    pos_ = (pos_ + 1) & (WindowSize - 1);
    block_.push_back(byte);
    if (block_.size() == kBlockSize) {
      io_.WriteDecoded(block_.data(), block_.size());
      block_.clear();
    }
    --left_;
  }

  // A copy of `length` bytes from the absolute window position `from`; byte by byte, as a copy
  // may overlap the bytes it writes.
  void Copy(std::size_t from, unsigned length) {
    for (; length > 0 && left_ > 0; --length) {
      Put(window_[from]);
      from = (from + 1) & (WindowSize - 1);
    }
  }

  // Hands on what is left and says whether every byte of the entry came.
  TDecodeOutcome Finish() {
    if (!block_.empty()) io_.WriteDecoded(block_.data(), block_.size());
    block_.clear();
    return left_ == 0 ? TDecodeOutcome::Complete : TDecodeOutcome::InputEnded;
  }

 private:
  TDecoderIo& io_;
  std::uint64_t left_;  // bytes of the entry still to come
  std::array<std::uint8_t, WindowSize> window_;
  std::size_t pos_;                  // where the next byte goes
  std::vector<std::uint8_t> block_;  // decoded bytes not yet handed on
};

// LArc's two LZSS methods.
enum class TLzssMethod { Lzs, Lz5 };

// A decoder of one of LArc's LZSS methods over its window of `WindowBytes`; the method's own file
// defines Decode.
template <TLzssMethod Method, std::size_t WindowBytes>
class TLzssDecoder {
 public:
  // Decodes one entry of `unpackedSize` bytes, pulling packed bytes from `io` and pushing decoded
  // ones to it in blocks of kBlockSize bytes (the last one shorter). Never produces more than
  // `unpackedSize` bytes; stops early, without a report, when the packed input ends inside a
  // command (InputEnded; the caller's CRC check then fails). Any input decodes to something:
  // positions are inside the window by their width. Exceptions from `io` pass through.
  TDecodeOutcome Decode(TDecoderIo& io, std::int64_t unpackedSize);

  using TWindow = TLzssWindow<WindowBytes>;
  static constexpr std::size_t kBlockSize = TWindow::kBlockSize;  // decoded bytes handed on at once
};

}  // namespace quern
