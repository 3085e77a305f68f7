#include "engine/lha/un_lha.h"

#include "engine/base/decode_ahead.h"
#include "engine/base/err_msgs.h"
#include "engine/decoders/lzh_decoder.h"
#include "engine/decoders/parallel_decode.h"
#include "engine/lha/lh1_decoder.h"
#include "engine/lha/lh2_decoder.h"
#include "engine/lha/lh3_decoder.h"
#include "engine/lha/lha_locate.h"
#include "engine/lha/lz5_decoder.h"
#include "engine/lha/lzs_decoder.h"
#include "engine/lha/mac_binary.h"
#include "engine/lha/pm1_decoder.h"
#include "engine/lha/pm2_decoder.h"
#include "engine/support/crc.h"
#include "engine/support/date_values.h"
#include "engine/support/little_endian.h"
#include "engine/support/path_names.h"

namespace quern {

lha::TLhaHeaderRead TLhaUnpacker::ReadHeader(TStream32& archive, std::int64_t at) {
  // Through ReadBlock, so that a run sees which entry's header it reads.
  const lha::TLhaHeaderRead read = lha::ReadLhaHeader(
      archive, at,
      [&](std::uint8_t* buffer, std::size_t count) {
        return ReadBlock(archive, buffer, count, kPlainBlock);
      },
      header_);
  if (read == lha::TLhaHeaderRead::Bad)
    ReportError(ArchiveFile(), "", kNoVolume, codes::kBadHeader);
  // The entries before the cut are still extracted.
  if (read == lha::TLhaHeaderRead::Cut)
    ReportError(ArchiveFile(), "", kNoVolume, codes::kReadError);
  return read;
}

void TLhaUnpacker::ScanPass(TStream32& archive, TUnBaseHeaderObj& list) {
  const std::int64_t first =
      lha::ChainStart(archive, ArcType(), ArchiveOffset()).value_or(ArchiveOffset());
  for (std::int64_t at = first; !Cancel(); at = header_.nextAt) {
    const lha::TLhaHeaderRead read = ReadHeader(archive, at);
    if (read == lha::TLhaHeaderRead::Skip) continue;
    if (read != lha::TLhaHeaderRead::Entry) break;
    const auto link = lha::LinkOf(header_);
    storedName_ = OemNameToAnsi(link ? link->name : header_.name,
                                TranslateOemChar() && !lha::NameInUtf8(header_));
    BuildOutputName(storedName_);
    // Entries of methods not decoded here are listed too: their extraction reports them.
    if (SpecListTest(storedName_)) {
      ListEntry(list, {header_.base.Attributes(), 0, at}, header_.dosDate,
                static_cast<std::int64_t>(header_.packedSize),
                static_cast<std::int64_t>(header_.unpackedSize));
    }
  }
}

namespace {

// The entry a header describes, as the extraction pass acts on it; `translateOem` as the
// component's TranslateOemChar.
TEntryInfo EntryOf(const lha::TLhaHeader& header, bool translateOem) {
  TEntryInfo entry;
  entry.StoredName = header.name;
  entry.Method = static_cast<unsigned char>(header.base.MethodLetter());
  entry.PackedSize = header.dataSize;
  entry.UnpackedSize = static_cast<std::int64_t>(header.unpackedSize);
  entry.NameInAnsi = lha::NameInUtf8(header);
  // A name without a file part and no data is a directory, whatever the method says: some
  // archivers store directories as empty stored entries.
  // Only a name stored with a separator last can end in one translated: no character of an OEM
  // code page becomes "\\" but that byte, which may still be the second half of one.
  const char last = header.name.empty() ? '\0' : header.name.back();
  entry.Directory =
      lha::IsDirectoryEntry(header) || (entry.UnpackedSize == 0 && (last == '\\' || last == '/') &&
                                        OemNameToAnsi(header.name, translateOem).ends_with('\\'));
  if (const auto link = lha::LinkOf(header)) {
    entry.StoredName = link->name;
    entry.LinkTarget = link->target;
    entry.Directory = false;
  }
  // Permission bits of regular files; a directory keeps what it was made with, so that the
  // entries after it can still be written into it.
  constexpr std::uint16_t kUnixFileType = 0xF000, kUnixRegularFile = 0x8000;
  if (header.unixMode && !entry.Directory &&
      ((*header.unixMode & kUnixFileType) == kUnixRegularFile ||
       (*header.unixMode & kUnixFileType) == 0))
    entry.UnixMode = *header.unixMode & 0777;
  entry.Decodable = header.base.Method() != lha::TLhaMethod::Unsupported;
  entry.CrcMode = kCrc16;
  // A directory's data (OS/2 keeps extended attributes there) are not extracted: nothing to check.
  entry.Crc = entry.Directory ? 0 : header.crc;
  entry.Attributes = header.base.Attributes();
  entry.DosDateTime = header.dosDate;
  entry.UnixTime = lha::UnixStampOf(header);
  return entry;
}

}  // namespace

TUnBase::THeaderRead TLhaUnpacker::ReadEntryHeader(TStream32& archive, const TScanItem& item,
                                                   TEntryInfo& entry) {
  // The worker read this very header, with the bytes it decoded.
  if (const TDecodedEntry* ahead = DecodedAhead()) {
    entry = ahead->entry;
    return THeaderRead::Entry;
  }
  if (ReadHeader(archive, item.offset) != lha::TLhaHeaderRead::Entry) return THeaderRead::End;
  entry = EntryOf(header_, TranslateOemChar());
  return THeaderRead::Entry;
}

namespace {

// The LZH row of a method, for the methods the one static-Huffman decoder serves.
std::optional<LzhParameters> LzhRowOf(lha::TLhaMethod method) {
  switch (method) {
    case lha::TLhaMethod::Lh4:
      return kLzhLh4;
    case lha::TLhaMethod::Lh5:
      return kLzhLh5;
    case lha::TLhaMethod::Lh6:
      return kLzhLh6;
    case lha::TLhaMethod::Lh7:
      return kLzhLh7;
    case lha::TLhaMethod::Lhx:
      return kLzhLhx;
    default:
      return std::nullopt;
  }
}

// A decoder of one of the reader's own methods, made anew for the entry.
template <class TDecoder>
std::function<TDecodeOutcome(TDecoderIo&)> FreshDecoder(std::int64_t unpackedSize) {
  return [unpackedSize](TDecoderIo& io) { return TDecoder().Decode(io, unpackedSize); };
}

}  // namespace

TDecodeOutcome TLhaUnpacker::DecodeEntryData(TStream32& archive, const TEntryInfo& entry,
                                             TStream32& output) {
  // A Mac file comes out as its data fork, without the MacBinary wrapping MacLHA gives it.
  std::optional<lha::TMacBinaryData> macFile;
  if (header_.os == 'm') macFile.emplace(output, header_.unpackedSize);
  TStream32& out = macFile ? static_cast<TStream32&>(*macFile) : output;
  archive.Seek(header_.dataAt, soFromBeginning);
  const lha::TLhaMethod method = header_.base.Method();
  if (const std::optional<LzhParameters> row = LzhRowOf(method))
    return DecodeLzh(archive, out, entry, *row, {.crc = kCrc16});
  const std::int64_t size = entry.UnpackedSize;
  std::function<TDecodeOutcome(TDecoderIo&)> decode;
  switch (method) {
    case lha::TLhaMethod::Stored:
      return CopyStored(archive, out, entry, kCrc16);
    case lha::TLhaMethod::Lh1:
      decode = FreshDecoder<TLh1Decoder>(size);
      break;
    case lha::TLhaMethod::Lh2:
      decode = FreshDecoder<TLh2Decoder>(size);
      break;
    case lha::TLhaMethod::Lh3:
      decode = FreshDecoder<TLh3Decoder>(size);
      break;
    case lha::TLhaMethod::Lzs:
      decode = FreshDecoder<TLzsDecoder>(size);
      break;
    case lha::TLhaMethod::Lz5:
      decode = FreshDecoder<TLz5Decoder>(size);
      break;
    case lha::TLhaMethod::Pm1:
      decode = FreshDecoder<TPm1Decoder>(size);
      break;
    case lha::TLhaMethod::Pm2:
      decode = FreshDecoder<TPm2Decoder>(size);
      break;
    default:  // the LZH rows above; directories, extractors and methods not decoded here
      break;
  }
  if (decode)
    return DecodeEntry(archive, out, entry, {.crc = kCrc16}, outputFileName_, kNoVolume, decode);
  RaiseError(outputFileName_, "", kNoVolume, codes::kUnsupportedMethod);
  return TDecodeOutcome::Unsupported;
}

TAheadDecode TLhaUnpacker::AheadDecoder() const {
  // The worker's own decoder and header, kept from entry to entry as the pass keeps its own.
  struct TWorkerState {
    std::unique_ptr<TLzhDecoder> lzh;
    lha::TLhaHeader header;
  };
  auto state = std::make_shared<TWorkerState>();
  return [state, translateOem = TranslateOemChar()](
             TStream32& archive, std::int64_t headerAt,
             TDecodedEntry& entry) -> std::optional<TDecodeOutcome> {
    lha::TLhaHeader& header = state->header;
    const auto read = [&](std::uint8_t* buffer, std::size_t count) {
      return archive.Read(buffer, count);
    };
    if (lha::ReadLhaHeader(archive, headerAt, read, header) != lha::TLhaHeaderRead::Entry)
      return std::nullopt;
    const std::optional<LzhParameters> row = LzhRowOf(header.base.Method());
    const auto size = static_cast<std::int64_t>(header.unpackedSize);
    // Large entries decode on a second core by themselves; Mac files are unwrapped on the way.
    if (!row || size <= 0 || ParallelDecodeWorth(size) || header.os == 'm' || lha::LinkOf(header))
      return std::nullopt;
    TLzhDecoder& decoder = TLzhDecoder::For(state->lzh, *row);
    entry.entry = EntryOf(header, translateOem);
    archive.Seek(header.dataAt, soFromBeginning);
    entry.bytes.reserve(static_cast<std::size_t>(size));
    TAheadIo io(archive, header.dataSize, entry);
    const TDecodeOutcome outcome = decoder.Decode(io, size);
    entry.crc16 = Crc16Update(0, entry.bytes.data(), entry.bytes.size());
    return outcome;
  };
}

}  // namespace quern
