#include "engine/base/custom_dclass.h"

#include <algorithm>
#include <cctype>
#include <new>
#include <optional>
#include <utility>

#include "engine/base/err_msgs.h"
#include "engine/support/crc.h"
#include "engine/support/date_values.h"
#include "engine/support/path_names.h"
#include "platform/platform.h"
#include "quern/arc_types.h"

namespace quern {

namespace {

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) ==
                  std::toupper(static_cast<unsigned char>(y));
         });
}

}  // namespace

int TCustomDClass::Extract() {
  if (running_) return 0;
  escaped_ = nullptr;
  if (ArchiveFile().empty()) {
    ReportError("", "", ArchiveFile(), codes::kFileNotFound);
    return 0;
  }
  struct RunningFlag {
    bool& flag;
    explicit RunningFlag(bool& f) : flag(f) { flag = true; }
    ~RunningFlag() { flag = false; }
  } running{running_};

  if (ArcType() == atZipDS || ArcType() == atZipMV) {
    // A set on several disks or volumes: the drive must be ready before the archive is opened.
    DiskManager().ErrorReport = [this](const std::string& fileName, const std::string& extended,
                                       const std::string& volume,
                                       int code) { ReportError(fileName, extended, volume, code); };
    bool ready = false;
    if (!RunStep([&] { ready = DiskManager().CheckDrive(ArchiveFile()); }) || !ready) return 0;
  }

  std::unique_ptr<TFileStream32> archive;
  switch (ArcType()) {
    case atAce:
    case atAceExe:
    case atCab:
    case atCabExe:
    case atRar:
    case atRarExe:
      break;  // no reader here opens these
    default:
      archive = std::make_unique<TFileStream32>(ArchiveFile(), fmOpenRead | fmShareDenyWrite);
      if (!archive->Valid()) {
        ReportError("", "", ArchiveFile(), codes::kOpenError);
        return 0;
      }
  }
  // Readers take headers a field at a time; through the buffer that costs no system call.
  std::optional<TReadAheadStream32> buffered;
  if (archive) buffered.emplace(*archive);
  Run(buffered ? &*buffered : nullptr);
  return fileCount_;
}

void TCustomDClass::Run(TStream32* archive) {
  SetCancel(false);  // through the property: clearing reports nothing
  lastOutputDir_.Clear();
  nameRules_.reset();
  // Read once a run: stored modes lose what the user's umask takes from any file of theirs.
  modeMask_ = KeepStoredModes() ? 0 : platform::CreationMask();
  fileCount_ = 0;
  progressCallback_ = [this](std::uint8_t byFile, std::uint8_t byArchive) {
    DefaultProgress(byFile, byArchive);
  };
  entryEncrypted_ = false;
  passwordFailed_ = false;
  latestEntryDate_ = 0;
  totalPacked_ = totalUnpacked_ = 0;
  entryStartDone_ = entryEndDone_ = 0;
  lastByFile_ = lastByArchive_ = 0;
  if (CpuType() == cpt80486) SetCpuType(cptAuto);

  const std::string savedArchiveFile = ArchiveFile();
  // A failed activation leaves the format uncalled; nothing else fires.
  if (RunStep([&] {
        if (OnActivate) OnActivate(this);
      })) {
    if (OnElapsedTime) timer_.Start();
    outputFileName_.clear();
    RunStep([&] { ExtractArchive(archive); });
    RunStep([&] {
      if (OnElapsedTime) {
        timer_.Stop();
        OnElapsedTime(this, timer_.ElapsedTime());
      }
    });
    RunStep([&] {
      if (OnDeactivate) OnDeactivate(this);
    });
  }
  RestoreArchiveFile(savedArchiveFile);
  lastOutputDir_.Clear();  // the host may change the tree before the next run
}

