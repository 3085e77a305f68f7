#include "engine/lha/lha_header.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <vector>

#include "engine/support/date_values.h"
#include "engine/support/little_endian.h"
#include "engine/support/path_names.h"

namespace quern::lha {

namespace {

// Stored text ends at its first zero byte; some systems keep a comment behind it.
std::string TextUpToZero(std::span<const std::uint8_t> bytes) {
  const auto* begin = reinterpret_cast<const char*>(bytes.data());
  return std::string(begin, strnlen(begin, bytes.size()));
}

class THeaderParser {
 public:
  THeaderParser(const TLhaReadBytes& read, TLhaHeader& header) : read_(read), header_(header) {}

  TLhaHeaderRead Read(TStream32& archive, std::int64_t at) {
    header_ = TLhaHeader{};
    if (archive.Seek(at, soFromBeginning) != at) return TLhaHeaderRead::End;
    auto& bytes = header_.base.bytes;
    if (!ReadAll(bytes.data(), bytes.size()) || header_.base.HeaderSize() == 0)
      return TLhaHeaderRead::End;
    const TLhaBaseHeader& base = header_.base;
    // A level-2 header gives its length in two bytes, the others their size in one.
    const bool level2 = base.Level() == 2;
    if (level2 ? base.TotalLength() < kMinLevel2Length : base.HeaderSize() < kMinHeaderSize)
      return TLhaHeaderRead::Bad;
    if (level2) return ReadLevel2(at) ? TLhaHeaderRead::Entry : TLhaHeaderRead::End;
    if (base.Level() > 1) return TLhaHeaderRead::End;
    // A name longer than the header holds leaves no header to speak of.
    if (kBaseHeaderSize + base.NameLength() > std::size_t{base.HeaderSize()} + 2)
      return TLhaHeaderRead::Bad;
    return ReadLevel01(at) ? TLhaHeaderRead::Entry : TLhaHeaderRead::End;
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
    header_.dosDate = base.TimeStamp();
    header_.dataAt = at + static_cast<std::int64_t>(length);
    header_.dataSize = base.PackedSize();
    header_.nextAt = header_.dataAt + base.PackedSize();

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
        size = TakeExtendedHeader(ext, first);
      }
      header_.dataAt += taken;
      header_.dataSize -= taken;
    }
    header_.name = header_.extDirectory + header_.extName.value_or(name);
    return true;
  }

  bool ReadLevel2(std::int64_t at) {
    const TLhaBaseHeader& base = header_.base;
    const std::size_t length = base.TotalLength();
    std::vector<std::uint8_t> header(length);
    std::memcpy(header.data(), base.bytes.data(), kBaseHeaderSize);
    if (!ReadAll(header.data() + kBaseHeaderSize, length - kBaseHeaderSize)) return false;

    header_.crc = LoadLe16(&header[21]);
    // Every level-2 stamp is a Unix time, whichever system (OS id, byte 23) wrote it.
    header_.dosDate = DateValueToDos(UnixTimeToLocal(static_cast<std::int32_t>(base.TimeStamp())));
    header_.dataSize = base.PackedSize();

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
      size = TakeExtendedHeader(ext, first);
    }
    header_.dataAt = at + static_cast<std::int64_t>(std::max(pos, length));
    header_.nextAt = header_.dataAt + base.PackedSize();
    // Without a file-name extension the first extension is taken for the name.
    header_.name = header_.extDirectory + header_.extName.value_or(header_.firstExtData);
    return true;
  }

  // Takes what the readers use from one extended header (type, data, next size); returns the
  // size of the next one.
  std::uint16_t TakeExtendedHeader(std::span<const std::uint8_t> ext, bool first) {
    const std::span<const std::uint8_t> data = ext.subspan(1, ext.size() - kExtOverhead);
    switch (ext[0]) {
      case kExtFileName:
        header_.extName = TextUpToZero(data);
        break;
      case kExtDirectory:
        header_.extDirectory = AddTrailingBackslash(NormalizeSeparators(TextUpToZero(data)));
        break;
      default:
        break;
    }
    if (first) header_.firstExtData = TextUpToZero(data);
    return LoadLe16(ext.data() + ext.size() - 2);
  }

  const TLhaReadBytes& read_;
  TLhaHeader& header_;
};

}  // namespace

TLhaHeaderRead ReadLhaHeader(TStream32& archive, std::int64_t at, const TLhaReadBytes& read,
                             TLhaHeader& header) {
  return THeaderParser(read, header).Read(archive, at);
}

}  // namespace quern::lha
