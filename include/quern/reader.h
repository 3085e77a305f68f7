// Reading BH and LHA archives: list the entries, extract them under a directory, test them,
// or take one entry's bytes.
//
//   #include <quern/quern.h>
//
//   quern::Archive archive = quern::Archive::open("docs.lzh");  // throws quern::Error
//   for (const quern::Entry& entry : archive.list())
//     std::printf("%10llu  %-7s %s\n", static_cast<unsigned long long>(entry.size),
//                 entry.method.c_str(), entry.path.c_str());
//
//   quern::ExtractOptions options;
//   options.destination = "out";
//   options.overwrite = quern::Overwrite::replace;
//   const quern::Result result = archive.extract(options);
//   for (const quern::Outcome& outcome : result.outcomes)
//     if (outcome.status == quern::Status::failed)
//       std::fprintf(stderr, "%s: %s\n", outcome.path.c_str(), outcome.message.c_str());
//   return result.failed() == 0 ? 0 : 1;
//
// Names. Entry paths are UTF-8 with "/" separators, relative to the archive's root: stored
// names are converted from the archive's OEM code page, and drive letters and leading
// separators are dropped, as extraction drops them. A path is shown as the archive stores it
// and may still hold ".." parts or control bytes: extraction refuses the former (the entry fails
// with code 25245), and a host that prints paths should escape the latter (EscapeForDisplay in
// quern/display.h does).
//
// Errors. Opening throws quern::Error: the file is missing or unreadable, or holds no archive
// this reader knows. After that, nothing an archive holds throws: every selected entry gets one
// Outcome with its status, a Reason, the engine's code and message. extract, test and stream
// throw only for what is not the archive's fault: std::bad_alloc, an exception thrown by one of
// the host's callbacks (the run stops at once and the exception is rethrown unchanged), or
// quern::Error when the archive file can no longer be opened.
//
// Safety. Extraction never writes outside the destination directory (".." parts and symbolic
// links on the way are refused), never follows a stored name's drive or root, and decodes with
// memory bounded by the method's window, not by sizes the archive claims. test and stream
// create, change and remove nothing on disk.
//
// Threads. An Archive is used by one thread at a time; callbacks run on the calling thread,
// inside the call. Distinct Archive objects may be used on distinct threads.
#pragma once

#include <quern/errors.h>
#include <quern/export.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quern {

// A failure with the engine's numeric code (the codes OnError reports to the components' hosts,
// e.g. 25192 "File not found"), its message and the path it concerns (the archive's file name,
// or an entry's path; may be empty).
class QUERN_API Error : public std::runtime_error {
 public:
  Error(int code, std::string message, std::string path);

  int code() const noexcept { return code_; }
  const std::string& message() const noexcept { return message_; }
  const std::string& path() const noexcept { return path_; }

 private:
  int code_;
  std::string message_;
  std::string path_;
};

enum class ArchiveType { bh, lha };

enum class EntryKind {
  file,
  directory,
  // A Unix symbolic link as LHA stores it: a directory entry named "link|target". Extraction
  // makes the link, unless its target would lead outside the destination (Reason::invalid_name);
  // nothing is ever written through a link.
  symlink,
};

// One entry as its header describes it. Nothing here has been checked against the data: sizes,
// CRC and time are what the archive claims.
struct Entry {
  std::size_t index = 0;  // position in Archive::list(), in archive order
  std::string path;       // UTF-8, "/" separators, relative (see Names above)
  EntryKind kind = EntryKind::file;
  std::string link_target;        // a symbolic link's target, "/" separators; empty otherwise
  std::uint64_t size = 0;         // unpacked bytes
  std::uint64_t packed_size = 0;  // bytes of data in the archive (BH: the encryption header too)
  // "-lh0-" ... "-lh7-", "-lhd-" and other LHA method ids as stored (control bytes as "?");
  // for BH "stored", "fuse1", "deflate", "fuse3", or "method N" for an unknown number.
  std::string method;
  bool supported = true;  // the engine decodes this method
  // The modification time; empty when the stored date is not a valid date.
  std::optional<std::chrono::system_clock::time_point> mtime;
  std::uint32_t crc = 0;         // CRC of the unpacked data as stored
  int crc_bits = 32;             // 32 (BH) or 16 (LHA)
  std::uint32_t attributes = 0;  // DOS attribute bits (0x01 read-only, 0x10 directory, ...)
  bool encrypted = false;        // the entry needs a password (BH only)
};

// What happened to one selected entry.
enum class Status {
  ok,       // extracted, tested or streamed, and its CRC matched
  kept,     // an existing file was kept (Overwrite::Keep, or the ask callback said so)
  skipped,  // not processed, without a fault of the data (Reason says why); an entry with no
            // name at all is skipped with Reason::invalid_name
  failed,   // the entry could not be extracted, tested or streamed
};

