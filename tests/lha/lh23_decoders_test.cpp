// LHarc 2's decoders, -lh2- (adaptive Huffman) and -lh3- (static Huffman blocks): real packers'
// archives byte for byte, hand-written -lh3- streams for the corners of its block format, and
// the bounds of both on cut, corrupt and overlong input.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "common/bh_writer.h"
#include "common/bit_writer.h"
#include "common/fixtures.h"
#include "common/lh2_encoder.h"
#include "common/lha_writer.h"
#include "common/memory_decoder_io.h"
#include "common/run_command.h"
#include "common/scratch_dir.h"
#include "engine/lha/lh2_decoder.h"
#include "engine/lha/lh3_decoder.h"
#include "engine/support/crc.h"

namespace quern::test {
namespace {

namespace fs = std::filesystem;

// The bytes a decoder handed on, and the outcome it returned when it stopped.
struct Decoded {
  Bytes bytes;
  TDecodeOutcome outcome;
};

using DecodeFn = std::function<TDecodeOutcome(TDecoderIo&, std::int64_t)>;

// Each call builds a fresh decoder, so no table or window state carries from one decode to the
// next.
const DecodeFn kLh2 = [](TDecoderIo& io, std::int64_t n) { return TLh2Decoder().Decode(io, n); };
const DecodeFn kLh3 = [](TDecoderIo& io, std::int64_t n) { return TLh3Decoder().Decode(io, n); };

// Runs one decode over `packed` through a MemoryDecoderIo made with `piece`, so a small `piece`
// tests a decoder fed in small parts. It also checks that every block handed on is non-empty and
// no longer than TLh3Decoder::kBlockSize. That bound is applied to -lh2- as well.
Decoded Decode(const DecodeFn& decode, const Bytes& packed, std::int64_t size,
               std::size_t piece = SIZE_MAX) {
  MemoryDecoderIo io(packed, piece);
  const TDecodeOutcome outcome = decode(io, size);
  for (const std::size_t block : io.blocks) {
    EXPECT_GT(block, 0u);
    EXPECT_LE(block, TLh3Decoder::kBlockSize);
  }
  return {io.decoded, outcome};
}

// One entry of a fixture archive: the five-character method, the stored name, the unpacked size,
// the header's CRC-16 and the packed bytes.
struct ArchiveEntry {
  std::string method;
  std::string name;
  std::uint32_t size = 0;
  std::uint16_t crc = 0;
  Bytes packed;
};

// The entries of a level-1 or level-2 archive a real packer made (fixtures, not hostile input).
std::vector<ArchiveEntry> EntriesOf(const fs::path& path) {
  const Bytes a = ReadFileBytes(path);
  // Little-endian reads; u32 joins two u16 reads, low half first.
  auto u16 = [&](std::size_t p) { return static_cast<std::size_t>(a[p] | a[p + 1] << 8); };
  auto u32 = [&](std::size_t p) { return static_cast<std::uint32_t>(u16(p) | u16(p + 2) << 16); };
  std::vector<ArchiveEntry> entries;
  std::size_t at = 0;
  // Stops when fewer than 26 bytes remain or at a header whose first byte is 0, the archive's end
  // mark.
  while (at + 26 <= a.size() && a[at] != 0) {
    ArchiveEntry e;
    // The method sits at header offsets 2 to 6, the packed size at 7 and the unpacked size at 11.
    // The header level is at 20.
    e.method.assign(a.begin() + at + 2, a.begin() + at + 7);
    std::size_t packed = u32(at + 7);
    e.size = u32(at + 11);
    std::size_t data = 0;
    std::size_t next = 0;  // the size of the first extended header
    // Level 1: a name length at 21, the name, then the CRC. Data starts after the base header,
    // whose length is its first byte plus 2. For example, a first byte of 30 puts the data at at +
    // 32.
    if (a[at + 20] == 1) {
      const std::size_t nameLength = a[at + 21];
      e.name.assign(a.begin() + at + 22, a.begin() + at + 22 + nameLength);
      e.crc = static_cast<std::uint16_t>(u16(at + 22 + nameLength));
      data = at + 2 + a[at];
      // The base header's last two bytes give the first extended header's size. Each extended
      // header ends with the size of the next one, and 0 ends the chain.
      next = u16(data - 2);
      for (; next != 0; next = u16(data - 2)) {  // level 1 counts them as packed data
        data += next;
        packed -= next;
      }
    } else {
      // Any other level is read as level 2: the CRC is at 21 and the whole header's length is the
      // u16 at offset 0.
      e.crc = static_cast<std::uint16_t>(u16(at + 21));
      data = at + u16(at);
    }
    e.packed.assign(a.begin() + data, a.begin() + data + packed);
    entries.push_back(e);
    // The next header follows this entry's packed data.
    at = data + packed;
  }
  return entries;
}

fs::path DataDir() {
  return fs::path(QUERN_SOURCE_DIR) / "tests/data";
}

// CRC-16 from an initial 0, the form the archives' headers store and compare against.
std::uint16_t Crc16Of(const Bytes& b) {
  return Crc16Update(0, b.data(), b.size());
}

Bytes TextBytes(const std::string& s) {
  return Bytes(s.begin(), s.end());
}

// ---- Real packers

TEST(Lh23RealArchives, UnlhaEntriesOfBothMethodsDecodeToTheSameCheckedFile) {
  const fs::path dir = DataDir() / "lha-peer/archives/unlha32";
  Bytes previous;
  // Both archives pack the same file. `previous` carries over between methods and piece sizes, so
  // every decode must equal the first one, and each must also match its own header CRC.
  for (const char* archive : {"lh2.lzh", "lh3.lzh"}) {
    SCOPED_TRACE(archive);
    const std::vector<ArchiveEntry> entries = EntriesOf(dir / archive);
    ASSERT_EQ(entries.size(), 1u);
    const ArchiveEntry& e = entries[0];
    // Any method other than "-lh2-" goes to the -lh3- decoder.
    const DecodeFn& decode = e.method == "-lh2-" ? kLh2 : kLh3;
    for (const std::size_t piece : {std::size_t{1}, std::size_t{5}, SIZE_MAX}) {
      const Decoded d = Decode(decode, e.packed, e.size, piece);
      EXPECT_EQ(d.outcome, TDecodeOutcome::Complete);
      EXPECT_EQ(d.bytes.size(), e.size);
      EXPECT_EQ(Crc16Of(d.bytes), e.crc);
      if (!previous.empty()) {
        EXPECT_TRUE(d.bytes == previous);
      }
      previous = d.bytes;
    }
  }
  // Checks that the common result is the expected license text and not some other file that merely
  // matches itself.
  const std::string text(previous.begin(), previous.end());
  EXPECT_TRUE(text.starts_with("The MIT License")) << text.substr(0, 40);
}

// What tests/data/jlha-lh3/make.sh packed.
std::vector<std::pair<std::string, Bytes>> JlhaInputs() {
  // Lines "1" to "20000", each ending in a newline.
  std::string numbers;
  for (int i = 1; i <= 20000; ++i)
    numbers += std::to_string(i) + "\n";
  // The order must match the archive's entries, because the test pairs them by index.
  return {{"text.txt", ReadFileBytes(DataDir() / "lha-peer/compressed/lh0.bin")},
          {"numbers.txt", TextBytes(numbers)},
          {"run.txt", Bytes(5000, 'z')}};
}

TEST(Lh3RealArchives, JlhaEntriesDecodeByteForByteInAnyPieces) {
  const std::vector<ArchiveEntry> entries = EntriesOf(DataDir() / "jlha-lh3/jlha-lh3.lzh");
  const auto inputs = JlhaInputs();
  ASSERT_EQ(entries.size(), inputs.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    SCOPED_TRACE(entries[i].name);
    EXPECT_EQ(entries[i].name, inputs[i].first);
    EXPECT_EQ(entries[i].method, "-lh3-");
    for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, SIZE_MAX}) {
      const Decoded d = Decode(kLh3, entries[i].packed, entries[i].size, piece);
      EXPECT_EQ(d.outcome, TDecodeOutcome::Complete);
      EXPECT_TRUE(d.bytes == inputs[i].second);
    }
  }
}

