#include "engine/base/zip_common.h"

#include <algorithm>
#include <vector>

#include "engine/base/decode_ahead.h"
#include "engine/base/err_msgs.h"
#include "engine/decoders/lzh_decoder.h"
#include "engine/decoders/parallel_decode.h"
#include "engine/support/crc.h"
#include "engine/support/numbers.h"
#include "engine/support/path_names.h"
#include "engine/support/windows_names.h"
#include "platform/platform.h"
#include "quern/arc_types.h"

namespace quern {

namespace {

constexpr std::int64_t kCopyBlock = 32768;  // the stored copy moves at most this much at once

// The archive types whose entries the engine deciphers while writing or reading them.
bool DecipheredType(TArcType type) {
  switch (type) {
    case atBh:
    case atBhExe:
    case atJar:
    case atJarExe:
    case atZip:
    case atZipExe:
    case atZipDS:
    case atZipMV:
      return true;
    default:
      return false;
  }
}

}  // namespace

TZipCommon::TZipCommon(TComponent* owner) : TRegisterQuern(owner) {
  progressCallback_ = [this](std::uint8_t byFile, std::uint8_t byArchive) {
    DefaultProgress(byFile, byArchive);
  };
}

TZipCommon::~TZipCommon() = default;

void TZipCommon::SetExtractDir(std::string_view value) {
  extractDir_ = value.empty() ? ExtractFilePath(ArchiveFile())
                              : AddTrailingBackslash(SlashesToBackslashes(value));
}

void TZipCommon::SetCancel(bool value) {
  cancel_ = value;
  if (value) ReportError(outputFileName_, "", ArchiveFile(), codes::kUserCanceled);
}

void TZipCommon::ReportError(const std::string& FileName, const std::string& ExtendedMsg,
                             const std::string& VolumeID, int ECode) {
  const TTimerPause pause(timer_);
  if (cancel_) ECode = codes::kUserCanceled;
  if (entryResult_ && entryResult_->code == 0) entryResult_->code = ECode;
  if (OnError) OnError(this, FileName, ExtendedMsg, VolumeID, ECode);
}

void TZipCommon::RaiseError(const std::string& FileName, const std::string& ExtendedMsg,
                            const std::string& VolumeID, int ECode) {
  const TTimerPause pause(timer_);
  if (cancel_) ECode = codes::kUserCanceled;
  if (entryResult_ && entryResult_->code == 0) entryResult_->code = ECode;
  if (OnError) OnError(this, FileName, ExtendedMsg, VolumeID, ECode);
  // The handler may have cancelled the run; the caller then goes on and its loops stop.
  if (!cancel_) throw E_RAISE(ECode);
}

void TZipCommon::WithdrawEntryCount() {
  if (!entryCounted_) return;
  entryCounted_ = false;
  if (fileCount_ > 0) --fileCount_;
}

void TZipCommon::UpdateCrc(std::uint8_t crcMode, const std::uint8_t* buffer, std::size_t count) {
  if (crcMode == kCrc32)
    crc32_ = Crc32Update(crc32_, buffer, count);
  else if (crcMode == kCrc16)
    crc16_ = Crc16Update(crc16_, buffer, count);
}

void TZipCommon::DecryptBuffer(bool encrypted, std::uint8_t* buffer, std::size_t count) {
  if (encrypted && DecipheredType(ArcType())) cipher_.DecodeBuffer(buffer, count);
}

std::size_t TZipCommon::ReadBlock(TStream32& archive, std::uint8_t* buffer, std::size_t count,
                                  TBlockMode mode) {
  if (count == 0) return 0;
  const std::size_t read = archive.Read(buffer, count);
  if (mode.decipher) DecryptBuffer(true, buffer, read);
  UpdateCrc(mode.crc, buffer, read);
  return read;
}

std::size_t TZipCommon::WriteBlock(TStream32& out, std::uint8_t* buffer, std::size_t count,
                                   TBlockMode mode) {
  if (mode.decipher) DecryptBuffer(true, buffer, count);
  if (count == 0) return 0;
  const std::size_t written = out.Write(buffer, count);
  if (entryResult_) entryResult_->written += static_cast<std::int64_t>(written);
  if (written == count) {
    UpdateCrc(mode.crc, buffer, count);
    return count;
  }
  if (platform::LastError() == platform::SystemError::DiskFull) {
    fileCount_ = 0;
    RaiseError(ArchiveFile(), outputFileName_, kNoVolume, codes::kDiskFull);
    return written;
  }
  WithdrawEntryCount();
  ReportError(outputFileName_, "", ArchiveFile(), codes::kWriteError);
  return written;
}

TDecodeOutcome TZipCommon::CopyStored(TStream32& archive, TStream32& out, const TEntryInfo& info,
                                      std::uint8_t crcMode) {
  const bool encrypted = (info.Flags & kEntryEncrypted) != 0;
  const bool decipherOnRead = encrypted && (ArcType() == atArj || ArcType() == atArjExe);
  const bool decipherOnWrite = encrypted && DecipheredType(ArcType());

  // Never more than the entry's own data: a stated size past it would copy the entries after it.
  const std::int64_t limit =
      std::min(info.UnpackedSize, std::max<std::int64_t>(info.PackedSize, 0));
  std::int64_t left = limit;
  std::int64_t block = std::min(left, kCopyBlock);
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::max<std::int64_t>(block, 0)) + 1);
  while (left > 0) {
    const std::size_t n = ReadBlock(archive, buffer.data(), static_cast<std::size_t>(block),
                                    {.decipher = decipherOnRead});
    if (n == 0) break;  // the archive ends inside the entry
    left -= static_cast<std::int64_t>(n);
    WriteBlock(out, buffer.data(), n, {.crc = crcMode, .decipher = decipherOnWrite});
    ProgressUpdate(limit - left, info.UnpackedSize);
    if (cancel_) break;
    if (left <= kCopyBlock) block = left;
  }
  if (left <= 0 && limit == info.UnpackedSize) return TDecodeOutcome::Complete;
  return cancel_ ? TDecodeOutcome::Stopped : TDecodeOutcome::InputEnded;
}

