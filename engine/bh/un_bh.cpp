/*
 * Reads BH archives for the TUnBase extraction framework. ScanPass walks the header chain from the
 * archive offset and lists each selected entry by its offset. For each listed entry,
 * ReadEntryHeader seeks back to it, reloads header_ and fills the entry record, and
 * DecodeEntryData then picks the decoder by method byte. header_ is the shared state:
 * DecodeEntryData and CheckPassword read version, flags, CRC and date from it, so they rely on
 * ReadEntryHeader having just loaded the same entry.
 */
#include "engine/bh/un_bh.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "engine/base/err_msgs.h"
#include "engine/decoders/decompress_stream.h"
#include "engine/decoders/lzh_decoder.h"
#include "engine/support/crc.h"
#include "engine/support/path_names.h"

namespace quern {

std::size_t TBhUnpacker::ReadHeader(TStream32& archive) {
  // Cleared first, so a short read leaves zeros, which fail header_.Valid and end the chain.
  header_.bytes.fill(0);
  return ReadBlock(archive, header_.bytes.data(), bh::kHeaderSize, kPlainBlock);
}

std::size_t TBhUnpacker::ReadStoredName(TStream32& archive, std::string& name) {
  std::array<char, bh::kMaxNameLength + 1> buffer{};
  // Reads at most kMaxNameLength bytes, so a longer name is cut, and an embedded NUL ends the name
  // early. The result counts the bytes read, not the name's length.
  const std::size_t wanted = std::min<std::size_t>(header_.NameLength(), bh::kMaxNameLength);
  const std::size_t read = wanted == 0 ? 0 : archive.Read(buffer.data(), wanted);
  name.assign(buffer.data(), strnlen(buffer.data(), read));
  return read;
}

void TBhUnpacker::ScanPass(TStream32& archive, TUnBaseHeaderObj& list) {
  std::vector<std::string> overlong;  // names longer than an entry may have
  const bool whole = ScanChain(archive, list, overlong);
  for (const std::string& name : overlong)
    ReportError(name, "", ArchiveFile(), codes::kInvalidFileName);
  // The entries before the cut are still extracted.
  if (!whole) ReportError(ArchiveFile(), "", kNoVolume, codes::kReadError);
}

bool TBhUnpacker::ScanChain(TStream32& archive, TUnBaseHeaderObj& list,
                            std::vector<std::string>& overlong) {
  // The scan does not count as extraction time.
  const TTimerPause pause(timer_);
  // Each header is found at the previous offset plus its EntrySpan, so a name cut short in reading
  // does not shift the next seek.
  std::int64_t offset = ArchiveOffset();
  archive.Seek(offset, soFromBeginning);
  std::size_t got = ReadHeader(archive);
  while (header_.Valid()) {
    // A cancel counts as a whole chain, so no read error is reported.
    if (Cancel()) return true;
    std::string name;
    const std::size_t wanted = std::min<std::size_t>(header_.NameLength(), bh::kMaxNameLength);
    if (ReadStoredName(archive, name) < wanted) return false;
    if (header_.NameLength() > bh::kMaxNameLength) {
      // Never selected, but never in silence either: reported (by its first bytes) after the
      // scan.
      overlong.push_back(OemNameToAnsi(name, TranslateOemChar()));
    } else {
      storedName_ = OemNameToAnsi(name, TranslateOemChar());
      if (SpecListTest(storedName_)) {
        // The packed total leaves out the encryption headers.
        ListEntry(list, {header_.Attributes(), 0, offset}, header_.DateTime(),
                  header_.PackedSize() - (header_.Encrypted() ? bh::kEncryptionHeaderSize : 0),
                  header_.UnpackedSize());
      }
    }
    offset += header_.EntrySpan();
    archive.Seek(offset, soFromBeginning);
    got = ReadHeader(archive);
  }
  // False when bh::BeginsCutHeader finds that the `got` bytes read after the last entry begin a
  // header the file ends inside.
  return !bh::BeginsCutHeader(header_.bytes.data(), got);
}

TUnBase::THeaderRead TBhUnpacker::ReadEntryHeader(TStream32& archive, const TScanItem& item,
                                                  TEntryInfo& entry) {
  archive.Seek(item.offset, soFromBeginning);
  ReadHeader(archive);
  // An entry whose name is empty or cannot be read is skipped.
  if (ReadStoredName(archive, entry.StoredName) == 0) return THeaderRead::Skip;
  if (header_.ExtraLength() != 0) archive.Seek(header_.ExtraLength(), soFromCurrent);

  // Both Deflate method bytes go through Inflate.
  if (header_.Method() == bh::kMethodDeflate) header_.SetMethod(bh::kMethodDeflate8);
  entry.Flags = header_.Flags();
  entry.Method = header_.Method();
  // The packed data of an encrypted entry follow its encryption header.
  entry.PackedSize = std::max<std::int64_t>(
      std::int64_t{header_.PackedSize()} -
          (header_.Encrypted() ? std::int64_t{bh::kEncryptionHeaderSize} : 0),
      0);
  entry.UnpackedSize = header_.UnpackedSize();
  // Directory-ness comes from the attributes listed during the scan.
  entry.Directory = (item.attributes & bh::kAttrDirectory) != 0;
  entry.CrcMode = kCrc32;
  entry.Crc = header_.Crc();
  entry.Attributes = item.attributes;
  entry.DosDateTime = header_.DateTime();
  return THeaderRead::Entry;
}

TDecodeOutcome TBhUnpacker::DecodeEntryData(TStream32& archive, const TEntryInfo& entry,
                                            TStream32& out) {
  // Entries below kFirstNewCipherVersion re-key the cipher from the password here; the writer
  // always writes that version byte.
  const bool oldCipher = header_.Version() < bh::kFirstNewCipherVersion;
  if (entryEncrypted_ && oldCipher) cipher_.InitKeys(Password());
  switch (entry.Method) {
    case bh::kMethodStored: {
      // Old-version stored entries carry their data in the clear after the checked header.
      TEntryInfo copied = entry;
      if (oldCipher) copied.Flags = 0;
      return CopyStored(archive, out, copied, kCrc32);
    }
    case bh::kMethodFused1:
      return DecodeLzh(archive, out, entry, kLzhLh5, {.crc = kCrc32, .decipher = entryEncrypted_});
    case bh::kMethodFused3:
      return DecodeLzh(archive, out, entry, kLzhLh6, {.crc = kCrc32, .decipher = entryEncrypted_});
    case bh::kMethodDeflate8:
      return Inflate(archive, entry.UnpackedSize, out);
    default:
      RaiseError(outputFileName_, "", kNoVolume, codes::kUnsupportedMethod);
      return TDecodeOutcome::Unsupported;
  }
}

TDecodeOutcome TBhUnpacker::Inflate(TStream32& archive, std::int64_t size, TStream32& out) {
  constexpr std::int64_t kBlock = 32768;
  TDecompressStream inflater(archive, -15, entryEncrypted_ ? &cipher_ : nullptr);
  // One byte more than the largest request. A zero-size entry gets a one-byte buffer, skips the
  // loop and is Complete at once.
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::min(size, kBlock)) + 1);

  std::int64_t toRequest = size;
  std::int64_t produced = 0;
  while (toRequest > 0 && !Cancel()) {
    ProcessMessages();
    // An entry of 40000 bytes asks for 32768 and then 7232.
    const std::int64_t request = std::min(toRequest, kBlock);
    const std::int32_t got =
        inflater.ReadInflated(buffer.data(), static_cast<std::size_t>(request));
    // Data cut short end the entry as input that ran out; anything else negative is corrupt data.
    if (got == Z_BUF_ERROR) return TDecodeOutcome::InputEnded;
    if (got < 0) return TDecodeOutcome::BadData;
    if (got == 0) return TDecodeOutcome::InputEnded;  // the Deflate data ended early
    if (WriteBlock(out, buffer.data(), static_cast<std::size_t>(got), {.crc = kCrc32}) == 0)
      RaiseError(outputFileName_, "", kNoVolume, codes::kWriteError);
    produced += got;
    ProgressUpdate(produced, size);
    // The remaining count drops by what was requested, so a short read leaves `produced` below
    // `size`, and the entry ends as InputEnded.
    toRequest -= request;
  }
  if (produced >= size) return TDecodeOutcome::Complete;
  return Cancel() ? TDecodeOutcome::Stopped : TDecodeOutcome::InputEnded;
}

// Checks against the loaded entry's flags, CRC and date, and leaves cipher_ in the state after the
// 12 bytes for the data that follow.
bool TBhUnpacker::CheckPassword(std::span<const std::uint8_t, 12> rawHeader) {
  return CheckEncryptionHeader(cipher_, rawHeader, header_.Flags(), header_.Crc(),
                               header_.DateTime(), Password());
}

}  // namespace quern