// ---- -lh3- streams written bit by bit

constexpr unsigned kSymbols = 286;
// The last of the 286 symbols. Its 8 extra bits n give a match of 32 + n bytes: 255 gives 287, 224
// gives 256 and 0 gives 32.
constexpr unsigned kEscape = 285;

// A symbol code of the given lengths (the others none), each sent as a 1 bit and 4 bits.
void PutSymbolLengths(BitWriter& w, const std::vector<std::pair<unsigned, unsigned>>& lengths) {
  // Every one of the 286 symbols gets an entry. A 0 bit means no code; otherwise 1 is followed by
  // length − 1 in 4 bits, so lengths run from 1 to 16.
  for (unsigned s = 0; s < kSymbols; ++s) {
    unsigned length = 0;
    for (const auto& [symbol, l] : lengths)
      if (symbol == s) length = l;
    if (length == 0) {
      w.Put(0, 1);
    } else {
      w.Put(1, 1).Put(length - 1, 4);
    }
  }
}

// A block of `count` symbols whose code is the one symbol `symbol`, with the fixed position
// code: its symbols take no bits.
void PutOneSymbolBlock(BitWriter& w, unsigned count, unsigned symbol) {
  // The 16-bit symbol count of the block.
  w.Put(count, 16);
  w.Put(1, 1).Put(0, 4).Put(1, 1).Put(0, 4).Put(1, 1).Put(0, 4);  // three lengths of 1
  w.Put(symbol, 9);
  // A 0 bit picks the fixed position code here, just as the 1 bit in LongestMatchOfTheEscape picks
  // the block's own code.
  w.Put(0, 1);
}

