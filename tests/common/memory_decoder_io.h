// The unpacker's side of a decoder over bytes in memory, for the decoder tests, the benchmarks
// and the fuzz targets: hands out the packed bytes in pieces of at most `piece` bytes, keeps what
// is decoded (or, for timing, only its CRC-32) and records every request and block. Header-only,
// so that fuzz targets and benchmarks can use it without the test framework.
#pragma once

#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <span>
#include <vector>

#include "engine/decoders/decoder_io.h"

namespace quern::test {

class MemoryDecoderIo : public TDecoderIo {
 public:
  // What becomes of the decoded bytes.
  enum class TOutput {
    Kept,      // in `decoded`
    Checksum,  // only into `crc32`: no copy to slow a timing down
  };

  explicit MemoryDecoderIo(std::span<const std::uint8_t> packed, std::size_t piece = SIZE_MAX,
                           TOutput output = TOutput::Kept)
      : packed_(packed), piece_(piece), output_(output) {}

  std::size_t ReadPacked(std::uint8_t* buffer, std::size_t count) override {
    requests.push_back(count);
    const std::size_t n = std::min({count, piece_, packed_.size() - at_});
    if (n != 0) std::memcpy(buffer, packed_.data() + at_, n);
    at_ += n;
    if (n == 0) ++emptyAnswers;
    return n;
  }
  void WriteDecoded(std::uint8_t* buffer, std::size_t count) override {
    if (output_ == TOutput::Kept)
      decoded.insert(decoded.end(), buffer, buffer + count);
    else
      crc32 = static_cast<std::uint32_t>(crc32_z(crc32, buffer, count));
    blocks.push_back(count);
  }

  // Whether every block handed on held at least one byte and at most `largest`.
  bool BlocksWithin(std::size_t largest) const {
    return std::all_of(blocks.begin(), blocks.end(),
                       [largest](std::size_t b) { return b != 0 && b <= largest; });
  }

  std::vector<std::uint8_t> decoded;  // every byte handed on, in order (TOutput::Kept)
  std::uint32_t crc32 = 0;            // their CRC-32 (TOutput::Checksum)
  std::vector<std::size_t> blocks;    // the size of every block handed on
  std::vector<std::size_t> requests;  // the count of every request for packed bytes
  int emptyAnswers = 0;               // requests answered with nothing

 private:
  std::span<const std::uint8_t> packed_;
  std::size_t piece_;  // most bytes handed out per request
  TOutput output_;
  std::size_t at_ = 0;
};

}  // namespace quern::test

namespace quern {

// Test output names the outcome.
inline void PrintTo(TDecodeOutcome outcome, std::ostream* os) {
  static constexpr const char* kNames[] = {"Complete", "InputEnded",  "BadTable", "BadCode",
                                           "BadData",  "Unsupported", "Stopped"};
  const auto i = static_cast<std::size_t>(outcome);
  *os << (i < std::size(kNames) ? kNames[i] : "?");
}

}  // namespace quern
