#include "engine/lha/lha_header.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <vector>

#include "engine/support/date_values.h"
#include "engine/support/little_endian.h"
#include "engine/support/path_names.h"
#include "quern/display.h"

namespace quern::lha {

namespace {

// Stored text ends at its first zero byte; some systems keep a comment behind it.
std::string TextUpToZero(std::span<const std::uint8_t> bytes) {
  const auto* begin = reinterpret_cast<const char*>(bytes.data());
  return std::string(begin, strnlen(begin, bytes.size()));
}

constexpr std::uint64_t kMaxSize = std::uint64_t{1} << 56;

class THeaderParser {
 public:
  THeaderParser(const TLhaReadBytes& read, TLhaHeader& header) : read_(read), header_(header) {}

  TLhaHeaderRead Read(TStream32& archive, std::int64_t at) {
    // A header read over the last keeps its name's storage: readers reuse one for every entry.
    std::string name = std::move(header_.name);
    header_ = TLhaHeader{};
    name.clear();
    header_.name = std::move(name);
    if (archive.Seek(at, soFromBeginning) != at) return TLhaHeaderRead::End;
    auto& bytes = header_.base.bytes;
    const std::size_t got = read_(bytes.data(), bytes.size());
    // The archive ends at its end mark (a zero byte) or where the file ends between entries.
    // A level-2 header states its length in two bytes: one of 256, 512, ... begins with a zero
    // byte too, and is told from the end mark by the level and method that follow it.
    const TLhaBaseHeader& base = header_.base;
    const bool level2 = got == bytes.size() && base.Level() == 2 && bytes[2] == '-' &&
                        bytes[6] == '-' && base.TotalLength() >= kMinLevel2Length;
    if (got == 0 || (bytes[0] == 0 && !level2)) return TLhaHeaderRead::End;
    // A header that begins but is cut off by the end of the file.
    if (got < bytes.size()) return TLhaHeaderRead::Cut;
    if (base.Method() == TLhaMethod::Extractor) {
      header_.nextAt = at + base.ExtractorSpan();
      return TLhaHeaderRead::Skip;
    }
    header_.packedSize = base.PackedSize();
    header_.unpackedSize = base.UnpackedSize();
    switch (base.Level()) {
      case 0:
      case 1:
        // A name longer than the header holds leaves no header to speak of.
        if (base.HeaderSize() < kMinHeaderSize ||
            kBaseHeaderSize + base.NameLength() > std::size_t{base.HeaderSize()} + 2)
          return TLhaHeaderRead::Bad;
        return ReadLevel01(at) ? TLhaHeaderRead::Entry : TLhaHeaderRead::Cut;
      case 2:
        // A level-2 header gives its length in two bytes, the others their size in one.
        if (base.TotalLength() < kMinLevel2Length) return TLhaHeaderRead::Bad;
        return ReadLevel2(at) ? TLhaHeaderRead::Entry : TLhaHeaderRead::Cut;
      case 3:
        return ReadLevel3(at);
      default:
        return base.HeaderSize() < kMinHeaderSize ? TLhaHeaderRead::Bad : TLhaHeaderRead::End;
    }
  }

 private:
  bool ReadAll(std::uint8_t* buffer, std::size_t count) { return read_(buffer, count) == count; }

