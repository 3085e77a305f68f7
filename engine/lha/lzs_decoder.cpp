#include "engine/lha/lzs_decoder.h"

namespace quern {

namespace {

constexpr unsigned kPositionBits = 11;
constexpr unsigned kLengthBits = 4;
constexpr unsigned kMinMatch = 2;
constexpr std::size_t kFirstByteBeforeEnd = 17;

}  // namespace

namespace {

// The bits of the packed bytes, most significant first.
class TLzsBits {
 public:
  explicit TLzsBits(TDecoderIo& io) : input_(io) {}

  // The next n (at most 16) bits as a number; false once the input ends before them.
  bool Take(unsigned n, unsigned& value) {
    while (count_ < n) {
      std::uint8_t byte = 0;
      if (!input_.Next(byte)) return false;
      // At most 15 bits wait here, so 8 more always fit; older bits fall off the top.
      bits_ = bits_ << 8 | byte;
      count_ += 8;
    }
    count_ -= n;
    value = (bits_ >> count_) & ((1u << n) - 1);
    return true;
  }

 private:
  TLzssInput input_;
  std::uint32_t bits_ = 0;  // bits fetched and not yet taken, in the low `count_`
  unsigned count_ = 0;
};

}  // namespace

template <>
TDecodeOutcome TLzsDecoder::Decode(TDecoderIo& io, std::int64_t unpackedSize) {
  if (unpackedSize <= 0) return TDecodeOutcome::Complete;
  TLzsBits in(io);
  std::array<std::uint8_t, 2048> spaces;
  spaces.fill(' ');
  TWindow out(io, unpackedSize, spaces, spaces.size() - kFirstByteBeforeEnd);

  unsigned flag = 0;
  while (!out.Full() && in.Take(1, flag)) {
    if (flag != 0) {
      unsigned literal = 0;
      if (!in.Take(8, literal)) break;
      out.Put(static_cast<std::uint8_t>(literal));
    } else {
      unsigned from = 0;
      unsigned length = 0;
      if (!in.Take(kPositionBits, from) || !in.Take(kLengthBits, length)) break;
      out.Copy(from, length + kMinMatch);
    }
  }
  return out.Finish();
}

}  // namespace quern
