// An entry's packed bytes as a stream of bits, most significant bit of each byte first, taken
// from the unpacker a chunk at a time. The decoder peeks at the next 16 bits and consumes those
// it used; past the end of the input it reads zero bits, and tells how far it went there, so that
// a truncated entry ends instead of decoding zeros.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "decoder_io.h"

namespace quern {

// Eight bytes as one number, the first byte in the top bits.
inline std::uint64_t LoadBigEndian64(const std::uint8_t* bytes) {
  std::uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
  return word;
}

class TBitReader {
 public:
  // How many zero bytes past the end of the input may be consumed before PastEnd() holds. A
  // complete stream never uses bits behind its last byte; the slack keeps a stream whose packed
  // size is a little short decoding to its end.
  static constexpr std::uint64_t kEndSlackBytes = 4;

  // Starts over on `io`, asking it for `chunk` bytes at a time, and loads the first 16 bits.
  void Start(TDecoderIo& io, std::size_t chunk);

  // The next 16 bits, without consuming them; the first of them in bit 15.
  std::uint32_t Peek() const { return static_cast<std::uint32_t>(acc_ >> 48); }
  // Consumes n (0 to 16) bits.
  void Consume(unsigned n) {
    acc_ <<= n;
    count_ -= n;
    if (count_ < 16) Refill();
  }
  // The next n (0 to 16) bits as a number, consumed.
  std::uint32_t Read(unsigned n) {
    const std::uint32_t value = Peek() >> (16 - n);
    Consume(n);
    return value;
  }

  // The reader's state, for a decoder's inner loop to keep in registers: stores to decoded
  // bytes may alias the reader's members, so a loop that works on them directly reloads them
  // after every byte it writes. Take a cursor, work on it, and Put it back before calling
  // anything else of the reader.
  struct TCursor {
    std::uint64_t acc;         // as the reader's
    unsigned count;            // as the reader's
    const std::uint8_t* next;  // as the reader's
    const std::uint8_t* end;   // as the reader's
    std::uint64_t fedBits;     // as the reader's
    std::uint64_t endBits;     // as the reader's

    // The next 16 bits, without consuming them.
    std::uint32_t Peek() const { return static_cast<std::uint32_t>(acc >> 48); }
    void Consume(unsigned n) {
      acc <<= n;
      count -= n;
    }
    // The next n (0 to 16) bits as a number, consumed.
    std::uint32_t Read(unsigned n) {
      const std::uint32_t value = Peek() >> (16 - n);
      Consume(n);
      return value;
    }
  };
  TCursor Take() const { return {acc_, count_, next_, end_, fedBits_, endBits_}; }
  void Put(const TCursor& cursor) {
    acc_ = cursor.acc;
    count_ = cursor.count;
    next_ = cursor.next;
    fedBits_ = cursor.fedBits;
  }
  // Tops the cursor up to at least 56 bits: without a branch while eight bytes of the chunk are
  // left, through the reader otherwise. False once the bits reach past the end (PastEnd), which
  // only the second way can find.
  bool Refill(TCursor& cursor) {
    if (cursor.end - cursor.next >= 8) [[likely]] {
      cursor.acc |= LoadBigEndian64(cursor.next) >> cursor.count;
      const unsigned bytes = (63 - cursor.count) >> 3;
      cursor.next += bytes;
      cursor.fedBits += bytes * 8;
      cursor.count |= 56;  // count + 8 * bytes
      return true;
    }
    Put(cursor);
    if (count_ < 56) Refill();
    cursor = Take();
    return !PastEnd();
  }

  // Whether the bits consumed reach more than kEndSlackBytes beyond the end of the input.
  bool PastEnd() const { return fedBits_ - count_ > endBits_; }
  // Whether the bits consumed reach beyond the end of the input at all: a decoder that finds a
  // bad code or table there has met the end of a cut stream rather than corrupt data.
  bool PastInput() const { return exhausted_ && fedBits_ - count_ > endBits_ - kEndSlackBytes * 8; }

 private:
  // Tops the accumulator up to at least 56 bits, from the buffer, the unpacker or zeros.
  void Refill();

  TDecoderIo* io_ = nullptr;            // where packed bytes come from
  std::size_t chunk_ = 0;               // how many bytes each request to io_ asks for
  std::vector<std::uint8_t> buffer_;    // the chunk last received
  const std::uint8_t* next_ = nullptr;  // first byte of buffer_ not yet counted into acc_
  const std::uint8_t* end_ = nullptr;   // end of the bytes received into buffer_
  std::uint64_t acc_ = 0;               // next bits from the top; below count_ the bits that
                                        // follow, or zeros
  unsigned count_ = 0;                  // valid bits at the top of acc_
  std::uint64_t fedBits_ = 0;           // bits counted into acc_ so far, zeros past the end too
  std::uint64_t endBits_ =              // how far PastEnd() lets the bits consumed go; no limit
      std::numeric_limits<std::uint64_t>::max();  // until the input is exhausted
  bool exhausted_ = false;                        // io_ has reported the end of the input
};

}  // namespace quern
