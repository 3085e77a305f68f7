// The unpacker's side of a decoder over bytes in memory, for the decoder tests, the benchmarks
// and the fuzz targets: hands out the packed bytes in pieces of at most `piece` bytes, keeps what
// is decoded and records every request and block. Header-only, so that fuzz targets can use it
// without the test framework.
#pragma once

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
  explicit MemoryDecoderIo(std::span<const std::uint8_t> packed, std::size_t piece = SIZE_MAX)
      : packed_(packed), piece_(piece) {}

  std::size_t ReadPacked(std::uint8_t* buffer, std::size_t count) override {
    requests.push_back(count);
    const std::size_t n = std::min({count, piece_, packed_.size() - at_});
    if (n != 0) std::memcpy(buffer, packed_.data() + at_, n);
    at_ += n;
    if (n == 0) ++emptyAnswers;
    return n;
  }
  void WriteDecoded(std::uint8_t* buffer, std::size_t count) override {
    decoded.insert(decoded.end(), buffer, buffer + count);
    blocks.push_back(count);
  }

  std::vector<std::uint8_t> decoded;  // every byte handed on, in order
  std::vector<std::size_t> blocks;    // the size of every block handed on
  std::vector<std::size_t> requests;  // the count of every request for packed bytes
  int emptyAnswers = 0;               // requests answered with nothing

 private:
  std::span<const std::uint8_t> packed_;
  std::size_t piece_;  // most bytes handed out per request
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
