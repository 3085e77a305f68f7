// The LZH encoder over arbitrary bytes. The first byte picks the row (low 2 bits: -lh5-, -lh6-,
// -lh7-, and BH's method 1 again) and the level (the rest); the others are the input, written in
// pieces whose size the second byte picks. Decoding what it packed must give the input back.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "engine/decoders/lzh_encoder.h"
#include "fuzz/piece_io.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  static constexpr quern::LzhParameters kRows[] = {quern::kLzhLh5, quern::kLzhLh6, quern::kLzhLh7,
                                                   quern::kLzhLh5};
  const quern::LzhParameters& row = kRows[data[0] & 3];
  const int level = 1 + (data[0] >> 2) % quern::TLzhEncoder::kMaxLevel;
  const std::size_t piece = 1 + data[1] * std::size_t{97};
  const std::span<const std::uint8_t> input(data + 2, size - 2);

  std::vector<std::uint8_t> packed;
  quern::TLzhEncoder encoder(row, level, [&](std::span<const std::uint8_t> bytes) {
    packed.insert(packed.end(), bytes.begin(), bytes.end());
    return true;
  });
  for (std::size_t at = 0; at < input.size(); at += piece) {
    if (!encoder.Write(input.subspan(at, std::min(piece, input.size() - at)))) std::abort();
  }
  if (!encoder.Finish()) std::abort();

  quern::TLzhDecoder decoder(row);
  quern::fuzz::PieceIo io(packed.data(), packed.size(), SIZE_MAX);
  if (decoder.Decode(io, static_cast<std::int64_t>(input.size())) !=
      quern::TDecodeOutcome::Complete)
    std::abort();
  if (io.decoded.size() != input.size() ||
      !std::equal(input.begin(), input.end(), io.decoded.begin()))
    std::abort();
  return 0;
}
