// The reading API over the format readers: identification at open, the entries walked or listed
// when asked for, runs of the readers for extract, test and stream.
#include <quern/reader.h>

#include <algorithm>
#include <cstring>
#include <istream>
#include <system_error>
#include <utility>

#include "engine/base/err_msgs.h"
#include "engine/bh/un_bh.h"
#include "engine/lha/lha_locate.h"
#include "engine/reader/entry_list.h"
#include "engine/reader/reader_run.h"
#include "engine/reader/selection.h"
#include "engine/support/mask.h"
#include "engine/support/path_names.h"
#include "platform/platform.h"
#include "quern/arc_types.h"

namespace quern {

Error::Error(int code, std::string message, std::string path)
    : std::runtime_error(path.empty() ? message : path + ": " + message),
      code_(code),
      message_(std::move(message)),
      path_(std::move(path)) {}

std::string_view reason_text(Reason reason) {
  switch (reason) {
    case Reason::none:
      return "ok";
    case Reason::crc_failed:
      return "CRC failed";
    case Reason::corrupt_data:
      return "corrupt data";
    case Reason::password_missing:
      return "password needed";
    case Reason::wrong_password:
      return "wrong password";
    case Reason::unsupported_method:
      return "unsupported method";
    case Reason::invalid_name:
      return "unsafe or invalid name";
    case Reason::write_failed:
      return "cannot write";
    case Reason::canceled:
      return "canceled";
    case Reason::link_not_made:
      return "symbolic link not extracted";
    case Reason::unreadable:
      return "archive unreadable";
    case Reason::changed:
      return "archive changed since it was listed";
  }
  return "unknown";
}

std::size_t Result::failed() const {
  return failed_entries;
}

bool Result::ok() const {
  return failed() == 0 && !canceled && !damage;
}

std::size_t Result::kept() const {
  return kept_entries;
}

struct Archive::Impl {
  std::string path;         // as the host gave it
  std::string archiveFile;  // as the readers open it
  ArchiveType type = ArchiveType::bh;
  std::int64_t chainAt = 0;            // where the header chain begins
  std::vector<std::string> passwords;  // passwords that opened entries, tried first
  // The unnamed file of open_memory and open_stream.
  platform::Handle unnamedFile = platform::kInvalidHandle;
  // Read when first asked for, then kept.
  bool listed = false;
  std::vector<reader::TListedEntry> listedEntries;
  std::vector<Entry> entries;
  bool walked = false;          // damage is known
  std::optional<Error> damage;  // where the header chain broke off, when it did

  Impl() = default;
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;
  ~Impl() {
    if (unnamedFile != platform::kInvalidHandle) platform::CloseFile(unnamedFile);
  }

  // Walks the header chain from its start, entry by entry, until `visit` says false; says
  // where the chain broke off, if it did.
  template <class TVisit>
  reader::TChainError Walk(TVisit&& visit) const {
    reader::TFileChainWalk walk(archiveFile, type == ArchiveType::bh, chainAt, path);
    while (const reader::TListedEntry* listed = walk.Next())
      if (!visit(*listed)) return {};
    return walk.Error();
  }

  void Found(const reader::TChainError& chainError) {
    if (chainError) damage.emplace(chainError->first, chainError->second, path);
    walked = true;
  }

  void List() {
    if (listed) return;
    const reader::TChainError chainError = Walk([this](const reader::TListedEntry& entry) {
      listedEntries.push_back(entry);
      return true;
    });
    entries.reserve(listedEntries.size());
    for (const reader::TListedEntry& entry : listedEntries)
      entries.push_back(entry.entry);
    listed = true;
    if (!walked) Found(chainError);
  }

  Result Run(reader::TOutput output, const ReadOptions& read, const ExtractOptions* extract,
             const EntrySink* sink) {
    reader::TRunRequest request;
    request.archiveFile = archiveFile;
    request.bh = type == ArchiveType::bh;
    request.chainAt = chainAt;
    request.listed = listed ? &listedEntries : nullptr;
    request.output = output;
    request.sink = sink;
    request.extract = extract;
    request.read = &read;
    request.passwords = &passwords;
    std::optional<reader::TChainError> chainEnd;
    Result result = reader::RunReader(request, chainEnd);
    if (chainEnd && !walked) Found(*chainEnd);
    result.damage = damage;
    return result;
  }
};

namespace {

[[noreturn]] void ThrowOpenError(int code, const std::string& path, std::string_view reason = {}) {
  std::string message(MessageText(code));
  if (!reason.empty()) message += ": " + std::string(reason);
  throw Error(code, std::move(message), path);
}

// Whether bytes that start like `head` (and go on past it) may hold an archive open accepts:
// a program or an Amiga hunk file (a self-extractor's archive may lie anywhere after its code),
// or a BH signature or the start of an LHA method id within the reach of open's searches. Bytes
// with none of them hold none, however long they go on.
bool MayHoldArchive(std::span<const std::uint8_t> head) {
  const auto startsWith = [&](std::string_view mark) {
    return head.size() >= mark.size() && std::equal(mark.begin(), mark.end(), head.begin());
  };
  if (startsWith("MZ") || startsWith(std::string_view("\0\0\x03\xF3", 4))) return true;
  for (std::size_t i = 0; i + 3 <= head.size(); ++i) {
    const std::uint8_t* p = head.data() + i;
    if ((p[0] == '-' && (p[1] == 'l' || (p[1] == 'p' && p[2] == 'm'))) ||
        (p[0] == 'B' && p[1] == 'H' && p[2] == 0x05))
      return true;
  }
  return false;
}

}  // namespace

// A file with no name that the readers open by its reopening path; the Archive opened on it
// owns it from then on.
class Archive::UnnamedFile {
 public:
  explicit UnnamedFile(platform::Keeping keeping) : handle_(platform::CreateUnnamedFile(keeping)) {
    if (handle_ == platform::kInvalidHandle)
      ThrowOpenError(codes::kOpenError, kName, platform::LastErrorText());
  }
  UnnamedFile(const UnnamedFile&) = delete;
  UnnamedFile& operator=(const UnnamedFile&) = delete;
  ~UnnamedFile() {
    if (handle_ != platform::kInvalidHandle) platform::CloseFile(handle_);
  }