// One hand-written -lh3- stream. `size` is the entry size passed to the decoder, and `expected` is
// what it must hand on before stopping with `outcome`.
struct Lh3Case {
  const char* name;
  std::function<void(BitWriter&)> write;
  std::int64_t size;
  Bytes expected;
  TDecodeOutcome outcome = TDecodeOutcome::Complete;
};

Bytes Repeated(const std::string& part, std::size_t times = 1) {
  Bytes out;
  for (std::size_t i = 0; i < times; ++i)
    out.insert(out.end(), part.begin(), part.end());
  return out;
}

// Takes `a` by value so callers can chain concatenations such as Repeated("a") + Repeated("b",
// 8191).
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Every corrupt case follows a good block of "AAAA" and must hand on just that.
Lh3Case Corrupt(const char* name, TDecodeOutcome outcome, std::function<void(BitWriter&)> write) {
  // The entry size of 1000 is never reached by the 4 good bytes, so the case's outcome must come
  // from the corrupt input that follows, not from the size.
  return {name,
          [write](BitWriter& w) {
            PutOneSymbolBlock(w, 4, 'A');
            write(w);
          },
          1000, Repeated("AAAA"), outcome};
}

class Lh3HandWritten : public ::testing::TestWithParam<Lh3Case> {};

TEST_P(Lh3HandWritten, DecodesToTheExpectedBytesAndStopsThere) {
  const Lh3Case& c = GetParam();
  BitWriter w;
  c.write(w);
  // Piece sizes 1 and SIZE_MAX: the outcome and bytes must not depend on how the input arrives.
  for (const std::size_t piece : {std::size_t{1}, SIZE_MAX}) {
    const Decoded d = Decode(kLh3, w.bytes(), c.size, piece);
    EXPECT_EQ(d.outcome, c.outcome);
    EXPECT_EQ(d.bytes.size(), c.expected.size());
    EXPECT_TRUE(d.bytes == c.expected);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Lh3HandWritten,
    ::testing::Values(
        Lh3Case{"OneSymbolCodes", [](BitWriter& w) { PutOneSymbolBlock(w, 5, 'Q'); }, 5,
                Repeated("Q", 5)},
        // Symbol 285 and 8 bits of 255: a match of 287 bytes, longer than packers write; its
        // position code is the one code 0 of the block's own position code.
        Lh3Case{"LongestMatchOfTheEscape",
                [](BitWriter& w) {
                  // Two symbols, a literal and the long match. After them the input ends below the
                  // entry size of 1000, which is why this case expects InputEnded with 288 bytes.
                  w.Put(2, 16);
                  PutSymbolLengths(w, {{'a', 1}, {kEscape, 1}});
                  w.Put(1, 1);                                  // its own position code
                  w.Put(1, 4).Put(1, 4).Put(1, 4).Put(0, 7);    // of the one code 0
                  w.Put(0, 1).Put(1, 1).Put(255, 8).Put(0, 6);  // 'a', 287 bytes 1 back
                },
                1000, Repeated("a", 288), TDecodeOutcome::InputEnded},
        // The fixed position code's last code (9 bits) and 6 bits: 8192 bytes back, the whole
        // window.
        Lh3Case{"FarthestMatchInTheFixedPositionCode",
                [](BitWriter& w) {
                  // 35 symbols: 'a', 'b', 31 plus 1 matches copying 'b', then the far match.
                  w.Put(2 + 32 + 1, 16);
                  PutSymbolLengths(w, {{'a', 2}, {'b', 2}, {kEscape, 1}});  // 10, 11, 0
                  // The fixed position code.
                  w.Put(0, 1);
                  // Canonical codes of lengths 2, 2 and 1 give the escape 0, 'a' 10 and 'b' 11.
                  w.Put(0b10, 2).Put(0b11, 2);
                  for (int i = 0; i < 31; ++i)  // 256 bytes 1 back: code 0 and 6 bits
                    w.Put(0, 1).Put(256 - 32, 8).Put(0, 2).Put(0, 6);
                  // 254 rather than 256, so the 'b's total 1 + 31 × 256 + 254 = 8191. The window
                  // then holds exactly 8192 bytes, and a match 8192 back starts at the first 'a'.
                  w.Put(0, 1).Put(254 - 32, 8).Put(0, 2).Put(0, 6);
                  w.Put(0, 1).Put(0, 8).Put(0x1FF, 9).Put(0x3F, 6);  // 32 bytes 8192 back
                },
                8192 + 32, Repeated("a") + Repeated("b", 8191) + Repeated("a") + Repeated("b", 31)},
        Lh3Case{"MatchCutAtTheEntrySize",
                [](BitWriter& w) {
                  // 'a' plus a 287-byte match at distance 1, against an entry size of 100. The
                  // decoder must cut the match and report Complete with 100 bytes.
                  w.Put(2, 16);
                  PutSymbolLengths(w, {{'a', 1}, {kEscape, 1}});
                  w.Put(0, 1);
                  w.Put(0, 1).Put(1, 1).Put(255, 8).Put(0, 2).Put(0, 6);
                },
                100, Repeated("a", 100)},
        Corrupt("NothingAfterTheFirstBlock", TDecodeOutcome::InputEnded, [](BitWriter&) {}),
        Corrupt("BlockOfNoSymbols", TDecodeOutcome::BadTable,
                [](BitWriter& w) { PutOneSymbolBlock(w, 0, 'B'); }),
        Corrupt("OneSymbolOutOfRange", TDecodeOutcome::BadTable,
                [](BitWriter& w) { PutOneSymbolBlock(w, 1, 300); }),
        Corrupt("SymbolCodeIncomplete", TDecodeOutcome::BadTable,
                [](BitWriter& w) {
                  w.Put(1, 16);
                  PutSymbolLengths(w, {{'B', 1}});
                  w.Put(0, 1);
                  // Zero padding, so the decoder fails on the code table rather than running out
                  // of input.
                  w.Put(0, 32);
                }),
        Corrupt("SymbolCodeOverfull", TDecodeOutcome::BadTable,
                [](BitWriter& w) {
                  w.Put(1, 16);
                  PutSymbolLengths(w, {{'B', 1}, {'C', 1}, {'D', 2}});
                  w.Put(0, 1);
                  w.Put(0, 32);
                }),
        Corrupt("PositionCodeIncomplete", TDecodeOutcome::BadTable,
                [](BitWriter& w) {
                  w.Put(1, 16);
                  PutSymbolLengths(w, {{'B', 1}, {'C', 1}});
                  // The block's own position code, with its 4-bit lengths, forms no complete code.
                  // The decoder must reject it as BadTable before reading any symbol.
                  w.Put(1, 1).Put(1, 4);
                  for (int i = 1; i < 128; ++i)
                    w.Put(0, 4);
                  w.Put(0, 32);
                }),
        Corrupt("SymbolWithoutACode", TDecodeOutcome::BadCode,
                [](BitWriter& w) {
                  w.Put(1, 16);
                  // No symbol gets a length. The expected outcome is BadCode, not BadTable: the
                  // empty symbol code fails only when a symbol is read from it.
                  PutSymbolLengths(w, {});
                  w.Put(0, 1);
                  w.Put(0, 32);
                })),
    [](const auto& info) { return std::string(info.param.name); });

// ---- -lh2- streams of the tests' encoder, checked against a peer decoder

// Lines of text with numbers that rarely repeat: matches and literals in about equal measure.
Bytes Text(std::size_t size) {
  Bytes text;
  // A fixed seed and the classic 1103515245/12345 linear congruential step make the text the same
  // on every run. `state >> 20` keeps the top 12 bits, 0 to 4095, while `i % 613` repeats often
  // enough to give matches.
  std::uint32_t state = 12345;
  for (int i = 0; text.size() < size; ++i) {
    state = state * 1103515245u + 12345u;
    const std::string line =
        "entry " + std::to_string(i % 613) + ": part " + std::to_string(state >> 20) + "\n";
    text.insert(text.end(), line.begin(), line.end());
  }
  text.resize(size);
  return text;
}

struct Lh2Case {
  const char* name;
  Bytes plain;
  bool symbolsHalve = false;    // enough symbols to halve the symbol tree's weights
  bool positionsHalve = false;  // enough matches to halve the position tree's
};

// Lines "1" to "60000". The second and third values of each case state whether the encoder is
// expected to halve the symbol tree and the position tree.
std::vector<Lh2Case> Lh2Cases() {
  std::string numbers;
  for (int i = 1; i <= 60000; ++i)
    numbers += std::to_string(i) + "\n";
  return {{"Text", Text(20000)},
          {"NumbersHalveBothTrees", TextBytes(numbers), true, true},
          {"NoiseHalvesTheSymbolTree", PatternBytes(70000, 7), true, false},
          {"LongRunsEscaped", Repeated("z", 5000) + Text(3000) + Repeated("y", 700)},
          {"OneByte", Repeated("q")}};
}

class Lh2Stream : public ::testing::TestWithParam<Lh2Case> {};

TEST_P(Lh2Stream, DecodesToItsBytesInAnyPieces) {
  const Lh2Case& c = GetParam();
  Lh2Writer::Halvings halvings;
  // `halvings` reports how often the encoder halved each tree's weights. The expectation flags
  // then confirm that the case reaches the halving path it is named for.
  const Bytes packed = EncodeLh2(c.plain, 64, &halvings);
  EXPECT_EQ(halvings.symbols > 0, c.symbolsHalve);
  EXPECT_EQ(halvings.positions > 0, c.positionsHalve);
  for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, SIZE_MAX}) {
    const Decoded d = Decode(kLh2, packed, std::ssize(c.plain), piece);
    EXPECT_EQ(d.outcome, TDecodeOutcome::Complete);
    EXPECT_TRUE(d.bytes == c.plain);
  }
}

