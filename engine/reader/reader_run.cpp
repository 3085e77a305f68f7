#include "engine/reader/reader_run.h"

#include <algorithm>
#include <memory>
#include <type_traits>
#include <utility>

#include "engine/base/err_msgs.h"
#include "engine/bh/un_bh.h"
#include "engine/lha/un_lha.h"
#include "engine/reader/selection.h"
#include "platform/platform.h"

namespace quern::reader {

namespace {

// Where a run that writes nothing puts its output names: below a file that is no directory,
// so that nothing can ever be found or made there.
constexpr std::string_view kNoDirectory = "/dev/null";

// One selected entry of the run: the reader's account of it, and what the host was asked.
struct TEntryRun {
  bool started = false;        // the reader reached it in the extraction pass
  TEntryResult result;         // how the reader ended it
  bool passwordAsked = false;  // the host was asked for a password
  bool passwordGiven = false;  // and gave one
  int passwordAttempts = 0;    // times the host was asked
};

// Marks that the host callback it watches left by an exception.
class THostCall {
 public:
  explicit THostCall(bool& threw) : threw_(threw) {}
  THostCall(const THostCall&) = delete;
  THostCall& operator=(const THostCall&) = delete;
  ~THostCall() {
    if (std::uncaught_exceptions() > pending_) threw_ = true;
  }

 private:
  bool& threw_;
  const int pending_ = std::uncaught_exceptions();
};

// The entries of a run, one walk over them in archive order: the host's listing, or the
// archive's chain read as the walk goes.
class TRunEntries {
 public:
  explicit TRunEntries(const TRunRequest& request) : listed_(request.listed) {
    if (listed_ == nullptr)
      walk_.emplace(request.archiveFile, request.bh, request.chainAt, request.archiveFile);
  }

  // The next entry, or nullptr at the end; valid until the next call.
  const TListedEntry* Next() {
    if (listed_ != nullptr) return next_ < listed_->size() ? &(*listed_)[next_++] : nullptr;
    const TListedEntry* listed = walk_->Next();
    if (listed == nullptr) ended_ = true;
    return listed;
  }
  // Once a walk of the chain has reached its end: where it broke off, if it did.
  std::optional<TChainError> ChainEnd() const {
    if (!ended_) return std::nullopt;
    return walk_->Error();
  }

 private:
  const std::vector<TListedEntry>* listed_;
  std::size_t next_ = 0;
  std::optional<TFileChainWalk> walk_;
  bool ended_ = false;
};

// A run's state: which entries it selected (a bit each), the entry the reader is at and what
// the host was asked of it, and the outcomes so far. Nothing else grows with the entries.
class TRunState {
 public:
  explicit TRunState(const TRunRequest& request)
      : request(request), selection_(*request.read), scan_(request), walk_(request) {}

  // Whether the reader is given the entry at all. An entry of a method it cannot decode is
  // not: the reader would leave an empty output file for it. Nor is a link, unless files are
  // made: it has no data to check.
  bool Runnable(const TListedEntry& listed) const {
    return listed.selectable && listed.entry.supported &&
           (listed.entry.kind != EntryKind::symlink || request.output == TOutput::Files);
  }

  // The selection, entry by entry: each selected entry the reader is given goes to `give`.
  template <class TGive>
  void Select(TGive&& give) {
    while (const TListedEntry* listed = scan_.Next()) {
      bool taken = false;
      Host([&] { taken = selection_.Takes(*listed); });
      if (hostThrew) return;
      selected_.push_back(taken);
      if (!taken || !Runnable(*listed)) continue;
      totalSize += listed->entry.size;
      give(*listed);
    }
    chainEnd = scan_.ChainEnd();
  }

