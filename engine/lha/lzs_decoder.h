// The -lzs- decoder (LArc's first method): LZSS over a 2 KiB window, read a bit at a time, most
// significant bit of each byte first. A command starts with one bit: 1 is a literal, its byte in
// the next 8 bits; 0 is a copy, an absolute window position in the next 11 bits, then the length
// less 2 in 4 bits (2 to 17 bytes). The window starts as spaces, and the first byte goes 17
// bytes before its end.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/decoders/decoder_io.h"

namespace quern {

class TLzsDecoder {
 public:
  TLzsDecoder();

  // Decodes one entry of `unpackedSize` bytes, pulling packed bytes from `io` and pushing decoded
  // ones to it in blocks of kBlockSize bytes (the last one shorter). Never produces more than
  // `unpackedSize` bytes; stops early, without a report, when the packed input ends inside a
  // command (InputEnded; the caller's CRC check then fails). Any bits decode to something:
  // positions are inside the window by their width. Exceptions from `io` pass through.
  TDecodeOutcome Decode(TDecoderIo& io, std::int64_t unpackedSize);

  static constexpr std::size_t kBlockSize = 32768;  // decoded bytes handed on at once

 private:
  static constexpr std::size_t kWindow = 2048;
  static constexpr std::size_t kInputChunk = 32768;  // packed bytes asked for at once

  // The next n (at most 16) bits as a number; false once the input ends before them.
  bool Take(unsigned n, unsigned& value);

  TDecoderIo* io_ = nullptr;
  std::vector<std::uint8_t> input_;  // packed bytes fetched and not yet used up
  std::size_t inputAt_ = 0;
  std::size_t inputEnd_ = 0;
  bool inputEnded_ = false;  // the unpacker has no more packed bytes
  std::uint32_t bits_ = 0;   // bits fetched and not yet taken, in the low `bitCount_`
  unsigned bitCount_ = 0;
  std::array<std::uint8_t, kWindow> window_{};
  std::vector<std::uint8_t> block_;  // decoded bytes not yet handed on
};

}  // namespace quern
