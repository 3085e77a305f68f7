#include "engine/decoders/lzh_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/bh_writer.h"
#include "common/bit_writer.h"
#include "common/literal_streams.h"
#include "common/memory_decoder_io.h"
#include "common/run_command.h"
#include "common/scratch_dir.h"
#include "engine/support/crc.h"

namespace quern::test {
namespace {

namespace fs = std::filesystem;

// What a decoder made of a stream, and why it stopped.
struct Decoded {
  Bytes bytes;
  TDecodeOutcome outcome;
};

Decoded DecodeWithOutcome(TLzhDecoder& decoder, const Bytes& packed, std::int64_t unpackedSize) {
  MemoryDecoderIo io(packed);
  const TDecodeOutcome outcome = decoder.Decode(io, unpackedSize);
  return {io.decoded, outcome};
}

Bytes Decode(TLzhDecoder& decoder, const Bytes& packed, std::int64_t unpackedSize) {
  return DecodeWithOutcome(decoder, packed, unpackedSize).bytes;
}

Decoded DecodeWithOutcome(const LzhParameters& row, const Bytes& packed,
                          std::int64_t unpackedSize) {
  TLzhDecoder decoder(row);
  return DecodeWithOutcome(decoder, packed, unpackedSize);
}

std::uint16_t Crc16Of(const Bytes& data) {
  return Crc16Update(0, data.data(), data.size());
}

std::optional<LzhParameters> RowOf(const std::string& method) {
  if (method == "-lh4-") return kLzhLh4;
  if (method == "-lh5-") return kLzhLh5;
  if (method == "-lh6-") return kLzhLh6;
  if (method == "-lh7-") return kLzhLh7;
  if (method == "-lhx-") return kLzhLhx;
  return std::nullopt;
}

// ---- Archives made by real packers

struct LzhEntry {
  std::string method;  // "-lh5-" etc.
  std::string name;
  std::uint32_t unpackedSize = 0;
  std::uint16_t crc = 0;  // CRC-16 of the unpacked bytes
  Bytes packed;
};

// The entries of an archive with level 0, 1 and 2 headers, up to the end mark or to anything
// else (another level, a header cut short); the last entry's packed data may be cut short. A
// fixture reader: only as careful as not to crash.
std::vector<LzhEntry> ReadEntries(const Bytes& a) {
  std::vector<LzhEntry> entries;
  auto u16 = [&](std::size_t p) { return static_cast<std::size_t>(a[p] | a[p + 1] << 8); };
  auto u32 = [&](std::size_t p) { return static_cast<std::uint32_t>(u16(p) | u16(p + 2) << 16); };
  std::size_t at = 0;
  while (at + 26 <= a.size() && a[at] != 0 && a[at + 2] == '-' && a[at + 6] == '-') {
    LzhEntry e;
    e.method.assign(a.begin() + at + 2, a.begin() + at + 7);
    std::size_t packedSize = u32(at + 7);
    e.unpackedSize = u32(at + 11);
    const unsigned level = a[at + 20];
    std::size_t data;  // level 0 and 2: where the packed data start; level 1: the extensions
    std::size_t extSizeAt = 0;
    if (level <= 1) {
      const std::size_t nameLength = a[at + 21];
      data = at + 2 + a[at];
      if (at + 24 + nameLength > a.size()) break;
      e.name.assign(a.begin() + at + 22, a.begin() + at + 22 + nameLength);
      e.crc = static_cast<std::uint16_t>(u16(at + 22 + nameLength));
      if (level == 1) extSizeAt = data - 2;
    } else if (level == 2) {
      data = at + u16(at);
      e.crc = static_cast<std::uint16_t>(u16(at + 21));
      extSizeAt = at + 24;
    } else {
      break;
    }
    // Extended headers: type, contents, size of the next one. Level 1 counts them as packed.
    std::size_t p = extSizeAt + 2;
    for (std::size_t size = extSizeAt ? u16(extSizeAt) : 0; size != 0; size = u16(p - 2)) {
      if (size < 3 || p + size > a.size()) return entries;
      if (a[p] == 0x01) e.name.assign(a.begin() + p + 1, a.begin() + p + size - 2);
      p += size;
      if (level == 1) {
        if (packedSize < size) return entries;
        packedSize -= size;
        data = p;
      }
    }
    // Some write a level-2 header size short of their extended headers.
    if (level == 2) data = std::max(data, p);
    if (data > a.size()) break;
    packedSize = std::min(packedSize, a.size() - data);  // a cut archive: what is there
    e.packed.assign(a.begin() + data, a.begin() + data + packedSize);
    entries.push_back(std::move(e));
    at = data + packedSize;
  }
  return entries;
}

// Words strung into lines: text-like, with matches at every distance.
Bytes TextLike(std::size_t size) {
  static const char* const kWords[] = {
      "the",    "archive", "entry",  "window", "of",     "and",     "a",      "block",
      "table",  "code",    "length", "match",  "bytes",  "decoded", "packed", "into",
      "stream", "which",   "every",  "to",     "under",  "without", "their",  "more",
      "is",     "sound",   "quern",  "stone",  "grinds", "slowly",  "it",     "for"};
  const Bytes choices = PatternBytes(size, 11);
  Bytes text;
  for (std::size_t i = 0; text.size() < size; ++i) {
    const std::string word = kWords[choices[i] % std::size(kWords)];
    text.insert(text.end(), word.begin(), word.end());
    text.push_back(choices[i] % 13 == 0 ? '\n' : choices[i] % 7 == 0 ? ',' : ' ');
  }
  text.resize(size);
  return text;
}

// Random letters from a small alphabet, so that the entry shrinks even where no match is found,
// repeated: the matches that join the copies are `period` bytes back.
Bytes RepeatedLetters(std::size_t period, std::size_t size) {
  const Bytes random = PatternBytes(period, static_cast<std::uint32_t>(period));
  Bytes out(size);
  for (std::size_t i = 0; i < size; ++i)
    out[i] = static_cast<std::uint8_t>('a' + random[i % period] % 16);
  return out;
}

// Bytes with a skewed spread: short codes for a few, long ones for the rest.
Bytes Skewed(std::size_t size) {
  const Bytes random = PatternBytes(size * 4, 5);
  Bytes out(size);
  for (std::size_t i = 0; i < size; ++i) {
    std::uint32_t r;
    std::memcpy(&r, &random[i * 4], 4);
    out[i] = static_cast<std::uint8_t>(std::countr_zero(r | 0x80000000u) * 7 + (r >> 29));
  }
  return out;
}

std::map<std::string, Bytes> EncoderInputs() {
  const Bytes text = TextLike(300000);
  auto prefix = [&](std::size_t n) { return Bytes(text.begin(), text.begin() + n); };
  return {
      {"text_300000", text},
      {"text_26624", prefix(26624)},
      {"text_26625", prefix(26625)},
      {"text_65536", prefix(65536)},
      {"text_65537", prefix(65537)},
      {"skewed_65537", Skewed(65537)},
      {"repeats_30000_apart", RepeatedLetters(30000, 90000)},
      {"repeats_65535_apart", RepeatedLetters(65535, 150000)},
      {"phrase_repeated", RepeatedLetters(97, 200000)},
      {"one_byte_100000", Bytes(100000, 'x')},
  };
}

// Packs the files with the reference packer into an archive with the given header level.
std::vector<LzhEntry> PackWithJlha(const std::map<std::string, Bytes>& files, char method,
                                   char level) {
  ScratchDir dir;
  std::vector<std::string> argv = {"/usr/bin/jlha", std::string("a") + level + "o" + method + "q",
                                   "test.lzh"};
  for (const auto& [name, bytes] : files) {
    WriteFileBytes(dir / name, bytes);
    argv.push_back(name);
  }
  const CommandResult result = RunCommand(argv, dir.path().string());
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  return ReadEntries(ReadFileBytes(dir / "test.lzh"));
}

struct EncoderCase {
  const char* name;
  char method;  // jlha's -o digit
  char level;   // header level
  const char* id;
  LzhParameters row;
};

class LzhRealEncoder : public ::testing::TestWithParam<EncoderCase> {};

TEST_P(LzhRealEncoder, DecodesEveryEntryByteIdentical) {
  if (!fs::exists("/usr/bin/jlha")) GTEST_SKIP() << "jlha (the jlha-utils package) is missing";
  const EncoderCase& c = GetParam();
  const std::map<std::string, Bytes> files = EncoderInputs();
  const std::vector<LzhEntry> entries = PackWithJlha(files, c.method, c.level);
  ASSERT_EQ(entries.size(), files.size());
  TLzhDecoder decoder(c.row);  // one for all: nothing may carry over between entries
  for (const LzhEntry& e : entries) {
    SCOPED_TRACE(e.name);
    ASSERT_EQ(e.method, c.id);
    const Bytes& original = files.at(e.name);
    const Decoded decoded = DecodeWithOutcome(decoder, e.packed, e.unpackedSize);
    EXPECT_EQ(decoded.outcome, TDecodeOutcome::Complete);
    EXPECT_EQ(decoded.bytes.size(), original.size());
    EXPECT_TRUE(decoded.bytes == original);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, LzhRealEncoder,
                         ::testing::Values(EncoderCase{"Lh5Level2", '5', '2', "-lh5-", kLzhLh5},
                                           EncoderCase{"Lh6Level0", '6', '0', "-lh6-", kLzhLh6},
                                           EncoderCase{"Lh7Level1", '7', '1', "-lh7-", kLzhLh7}),
                         [](const auto& info) { return std::string(info.param.name); });

// The archives and streams other packers made over the years (see the corpus README).
fs::path PeerCorpus() {
  return fs::path(QUERN_SOURCE_DIR) / "tests" / "data" / "lha-peer";
}

TEST(LzhPeerCorpus, EveryEntryMatchesItsChecksumButTheKnownBadOnes) {
  const fs::path root = PeerCorpus() / "archives";
  // Entries decoded to a wrong checksum, as expected: a packer that only borrows the -lh7- id,
  // and a cut archive.
  const std::set<std::string> kKnownBad = {"lhark04d/lh7.lzh", "lhark04d/lh7_long.lzh",
                                           "regression/truncated.lzh"};
  constexpr std::uint32_t kLargest = 16 << 20;  // the one larger (over 4 GiB) is left out
  std::set<std::string> bad;
  std::set<std::string> methodsSeen;
  for (const auto& file : fs::recursive_directory_iterator(root)) {
    const std::string ext = file.path().extension().string();
    if (ext != ".lzh" && ext != ".LZH" && ext != ".lha") continue;
    const std::string name = fs::relative(file.path(), root).generic_string();
    for (const LzhEntry& e : ReadEntries(ReadFileBytes(file.path()))) {
      const std::optional<LzhParameters> row = RowOf(e.method);
      if (!row || e.unpackedSize > kLargest) continue;
      methodsSeen.insert(e.method);
      const Decoded decoded = DecodeWithOutcome(*row, e.packed, e.unpackedSize);
      EXPECT_LE(decoded.bytes.size(), e.unpackedSize) << name;
      EXPECT_EQ(decoded.outcome == TDecodeOutcome::Complete, decoded.bytes.size() == e.unpackedSize)
          << name;
      if (decoded.outcome != TDecodeOutcome::Complete || Crc16Of(decoded.bytes) != e.crc)
        bad.insert(name);
      if (name == "regression/truncated.lzh") {
        EXPECT_EQ(decoded.outcome, TDecodeOutcome::InputEnded);
      }
    }
  }
  EXPECT_EQ(methodsSeen, (std::set<std::string>{"-lh4-", "-lh5-", "-lh6-", "-lh7-", "-lhx-"}));
  std::set<std::string> unexpected;
  std::set_difference(bad.begin(), bad.end(), kKnownBad.begin(), kKnownBad.end(),
                      std::inserter(unexpected, unexpected.end()));
  EXPECT_TRUE(unexpected.empty()) << *unexpected.begin();
  EXPECT_TRUE(bad.count("regression/truncated.lzh"));
}

struct RawStreamCase {
  const char* name;
  const char* file;
  LzhParameters row;
};

class LzhPeerStreams : public ::testing::TestWithParam<RawStreamCase> {};

TEST_P(LzhPeerStreams, DecodeToTheStoredCopy) {
  const fs::path dir = PeerCorpus() / "compressed";
  const Bytes original = ReadFileBytes(dir / "lh0.bin");  // stored, not packed
  const Decoded decoded =
      DecodeWithOutcome(GetParam().row, ReadFileBytes(dir / GetParam().file), std::ssize(original));
  EXPECT_EQ(decoded.outcome, TDecodeOutcome::Complete);
  EXPECT_EQ(decoded.bytes.size(), original.size());
  EXPECT_TRUE(decoded.bytes == original);
}

INSTANTIATE_TEST_SUITE_P(Cases, LzhPeerStreams,
                         ::testing::Values(RawStreamCase{"Lh5", "lh5.bin", kLzhLh5},
                                           RawStreamCase{"Lh6", "lh6.bin", kLzhLh6},
                                           RawStreamCase{"Lh7", "lh7.bin", kLzhLh7}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LzhDecoder, CutStream_StopsSoonAfterItsEndEvenWhenMuchMoreIsExpected) {
  if (!fs::exists("/usr/bin/jlha")) GTEST_SKIP() << "jlha (the jlha-utils package) is missing";
  const Bytes text = TextLike(300000);
  const std::vector<LzhEntry> entries = PackWithJlha({{"text", text}}, '7', '2');
  ASSERT_EQ(entries.size(), 1u);
  const Bytes& packed = entries[0].packed;
  // What the last few codes before the cut decode to from zero bits.
  constexpr std::size_t kGarbage = 8192;
  const struct {
    const char* name;
    std::size_t keep;
    std::size_t mostDecoded;
  } kCuts[] = {{"Nothing", 0, 0},
               {"OneByte", 1, kGarbage},
               {"AThird", packed.size() / 3, text.size() / 2},
               {"AllButTheLastByte", packed.size() - 1, text.size()}};
  for (const auto& cut : kCuts) {
    SCOPED_TRACE(cut.name);
    const Decoded decoded = DecodeWithOutcome(
        kLzhLh7, Bytes(packed.begin(), packed.begin() + cut.keep), std::int64_t{1} << 40);
    EXPECT_EQ(decoded.outcome, TDecodeOutcome::InputEnded);
    EXPECT_LE(decoded.bytes.size(), cut.mostDecoded);
    const std::size_t sure = decoded.bytes.size() > kGarbage ? decoded.bytes.size() - kGarbage : 0;
    EXPECT_TRUE(std::equal(decoded.bytes.begin(), decoded.bytes.begin() + sure, text.begin()));
  }
}

// ---- Streams written bit by bit

constexpr unsigned kLh5CountBits = 4;  // width of the position-code count, lh4 and lh5
constexpr unsigned kLh7CountBits = 5;  // lh6 and lh7

// A block whose every code has a single symbol, so its symbols take no bits: `count` times
// `symbol` (a byte, or 256 + match length - 3) with position code `position`.
void PutUniformBlock(BitWriter& w, unsigned count, unsigned symbol, unsigned position,
                     unsigned countBits = kLh5CountBits) {
  w.Put(count, 16);
  w.Put(0, 5).Put(0, 5);  // code-length alphabet: only symbol 0
  w.Put(0, 9).Put(symbol, 9);
  w.Put(0, countBits).Put(position, countBits);
}

// Block header and the code-length alphabet {0: one zero, 1: 3..18 zeros, 2: 20..531 zeros,
// 3: length 1}, each coded in two bits.
void PutHeaderWithFourLengthCodes(BitWriter& w, unsigned count) {
  w.Put(count, 16);
  w.Put(4, 5).Put(2, 3).Put(2, 3).Put(2, 3).Put(0, 2).Put(2, 3);
}

// Symbol lengths: `ones` symbols of one bit from symbol `first` (at least 20) on.
void PutOneBitSymbols(BitWriter& w, unsigned first, unsigned ones) {
  w.Put(first + ones, 9);
  w.Put(2, 2).Put(first - 20, 9);
  for (unsigned i = 0; i < ones; ++i)
    w.Put(3, 2);
}

struct HandCase {
  const char* name;
  LzhParameters row;
  std::function<void(BitWriter&)> write;
  std::int64_t unpackedSize;
  Bytes expected;
  TDecodeOutcome outcome = TDecodeOutcome::Complete;
};

Bytes Repeated(std::string_view parts, std::size_t times = 1) {
  Bytes out;
  for (std::size_t i = 0; i < times; ++i)
    for (char c : parts)
      out.push_back(static_cast<std::uint8_t>(c));
  return out;
}

Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class LzhHandWritten : public ::testing::TestWithParam<HandCase> {};

TEST_P(LzhHandWritten, DecodesToTheExpectedBytesAndStopsThere) {
  const HandCase& c = GetParam();
  BitWriter w;
  c.write(w);
  TLzhDecoder decoder(c.row);
  const Decoded decoded = DecodeWithOutcome(decoder, w.bytes(), c.unpackedSize);
  EXPECT_EQ(decoded.outcome, c.outcome);
  EXPECT_EQ(decoded.bytes.size(), c.expected.size());
  EXPECT_TRUE(decoded.bytes == c.expected);

  // Whatever the entry did, the next one starts clean.
  BitWriter next;
  PutUniformBlock(next, 3, 'z', 0);
  EXPECT_EQ(Decode(decoder, next.bytes(), 3), Repeated("zzz"));
}

// Every corrupt case follows a good block of "AAAA" and must hand on just that, and say why it
// stopped.
HandCase Corrupt(const char* name, TDecodeOutcome outcome, std::function<void(BitWriter&)> write) {
  return HandCase{name,
                  kLzhLh5,
                  [write](BitWriter& w) {
                    PutUniformBlock(w, 4, 'A', 0);
                    write(w);
                  },
                  1000,
                  Repeated("AAAA"),
                  outcome};
}
constexpr TDecodeOutcome kBadTable = TDecodeOutcome::BadTable;
constexpr TDecodeOutcome kBadCode = TDecodeOutcome::BadCode;

INSTANTIATE_TEST_SUITE_P(
    Cases, LzhHandWritten,
    ::testing::Values(
        HandCase{"OneLiteral", kLzhLh5, [](BitWriter& w) { PutUniformBlock(w, 1, 'Q', 0); }, 1,
                 Repeated("Q")},
        HandCase{"TwoOneBitLiterals", kLzhLh5,
                 [](BitWriter& w) {
                   PutHeaderWithFourLengthCodes(w, 4);
                   PutOneBitSymbols(w, 'A', 2);
                   w.Put(0, kLh5CountBits).Put(0, kLh5CountBits);
                   w.Put(0b0110, 4);
                 },
                 4, Repeated("ABBA")},
        HandCase{"LongestMatchesCutAtTheEntrySizeAcrossWindows", kLzhLh5,
                 [](BitWriter& w) {
                   PutUniformBlock(w, 1, 'A', 0);
                   PutUniformBlock(w, 65535, 256 + 256 - 3, 0);  // 256 bytes one back
                 },
                 100000, Repeated("A", 100000)},
        HandCase{"FarthestLh7Match", kLzhLh7,
                 [](BitWriter& w) {
                   PutUniformBlock(w, 1, 'a', 0, kLh7CountBits);
                   PutUniformBlock(w, 65535, 'b', 0, kLh7CountBits);
                   PutUniformBlock(w, 1, 256, 16, kLh7CountBits);  // 3 bytes, 2^15 + bits + 1 back
                   w.Put(0x7FFF, 15);
                 },
                 65539, Concat(Concat(Repeated("a"), Repeated("b", 65535)), Repeated("abb"))},
        // -lhx-: 2^19 back, the position's 18 plain bits read in two parts.
        HandCase{"FarthestLhxMatch", kLzhLhx,
                 [](BitWriter& w) {
                   PutUniformBlock(w, 1, 'a', 0, kLh7CountBits);
                   PutUniformBlock(w, 1, 'b', 0, kLh7CountBits);
                   PutUniformBlock(w, 2047, 256 + 256 - 3, 0, kLh7CountBits);  // 256 'b's each
                   PutUniformBlock(w, 1, 256 + 254 - 3, 0, kLh7CountBits);
                   PutUniformBlock(w, 1, 256, 19, kLh7CountBits);  // 3 bytes, 2^18 + bits + 1 back
                   w.Put(0x3FFFF, 18);
                 },
                 (1 << 19) + 3,
                 Concat(Concat(Repeated("a"), Repeated("b", (1 << 19) - 1)), Repeated("abb"))},
        HandCase{"UnusedPositionCodeOutOfRange", kLzhLh5,
                 [](BitWriter& w) { PutUniformBlock(w, 3, 'Z', 14); }, 3, Repeated("ZZZ")},
        Corrupt("NothingAfterTheFirstBlock", TDecodeOutcome::InputEnded, [](BitWriter&) {}),
        Corrupt("CutInsideTheSymbolLengths", TDecodeOutcome::InputEnded,
                [](BitWriter& w) {
                  PutHeaderWithFourLengthCodes(w, 1);
                  w.Put(300, 9);  // 300 lengths promised, none sent
                }),
        Corrupt("BlockOfNoSymbols", kBadTable, [](BitWriter& w) { PutUniformBlock(w, 0, 'B', 0); }),
        Corrupt("CodeLengthCountAbove19", kBadTable, [](BitWriter& w) { w.Put(1, 16).Put(20, 5); }),
        Corrupt("CodeLengthAbove16", kBadTable,
                [](BitWriter& w) { w.Put(1, 16).Put(1, 5).Put(7, 3).Put(0x3FF, 10).Put(0, 1); }),
        Corrupt("SymbolCountAbove510", kBadTable,
                [](BitWriter& w) {
                  PutHeaderWithFourLengthCodes(w, 1);
                  w.Put(511, 9);
                }),
        Corrupt("ZeroRunPastTheSymbols", kBadTable,
                [](BitWriter& w) {
                  PutHeaderWithFourLengthCodes(w, 1);
                  w.Put(510, 9).Put(3, 2).Put(2, 2).Put(511, 9);
                }),
        Corrupt("SymbolCodeIncomplete", kBadTable,
                [](BitWriter& w) {
                  PutHeaderWithFourLengthCodes(w, 1);
                  PutOneBitSymbols(w, 'B', 1);
                }),
        Corrupt("FourOneBitSymbols", kBadTable,
                [](BitWriter& w) {
                  PutHeaderWithFourLengthCodes(w, 1);
                  PutOneBitSymbols(w, 'B', 4);
                }),
        Corrupt("OnlySymbolOutOfRange", kBadCode,
                [](BitWriter& w) {
                  w.Put(1, 16).Put(0, 5).Put(0, 5).Put(0, 9).Put(510, 9).Put(0, 4).Put(0, 4);
                }),
        Corrupt("PositionCountAboveTheRowsCodes", kBadTable,
                [](BitWriter& w) {
                  PutHeaderWithFourLengthCodes(w, 1);
                  PutOneBitSymbols(w, 'B', 2);
                  w.Put(15, kLh5CountBits);
                }),
        HandCase{"LhxPositionCountAbove20",
                 kLzhLhx,
                 [](BitWriter& w) {
                   PutUniformBlock(w, 2, 'A', 0, kLh7CountBits);
                   PutHeaderWithFourLengthCodes(w, 1);
                   PutOneBitSymbols(w, 'B', 2);
                   w.Put(21, kLh7CountBits);
                 },
                 1000,
                 Repeated("AA"),
                 kBadTable},
        Corrupt("MatchWithPositionCodeOutOfRange", kBadCode,
                [](BitWriter& w) { PutUniformBlock(w, 1, 256, 14); })),
    [](const auto& info) { return std::string(info.param.name); });

// The literals-only streams the fault and bounds tables pack their -lh5- and -lhx- entries with:
// pseudo-random bytes over more than one block.
TEST(LzhDecoder, LiteralsOnlyStreams_DecodeToTheirBytes) {
  const Bytes data = PatternBytes(65535 + 300, 12);
  for (const auto& [row, countBits] :
       {std::pair{kLzhLh5, kLh5CountBits}, std::pair{kLzhLhx, kLh7CountBits}}) {
    SCOPED_TRACE(countBits);
    const Decoded decoded = DecodeWithOutcome(row, LzhLiteralsOf(data, countBits),
                                              static_cast<std::int64_t>(data.size()));
    EXPECT_EQ(decoded.outcome, TDecodeOutcome::Complete);
    EXPECT_TRUE(decoded.bytes == data);
  }
}

TEST(LzhDecoder, NothingToDecode_ReadsNothing) {
  for (const std::int64_t size : {std::int64_t{0}, std::int64_t{-1}}) {
    const Bytes packed = PatternBytes(100);
    MemoryDecoderIo io(packed);
    EXPECT_EQ(TLzhDecoder(kLzhLh5).Decode(io, size), TDecodeOutcome::Complete);
    EXPECT_TRUE(io.requests.empty());
    EXPECT_TRUE(io.decoded.empty());
  }
}

TEST(LzhDecoder, Garbage_NeverHandsOnMoreThanTheEntrySize) {
  constexpr std::int64_t kSize = 1 << 20;
  for (const LzhParameters& row : {kLzhLh4, kLzhLh5, kLzhLh6, kLzhLh7, kLzhLhx}) {
    TLzhDecoder decoder(row);
    for (std::uint32_t seed = 1; seed <= 30; ++seed) {
      const Bytes decoded = Decode(decoder, PatternBytes(3000, seed), kSize);
      EXPECT_LE(decoded.size(), static_cast<std::size_t>(kSize)) << seed;
    }
  }
}

}  // namespace
}  // namespace quern::test