  bool ReadLevel01(std::int64_t at) {
    const TLhaBaseHeader& base = header_.base;
    const std::size_t length = std::size_t{base.HeaderSize()} + 2;
    const std::size_t nameLength = base.NameLength();
    std::vector<std::uint8_t> rest(length - kBaseHeaderSize);
    if (!ReadAll(rest.data(), rest.size())) return false;

    const std::span<const std::uint8_t> after(rest.data() + nameLength, rest.size() - nameLength);
    const std::string name = TextUpToZero(std::span(rest.data(), nameLength));
    // A header too short for its CRC stores none; its entry is held to a CRC of 0.
    if (after.size() >= 2) header_.crc = LoadLe16(after.data());
    if (after.size() >= 3 && base.Level() == 1) header_.os = static_cast<char>(after[2]);
    // Unix archivers keep the time and mode after a level-0 CRC.
    constexpr std::size_t kLevel0UnixFields = 2 + 12;
    if (base.Level() == 0 && after.size() >= kLevel0UnixFields && after[2] == 'U') {
      header_.os = 'U';
      header_.unixTime = LoadLe32(after.data() + 4);
      header_.unixMode = LoadLe16(after.data() + 8);
    }
    header_.dosDate = base.TimeStamp();
    header_.dataAt = at + static_cast<std::int64_t>(length);
    header_.dataSize = base.PackedSize();

    // Level 1 ends its header with the size of the first extension; the extensions follow the
    // header and count as packed data. (Level 0 keeps only system fields after its CRC.)
    constexpr std::size_t kLevel1Tail = 5;  // CRC, OS id and the first extension's size
    if (base.Level() == 1 && after.size() >= kLevel1Tail) {
      std::uint16_t size = LoadLe16(after.data() + after.size() - 2);
      std::int64_t taken = 0;
      std::vector<std::uint8_t> ext;
      for (bool first = true; size >= kExtOverhead && taken + size <= header_.dataSize;
           first = false) {
        ext.resize(size);
        if (!ReadAll(ext.data(), size)) break;
        taken += size;
        size = static_cast<std::uint16_t>(TakeExtendedHeader(ext, first, 2));
      }
      header_.dataAt += taken;
      // The size extension's packed size is that of the data alone.
      header_.dataSize = static_cast<std::int64_t>(header_.packedSize) -
                         (header_.packedSize == base.PackedSize() ? taken : 0);
    }
    header_.nextAt = header_.dataAt + header_.dataSize;
    header_.name.assign(header_.extDirectory).append(header_.extName ? *header_.extName : name);
    Settle();
    return true;
  }

  bool ReadLevel2(std::int64_t at) {
    const TLhaBaseHeader& base = header_.base;
    const std::size_t length = base.TotalLength();
    // The thread's buffer from header to header: most entries have a level-2 header.
    thread_local std::vector<std::uint8_t> header;
    header.resize(length);
    std::memcpy(header.data(), base.bytes.data(), kBaseHeaderSize);
    if (!ReadAll(header.data() + kBaseHeaderSize, length - kBaseHeaderSize)) return false;

    header_.crc = LoadLe16(&header[21]);
    header_.os = static_cast<char>(header[23]);
    // Every level-2 stamp is a Unix time, whichever system (OS id, byte 23) wrote it.
    header_.dosDate = DateValueToDos(UnixTimeToLocal(static_cast<std::int32_t>(base.TimeStamp())));

    // The extensions lie inside the header's length, padding may follow the last. OS-9/68k
    // archivers give a length that stops short of their last extension: that one is read on
    // past the length, the data follow it, and nothing after it is taken for an extension.
    std::size_t pos = kMinLevel2Length;
    std::uint16_t size = LoadLe16(&header[kLevel2ExtendedAt]);
    for (bool first = true; size >= kExtOverhead && pos < length; first = false) {
      if (pos + size > header.size()) {
        const std::size_t had = header.size();
        header.resize(pos + size);
        if (!ReadAll(header.data() + had, header.size() - had)) break;
      }
      const std::span<const std::uint8_t> ext(header.data() + pos, size);
      pos += size;
      size = static_cast<std::uint16_t>(TakeExtendedHeader(ext, first, 2));
    }
    header_.dataAt = at + static_cast<std::int64_t>(std::max(pos, length));
    FinishLevel23();
    return true;
  }

  // Level 3: level 2 with 4-byte sizes. Its length is bounded as level 2's is by its field, and
  // every extension must lie inside it.
  TLhaHeaderRead ReadLevel3(std::int64_t at) {
    const TLhaBaseHeader& base = header_.base;
    if (base.TotalLength() != kLevel3WordSize) return TLhaHeaderRead::Bad;
    std::vector<std::uint8_t> header(kLevel3Length);
    std::memcpy(header.data(), base.bytes.data(), kBaseHeaderSize);
    if (!ReadAll(header.data() + kBaseHeaderSize, kLevel3Length - kBaseHeaderSize))
      return TLhaHeaderRead::Cut;
    const std::size_t length = LoadLe32(&header[kLevel3LengthAt]);
    if (length < kLevel3Length || length > kMaxLevel3Length) return TLhaHeaderRead::Bad;
    header.resize(length);
    if (!ReadAll(header.data() + kLevel3Length, length - kLevel3Length)) return TLhaHeaderRead::Cut;

    header_.crc = LoadLe16(&header[21]);
    header_.os = static_cast<char>(header[23]);
    header_.dosDate = DateValueToDos(UnixTimeToLocal(static_cast<std::int32_t>(base.TimeStamp())));
    constexpr std::size_t kOverhead = 5;  // the type byte and a 4-byte next size
    std::size_t pos = kLevel3Length;
    std::uint32_t size = LoadLe32(&header[kLevel3ExtendedAt]);
    for (bool first = true; size >= kOverhead && size <= length - pos; first = false) {
      const std::span<const std::uint8_t> ext(header.data() + pos, size);
      pos += size;
      size = TakeExtendedHeader(ext, first, 4);
    }
    header_.dataAt = at + static_cast<std::int64_t>(length);
    FinishLevel23();
    return TLhaHeaderRead::Entry;
  }

