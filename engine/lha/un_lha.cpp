#include "engine/lha/un_lha.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/base/err_msgs.h"
#include "engine/lha/lh1_decoder.h"
#include "engine/lha/lz5_decoder.h"
#include "engine/lha/lzs_decoder.h"
#include "engine/support/crc.h"
#include "engine/support/little_endian.h"
#include "engine/support/qrn_gbls.h"

namespace quern {

namespace {

// Stored text ends at its first zero byte; some systems keep a comment behind it.
std::string TextUpToZero(std::span<const std::uint8_t> bytes) {
  const auto* begin = reinterpret_cast<const char*>(bytes.data());
  return std::string(begin, strnlen(begin, bytes.size()));
}

}  // namespace

bool TUnLha::ReadBaseHeader(TStream32& archive, std::int64_t at) {
  header_ = THeader{};
  if (archive.Seek(at, soFromBeginning) != at) return false;
  auto& bytes = header_.base.bytes;
  return ReadBlock(archive, bytes.data(), bytes.size(), kCrcNone, false) == bytes.size() &&
         header_.base.HeaderSize() != 0;
}

bool TUnLha::ReadRestOfHeader(TStream32& archive, std::int64_t at) {
  const lha::TLhaBaseHeader& base = header_.base;
  // A level-2 header gives its length in two bytes, the others their size in one.
  const bool level2 = base.Level() == 2;
  if (level2 ? base.TotalLength() < lha::kMinLevel2Length
             : base.HeaderSize() < lha::kMinHeaderSize) {
    ReportError(ArchiveFile(), "", kNoVolume, ec::kBadFileHeader);
    return false;
  }
  if (level2) return ReadLevel2(archive, at);
  if (base.Level() <= 1) return ReadLevel01(archive, at);
  return false;
}

bool TUnLha::ReadLevel01(TStream32& archive, std::int64_t at) {
  const lha::TLhaBaseHeader& base = header_.base;
  const std::size_t length = std::size_t{base.HeaderSize()} + 2;
  const std::size_t nameLength = base.NameLength();
  // A name longer than the header holds leaves no header to speak of.
  if (lha::kBaseHeaderSize + nameLength > length) {
    ReportError(ArchiveFile(), "", kNoVolume, ec::kBadFileHeader);
    return false;
  }
  std::vector<std::uint8_t> rest(length - lha::kBaseHeaderSize);
  if (ReadBlock(archive, rest.data(), rest.size(), kCrcNone, false) != rest.size()) return false;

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
    for (bool first = true; size >= lha::kExtOverhead && taken + size <= header_.dataSize;
         first = false) {
      ext.resize(size);
      if (ReadBlock(archive, ext.data(), size, kCrcNone, false) != size) break;
      taken += size;
      size = TakeExtendedHeader(ext, first);
    }
    header_.dataAt += taken;
    header_.dataSize -= taken;
  }
  header_.name = header_.extDirectory + header_.extName.value_or(name);
  return true;
}