  // WriteFile writes everything or says why it could not.
  void Append(std::span<const std::uint8_t> bytes) {
    if (platform::WriteFile(handle_, bytes.data(), bytes.size()) != bytes.size())
      ThrowOpenError(codes::kOpenError, kName, platform::LastErrorText());
  }

  Archive Open() {
    Archive archive = [&] {
      try {
        return Archive::open(platform::ReopenPathOf(handle_));
      } catch (const Error& e) {
        throw Error(e.code(), e.message(), kName);
      }
    }();
    archive.impl_->unnamedFile = std::exchange(handle_, platform::kInvalidHandle);
    archive.impl_->path = kName;
    return archive;
  }

  static constexpr const char* kName = "(memory)";

 private:
  platform::Handle handle_;
};

Archive::Archive(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Archive::Archive(Archive&&) noexcept = default;
Archive& Archive::operator=(Archive&&) noexcept = default;
Archive::~Archive() = default;

Archive Archive::open(const std::string& path) {
  auto impl = std::make_unique<Impl>();
  impl->path = path;
  // A path a host gives is the system's: a backslash in it is part of a name.
  impl->archiveFile = platform::FromNativePath(path);
  // The reasons the system gives come first: the readers' identification only says "no file".
  const auto node = platform::Inspect(impl->archiveFile, /*followLinks=*/true);
  if (!node) {
    if (platform::LastError() == platform::SystemError::NotFound)
      ThrowOpenError(codes::kFileNotFound, path);
    ThrowOpenError(codes::kOpenError, path, platform::LastErrorText());
  }
  if (node->kind == platform::NodeKind::Directory) ThrowOpenError(codes::kIsDirectory, path);
  // A pipe or a device could block the identification or never end; open_stream takes those.
  if (node->kind != platform::NodeKind::File)
    throw Error(codes::kOpenError,
                std::string(MessageText(codes::kOpenError)) + ": not a regular file", path);
  if (!platform::MayRead(impl->archiveFile))
    ThrowOpenError(codes::kOpenError, path, platform::LastErrorText());

  TBhUnpacker probe;
  probe.SetArchiveFile(impl->archiveFile);
  if (probe.ArcType() == atFileOpenErr) ThrowOpenError(codes::kOpenError, path);
  TFileStream32 stream(probe.ArchiveFile(), fmOpenRead | fmShareDenyNone);
  if (!stream.Valid()) ThrowOpenError(codes::kOpenError, path);
  std::int64_t offset = probe.ArchiveOffset();
  if (probe.ArcType() == atBh || probe.ArcType() == atBhExe) {
    impl->type = ArchiveType::bh;
  } else if (const auto start = lha::ChainStart(stream, probe.ArcType(), offset)) {
    // The LHA reader also reads self-extractors that identification misses.
    impl->type = ArchiveType::lha;
    offset = *start;
  } else {
    ThrowOpenError(codes::kNotAnArchive, path);
  }
  impl->chainAt = offset;
  // A chain whose first header is already bad holds no archive this reader can read.
  bool any = false;
  const reader::TChainError chainError = impl->Walk([&any](const reader::TListedEntry&) {
    any = true;
    return false;
  });
  if (!any && chainError)
    throw Error(codes::kNotAnArchive,
                std::string(MessageText(codes::kNotAnArchive)) + ": " + chainError->second, path);
  return Archive(std::move(impl));
}

Archive Archive::open_memory(std::span<const std::uint8_t> bytes) {
  UnnamedFile file(platform::Keeping::InMemory);
  file.Append(bytes);
  return file.Open();
}

Archive Archive::open_stream(std::istream& in) {
  // On disk, not in memory: a stream may be as long as it likes.
  UnnamedFile file(platform::Keeping::OnDisk);
  // Enough of the start for every search open makes there, and one header more.
  constexpr std::size_t kLook = lha::kHeaderSearchLimit + 512;
  std::vector<std::uint8_t> head;
  std::vector<char> buffer(1 << 16);
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    const std::span bytes(reinterpret_cast<const std::uint8_t*>(buffer.data()),
                          static_cast<std::size_t>(in.gcount()));
    if (head.size() < kLook) {
      const std::size_t take = std::min(kLook - head.size(), bytes.size());
      head.insert(head.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(take));
      // Refused at once, not after the rest has been read to its end.
      if (head.size() == kLook && !MayHoldArchive(head))
        ThrowOpenError(codes::kNotAnArchive, UnnamedFile::kName);
    }
    file.Append(bytes);
  }
  if (in.bad()) ThrowOpenError(codes::kOpenError, UnnamedFile::kName);
  return file.Open();
}

ArchiveType Archive::type() const {
  return impl_->type;
}

std::string_view Archive::type_name() const {
  return impl_->type == ArchiveType::bh ? "BH" : "LHA";
}

const std::string& Archive::path() const {
  return impl_->path;
}

const std::vector<Entry>& Archive::list() const {
  impl_->List();
  return impl_->entries;
}

const std::optional<Error>& Archive::damage() const {
  // Found by a walk that keeps nothing, unless the entries are kept already.
  if (!impl_->walked) impl_->Found(impl_->Walk([](const reader::TListedEntry&) { return true; }));
  return impl_->damage;
}

std::vector<std::size_t> Archive::select(const ReadOptions& options) const {
  impl_->List();
  reader::TSelection selection(options);
  std::vector<std::size_t> selected;
  for (const reader::TListedEntry& listed : impl_->listedEntries)
    if (selection.Takes(listed)) selected.push_back(listed.entry.index);
  return selected;
}

ScanResult Archive::scan(const ReadOptions& options,
                         const std::function<void(const Entry&)>& visit) const {
  reader::TSelection selection(options);
  ScanResult result;
  const auto take = [&](const reader::TListedEntry& listed) {
    if (!selection.Takes(listed)) return;
    ++result.entries;
    if (visit) visit(listed.entry);
  };
  if (impl_->listed) {
    for (const reader::TListedEntry& listed : impl_->listedEntries)
      take(listed);
  } else {
    const reader::TChainError chainError = impl_->Walk([&](const reader::TListedEntry& listed) {
      take(listed);
      return true;
    });
    if (!impl_->walked) impl_->Found(chainError);
  }
  result.unmatched_masks = selection.Unmatched();
  result.damage = impl_->damage;
  return result;
}

Result Archive::extract(const ExtractOptions& options) {
  // A destination that cannot be made or written into is said once, naming it, before any
  // entry is read: every entry would fail the same way.
  const std::string destination = options.destination.empty() ? "." : options.destination;
  // Masks or indices that take nothing (a mistyped mask) leave no empty directory behind. The
  // host's filter is not asked here: the run asks it once per entry.
  const std::string outputRoot = platform::FromNativePath(destination);
  if (!platform::Inspect(outputRoot, /*followLinks=*/true) &&
      (!options.masks.empty() || !options.indices.empty())) {
    ReadOptions narrowing;
    narrowing.masks = options.masks;
    narrowing.indices = options.indices;
    reader::TSelection selection(narrowing);
    bool any = false;
    const reader::TChainError chainError = impl_->Walk([&](const reader::TListedEntry& listed) {
      any = selection.Takes(listed);
      return !any;
    });
    if (!any) {
      // The walk went to the end: it knows all a run would say, without two walks more.
      if (!impl_->walked) impl_->Found(chainError);
      Result nothing;
      nothing.unmatched_masks = selection.Unmatched();
      nothing.damage = impl_->damage;
      return nothing;
    }
  }
  // Made with its parents as the system resolves the host's path; a file in the way is "not a
  // directory".
  if (!platform::CreateDirectoriesBelow(outputRoot, outputRoot) ||
      !platform::MayCreateIn(outputRoot))
    ThrowOpenError(codes::kCannotCreateDir, destination, platform::LastErrorText());
  return impl_->Run(reader::TOutput::Files, options, &options, nullptr);
}

Result Archive::test(const ReadOptions& options) {
  return impl_->Run(reader::TOutput::Nowhere, options, nullptr, nullptr);
}

Outcome Archive::stream(const Entry& entry, const Sink& sink, const ReadOptions& options) {
  impl_->List();
  if (entry.index >= impl_->entries.size())
    throw Error(codes::kFileNotFound, std::string(MessageText(codes::kFileNotFound)), entry.path);
  const EntrySink each = [&sink](const Entry&, std::span<const std::uint8_t> bytes) {
    if (sink) sink(bytes);
  };
  // This entry alone, whatever the options select.
  ReadOptions one;
  one.indices = {entry.index};
  one.password = options.password;
  one.progress = options.progress;
  one.outcome = options.outcome;
  Result result = impl_->Run(reader::TOutput::Sink, one, nullptr, &each);
  return std::move(result.outcomes.front());
}

Result Archive::stream(const ReadOptions& options, const EntrySink& sink) {
  return impl_->Run(reader::TOutput::Sink, options, nullptr, &sink);
}

}  // namespace quern