namespace {

// The unpacker's side of a decoding: the packed-input limit, deciphering, the CRC, the
// output file and progress.
class DecoderEntryIo final : public TEntryDecoderIo {
 public:
  using Read = std::function<std::size_t(std::uint8_t*, std::size_t)>;
  using Write = std::function<void(std::uint8_t*, std::size_t)>;
  DecoderEntryIo(std::int64_t packedLimit, Read read, Write write)
      : TEntryDecoderIo(packedLimit), read_(std::move(read)), write_(std::move(write)) {}

  void WriteDecoded(std::uint8_t* buffer, std::size_t count) override { write_(buffer, count); }

 private:
  std::size_t ReadArchive(std::uint8_t* buffer, std::size_t count) override {
    return read_(buffer, count);
  }

  Read read_;
  Write write_;
};

// Ends a decoding from its output side once the run is cancelled: decoders let what their output
// throws pass, and DecodeEntry takes it back.
struct TDecodingCancelled {};

}  // namespace

TDecodeOutcome TZipCommon::DecodeLzh(TStream32& archive, TStream32& out, const TEntryInfo& info,
                                     const LzhParameters& coding, TBlockMode mode) {
  return DecodeEntry(archive, out, info, mode, storedName_, ArchiveFile(), [&](TDecoderIo& io) {
    return TLzhDecoder::For(lzh_, coding).Decode(io, info.UnpackedSize);
  });
}

TDecodeOutcome TZipCommon::HandOnDecoded(TStream32& archive, TStream32& out,
                                         TDecodedEntry& decoded) {
  // The worker's CRC stands for the blocks' own once every block is written whole, and when
  // one is not the entry fails whatever its CRC.
  TBlockMode mode{.crc = entryInfo_.CrcMode};
  if (decoded.crc16 && mode.crc == kCrc16 && crc16_ == 0) {
    crc16_ = *decoded.crc16;
    mode.crc = 0;
  }
  return DecodeEntry(archive, out, entryInfo_, mode, storedName_, ArchiveFile(),
                     [&](TDecoderIo& io) {
                       std::uint8_t* block = decoded.bytes.data();
                       for (const std::size_t size : decoded.blocks) {
                         io.WriteDecoded(block, size);
                         block += size;
                       }
                       return decoded.outcome;
                     });
}

TDecodeOutcome TZipCommon::DecodeEntry(TStream32& archive, TStream32& out, const TEntryInfo& info,
                                       TBlockMode mode, const std::string& failedName,
                                       const std::string& failedVolume,
                                       const std::function<TDecodeOutcome(TDecoderIo&)>& decode) {
  std::int64_t toReport = info.UnpackedSize;
  DecoderEntryIo io(
      info.PackedSize,
      [&](std::uint8_t* buffer, std::size_t count) {
        return ReadBlock(archive, buffer, count, {.decipher = mode.decipher});
      },
      [&](std::uint8_t* buffer, std::size_t count) {
        const std::size_t written = WriteBlock(out, buffer, count, {.crc = mode.crc});
        if (written == 0 && count != 0)
          RaiseError(failedName, "", failedVolume, codes::kWriteError);
        toReport -= static_cast<std::int64_t>(written);
        ProgressUpdate(info.UnpackedSize - toReport, info.UnpackedSize);
        // A cancelled run stops a large entry at the block it came in, as the stored copy does.
        if (cancel_) throw TDecodingCancelled{};
      });
  try {
    // A large entry decodes on a second core while this thread reads, checks and writes.
    if (ParallelDecodeWorth(info.UnpackedSize)) return DecodeInParallel(io, decode);
    return decode(io);
  } catch (const TDecodingCancelled&) {
    return TDecodeOutcome::Stopped;
  }
}