  // The reader has reached the entry whose header is at `headerAt`: every selected entry before
  // it is done with. False when the walk holds no selected entry there.
  bool Reach(std::int64_t headerAt) {
    SettleCurrent();
    while ((at_ = walk_.Next()) != nullptr) {
      if (!Selected(*at_)) continue;
      if (at_->headerAt == headerAt) {
        current_ = true;
        run_ = TEntryRun{};
        run_.started = true;
        return true;
      }
      Settle(*at_, TEntryRun{});
    }
    return false;
  }
  // The reader has ended the entry it is at, as `result` says.
  void Ended(const TEntryResult& result) {
    if (!current_) return;
    run_.result = result;
    SettleCurrent();
  }
  // The reader is done: the entry it stopped inside (as stoppedIn says), if it did, and those
  // it never reached.
  void Finish() {
    if (current_ && stoppedIn) run_.result = *stoppedIn;
    SettleCurrent();
    while ((at_ = walk_.Next()) != nullptr)
      if (Selected(*at_)) Settle(*at_, TEntryRun{});
  }

  // The entry the reader is at, and what the host was asked of it; nullptr between entries.
  const TListedEntry* At() const { return current_ ? at_ : nullptr; }
  TEntryRun* Current() { return current_ ? &run_ : nullptr; }
  const Entry& CurrentEntry() const { return at_->entry; }

  // Runs a host callback. What it throws is not caught here: it leaves the engine's steps
  // unfinished up to the run's guard, which keeps it, and RunReader rethrows it unchanged.
  // Once a callback has thrown, the host is called no more.
  template <typename F>
  void Host(F&& call) {
    if (hostThrew) return;
    const THostCall watch(hostThrew);
    call();
  }

  Result TakeResult() {
    result_.canceled = canceled;
    result_.unmatched_masks = selection_.Unmatched();
    return std::move(result_);
  }

  const TRunRequest& request;
  bool extracting = false;      // the extraction pass has begun
  bool canceled = false;        // the run was stopped
  std::uint64_t totalSize = 0;  // unpacked bytes of the entries the reader is given
  std::uint64_t totalDone = 0;
  bool hostThrew = false;                 // a host callback threw; the run ended there
  bool outOfMemory = false;               // an allocation failed; the run ended there
  std::optional<int> openFailure;         // the archive could not be opened for the run
  std::optional<Reason> passwordFailure;  // the reason of the run's first password failure
  std::optional<TChainError> chainEnd;    // set once the selection walked the whole chain
  std::optional<TEntryResult> stoppedIn;  // the account of the entry the reader stopped inside

 private:
  bool Selected(const TListedEntry& listed) const {
    return listed.entry.index < selected_.size() && selected_[listed.entry.index];
  }
  void SettleCurrent() {
    if (!current_) return;
    current_ = false;
    Settle(*at_, run_);
  }
  // Gives the entry its outcome and hands it to the host's outcome callback.
  void Settle(const TListedEntry& listed, const TEntryRun& run);

  TSelection selection_;
  TRunEntries scan_;                  // the selection's walk, ahead of the reader
  TRunEntries walk_;                  // the walk beside the reader
  std::vector<bool> selected_;        // by entry index
  const TListedEntry* at_ = nullptr;  // walk_'s entry
  bool current_ = false;              // the reader is at at_
  TEntryRun run_;                     // the reader's account of it, once it has ended it
  Result result_;
};

// An entry's output when nothing is written to disk: hands what a decoder writes to the host's
// sink, or drops it, and keeps the position the readers check their output's length by.
class TSinkStream final : public TStream32 {
 public:
  explicit TSinkStream(TRunState& state) : state_(state) {}

  void SetSize(std::int64_t newSize) override { size_ = newSize; }
  std::size_t Read(void*, std::size_t) override { return 0; }
  std::size_t Write(const void* buffer, std::size_t count) override {
    if (const EntrySink* sink = state_.request.sink; sink != nullptr && *sink && state_.At()) {
      const std::span bytes(static_cast<const std::uint8_t*>(buffer), count);
      state_.Host([&] { (*sink)(state_.CurrentEntry(), bytes); });
    }
    position_ += static_cast<std::int64_t>(count);
    size_ = std::max(size_, position_);
    return count;
  }
  std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override {
    const std::int64_t base = origin == soFromBeginning ? 0
                              : origin == soFromEnd     ? size_
                                                        : position_;
    if (base + offset < 0) return -1;
    position_ = base + offset;
    return position_;
  }