bool TUnLha::ReadLevel2(TStream32& archive, std::int64_t at) {
  const lha::TLhaBaseHeader& base = header_.base;
  const std::size_t length = base.TotalLength();
  std::vector<std::uint8_t> header(length);
  std::memcpy(header.data(), base.bytes.data(), lha::kBaseHeaderSize);
  const std::size_t restSize = length - lha::kBaseHeaderSize;
  if (ReadBlock(archive, header.data() + lha::kBaseHeaderSize, restSize, kCrcNone, false) !=
      restSize)
    return false;

  header_.crc = LoadLe16(&header[21]);
  // Every level-2 stamp is a Unix time, whichever system (OS id, byte 23) wrote it.
  header_.dosDate = DateValueToDos(UnixTimeToLocal(static_cast<std::int32_t>(base.TimeStamp())));
  header_.dataSize = base.PackedSize();

  // The extensions lie inside the header's length, padding may follow the last. OS-9/68k
  // archivers give a length that stops short of their last extension: that one is read on past
  // the length, the data follow it, and nothing after it is taken for an extension.
  std::size_t pos = lha::kMinLevel2Length;
  std::uint16_t size = LoadLe16(&header[lha::kLevel2ExtendedAt]);
  for (bool first = true; size >= lha::kExtOverhead && pos < length; first = false) {
    if (pos + size > header.size()) {
      const std::size_t had = header.size();
      header.resize(pos + size);
      if (ReadBlock(archive, header.data() + had, header.size() - had, kCrcNone, false) !=
          header.size() - had)
        break;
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

std::uint16_t TUnLha::TakeExtendedHeader(std::span<const std::uint8_t> ext, bool first) {
  const std::span<const std::uint8_t> data = ext.subspan(1, ext.size() - lha::kExtOverhead);
  switch (ext[0]) {
    case lha::kExtFileName:
      header_.extName = TextUpToZero(data);
      break;
    case lha::kExtDirectory:
      header_.extDirectory = AddTrailingBackslash(NormalizeSeparators(TextUpToZero(data)));
      break;
    default:
      break;
  }
  if (first) header_.firstExtData = TextUpToZero(data);
  return LoadLe16(ext.data() + ext.size() - 2);
}

void TUnLha::ScanPass(TStream32& archive, TUnBaseHeaderObj& list) {
  std::int64_t at = ArchiveOffset();
  while (ReadBaseHeader(archive, at)) {
    if (Cancel()) break;
    if (!ReadRestOfHeader(archive, at)) break;
    storedName_ = OemNameToAnsi(header_.name, TranslateOemChar());
    BuildOutputName(storedName_);
    // Entries of methods not decoded here are listed too: their extraction reports them.
    if (SpecListTest(storedName_)) {
      ListEntry(list, {header_.base.Attributes(), 0, at}, header_.dosDate,
                header_.base.PackedSize(), header_.base.UnpackedSize());
    }
    at = header_.nextAt;
  }
}

TUnBase::THeaderRead TUnLha::ReadEntryHeader(TStream32& archive, const TScanItem& item,
                                             std::string& storedName) {
  if (!ReadBaseHeader(archive, item.offset) || !ReadRestOfHeader(archive, item.offset))
    return THeaderRead::End;
  storedName = header_.name;
  entryInfo_.Flags = 0;
  entryInfo_.Method = static_cast<unsigned char>(header_.base.MethodLetter());
  entryInfo_.PackedSize = header_.dataSize;
  entryInfo_.UnpackedSize = header_.base.UnpackedSize();
  // A name without a file part and no data is a directory, whatever the method says: some
  // archivers store directories as empty stored entries.
  const lha::TLhaMethod method = header_.base.Method();
  entryInfo_.Directory = method == lha::TLhaMethod::Directory ||
                         (OemNameToAnsi(header_.name, TranslateOemChar()).ends_with('\\') &&
                          entryInfo_.UnpackedSize == 0);
  entryInfo_.Decodable = method != lha::TLhaMethod::Unsupported;
  entryInfo_.CrcMode = kCrc16;
  entryInfo_.Crc = header_.crc;
  entryInfo_.Attributes = header_.base.Attributes();
  entryInfo_.DosDateTime = header_.dosDate;
  return THeaderRead::Entry;
}

TDecodeOutcome TUnLha::DecodeEntryData(TStream32& archive, TStream32& out) {
  archive.Seek(header_.dataAt, soFromBeginning);
  switch (header_.base.Method()) {
    case lha::TLhaMethod::Stored:
      return CopyStored(archive, out, entryInfo_, kCrc16);
    case lha::TLhaMethod::Lh1:
      return DecodeEntry(
          archive, out, entryInfo_, kCrc16, false, outputFileName_, kNoVolume,
          [this](TDecoderIo& io) { return TLh1Decoder().Decode(io, entryInfo_.UnpackedSize); });
    case lha::TLhaMethod::Lh4:
      return DecodeLzh(archive, out, entryInfo_, kLzhLh4, kCrc16, false);
    case lha::TLhaMethod::Lh5:
      return DecodeLzh(archive, out, entryInfo_, kLzhLh5, kCrc16, false);
    case lha::TLhaMethod::Lh6:
      return DecodeLzh(archive, out, entryInfo_, kLzhLh6, kCrc16, false);
    case lha::TLhaMethod::Lh7:
      return DecodeLzh(archive, out, entryInfo_, kLzhLh7, kCrc16, false);
    case lha::TLhaMethod::Lzs:
      return DecodeEntry(
          archive, out, entryInfo_, kCrc16, false, outputFileName_, kNoVolume,
          [this](TDecoderIo& io) { return TLzsDecoder().Decode(io, entryInfo_.UnpackedSize); });
    case lha::TLhaMethod::Lz5:
      return DecodeEntry(
          archive, out, entryInfo_, kCrc16, false, outputFileName_, kNoVolume,
          [this](TDecoderIo& io) { return TLz5Decoder().Decode(io, entryInfo_.UnpackedSize); });
    case lha::TLhaMethod::Directory:
    case lha::TLhaMethod::Unsupported:
      break;
  }
  RaiseError(outputFileName_, "", kNoVolume, ec::kUnsupportedMethod);
  return TDecodeOutcome::Unsupported;
}

}  // namespace quern