TEST_P(Lh2Stream, ThePeerDecodesTheSameStream) {
  // Skipped when no unar is installed at that path.
  if (!fs::exists("/usr/bin/unar")) GTEST_SKIP() << "unar is missing";
  const Lh2Case& c = GetParam();
  ScratchDir dir;
  // A stored record supplies the header fields. The method and packed data are then swapped for
  // this encoder's -lh2- stream, and unar must extract it to the original bytes.
  LhaRecord r = LhaRecord::Stored(1, "x.bin", c.plain);
  r.method = "-lh2-";
  r.packed = EncodeLh2(c.plain);
  WriteFileBytes(dir / "x.lzh", BuildLhaArchive({r}));
  const CommandResult result =
      RunCommand({"/usr/bin/unar", "-q", "-o", "out", "x.lzh"}, dir.path().string());
  ASSERT_EQ(result.status, 0) << result.out;
  EXPECT_TRUE(ReadFileBytes(dir / "out/x.bin") == c.plain);
}

INSTANTIATE_TEST_SUITE_P(Cases, Lh2Stream, ::testing::ValuesIn(Lh2Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Both methods: bounds

struct MethodCase {
  const char* name;
  DecodeFn decode;
  Bytes stream;  // a real packer's whole stream, and the file it packs
  Bytes plain;
};

// Decodes each real stream once at its full size to get the reference plain text. Lh23RealArchives
// checks that this output matches the header CRC.
std::vector<MethodCase> MethodCases() {
  std::vector<MethodCase> cases;
  for (const auto& [name, decode, archive] :
       {std::tuple{"Lh2", kLh2, "lh2.lzh"}, std::tuple{"Lh3", kLh3, "lh3.lzh"}}) {
    // `.at(0)` throws if the fixture parses to no entries.
    const ArchiveEntry e = EntriesOf(DataDir() / "lha-peer/archives/unlha32" / archive).at(0);
    const Decoded d = Decode(decode, e.packed, e.size);
    cases.push_back({name, decode, e.packed, d.bytes});
  }
  return cases;
}

class Lh23Bounds : public ::testing::TestWithParam<MethodCase> {};

TEST_P(Lh23Bounds, CutStreamEndsWithoutPassingTheEntrySize) {
  const MethodCase& m = GetParam();
  // Keeping 0 bytes gives empty input. Keeping one byte fewer than the whole stream cuts it just
  // before its end.
  for (const std::size_t keep :
       {std::size_t{0}, std::size_t{1}, m.stream.size() / 2, m.stream.size() - 1}) {
    SCOPED_TRACE(keep);
    const Bytes cut(m.stream.begin(), m.stream.begin() + static_cast<std::ptrdiff_t>(keep));
    // An entry size of 2^40 ensures that only the end of the input can stop the decoder.
    const Decoded d = Decode(m.decode, cut, std::int64_t{1} << 40);
    EXPECT_NE(d.outcome, TDecodeOutcome::Complete);
    // What the zero bits past the end decode to: at most a longest match for each bit.
    EXPECT_LE(d.bytes.size(), m.plain.size() + 32 * 287);
  }
}

TEST_P(Lh23Bounds, EntrySizeBoundsWhatIsHandedOn) {
  const MethodCase& m = GetParam();
  // Sizes of 1, 100 and one short of the whole. Each must stop early with Complete and hand on
  // exactly the prefix.
  for (const std::int64_t size : {std::int64_t{1}, std::int64_t{100}, std::ssize(m.plain) - 1}) {
    const Decoded d = Decode(m.decode, m.stream, size);
    EXPECT_EQ(d.outcome, TDecodeOutcome::Complete);
    EXPECT_TRUE(d.bytes == Bytes(m.plain.begin(), m.plain.begin() + size));
  }
  MemoryDecoderIo io(m.stream);
  // A zero entry size must complete without asking the io for any input.
  EXPECT_EQ(m.decode(io, 0), TDecodeOutcome::Complete);
  EXPECT_TRUE(io.requests.empty());
}

TEST_P(Lh23Bounds, GarbageNeverHandsOnMoreThanTheEntrySize) {
  // Thirty pseudo-random 3000-byte inputs against a 1 MiB entry size. Complete must be reported
  // exactly when the full size was handed on, never for a short output.
  constexpr std::int64_t kSize = 1 << 20;
  for (std::uint32_t seed = 1; seed <= 30; ++seed) {
    const Decoded d = Decode(GetParam().decode, PatternBytes(3000, seed), kSize);
    EXPECT_LE(d.bytes.size(), static_cast<std::size_t>(kSize)) << seed;
    EXPECT_EQ(d.outcome == TDecodeOutcome::Complete, std::ssize(d.bytes) == kSize) << seed;
  }
}

INSTANTIATE_TEST_SUITE_P(Methods, Lh23Bounds, ::testing::ValuesIn(MethodCases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quern::test
