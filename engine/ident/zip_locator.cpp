#include "engine/ident/zip_locator.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/crypt/cipher.h"
#include "engine/support/little_endian.h"
#include "engine/support/streams.h"

namespace quern {

namespace {

constexpr std::int64_t kTailWindow = 32768;
constexpr int kLocalSearchBlocks = 4;
constexpr std::size_t kEndRecordSize = 22;
constexpr std::size_t kWideEndRecordSize = 26;
constexpr std::size_t kCentralHeaderSize = 46;
constexpr std::size_t kLocalHeaderSize = 30;
constexpr std::size_t kZip64LocatorSize = 20;
constexpr std::size_t kZip64EndRecordSize = 56;

// Scrambled records are deciphered from a key state of their own: the cipher's three initial
// key words, each ANDed with another of them.
constexpr std::uint32_t kInitialKey0 = 0x12345678;
constexpr std::uint32_t kInitialKey1 = 0x23456789;
constexpr std::uint32_t kInitialKey2 = 0x34567890;
constexpr std::uint32_t kScrambleKey0 = kInitialKey0 & kInitialKey2;
constexpr std::uint32_t kScrambleKey1 = kInitialKey1 & kInitialKey0;
constexpr std::uint32_t kScrambleKey2 = kInitialKey2 & kInitialKey1;

bool SignatureAt(std::span<const std::uint8_t> bytes, std::size_t at, std::uint8_t second,
                 std::uint8_t third, std::uint8_t fourth) {
  return bytes.size() >= 4 && at <= bytes.size() - 4 && bytes[at] == 'P' &&
         bytes[at + 1] == second && bytes[at + 2] == third && bytes[at + 3] == fourth;
}

// Either of the two record kinds whose signatures run "P" K/L/M/N, then two fixed bytes.
bool VariantHeaderAt(std::span<const std::uint8_t> bytes, std::size_t at, std::uint8_t third,
                     std::uint8_t fourth) {
  for (std::uint8_t second : {'K', 'L', 'M', 'N'})
    if (SignatureAt(bytes, at, second, third, fourth)) return true;
  return false;
}

// Up to `count` bytes at `position`; what came (nothing for a position before the file).
std::vector<std::uint8_t> ReadAt(TStream32& stream, std::int64_t position, std::size_t count) {
  if (position < 0 || stream.Seek(position, soFromBeginning) != position) return {};
  std::vector<std::uint8_t> bytes(count);
  bytes.resize(stream.Read(bytes.data(), count));
  return bytes;
}

// A 64-bit field of the file as a position; a value past the signed range lies nowhere.
std::int64_t AsPosition(std::uint64_t value) {
  return value > static_cast<std::uint64_t>(INT64_MAX) ? -1 : static_cast<std::int64_t>(value);
}

}  // namespace

std::optional<std::size_t> FindEndRecord(std::span<const std::uint8_t> window) {
  for (std::size_t at = window.size() >= 4 ? window.size() - 4 + 1 : 0; at-- > 0;) {
    if (window[at] != 'P' || window[at + 2] != 0x05 || window[at + 3] != 0x06) continue;
    const std::uint8_t second = window[at + 1];
    if (second == 'K' || second == 'L' || second == '[' || second == '\\') return at;
  }
  return std::nullopt;
}

bool IsCentralHeader(std::span<const std::uint8_t> bytes) {
  return VariantHeaderAt(bytes, 0, 0x01, 0x02);
}

bool IsLocalHeader(std::span<const std::uint8_t> bytes) {
  return VariantHeaderAt(bytes, 0, 0x03, 0x04);
}

bool IsScrambled(std::span<const std::uint8_t, 4> signature) {
  return signature[1] == 'L' || signature[1] == 'N' || signature[1] == '\\';
}

void Descramble(std::span<std::uint8_t> afterSignature) {
  TTraditionalCipher cipher;
  cipher.SetKeys(kScrambleKey0, kScrambleKey1, kScrambleKey2);
  cipher.DecodeBuffer(afterSignature.data(), afterSignature.size());
}

namespace {

// The end record as found in the file's tail.
struct TEndRecordAt {
  std::vector<std::uint8_t> window;  // the tail searched
  std::int64_t windowStart = 0;      // where the window starts in the file
  std::size_t at = 0;                // where the record starts in the window
  bool wide = false;                 // a wide end record, with a 64-bit directory position