enum class Reason {
  none,
  crc_failed,          // all bytes decoded, but their CRC differs from the stored one
  corrupt_data,        // the data ended early or could not be decoded
  password_missing,    // encrypted, and no password was given
  wrong_password,      // encrypted, and no given password opened it
  unsupported_method,  // the engine does not decode the entry's method
  invalid_name,        // the path would leave the destination
  write_failed,        // the output file could not be created, written or closed
  canceled,            // the run was stopped: skipped before the entry's first byte, else failed
  link_not_made,       // no longer given (links are made); kept for hosts that name it
  unreadable,          // the archive gave out before the entry could be read
  changed,             // the entry's header is no longer the one listed: the archive changed
};

// A short English phrase for a reason ("CRC failed", "wrong password", ...).
QUERN_API std::string_view reason_text(Reason reason);

struct Outcome {
  std::size_t index = 0;  // the entry's index
  std::string path;       // the entry's path
  Status status = Status::ok;
  Reason reason = Reason::none;
  int code = 0;  // the engine's code for failed (and skipped) entries; 0 when Ok
  // The engine's message (for write_failed followed by the system's reason, as in "Error
  // opening file: Is a directory"), or the reason's text.
  std::string message;
  // Not empty: the path the entry was made under instead of its own ("/" separators, relative
  // to the destination), because the destination cannot hold its own as it stands (see
  // ExtractOptions::windows_names).
  std::string saved_as;
};

struct QUERN_API Result {
  // One per selected entry, in archive order; none when ReadOptions::keep_outcomes is false.
  std::vector<Outcome> outcomes;
  // The selected entries, and how many of them failed or were kept; counted whether or not
  // their outcomes are kept.
  std::size_t entries = 0;
  std::size_t failed_entries = 0;
  std::size_t kept_entries = 0;
  bool canceled = false;  // the progress callback stopped the run
  // The options' masks that matched no entry, as given.
  std::vector<std::string> unmatched_masks;

  // Archive::damage(): the header chain broke off inside a header, so entries after the cut
  // are missing; the outcomes above are those of the entries before it.
  std::optional<Error> damage;

  std::size_t failed() const;  // entries with Status::failed
  std::size_t kept() const;    // entries with Status::kept
  bool ok() const;             // nothing failed, canceled or damaged
};

// Where a run stands; handed to the progress callback when an entry begins (entry_done 0) and
// after every block of its output.
struct Progress {
  const Entry* entry = nullptr;  // the entry being decoded
  std::uint64_t entry_done = 0;  // its bytes decoded so far
  std::uint64_t total_done = 0;  // bytes of all selected entries decoded so far
  std::uint64_t total_size = 0;  // unpacked bytes of all selected entries
};

// Gives a password for an encrypted entry, or nothing to give up on it. `attempt` counts from
// 1; it is asked at most three times per entry. A password that worked is tried first for the
// entries after it, in this call and in later calls on the same Archive. Once no password opens
// an entry, the call's later encrypted entries fail with the same reason without asking.
using PasswordSource = std::function<std::optional<std::string>(const Entry& entry, int attempt)>;
// Returns false to stop the run: the entry at hand and all after it end as Reason::canceled.
using ProgressCallback = std::function<bool(const Progress& progress)>;
// Takes the next bytes of an entry. They are not checked yet: the entry's Outcome says whether
// the whole was sound.
using Sink = std::function<void(std::span<const std::uint8_t> bytes)>;
// The same for a run over several entries: which entry the bytes belong to, too.
using EntrySink = std::function<void(const Entry& entry, std::span<const std::uint8_t> bytes)>;

// Which entries a call takes, and the callbacks every call shares.
struct ReadOptions {
  // Masks of the engine's rules ("*" any run of characters, "?" one, letters without case;
  // "/" or "\" as separator), matched against the path in every directory. A mask that names
  // a directory ("docs" or "docs/") also takes everything under it. Empty: no mask filter.
  std::vector<std::string> masks;
  // When set, only entries it returns true for.
  std::function<bool(const Entry& entry)> filter;
  // When not empty, only the entries of these indices (unknown indices are ignored).
  std::vector<std::size_t> indices;

  PasswordSource password;    // unset: encrypted entries fail with Reason::password_missing
  ProgressCallback progress;  // unset: no progress
  // Called with each selected entry's Outcome as soon as it is known (once the run has moved
  // past the entry), in archive order, during the call; the Result holds the same outcomes.
  // A host names entries as they are done with it.
  std::function<void(const Outcome& outcome)> outcome;
  // Whether the Result holds every outcome. A host that takes them from the callback above may
  // say false, and a run over any number of entries then keeps nothing of the entries behind
  // it (unless the Archive has been listed: see list).
  bool keep_outcomes = true;
};

enum class Overwrite {
  keep,     // an existing file stays, the entry gets Status::kept
  replace,  // an existing file is replaced
  ask,      // ExtractOptions::ask decides per file
};

enum class OverwriteAnswer { keep, replace };

