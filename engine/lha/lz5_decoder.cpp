/*
 * Decodes LZSS data in which each flag byte governs up to eight items, low bit first: a set bit is
 * one literal byte, a clear bit is a two-byte match copied from a 4096-byte window. The window
 * starts as kStartWindow, with output placed 18 bytes before its end, and decoding ends when the
 * window is full or the input runs out.
 */
#include "engine/lha/lz5_decoder.h"

namespace quern {

namespace {

constexpr unsigned kMinMatch = 3;
constexpr std::size_t kFirstByteBeforeEnd = 18;

// The window both sides start from: 13 copies of each byte value in turn, every value rising,
// every value falling, 128 zeros, 110 spaces, and zeros where the first bytes go.
constexpr std::array<std::uint8_t, 4096> MakeStartWindow() {
  std::array<std::uint8_t, 4096> w{};
  std::size_t at = 0;
  for (unsigned value = 0; value < 256; ++value)
    for (unsigned copy = 0; copy < 13; ++copy)
      w[at++] = static_cast<std::uint8_t>(value);
  for (unsigned value = 0; value < 256; ++value)
    w[at++] = static_cast<std::uint8_t>(value);
  for (unsigned value = 256; value-- > 0;)
    w[at++] = static_cast<std::uint8_t>(value);
  at += 128;  // zeros
  // The fills total 3328+256+256+128+110 = 4078 bytes, which is 4096-18, so the spaces end just
  // where output begins.
  for (unsigned n = 0; n < 110; ++n)
    w[at++] = ' ';
  return w;
}
constexpr std::array<std::uint8_t, 4096> kStartWindow = MakeStartWindow();
static_assert(kStartWindow[13 * 256] == 0 && kStartWindow[13 * 256 + 511] == 0);
static_assert(kStartWindow[4096 - kFirstByteBeforeEnd - 1] == ' ');

}  // namespace

template <>
TDecodeOutcome TLz5Decoder::Decode(TDecoderIo& io, std::int64_t unpackedSize) {
  // A size of zero or less reads no input.
  if (unpackedSize <= 0) return TDecodeOutcome::Complete;
  TLzssInput in(io);
  TWindow out(io, unpackedSize, kStartWindow, kStartWindow.size() - kFirstByteBeforeEnd);

  std::uint8_t flags = 0;
  while (!out.Full() && in.Next(flags)) {
    for (unsigned bit = 0; bit < 8 && !out.Full(); ++bit) {
      std::uint8_t first = 0;
      if (!in.Next(first)) return out.Finish();
      if ((flags >> bit & 1) != 0) {
        out.Put(first);
        continue;
      }
      std::uint8_t second = 0;
      if (!in.Next(second)) return out.Finish();
      // The 12-bit position is the high nibble of second above first; for example, first 0x34 and
      // second 0xA7 copy 10 bytes from 0xA34.
      const std::size_t from = (std::size_t{second} & 0xF0) << 4 | first;
      out.Copy(from, (second & 0x0Fu) + kMinMatch);
    }
  }
  return out.Finish();
}

}  // namespace quern
