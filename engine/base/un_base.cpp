#include "engine/base/un_base.h"

#include <optional>

#include "engine/base/decode_ahead.h"
#include "engine/base/err_msgs.h"
#include "engine/decoders/lzh_decoder.h"
#include "engine/decoders/parallel_decode.h"
#include "engine/support/mask.h"
#include "engine/support/path_names.h"

namespace quern {

void TUnBase::ExtractArchive(TStream32* archive) {
  if (archive == nullptr) return;
  failedCount_ = 0;
  entryResult_.reset();
  TUnBaseHeaderObj list;
  smallListed_ = 0;
  if (!ListKnownEntries(list)) ScanPass(*archive, list);
  if (list.Count() == 0) return;
  ExtractionPass(*archive, list);
  if (!Cancel()) SettleRunProgress();
}

TAheadDecode TUnBase::AheadDecoder() const {
  return {};
}

void TUnBase::ExtractionPass(TStream32& archive, const TUnBaseHeaderObj& list) {
  std::optional<TDecodeAhead> ahead;
  // Only entries too small for a thread of their own are decoded ahead, and only while files
  // are made: the worker's gain is the decoding done while the calling thread makes them. With
  // entries going to the host's streams the calling thread has little else to do, and waiting
  // on the worker costs more than it saves (a test of 5,000 small entries: 0.071 s on one
  // thread, 0.095 s with the worker).
  if (TAheadDecode decode = AheadDecoder();
      decode && WritesFiles() && TDecodeAhead::Worth(smallListed_)) {
    auto own = std::make_unique<TFileStream32>(ArchiveFile(), fmOpenRead | fmShareDenyWrite);
    if (own->Valid()) {
      std::vector<std::int64_t> headers;
      for (std::size_t i = 0; i < list.Count(); ++i)
        headers.push_back(list.Item(i).offset);
      ahead.emplace(std::move(own), std::move(headers), std::move(decode));
    }
  }
  ahead_ = ahead ? &*ahead : nullptr;
  // Cleared however the pass ends, before the worker they point to is stopped.
  struct TClearOnExit {
    TUnBase& pass;
    ~TClearOnExit() {
      pass.ahead_ = nullptr;
      pass.decoded_ = nullptr;
    }
  } clear{*this};

  for (std::size_t i = 0; i < list.Count(); ++i) {
    if (Cancel()) break;
    const TScanItem& item = list.Item(i);
    entryIndex_ = i;
    decoded_ = ahead_ ? ahead_->Finished(i) : nullptr;
    entryInfo_ = TEntryInfo{};
    const THeaderRead read = ReadEntryHeader(archive, item, entryInfo_);
    if (read == THeaderRead::End) break;
    if (read == THeaderRead::Skip) continue;
    storedName_ =
        OemNameToAnsi(entryInfo_.StoredName, TranslateOemChar() && !entryInfo_.NameInAnsi);
    entryResult_.emplace();
    if (EntryReached(item)) {
      BuildOutputName(storedName_);
      EnterEntryProgress(entryInfo_.UnpackedSize);
      entryResult_->end = ExtractEntry(archive);
    } else {
      entryResult_->end = TEntryResult::TEnd::Failed;
    }
    EndEntry();
  }
}

void TUnBase::EndEntry() {
  TEntryResult result = std::move(*entryResult_);
  entryResult_.reset();
  if (result.end == TEntryResult::TEnd::Failed) ++failedCount_;
  EntryEnded(result);
}

TEntryResult::TEnd TUnBase::ExtractEntry(TStream32& archive) {
  using TEnd = TEntryResult::TEnd;
  const bool directory = entryInfo_.Directory;
  if (!AcceptOutputName()) {
    SkipEntry(entryInfo_);
    return TEnd::Refused;  // and reported
  }
  // An entry of a method not decoded here fails with its reason, and no file is made for it.
  if (!directory && !entryInfo_.Decodable) {
    ReportError(outputFileName_, "", kNoVolume, codes::kUnsupportedMethod);
    SkipEntry(entryInfo_);
    SettleEntryProgress();
    return Verdict(false);
  }
  if (!entryInfo_.LinkTarget.empty()) return ExtractLink();
  if (!BeginEntry(directory)) {
    SkipEntry(entryInfo_);
    return TEnd::Declined;  // and reported, where it was for a fault
  }
  crc16_ = 0;
  crc32_ = 0xFFFFFFFF;
  entryOutcome_ = TDecodeOutcome::Complete;
  entryEncrypted_ = (entryInfo_.Flags & kEntryEncrypted) != 0;
  if (entryEncrypted_ && !passwordFailed_ && !AcquirePassword(archive)) passwordFailed_ = true;

  bool complete = true;
  if (directory) {
    if (CreateStoredDirs() && !CreateOutputDirectory(outputFileName_)) {
      ReportError(outputFileName_, "", ArchiveFile(), codes::kCannotCreateDir);
      complete = false;
    }
  } else {
    // A file that did not get all its bytes fails whatever its CRC: zero bytes leave a CRC-16
    // started at 0 unchanged, so a file of zeros cut short would pass its check otherwise.
    complete = ExtractFile(archive) == entryInfo_.UnpackedSize;
  }
  SettleEntryProgress();
  return Verdict(complete);
}

TEntryResult::TEnd TUnBase::Verdict(bool complete) {
  return CheckCrc(entryInfo_.CrcMode, entryInfo_.Crc, complete) ? TEntryResult::TEnd::Passed
                                                                : TEntryResult::TEnd::Failed;
}

TEntryResult::TEnd TUnBase::ExtractLink() {
  // A link may lead nowhere outside the extract directory, as no name may, unless the host
  // asked for links as stored.
  if (!AllowUnsafeLinks() && !LinkStaysInside(entryInfo_.LinkTarget)) {
    ReportError(storedName_, "", ArchiveFile(), codes::kInvalidFileName);
    SkipEntry(entryInfo_);
    return TEntryResult::TEnd::Refused;  // and reported
  }
  if (!BeginEntry(false)) {
    SkipEntry(entryInfo_);
    return TEntryResult::TEnd::Declined;
  }
  crc16_ = 0;
  crc32_ = 0xFFFFFFFF;
  const bool made = CreateOutputLink(outputFileName_, entryInfo_.LinkTarget);
  if (!made) {
    ReportError(outputFileName_, "", kNoVolume, codes::kOpenError);
    WithdrawEntryCount();
  }
  SettleEntryProgress();
  return Verdict(made);
}

std::int64_t TUnBase::ExtractFile(TStream32& archive) {
  if (!CreateOutputFile(out_, outputFileName_)) {
    ReportError(outputFileName_, "", kNoVolume, codes::kOpenError);
    SkipEntry(entryInfo_);
    WithdrawEntryCount();
    return 0;
  }
  if (PasswordGaveOut()) {
    // No password opened an entry of this run: its file is not made.
    entryResult_->passwordGaveOut = true;
    WithdrawEntryCount();
    SkipEntry(entryInfo_);
    outputFileName_ = storedName_;
    return 0;
  }
  try {
    // The worker may have finished it since: the header was read and the file made meanwhile.
    TDecodedEntry* decoded = decoded_ ? decoded_ : ahead_ ? ahead_->Take(entryIndex_) : nullptr;
    // Only what the worker read from the same header: the archive may have changed between
    // the worker's read and the pass's own.
    if (decoded && !SameData(decoded->entry, entryInfo_)) decoded = nullptr;
    entryOutcome_ = decoded ? HandOnDecoded(archive, *out_, *decoded)
                            : DecodeEntryData(archive, entryInfo_, *out_);
  } catch (const E_RAISE&) {
    // Reported when raised. The entry ends here; its file is closed and its verdict follows.
    entryOutcome_ = TDecodeOutcome::Stopped;
  }
  const std::int64_t written = out_ ? entryResult_->written : 0;
  CloseOutputFile(out_, outputFileName_, entryInfo_.Attributes, entryInfo_.DosDateTime);
  return written;
}

void TUnBase::ListEntry(TUnBaseHeaderObj& list, const TScanItem& item, std::uint32_t dosDateTime,
                        std::int64_t packedSize, std::int64_t unpackedSize) {
  list.Add(item);
  if (dosDateTime > latestEntryDate_) latestEntryDate_ = dosDateTime;
  totalPacked_ += packedSize;
  totalUnpacked_ += unpackedSize;
  if (unpackedSize > 0 && unpackedSize < kParallelDecodeFrom) ++smallListed_;
}

bool TUnBase::SpecListTest(const std::string& storedName) {
  return SpecListSelects(storedName, fileSpec_, recurseDirs_, &excludeSpec_,
                         [this](const std::string& name) {
                           if (OnExcludeFile) OnExcludeFile(this, name);
                         });
}

}  // namespace quern