void TZipCommon::BuildOutputName(const std::string& storedName) {
  if (storedName.empty()) {
    outputFileName_.clear();
    return;
  }
  std::string_view name = storedName;
  if (extractDir_.empty()) {
    SetExtractDir(ExtractFileDir(ArchiveFile()));
    if (extractDir_.empty()) SetExtractDir(platform::CurrentDirectory());
  }
  // Built in few strings: this runs for every entry.
  std::string relative;
  relative.reserve(name.size() + 1);
  if (useStoredDirs_) {
    // Drives and roots in stored names are dropped: everything lands under ExtractDir.
    if (HasDrivePrefix(name))
      name.remove_prefix(name.size() > 2 && name[2] == '\\' ? 3 : 2);
    else if (!name.empty() && name[0] == '\\')
      name.remove_prefix(1);
    relative = ExtractFilePath(name);
  }
  relative += ExtractFileName(name);
  std::string out;
  out.reserve(extractDir_.size() + relative.size() + 2);
  out = extractDir_;
  if (!HasDrivePrefix(out) && (out.empty() || out[0] != '\\')) out.insert(out.begin(), '\\');
  if (out.back() != '\\') out += '\\';
  out += FitOutputName(std::move(relative));
  outputFileName_ = std::move(out);
}

std::string TZipCommon::FitOutputName(std::string relative) {
  if (!nameRules_) {
    const platform::NameNeeds needs = platform::DestinationNameNeeds(extractDir_);
    nameRules_.emplace();
    nameRules_->windows = windowsNames_ || needs.windowsNames;
    // A case-insensitive disk would merge such names by itself; merging them here too says
    // the name each entry went to, the same on every disk.
    nameRules_->foldCase = nameRules_->windows;
  }
  if (!nameRules_->windows) return relative;
  std::string fitted = WindowsSafePath(relative);
  // Only the names the run makes count: a listing pass makes none.
  if (nameRules_->foldCase && entryResult_) {
    // Each directory on the way, then the name, takes the spelling it was first made under.
    auto& madeAs = nameRules_->madeAs;
    for (std::size_t end = 0; end != std::string::npos;) {
      end = fitted.find('\\', end + 1);
      const std::size_t length = end == std::string::npos ? fitted.size() : end;
      const auto [made, fresh] = madeAs.try_emplace(
          CaseFoldedName(std::string_view(fitted).substr(0, length)), fitted.substr(0, length));
      if (!fresh) fitted.replace(0, length, made->second);
    }
  }
  if (fitted != relative && entryResult_) entryResult_->savedAs = fitted;
  return fitted;
}

namespace {

// The share of the selected entries' bytes done; a run whose entries are all empty is done
// once they are.
std::uint8_t ArchivePercent(std::int64_t done, std::int64_t total) {
  return total > 0 ? PercentOf(done, total) : 100;
}

}  // namespace

void TZipCommon::EnterEntryProgress(std::int64_t unpackedSize) {
  entryStartDone_ = entryEndDone_;
  entryEndDone_ += std::max<std::int64_t>(unpackedSize, 0);
  lastByFile_ = 0;
}

void TZipCommon::ProgressUpdate(std::int64_t entryDone, std::int64_t entrySize) {
  const std::int64_t done =
      std::min(entryStartDone_ + std::max<std::int64_t>(entryDone, 0), entryEndDone_);
  ReportProgress(PercentOf(entryDone, entrySize), ArchivePercent(done, totalUnpacked_));
}

void TZipCommon::SkipEntry(const TEntryInfo& info) {
  ProgressUpdate(info.UnpackedSize, info.UnpackedSize);
}

void TZipCommon::SettleEntryProgress() {
  if (cancel_) return;
  const std::uint8_t byArchive = ArchivePercent(entryEndDone_, totalUnpacked_);
  if (byArchive > lastByArchive_) ReportProgress(lastByFile_, byArchive);
}

void TZipCommon::SettleRunProgress() {
  if (lastByArchive_ < 100) ReportProgress(lastByFile_, 100);
}

void TZipCommon::ReportProgress(std::uint8_t byFile, std::uint8_t byArchive) {
  lastByFile_ = byFile;
  lastByArchive_ = std::max(lastByArchive_, byArchive);
  if (progressCallback_) progressCallback_(lastByFile_, lastByArchive_);
}

void TZipCommon::DefaultProgress(std::uint8_t byFile, std::uint8_t byArchive) {
  ProcessMessages();
  if (OnProgress) OnProgress(this, byFile, byArchive);
}

}  // namespace quern