 private:
  TRunState& state_;
  std::int64_t position_ = 0;
  std::int64_t size_ = 0;
};

// The format reader with the API's hooks: the entries picked by position, the entry at hand
// told by the extraction pass as it reaches it, the output counted, and (when nothing is to be
// written) a sink stream for each entry in place of its file.
template <class TReader>
class TApiReader final : public TReader {
 public:
  explicit TApiReader(TRunState& state) : state_(state) {
    if (state.request.output != TOutput::Files)
      this->SetEntryStreams([&state] { return std::make_unique<TSinkStream>(state); });
  }

  void Stop() { this->SetCancel(true); }
  // The account of the entry the run stopped inside, if it did.
  const TEntryResult* Stopped() const { return this->EntryAtHand(); }

 protected:
  // The scan pass is the run's selection: the entries it selects, with the values the
  // format's own scan pass would list.
  bool ListKnownEntries(TUnBaseHeaderObj& list) override {
    state_.Select([&](const TListedEntry& listed) {
      const TListedEntry::TScanFacts& facts = listed.scan;
      this->ListEntry(list, {facts.attributes, 0, listed.headerAt}, facts.dosDate, facts.packedSize,
                      facts.unpackedSize);
    });
    state_.extracting = true;
    return true;
  }

  // The reader is at the next selected entry of the walk beside it, and the header it read
  // must be the one the walk (or the host's listing) shows: an archive rewritten in place since
  // it was listed gets no entry onto the disk that nobody vetted.
  bool EntryReached(const TScanItem& item) override {
    const TListedEntry* listed = state_.Reach(item.offset) ? state_.At() : nullptr;
    const TEntryInfo& now = this->entryInfo_;
    const bool same = listed != nullptr && this->storedName_ == listed->storedName &&
                      static_cast<std::uint64_t>(now.UnpackedSize) == listed->entry.size &&
                      now.Directory == (listed->entry.kind == EntryKind::directory) &&
                      now.LinkTarget.empty() == (listed->entry.kind != EntryKind::symlink) &&
                      (listed->entry.kind != EntryKind::file || now.Crc == listed->entry.crc);
    if (!same) {
      this->ReportError(this->storedName_, "", this->ArchiveFile(), codes::kBadHeader);
      return false;
    }
    Report();
    return true;
  }

  void EntryEnded(const TEntryResult& result) override { state_.Ended(result); }

  std::size_t WriteBlock(TStream32& out, std::uint8_t* buffer, std::size_t count,
                         TBlockMode mode) override {
    const std::size_t written = TReader::WriteBlock(out, buffer, count, mode);
    if (state_.Current() == nullptr) return written;
    state_.totalDone += written;
    Report();
    return written;
  }

 private:
  // Tells the host where the run stands; its false stops the run.
  void Report() {
    const ProgressCallback& progress = state_.request.read->progress;
    if (!progress) return;
    const TEntryResult* atHand = this->EntryAtHand();
    const Progress now{&state_.CurrentEntry(),
                       atHand ? static_cast<std::uint64_t>(atHand->written) : 0, state_.totalDone,
                       state_.totalSize};
    bool goOn = true;
    state_.Host([&] { goOn = progress(now); });
    if (!goOn) Stop();
  }