  void FinishLevel23() {
    header_.dataSize = static_cast<std::int64_t>(header_.packedSize);
    header_.nextAt = header_.dataAt + header_.dataSize;
    // Without a file-name extension the first extension is taken for the name.
    header_.name.assign(header_.extDirectory)
        .append(header_.extName ? *header_.extName : header_.firstExtData);
    Settle();
  }

  // What the extensions say wins over the base header.
  void Settle() {
    if (header_.unixTime)
      header_.dosDate =
          DateValueToDos(UnixTimeToLocal(static_cast<std::int32_t>(*header_.unixTime)));
  }

  // Takes what the readers use from one extended header (type, data, next size of
  // `sizeWidth` bytes); returns the size of the next one.
  std::uint32_t TakeExtendedHeader(std::span<const std::uint8_t> ext, bool first,
                                   std::size_t sizeWidth) {
    const std::span<const std::uint8_t> data = ext.subspan(1, ext.size() - 1 - sizeWidth);
    switch (ext[0]) {
      case kExtFileName:
        header_.extName = TextUpToZero(data);
        break;
      case kExtDirectory:
        header_.extDirectory = AddTrailingBackslash(NormalizeSeparators(TextUpToZero(data)));
        break;
      case kExtSizes:
        // Sizes no file system holds are not taken: the data of the entry would wrap the
        // positions past it.
        if (data.size() >= 16 && LoadLe64(data.data()) <= kMaxSize &&
            LoadLe64(data.data() + 8) <= kMaxSize) {
          header_.packedSize = LoadLe64(data.data());
          header_.unpackedSize = LoadLe64(data.data() + 8);
        }
        break;
      case kExtUnixMode:
        if (data.size() >= 2) header_.unixMode = LoadLe16(data.data());
        break;
      case kExtUnixTime:
        if (data.size() >= 4) header_.unixTime = LoadLe32(data.data());
        break;
      default:
        break;
    }
    if (first) header_.firstExtData = TextUpToZero(data);
    const std::uint8_t* next = ext.data() + ext.size() - sizeWidth;
    return sizeWidth == 4 ? LoadLe32(next) : LoadLe16(next);
  }

  const TLhaReadBytes& read_;
  TLhaHeader& header_;
};

}  // namespace

bool NameInUtf8(const TLhaHeader& header) {
  return header.os == 'U' && IsValidUtf8(header.name);
}

bool IsDirectoryEntry(const TLhaHeader& header) {
  constexpr std::uint8_t kAttrDirectory = 0x10;
  // Amiga archivers keep the file's protection bits in the attribute byte, where 0x10 is the
  // archived flag.
  return header.base.Method() == TLhaMethod::Directory ||
         (header.os != 'A' && (header.base.Attributes() & kAttrDirectory) != 0);
}

std::optional<std::int64_t> UnixStampOf(const TLhaHeader& header) {
  if (header.unixTime) return static_cast<std::uint32_t>(*header.unixTime);
  if (header.base.Level() >= 2) return header.base.TimeStamp();
  return std::nullopt;
}

std::optional<TLhaLink> LinkOf(const TLhaHeader& header) {
  const std::size_t bar = header.name.find('|');
  if (header.base.Method() != TLhaMethod::Directory || bar == std::string::npos)
    return std::nullopt;
  TLhaLink link{header.name.substr(0, bar), header.name.substr(bar + 1)};
  std::replace(link.target.begin(), link.target.end(), '\\', '/');
  return link;
}

TLhaHeaderRead ReadLhaHeader(TStream32& archive, std::int64_t at, const TLhaReadBytes& read,
                             TLhaHeader& header) {
  return THeaderParser(read, header).Read(archive, at);
}

}  // namespace quern::lha