struct ExtractOptions : ReadOptions {
  // The directory the entries' paths are placed under (UTF-8); created when missing. Empty: the
  // current directory.
  std::string destination;
  Overwrite overwrite = Overwrite::keep;
  // Asked with the entry and the existing file's path when overwrite is Overwrite::ask.
  std::function<OverwriteAnswer(const Entry& entry, const std::string& existing)> ask;
  // Give extracted files the stored DOS attributes (read-only, ...) and Unix permission bits.
  // Unix bits lose what the process's umask takes from any new file, as for an ordinary user's
  // tar; set-user-ID, set-group-ID and sticky bits are never given.
  bool restore_attributes = true;
  // Give the stored Unix permission bits without taking the umask's away.
  bool same_permissions = false;
  // Make symbolic links as stored even when their targets lead outside the destination
  // (absolute, or climbing out). Extraction itself never writes through a link, so only
  // programs run on the tree afterwards could be misled; off, such links fail with
  // Reason::invalid_name.
  bool unsafe_links = false;
  // Make every name one that Windows can hold: a device name ("NUL.txt", "COM1") gets a leading
  // "_"; forbidden characters (<>:"|?* and controls, the colon of a stream among them) and
  // trailing dots and spaces become "_"; names that differ only in case go to one file, which the
  // overwrite rule then governs. The entries so renamed carry Outcome::saved_as. These rules apply
  // anyway on Windows and where the destination is a FAT, exFAT, NTFS or SMB volume or a
  // case-insensitive directory; this asks for them everywhere.
  bool windows_names = false;
};

// What a walk over an archive's headers found (Archive::scan).
struct ScanResult {
  std::size_t entries = 0;  // entries the options selected, handed to the visitor
  // The options' masks that matched no entry, as given: a host tells the user of them.
  std::vector<std::string> unmatched_masks;
  std::optional<Error> damage;  // as Archive::damage()
};

// An opened archive: its type is found at open; its entries are read when first asked for
// (list, select, damage) and kept from then on. Every call reads the archive file again, so it
// must stay in place while the Archive is used. scan reads the headers without keeping them,
// for archives of more entries than a host cares to hold.
class QUERN_API Archive {
 public:
  // Opens the archive at `path` (UTF-8) and reads its first header. Throws Error:
  // codes::kFileNotFound, codes::kIsDirectory, codes::kOpenError (no permission, not a regular
  // file, ...), codes::kNotAnArchive (no BH or LHA archive found), each with the system's reason in
  // the message where there is one. Pipes and devices are refused: read them with open_stream.
  static Archive open(const std::string& path);
  // Opens an archive held in memory. The bytes are copied into an anonymous in-memory file of
  // the process, so `bytes` may go away after the call. Throws as open.
  static Archive open_memory(std::span<const std::uint8_t> bytes);
  // Opens an archive read from `in` to its end (a pipe, standard input), copied into an
  // unnamed file in the temporary directory ($TMPDIR or /tmp), so that its memory does not grow
  // with the archive. Bytes that cannot hold an archive are refused as soon as the first MiB
  // shows it, without reading on. Throws as open, and kOpenError when reading fails.
  static Archive open_stream(std::istream& in);

  Archive(Archive&&) noexcept;
  Archive& operator=(Archive&&) noexcept;
  ~Archive();

  ArchiveType type() const;
  // "BH" or "LHA".
  std::string_view type_name() const;
  // The path given to open; "(memory)" for open_memory and open_stream.
  const std::string& path() const;

  // Every entry the archive's header chain holds, in archive order; read at the first call and
  // kept.
  const std::vector<Entry>& list() const;
  // Set when the header chain breaks off: codes::kReadError when the file ends inside a header,
  // codes::kBadHeader when a header cannot be read. The entries before the
  // break are listed and can be read; every Result of this archive carries the same damage.
  const std::optional<Error>& damage() const;
  // Hands each entry the options' masks, filter and indices select to `visit`, in archive
  // order, reading the header chain once and keeping nothing of it: memory does not grow with
  // the number of entries. An exception `visit` throws ends the walk and is rethrown.
  ScanResult scan(const ReadOptions& options, const std::function<void(const Entry&)>& visit) const;
  // The indices the options' masks, filter and indices select, in archive order. A host can
  // check one mask at a time to tell the user which mask matched nothing.
  std::vector<std::size_t> select(const ReadOptions& options) const;

  // Extracts the selected entries under options.destination. Throws Error with
  // codes::kCannotCreateDir (and the system's reason) before reading any entry when the
  // destination cannot be made, is no directory or cannot be written into. Directories are made,
  // and so are symbolic links whose targets stay inside the destination (others fail with
  // Reason::invalid_name unless options.unsafe_links).
  Result extract(const ExtractOptions& options);
  // Decodes the selected entries and checks their CRCs; writes nothing anywhere. Directories
  // and links have nothing to check and pass.
  Result test(const ReadOptions& options = {});
  // Decodes one entry and hands its bytes to `sink` as they come; options' selection fields are
  // ignored. A directory or link gives no bytes and Status::ok.
  Outcome stream(const Entry& entry, const Sink& sink, const ReadOptions& options = {});
  // Decodes the selected entries in archive order, in one pass over the archive, and hands
  // each one's bytes to `sink` as they come. An entry's bytes end where the next entry's begin;
  // its Outcome says whether they were sound.
  Result stream(const ReadOptions& options, const EntrySink& sink);

 private:
  struct Impl;
  class UnnamedFile;
  explicit Archive(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace quern