  TRunState& state_;
};

void Configure(TUnBase& reader, TRunState& state) {
  const TRunRequest& request = state.request;
  reader.SetFileSpec({"*"});
  reader.SetRecurseDirs(true);
  if (request.output == TOutput::Files) {
    const ExtractOptions& options = *request.extract;
    reader.SetExtractDir(platform::FullPath(
        platform::FromNativePath(options.destination.empty() ? "." : options.destination)));
    reader.SetCreateStoredDirs(true);
    reader.SetRestoreFileAttr(options.restore_attributes);
    reader.SetKeepStoredModes(options.same_permissions);
    reader.SetAllowUnsafeLinks(options.unsafe_links);
    reader.SetWindowsNames(options.windows_names);
    // Replacing is the host's answer to every existing file: asked through the same event, a
    // read-only file is replaced as the host confirmed, not refused.
    reader.SetConfirmOverwrites(true);
  } else {
    reader.SetExtractDir(kNoDirectory);
    reader.SetCreateStoredDirs(false);
    reader.SetRestoreFileAttr(false);
    reader.SetConfirmOverwrites(false);
  }
  reader.SetOverwriteMode(omOverwrite);

  reader.OnError = [&state](TComponent*, const std::string&, const std::string&, const std::string&,
                            int code) {
    if (code == codes::kUserCanceled) state.canceled = true;
    if (code == codes::kOutOfMemory) state.outOfMemory = true;
    if (!state.extracting && (code == codes::kOpenError || code == codes::kFileNotFound))
      state.openFailure = code;
  };
  reader.OnFileExists = [&state](TComponent*, const std::string& fileName, std::string&,
                                 TOverwriteMode& mode) {
    const ExtractOptions& options = *state.request.extract;
    OverwriteAnswer answer =
        options.overwrite == Overwrite::replace ? OverwriteAnswer::replace : OverwriteAnswer::keep;
    if (options.overwrite == Overwrite::ask && options.ask && state.At()) {
      const std::string existing = platform::ToNativePath(fileName);
      state.Host([&] { answer = options.ask(state.CurrentEntry(), existing); });
    }
    mode = answer == OverwriteAnswer::replace ? omOverwrite : omSkip;
  };
}

template <class TReader>
void Run(TRunState& state) {
  const TRunRequest& request = state.request;
  TApiReader<TReader> reader(state);
  reader.SetArchiveFile(request.archiveFile);
  if (reader.ArchiveFile().empty())
    throw Error(codes::kFileNotFound, std::string(MessageText(codes::kFileNotFound)),
                request.archiveFile);
  Configure(reader, state);
  if constexpr (std::is_same_v<TReader, TBhUnpacker>) {
    reader.SetPasswords(*request.passwords);
    reader.SetPasswordAttempts(3);
    reader.OnGetPassword = [&state](TComponent*, const std::string&, std::string& password,
                                    bool& tryAgain) {
      tryAgain = false;
      TEntryRun* run = state.Current();
      const PasswordSource& source = state.request.read->password;
      if (run == nullptr || !source) return;
      run->passwordAsked = true;
      std::optional<std::string> given;
      const int attempt = ++run->passwordAttempts;
      state.Host([&] { given = source(state.CurrentEntry(), attempt); });
      if (!given) return;
      run->passwordGiven = true;
      password = *given;
      tryAgain = true;
    };
  }
  reader.Extract();
  if (const TEntryResult* stopped = reader.Stopped()) state.stoppedIn = *stopped;
  if constexpr (std::is_same_v<TReader, TBhUnpacker>) *request.passwords = reader.Passwords();
  // Memory that ran out is no fault of the archive's entries: the host hears of it as such,
  // not as entries that failed.
  if ((state.hostThrew || state.outOfMemory) && reader.EscapedFailure())
    std::rethrow_exception(reader.EscapedFailure());
}

Outcome Judge(const TRunState& state, const TListedEntry& listed, const TEntryRun& run,
              std::optional<Reason>& passwordFailure) {
  Outcome outcome;
  outcome.index = listed.entry.index;
  outcome.path = listed.entry.path;
  const auto fail = [&](Status status, Reason reason, int code) {
    outcome.status = status;
    outcome.reason = reason;
    outcome.code = code;
    const std::string_view text = MessageText(code);
    outcome.message = text.empty() ? std::string(reason_text(reason)) : std::string(text);
    return outcome;
  };
  // An entry without a name (some archivers store the archive's own root so) has nowhere to
  // go and nothing to lose: it is passed over, not failed.
  if (!listed.selectable && listed.storedName.empty())
    return fail(Status::skipped, Reason::invalid_name, codes::kInvalidFileName);
  if (!listed.selectable)
    return fail(Status::failed, listed.refusal,
                listed.refusal == Reason::unsupported_method ? codes::kUnsupportedMethod
                                                             : codes::kInvalidFileName);
  if (!listed.entry.supported)
    return fail(Status::failed, Reason::unsupported_method, codes::kUnsupportedMethod);
  if (listed.entry.kind == EntryKind::symlink && state.request.output != TOutput::Files)
    return outcome;

  const TEntryResult& result = run.result;
  if (!result.savedAs.empty()) {
    outcome.saved_as = result.savedAs;
    std::replace(outcome.saved_as.begin(), outcome.saved_as.end(), '\\', '/');
  }
  if (result.kept) {
    outcome.status = Status::kept;
    return outcome;
  }
  // A file whose close failed passed its check on the way in, but its last bytes may never have
  // reached the disk: it fails as a write.
  if (result.end == TEntryResult::TEnd::Passed && result.code != codes::kCloseError) return outcome;
  switch (result.code) {
    case codes::kUserCanceled:
      return fail(result.written > 0 ? Status::failed : Status::skipped, Reason::canceled,
                  result.code);
    case codes::kInvalidFileName:
      return fail(Status::failed, Reason::invalid_name, result.code);
    case codes::kInvalidPassword:
    case codes::kRequiredEvent: {
      const Reason reason = run.passwordGiven ? Reason::wrong_password : Reason::password_missing;
      if (!passwordFailure) passwordFailure = reason;
      return fail(
          Status::failed, reason,
          reason == Reason::wrong_password ? codes::kInvalidPassword : codes::kPasswordMissing);
    }
    case codes::kUnsupportedMethod:
      return fail(Status::failed, Reason::unsupported_method, result.code);
    case codes::kBadHeader:
      return fail(Status::failed, Reason::changed, result.code);
    case codes::kOpenError:
    case codes::kWriteError:
    case codes::kCloseError:
    case codes::kDiskFull:
    case codes::kErrorCreatingFile:
    case codes::kErrorCreatingDir:
    case codes::kCannotCreateDir:
      fail(Status::failed, Reason::write_failed, result.code);
      if (!result.systemError.empty()) outcome.message += ": " + result.systemError;
      return outcome;
    default:
      break;
  }
  // After a password failure the reader skips the run's later encrypted entries unasked.
  if (result.passwordGaveOut && passwordFailure)
    return fail(Status::failed, *passwordFailure,
                *passwordFailure == Reason::wrong_password ? codes::kInvalidPassword
                                                           : codes::kPasswordMissing);
  if (state.canceled && !result.checked)
    return fail(result.written > 0 ? Status::failed : Status::skipped, Reason::canceled,
                codes::kUserCanceled);
  if (!run.started) return fail(Status::failed, Reason::unreadable, codes::kReadError);
  const bool directory = listed.entry.kind != EntryKind::file;
  if (result.checked &&
      (directory || static_cast<std::uint64_t>(result.written) == listed.entry.size))
    return fail(Status::failed, Reason::crc_failed, codes::kCrcFailed);
  return fail(Status::failed, Reason::corrupt_data, codes::kCorruptInput);
}

void TRunState::Settle(const TListedEntry& listed, const TEntryRun& run) {
  Outcome outcome = Judge(*this, listed, run, passwordFailure);
  ++result_.entries;
  if (outcome.status == Status::failed) ++result_.failed_entries;
  if (outcome.status == Status::kept) ++result_.kept_entries;
  if (const auto& callback = request.read->outcome) Host([&] { callback(outcome); });
  if (request.read->keep_outcomes) result_.outcomes.push_back(std::move(outcome));
}

}  // namespace

Result RunReader(const TRunRequest& request, std::optional<TChainError>& chainEnd) {
  TRunState state(request);
  if (request.bh)
    Run<TBhUnpacker>(state);
  else
    Run<TLhaUnpacker>(state);
  if (state.openFailure)
    throw Error(*state.openFailure, std::string(MessageText(*state.openFailure)),
                request.archiveFile);
  state.Finish();
  chainEnd = state.chainEnd;
  return state.TakeResult();
}

}  // namespace quern::reader
