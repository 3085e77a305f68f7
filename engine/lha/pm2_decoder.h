// The -pm2- decoder (PMarc 2's method): LZSS over an 8 KiB window that starts as spaces, read
// most significant bit first. Each command is a symbol of a static prefix code of up to 29
// symbols:
//
//   symbol   command
//   0-7      a literal: a group of the byte-history table, then the value's place in it
//   8-22     a copy of 2 to 16 bytes; 8 takes a 6-bit distance, the others a distance class
//            from the distance code, then its bits
//   23-28    a copy of 17 to 256 bytes; its length's extra bits follow, then the distance as
//            for 9-22, except 28: 256 bytes from the byte just written
//
// The command code and the distance code (5 to 8 classes) are sent at the start and again as
// the data grow: after 1 KiB, 2 KiB and 4 KiB of output the distance code grows by a class;
// from 4 KiB on, every 4 KiB a flag bit says whether new codes follow.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/decoders/bit_reader.h"
#include "engine/decoders/decoder_io.h"
#include "engine/lha/lzss_window.h"
#include "engine/lha/pm_history.h"

namespace quern {

// A small prefix code as PMarc sends them: codes assigned shortest first and by symbol within a
// length, as with the LZH codes, but a code may leave room unused (a stream that reaches it is
// corrupt). Decoded by one lookup of the longest code's length.
template <unsigned MaxSymbols>
class TPmPrefixCode {
 public:
  static constexpr unsigned kMaxLength = 16;  // what one look at the bit reader covers
  static constexpr unsigned kNoSymbol = ~0u;

  // False when the lengths (0: no code) overfill the code space or exceed kMaxLength.
  bool Build(std::span<const std::uint8_t> lengths);
  // A code of one symbol that takes no bits.
  void BuildSingle(unsigned symbol);

  // The symbol the next bits start with, consumed; kNoSymbol, consuming nothing, for room the
  // code leaves unused or a code never built.
  unsigned Decode(TBitReader& in) const {
    if (table_.empty()) return kNoSymbol;
    const Entry e = table_[in.Peek() >> (16 - bits_)];
    if (e.symbol == kNone) return kNoSymbol;
    in.Consume(e.length);
    return e.symbol;
  }

 private:
  static constexpr std::uint8_t kNone = 0xFF;
  struct Entry {
    std::uint8_t symbol = kNone;
    std::uint8_t length = 0;
  };

  unsigned bits_ = 0;         // length of the longest code
  std::vector<Entry> table_;  // 2^bits_ entries, by the next bits_ bits; empty until built
};

class TPm2Decoder {
 public:
  // Decodes one entry of `unpackedSize` bytes, pulling packed bytes from `io` and pushing decoded
  // ones to it in blocks of kBlockSize bytes (the last one shorter). Never produces more than
  // `unpackedSize` bytes. Stops early with InputEnded when the packed bytes run out, BadTable for
  // a code that overfills its space, BadCode for a symbol outside the code or the commands.
  // Exceptions from `io` pass through.
  TDecodeOutcome Decode(TDecoderIo& io, std::int64_t unpackedSize);

  using TWindow = TLzssWindow<8192>;
  static constexpr std::size_t kBlockSize = TWindow::kBlockSize;  // decoded bytes handed on at once

 private:
  static constexpr unsigned kCommandSymbols = 31;  // what a 5-bit count can send
  static constexpr unsigned kDistanceSymbols = 8;

  // Reads the command code; false for a code that overfills its space.
  bool ReadCommandCode();
  // Reads the distance code of `classes` classes, if the command code uses one.
  bool ReadDistanceCode(unsigned classes);
  // The codes sent once `written` bytes are out; false for a bad code.
  bool ReadCodesAt(std::uint64_t written);
  // The bytes back from the last byte written that a copy command starts at.
  unsigned ReadDistance(unsigned command, bool& bad);

  TBitReader in_;
  TPmByteHistory history_;
  TPmPrefixCode<kCommandSymbols> commands_;
  TPmPrefixCode<kDistanceSymbols> distances_;
  bool distancesUsed_ = false;     // the command code has symbols that read a distance class
  std::uint64_t nextCodesAt_ = 0;  // output size at which codes are sent next
};

}  // namespace quern