  std::int64_t Position() const { return windowStart + static_cast<std::int64_t>(at); }
};

// Searches the last `windowSize` bytes of the file for the last end record. Copies it
// (deciphered when scrambled) into z.endRecord and sets zfEndRecord, and the ZIP64 flags for a
// locator and its end record right before it.
std::optional<TEndRecordAt> ReadEndRecord(TStream32& stream, std::int64_t archiveSize,
                                          std::int64_t windowSize, ZipLocation& z) {
  TEndRecordAt end;
  end.windowStart = archiveSize - windowSize;
  end.window = ReadAt(stream, end.windowStart, static_cast<std::size_t>(windowSize));
  const auto found = FindEndRecord(end.window);
  if (!found) return std::nullopt;

  const std::vector<std::uint8_t>& window = end.window;
  const std::size_t at = end.at = *found;
  z.flags = zfEndRecord;
  end.wide = window[at + 1] == '[' || window[at + 1] == '\\';
  const std::size_t recordSize = end.wide ? kWideEndRecordSize : kEndRecordSize;
  const std::size_t held = std::min(recordSize, window.size() - at);
  std::copy_n(window.begin() + static_cast<std::ptrdiff_t>(at), held, z.endRecord.begin());
  if (held > 4 && IsScrambled(std::span<const std::uint8_t, 4>(z.endRecord.data(), 4)))
    Descramble(std::span(z.endRecord).subspan(4, held - 4));

  // A ZIP64 locator right before the end record, and its end record right before that.
  if (at >= kZip64LocatorSize && SignatureAt(window, at - kZip64LocatorSize, 'K', 0x06, 0x07)) {
    z.flags |= zfZip64Locator;
    if (at >= kZip64LocatorSize + kZip64EndRecordSize &&
        SignatureAt(window, at - kZip64LocatorSize - kZip64EndRecordSize, 'K', 0x06, 0x06))
      z.flags |= zfZip64EndRecord;
  }
  return end;
}

// Where the directory ends at the end record, by the directory size the record gives.
std::int64_t DirectoryBehindEnd(const TEndRecordAt& end, const ZipLocation& z) {
  return end.Position() - std::int64_t{LoadLe32(z.endRecord.data() + 12)};
}

// Where the records say the directory starts: the wide record's position, the ZIP64 locator's
// (less the directory size of its end record), or right behind the end record; -1 for a
// 64-bit value that lies nowhere.
std::int64_t RecordedDirectory(const TEndRecordAt& end, const ZipLocation& z) {
  if (end.wide) return AsPosition(LoadLe64(z.endRecord.data() + 16));
  constexpr std::uint8_t kZip64 = zfZip64Locator | zfZip64EndRecord;
  if ((z.flags & kZip64) != kZip64) return DirectoryBehindEnd(end, z);
  const std::size_t locatorAt = end.at - kZip64LocatorSize;
  const std::size_t zip64EndAt = locatorAt - kZip64EndRecordSize;
  return AsPosition(LoadLe64(end.window.data() + locatorAt + 8) -
                    LoadLe64(end.window.data() + zip64EndAt + 40));
}

// What reading the directory's first central header found.
struct TDirectoryCheck {
  enum class TStatus {
    Confirmed,   // a central header: the directory is there
    NotCentral,  // something else where the directory should be
    Unreadable,  // the file ends before a whole central header
  };
  TStatus status = TStatus::Unreadable;
  std::int64_t position = 0;          // where the central header was read
  std::vector<std::uint8_t> central;  // its bytes, as read
  std::int64_t prefix = 0;            // how far the data lie behind where the records say
};

// Reads the central header where the records put the directory; where the file ends first,
// or no central header is there, reads right behind the end record instead.
TDirectoryCheck ConfirmDirectory(TStream32& stream, const TEndRecordAt& end, const ZipLocation& z) {
  using TStatus = TDirectoryCheck::TStatus;
  TDirectoryCheck check;
  const std::int64_t behindEnd = DirectoryBehindEnd(end, z);
  check.position = RecordedDirectory(end, z);
  check.central = ReadAt(stream, check.position, kCentralHeaderSize);
  if (check.central.size() < kCentralHeaderSize) {
    check.position = behindEnd;
    check.central = ReadAt(stream, check.position, kCentralHeaderSize);
    if (check.central.size() < kCentralHeaderSize) return check;
  }
  if (IsCentralHeader(check.central)) {
    check.status = TStatus::Confirmed;
    return check;
  }
  // Data put behind other data keep their recorded offsets; the directory still ends at the
  // end record.
  check.position = behindEnd;
  check.central = ReadAt(stream, check.position, kCentralHeaderSize);
  if (check.central.size() < kCentralHeaderSize) return check;
  if (!IsCentralHeader(check.central)) {
    check.status = TStatus::NotCentral;
    return check;
  }
  check.status = TStatus::Confirmed;
  const std::uint64_t recorded =
      end.wide ? LoadLe64(z.endRecord.data() + 16) : LoadLe32(z.endRecord.data() + 16);
  check.prefix = static_cast<std::int64_t>(static_cast<std::uint64_t>(check.position) - recorded);
  return check;
}

// Takes a confirmed directory: its position, and whether its first central header points at a
// local header.
void TakeDirectory(TStream32& stream, TDirectoryCheck& directory, ZipLocation& z) {
  std::vector<std::uint8_t>& central = directory.central;
  z.flags |= zfCentralHeader;
  z.position = directory.position;
  if (IsScrambled(std::span<const std::uint8_t, 4>(central.data(), 4)))
    Descramble(std::span(central).subspan(4));
  const std::uint64_t local =
      std::uint64_t{LoadLe32(central.data() + 42)} + static_cast<std::uint64_t>(directory.prefix);
  const auto header = ReadAt(stream, AsPosition(local), kLocalHeaderSize);
  if (header.size() == kLocalHeaderSize && IsLocalHeader(header)) z.flags |= zfLocalHeader;
}

// Without a directory: the first local header in the first blocks of `blockSize` bytes.
void FindFirstLocalHeader(TStream32& stream, std::int64_t blockSize, ZipLocation& z) {
  for (int block = 0; block < kLocalSearchBlocks; ++block) {
    const std::vector<std::uint8_t> bytes =
        ReadAt(stream, block * blockSize, static_cast<std::size_t>(blockSize));
    if (bytes.empty()) break;
    z.position = -1;
    for (std::size_t j = 0; j + 4 <= bytes.size(); ++j) {
      if (VariantHeaderAt(bytes, j, 0x03, 0x04)) {
        z.position = block * blockSize + static_cast<std::int64_t>(j);
        z.flags = zfLocalHeader;
        return;
      }
    }
  }
}

}  // namespace

ZipLocation LocateZipDirectory(TStream32& stream, std::int64_t archiveSize) {
  ZipLocation z;
  if (archiveSize <= 0) return z;
  // A small file's window leaves out its first byte, as a record can't start before the tail.
  const std::int64_t window = archiveSize > kTailWindow ? kTailWindow : archiveSize - 1;
  const std::optional<TEndRecordAt> end = ReadEndRecord(stream, archiveSize, window, z);
  if (!end) return z;
  TDirectoryCheck directory = ConfirmDirectory(stream, *end, z);
  switch (directory.status) {
    case TDirectoryCheck::TStatus::Confirmed:
      TakeDirectory(stream, directory, z);
      break;
    case TDirectoryCheck::TStatus::NotCentral:
      FindFirstLocalHeader(stream, window, z);
      break;
    case TDirectoryCheck::TStatus::Unreadable:
      break;
  }
  return z;
}

}  // namespace quern