bool TCustomDClass::RunStep(const std::function<void()>& step) {
  int code = 0;
  std::string what;
  try {
    step();
    return true;
  } catch (const E_RAISE&) {
    return false;  // reported when it was raised
  } catch (const std::bad_alloc&) {
    code = codes::kOutOfMemory;
    KeepEscaped(std::current_exception());
  } catch (const EStreamError& e) {
    code = codes::kStreamError;
    what = e.what();
    KeepEscaped(std::current_exception());
  } catch (const std::exception& e) {
    code = codes::kUnknownError;
    what = e.what();
    KeepEscaped(std::current_exception());
  } catch (...) {
    code = codes::kUnknownError;
    KeepEscaped(std::current_exception());
  }
  // The report runs the host's OnError, which may fail in turn: that failure is not reported.
  if (!reportingFailure_) {
    reportingFailure_ = true;
    RunStep([&] { ReportError(outputFileName_, what, ArchiveFile(), code); });
    reportingFailure_ = false;
  }
  return false;
}

void TCustomDClass::KeepEscaped(std::exception_ptr failure) {
  if (!escaped_) escaped_ = std::move(failure);
}

void TCustomDClass::ExtractArchive(TStream32*) {}

bool TCustomDClass::CheckCrc(std::uint8_t crcMode, std::uint32_t storedCrc, bool complete) {
  if (entryResult_) entryResult_->checked = true;
  bool pass = false;
  if (!Cancel() && complete) {
    const std::uint32_t c = crcMode == kCrc16 ? crc16_ : crc32_;
    pass = storedCrc == c || storedCrc == (c ^ 0xFFFFFFFFu);
  }
  if (OnEnd)
    OnEnd(this, outputFileName_, pass);
  else if (!pass)
    ReportError(outputFileName_, "", ArchiveFile(), codes::kCrcFailed);
  return pass;
}

bool TCustomDClass::CheckPassword(std::span<const std::uint8_t, 12>) {
  return false;
}

bool TCustomDClass::AcquirePassword(TStream32& archive) {
  const TTimerPause pause(timer_);
  std::array<std::uint8_t, 12> raw{};
  ReadBlock(archive, raw.data(), raw.size(), kPlainBlock);
  if (CheckPassword(raw)) return true;
  for (const std::string& candidate : passwords_) {
    password_ = candidate;
    if (CheckPassword(raw)) return true;
  }
  if (!OnGetPassword) {
    ReportError(outputFileName_, "OnGetPassword", ArchiveFile(), codes::kRequiredEvent);
    return false;
  }
  bool tryAgain = true;
  for (int attempt = 0; attempt < passwordAttempts_ && !Cancel(); ++attempt) {
    OnGetPassword(this, outputFileName_, password_, tryAgain);
    if (!tryAgain) {
      ReportError(outputFileName_, std::string(MessageText(codes::kUserCanceled)), ArchiveFile(),
                  codes::kInvalidPassword);
      return false;
    }
    if (CheckPassword(raw)) {
      passwords_.insert(passwords_.begin(), password_);
      return true;
    }
    crc32_ = 0xFFFFFFFF;
    ReportError(outputFileName_, password_, ArchiveFile(), codes::kInvalidPassword);
    password_.clear();
  }
  return false;
}

std::string TCustomDClass::OutputRootOf(std::string_view path) const {
  const std::string root = AddTrailingBackslash(ExtractDir());
  if (path.starts_with(root)) return root;
  // A relative extract directory comes back rooted in output names.
  if (path.size() > root.size() && path[0] == '\\' && path.substr(1).starts_with(root))
    return "\\" + root;
  return {};
}

bool TCustomDClass::AcceptOutputName() {
  absentName_.clear();
  // The part of the output name that came from the archive: what follows the extract directory.
  const std::string base = OutputRootOf(outputFileName_);
  std::string_view rel = outputFileName_;
  rel.remove_prefix(base.size());

  bool safe = ForEachOutputComponent(rel, [](std::string_view) {});
  // A link planted before the run is refused here; one swapped in later is refused by the
  // descriptor walk that creates the file. Entries that go to the host's streams make nothing
  // on disk: no link can mislead them, and the disk is not asked.
  if (safe && !base.empty() && !entryStreams_) {
    const platform::OutputProbe probe =
        platform::ProbeBelow(base, outputFileName_, &lastOutputDir_);
    // A link at the name itself is replaced by a file or link made there, never followed; a
    // directory entry would be made through it.
    safe = probe.reachable && !(probe.link && entryInfo_.Directory);
    if (safe && probe.absent) absentName_ = outputFileName_;
  }
  if (!safe) ReportError(storedName_, "", ArchiveFile(), codes::kInvalidFileName);
  return safe;
}

