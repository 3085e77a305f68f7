// The decoder fuzz targets' I/O: the tests' in-memory decoder I/O over the input's bytes, handed
// out in pieces of at most `piece` bytes (the same stream must decode the same however it is
// cut), with every block checked as it comes: an empty block, or one above `maxBlock`, is a
// fault of the decoder and aborts there.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <span>

#include "tests/common/memory_decoder_io.h"

namespace quern::fuzz {

class PieceIo final : public test::MemoryDecoderIo {
 public:
  PieceIo(const std::uint8_t* data, std::size_t size, std::size_t piece,
          std::size_t maxBlock = SIZE_MAX)
      : MemoryDecoderIo(std::span(data, size), piece), maxBlock_(maxBlock) {}

  void WriteDecoded(std::uint8_t* buffer, std::size_t count) override {
    if (count == 0 || count > maxBlock_) std::abort();
    MemoryDecoderIo::WriteDecoded(buffer, count);
  }

 private:
  std::size_t maxBlock_;  // the largest block the decoder may hand on
};

}  // namespace quern::fuzz
