#include "engine/lha/pm2_decoder.h"

#include <algorithm>

namespace quern {

namespace {

// A number sent as a class (a symbol) and bits that follow it: base + the next `bits` bits.
struct TClassRange {
  std::uint16_t base;
  std::uint8_t bits;
};

// A literal's place in the byte history, by command symbols 0 to 7.
constexpr TClassRange kLiteralRanges[] = {{0, 3},  {8, 3},  {16, 4},  {32, 5},
                                          {64, 5}, {96, 5}, {128, 6}, {192, 6}};
constexpr unsigned kFirstCopy = 8;  // command symbols from here on are copies
// Copies of 2 to 16 bytes are symbols 8 to 22; longer ones give their length by symbols 23-28.
constexpr unsigned kShortCopies = 15;
constexpr unsigned kMinCopy = 2;
constexpr TClassRange kLongCopyRanges[] = {{17, 3}, {25, 3}, {33, 5}, {65, 6}, {129, 7}, {256, 0}};
constexpr unsigned kLastCommand = kFirstCopy + kShortCopies + std::size(kLongCopyRanges) - 1;
// The copy command whose distance is 0, sent without bits.
constexpr unsigned kCopyFromLast = kLastCommand;
constexpr unsigned kPlainDistanceBits = 6;  // copy symbol 8 and distance class 0

// Command codes of at least this many symbols come with a distance code, except the single
// code of kCopyFromLast which needs none.
constexpr unsigned kSymbolsWithDistances = 10;

// When the codes are sent again, and how many distance classes they have from then on.
constexpr std::uint64_t kRegularStart = 8192;  // from here every kRegularStep bytes
constexpr std::uint64_t kRegularStep = 4096;

}  // namespace

template <unsigned MaxSymbols>
bool TPmPrefixCode<MaxSymbols>::Build(std::span<const std::uint8_t> lengths) {
  if (lengths.size() > MaxSymbols) return false;
  unsigned longest = 0;
  for (const std::uint8_t length : lengths)
    longest = std::max<unsigned>(longest, length);
  if (longest > kMaxLength) return false;
  bits_ = longest;
  table_.assign(std::size_t{1} << longest, Entry{});
  // The next code of each length, counted in table entries.
  std::size_t next = 0;
  for (unsigned length = 1; length <= longest; ++length) {
    const std::size_t span = std::size_t{1} << (longest - length);
    for (std::size_t symbol = 0; symbol < lengths.size(); ++symbol) {
      if (lengths[symbol] != length) continue;
      if (next + span > table_.size()) return false;  // more codes than room
      std::fill_n(table_.begin() + static_cast<std::ptrdiff_t>(next), span,
                  Entry{static_cast<std::uint8_t>(symbol), static_cast<std::uint8_t>(length)});
      next += span;
    }
  }
  return true;
}

template <unsigned MaxSymbols>
void TPmPrefixCode<MaxSymbols>::BuildSingle(unsigned symbol) {
  bits_ = 0;
  table_.assign(1, symbol < MaxSymbols ? Entry{static_cast<std::uint8_t>(symbol), 0} : Entry{});
}

bool TPm2Decoder::ReadCommandCode() {
  const unsigned symbols = in_.Read(5);
  const unsigned shortest = in_.Read(3);
  distancesUsed_ =
      symbols >= kSymbolsWithDistances && !(symbols == kCopyFromLast + 1 && shortest == 0);
  // No shortest length: the code is the single symbol below the count.
  if (shortest == 0) {
    if (symbols == 0) return false;
    commands_.BuildSingle(symbols - 1);
    return true;
  }
  // Each length is sent as 0 (no code) or its excess over the shortest, plus one.
  const unsigned lengthBits = in_.Read(3);
  std::array<std::uint8_t, kCommandSymbols> lengths{};
  for (unsigned s = 0; s < symbols; ++s) {
    const unsigned sent = in_.Read(lengthBits);
    lengths[s] = static_cast<std::uint8_t>(sent == 0 ? 0 : shortest + sent - 1);
  }
  return commands_.Build(std::span(lengths).first(symbols));
}

bool TPm2Decoder::ReadDistanceCode(unsigned classes) {
  if (!distancesUsed_) return true;
  std::array<std::uint8_t, kDistanceSymbols> lengths{};
  unsigned used = 0;
  unsigned last = 0;
  for (unsigned c = 0; c < classes; ++c) {
    lengths[c] = static_cast<std::uint8_t>(in_.Read(3));
    if (lengths[c] != 0) {
      ++used;
      last = c;
    }
  }
  // A single class is sent with a length but takes no bits.
  if (used == 1) {
    distances_.BuildSingle(last);
    return true;
  }
  return distances_.Build(std::span(lengths).first(classes));
}

bool TPm2Decoder::ReadCodesAt(std::uint64_t written) {
  if (written == 0) {
    nextCodesAt_ = 1024;
    return ReadCommandCode() && ReadDistanceCode(5);
  }
  if (written < kRegularStart) {
    // 1 KiB, 2 KiB, 4 KiB: one more distance class each time; at 4 KiB a new command code may
    // come first.
    const unsigned classes = written == 1024 ? 6 : written == 2048 ? 7 : 8;
    nextCodesAt_ = written * 2;
    if (classes == 8 && in_.Read(1) != 0 && !ReadCommandCode()) return false;
    return ReadDistanceCode(classes);
  }
  nextCodesAt_ = written + kRegularStep;
  if (in_.Read(1) == 0) return true;
  return ReadCommandCode() && ReadDistanceCode(8);
}

unsigned TPm2Decoder::ReadDistance(unsigned command, bool& bad) {
  const unsigned copy = command - kFirstCopy;
  if (copy == 0) return in_.Read(kPlainDistanceBits);
  if (command == kCopyFromLast) return 0;
  const unsigned distanceClass = distances_.Decode(in_);
  if (distanceClass == TPmPrefixCode<kDistanceSymbols>::kNoSymbol) {
    bad = true;
    return 0;
  }
  if (distanceClass == 0) return in_.Read(kPlainDistanceBits);
  const unsigned bits = distanceClass + kPlainDistanceBits - 1;
  return (1u << bits) + in_.Read(bits);
}

TDecodeOutcome TPm2Decoder::Decode(TDecoderIo& io, std::int64_t unpackedSize) {
  if (unpackedSize <= 0) return TDecodeOutcome::Complete;
  in_.Start(io, kBlockSize);
  std::array<std::uint8_t, 8192> spaces;
  spaces.fill(' ');
  TWindow out(io, unpackedSize, spaces, 0);
  const auto size = static_cast<std::uint64_t>(unpackedSize);
  // A corrupt stream read past its end is a cut one.
  auto stopped = [&](TDecodeOutcome corrupt) {
    const TDecodeOutcome finished = out.Finish();
    if (finished == TDecodeOutcome::Complete) return finished;
    return in_.PastInput() ? TDecodeOutcome::InputEnded : corrupt;
  };

  in_.Read(1);  // the stream opens with a bit that means nothing
  std::uint64_t written = 0;
  if (!ReadCodesAt(written)) return stopped(TDecodeOutcome::BadTable);
  while (written < size) {
    if (in_.PastEnd()) return stopped(TDecodeOutcome::InputEnded);
    const unsigned command = commands_.Decode(in_);
    if (command > kLastCommand) return stopped(TDecodeOutcome::BadCode);
    if (command < kFirstCopy) {
      const TClassRange range = kLiteralRanges[command];
      const std::uint8_t value = history_.Find(range.base + in_.Read(range.bits));
      history_.Use(value);
      out.Put(value);
      ++written;
    } else {
      const unsigned copy = command - kFirstCopy;
      unsigned length = copy + kMinCopy;
      if (copy >= kShortCopies) {
        const TClassRange range = kLongCopyRanges[copy - kShortCopies];
        length = range.base + in_.Read(range.bits);
      }
      bool bad = false;
      const unsigned distance = ReadDistance(command, bad);
      if (bad) return stopped(TDecodeOutcome::BadCode);
      std::size_t from = out.Position() + TWindow::kWindowSize - 1 - distance;
      length = static_cast<unsigned>(std::min<std::uint64_t>(length, size - written));
      for (unsigned i = 0; i < length; ++i, ++from) {
        const std::uint8_t value = out.At(from);
        history_.Use(value);
        out.Put(value);
      }
      written += length;
    }
    // Codes come again at fixed output sizes; a copy can step over one but never two.
    if (written >= nextCodesAt_ && written < size && !ReadCodesAt(nextCodesAt_))
      return stopped(TDecodeOutcome::BadTable);
  }
  return out.Finish();
}

}  // namespace quern