bool TCustomDClass::BeginEntry(bool isDirectory) {
  replaceReadOnly_ = false;
  entryCounted_ = false;
  if (isDirectory) return true;
  const TTimerPause pause(timer_);
  if (!AskHost() || Cancel()) return false;
  if (ConfirmOverwrites() && !ResolveExistingTarget()) return false;
  const bool accepted =
      ConfirmOverwrites() ? !Cancel() && OverwriteMode() == omOverwrite && !outputFileName_.empty()
                          : OverwriteMode() == omOverwrite;
  entryCounted_ = accepted;
  if (accepted) ++fileCount_;
  if (entryResult_) entryResult_->kept = !accepted && !Cancel() && OverwriteMode() == omSkip;
  return accepted;
}

bool TCustomDClass::AskHost() {
  bool extract = true;
  if (!OnBegin) return extract;
  absentName_.clear();  // the host may make what the name check did not find
  if (OnRenameFile) {
    std::string renamed = outputFileName_;
    OnRenameFile(this, outputFileName_, renamed);
    if (!renamed.empty()) {
      CreateOutputDirectory(ExtractFilePath(renamed));
      outputFileName_ = renamed;
    }
  }
  OnBegin(this, outputFileName_, fileCount_ + 1, extract);
  return extract;
}

platform::OutputProbe TCustomDClass::ProbeOutput(const std::string& path) {
  return platform::ProbeBelow(OutputRootOf(path), path, &lastOutputDir_);
}

bool TCustomDClass::ResolveExistingTarget() {
  SetOverwriteMode(omOverwrite);
  const bool knownAbsent = !absentName_.empty() && absentName_ == outputFileName_;
  absentName_.clear();
  if (knownAbsent) return true;
  // Looked at from the walk's descriptors, however long the path: a name the system cannot
  // take whole is still there.
  const platform::OutputProbe existing = ProbeOutput(outputFileName_);
  if (!existing.attributes || (*existing.attributes & platform::kAttrDirectory)) return true;
  if (!OnFileExists) {
    ReportError(outputFileName_, "OnFileExists", ArchiveFile(), codes::kRequiredEvent);
    SetOverwriteMode(omSkip);
    return true;
  }
  TOverwriteMode mode;
  do {
    std::string newName;
    mode = OverwriteMode();
    OnFileExists(this, outputFileName_, newName, mode);
    SetOverwriteMode(mode);
    if (newName.empty()) newName = outputFileName_;
    // Through the walk, as every output: the tree may have changed while the host answered.
    CreateOutputDirectory(ExtractFilePath(newName));
    if (mode == omOverwrite) {
      if (EqualsIgnoreCase(newName, outputFileName_)) break;  // overwrite in place
      outputFileName_ = newName;
    }
  } while (!Cancel() && OverwriteMode() != omSkip && !ProbeOutput(outputFileName_).absent);

  if (Cancel() || OverwriteMode() == omSkip) return true;
  const platform::OutputProbe target = ProbeOutput(outputFileName_);
  if (target.attributes && (*target.attributes & platform::kAttrReadOnly)) {
    if (*target.attributes & (platform::kAttrSystem | platform::kAttrDirectory)) {
      ReportError(outputFileName_, "", ArchiveFile(), codes::kWriteError);
      return false;
    }
    // The confirmed target is replaced as it is: clearing its read-only bit would change every
    // other name of the file too.
    replaceReadOnly_ = true;
  }
  return true;
}

bool TCustomDClass::CreateOutputFile(std::unique_ptr<TStream32>& out, const std::string& fileName) {
  outputFile_ = nullptr;
  if (PasswordGaveOut()) return true;
  if (entryStreams_) {
    out = entryStreams_();
    return true;
  }
  if (fileName.empty()) return false;
  auto file = std::make_unique<TFileStream32>(platform::CreateFileBelow(
      OutputRootOf(fileName), fileName,
      replaceReadOnly_ ? platform::ReadOnlyTarget::Replace : platform::ReadOnlyTarget::Refuse,
      &lastOutputDir_));
  if (!file->Valid()) {
    if (entryResult_) entryResult_->systemError = platform::LastErrorText();
    return false;
  }
  outputFile_ = file.get();
  out = std::move(file);
  return true;
}

bool TCustomDClass::CreateOutputDirectory(const std::string& path) {
  return platform::CreateDirectoriesBelow(OutputRootOf(path), path);
}

std::optional<std::string> TCustomDClass::LinkLanding(const std::string& path) const {
  const std::string base = OutputRootOf(path);
  if (base.empty()) return std::nullopt;
  std::string landing = base;
  if (!ForEachOutputComponent(
          std::string_view(path).substr(base.size()),
          [&](std::string_view part) { landing.append(part).push_back('\\'); }) ||
      landing.size() == base.size())
    return std::nullopt;
  landing.pop_back();
  return landing;
}

bool TCustomDClass::CreateOutputLink(const std::string& path, const std::string& target) {
  const std::optional<std::string> landing = LinkLanding(path);
  return landing && platform::CreateLinkBelow(OutputRootOf(*landing), *landing, target);
}

bool TCustomDClass::LinkStaysInside(std::string_view target) const {
  const std::string base = OutputRootOf(outputFileName_);
  if (base.empty() || target.empty() || target.front() == '/') return false;
  // The directories between the extract directory and the link, as the walk that makes it
  // steps through them: "d\\", "d\\." and "d" all land at "d", one level below the root.
  std::size_t components = 0;
  if (!ForEachOutputComponent(std::string_view(outputFileName_).substr(base.size()),
                              [&](std::string_view) { ++components; }) ||
      components == 0)
    return false;
  std::size_t depth = components - 1;
  bool descended = false;
  for (std::size_t start = 0; start <= target.size();) {
    const std::size_t end = std::min(target.find('/', start), target.size());
    const std::string_view part = target.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (part != "..") {
      descended = true;
    } else if (descended || depth-- == 0) {
      return false;
    }
  }
  return true;
}

void TCustomDClass::CloseOutputFile(std::unique_ptr<TStream32>& out, const std::string& fileName,
                                    std::uint32_t attributes, std::uint32_t dosDateTime) {
  bool closed = true;
  if (TFileStream32* file = std::exchange(outputFile_, nullptr)) {
    // Through the handle: the name may lead elsewhere by now.
    if (DateAttribute() == daFileDate && entryInfo_.UnixTime)
      platform::SetLastWriteTime(file->Handle(), *entryInfo_.UnixTime);
    else
      platform::SetLastWriteTimeFromDos(file->Handle(), ResolveFileDate(dosDateTime));
    if (RestoreFileAttr() && entryInfo_.UnixMode)
      platform::SetHandleMode(file->Handle(), *entryInfo_.UnixMode & ~modeMask_);
    else if (RestoreFileAttr() && attributes != platform::kAttrArchive)
      platform::SetHandleAttributes(file->Handle(), attributes);
    closed = file->Close();
  }
  out.reset();
  if (!closed) ReportError(fileName, "", ArchiveFile(), codes::kCloseError);
}

std::uint32_t TCustomDClass::ResolveFileDate(std::uint32_t dosDateTime) const {
  switch (DateAttribute()) {
    case daFileDate:
      return dosDateTime;
    case daSysDate: {
      const platform::SystemTime now = platform::LocalTimeNow();
      return DateValueToDos(
          EncodeDateValue(now.year, now.month, now.day, now.hour, now.minute, now.second));
    }
    case daMaxFileDate:
      return latestEntryDate_;
  }
  return dosDateTime;
}

}  // namespace quern
