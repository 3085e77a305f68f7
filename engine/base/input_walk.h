// What the archive writers share: the walk that takes in the files and directories below the
// paths a caller gave (each checked and named before anything is written), and the archive
// written under a temporary name beside its own and renamed into place at the end, so that a
// failure never leaves a partial archive and never touches an archive being replaced.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/support/streams.h"
#include "platform/platform.h"

namespace quern {

// A problem with one input or with the archive: its path (engine form) and what is wrong.
using TWriterReport = std::function<void(const std::string& path, const std::string& problem)>;

// One input found by the walk, checked and named.
struct TWriterInput {
  std::string path;         // engine form, as walked from the path the caller gave
  platform::InputPath at;   // the same, as the walk reaches it: below the caller's path
  std::string name;         // as stored, "\" separated
  platform::NodeInfo info;  // kind Link: a link kept as a link
  std::string linkTarget;   // what such a link points to, as the link holds it
};

// A writer's progress: bytes of the inputs' files taken in so far, of all of them, and the input
// being read.
using TWriterProgress =
    std::function<void(std::uint64_t done, std::uint64_t total, const std::string& path)>;

// Counts a writer's progress over its inputs' files, each file once however often it is read.
class TProgressCount {
 public:
  // Nothing is said when `report` is empty.
  TProgressCount(const TWriterProgress& report, const std::vector<TWriterInput>& inputs);

  // `in` is read from its start: `done` of its bytes so far, in this pass.
  void Begin(const TWriterInput& in);
  void At(std::uint64_t done);
  // The input is done.
  void End();

 private:
  const TWriterProgress& report_;
  std::uint64_t total_ = 0;
  std::uint64_t finished_ = 0;  // bytes of the inputs done
  std::uint64_t current_ = 0;   // bytes of the input being read, the most any pass reached
  const TWriterInput* input_ = nullptr;
};

struct TInputRules {
  // Links are followed to the files and directories they name (each directory taken once, so
  // that no walk can loop); otherwise a link is kept as a link where `keepLinks`, else refused.
  bool followLinks = false;
  bool keepLinks = false;
  std::uint64_t maxFileSize = 0;
  std::string tooLarge;  // the problem of a larger file
  // The name an input is stored under, or empty with the reason (empty for the current
  // directory itself).
  std::function<std::optional<std::string>(std::string_view path, std::string& whyNot)> storedName;
};

using TNodeId = std::pair<std::uint64_t, std::uint64_t>;  // device, inode

// Walks the inputs and checks every one before anything is written. Everything below the
// caller's path is reached from its parent's descriptor, so a directory swapped for a link while
// the walk goes on is refused, and never leads out of the tree (unless links are followed).
class TInputWalk {
 public:
  // `archive`: the existing archive of the name being written, which is never taken in.
  TInputWalk(const TInputRules& rules, const TWriterReport& report, std::optional<TNodeId> archive)
      : rules_(rules), report_(report), archive_(archive) {}

  void Add(const std::string& path) { Add(path, {path, {}}); }

  bool Ok() const { return ok_; }
  const std::vector<TWriterInput>& Inputs() const { return inputs_; }

 private:
  void Add(const std::string& path, const platform::InputPath& at);
  void Problem(const std::string& path, const std::string& text);

  const TInputRules& rules_;
  const TWriterReport& report_;
  std::optional<TNodeId> archive_;
  std::set<TNodeId> directories_;  // directories walked so far
  std::set<std::string> names_;    // names taken so far (an input named twice is taken once)
  std::vector<TWriterInput> inputs_;
  bool ok_ = true;
};

// The archive name of an input at `relativePath` (engine form, relative to the current
// directory): its components "\" separated, "." components dropped. Empty, with `whyNot` saying
// why, when extraction would not give the same path back: a ".." component, an absolute path, a
// backslash or a control character in a name, or what `refuse` says of a component (its reason,
// or nullptr). An empty result with an empty `whyNot` is the current directory itself.
std::optional<std::string> RelativeStoredName(
    std::string_view relativePath, std::string& whyNot,
    const std::function<const char*(std::string_view part)>& refuse = {});

// Looks at the archive's name before any input is read: false (reported) when something that
// is not a file has it, or an archive that is not to be replaced; `existing` receives the id of
// an archive to be replaced, which the walk must not take in.
bool CheckArchiveName(const std::string& archive, bool replace, const TWriterReport& report,
                      std::optional<TNodeId>& existing);

// Writes the archive through a temporary file beside it: `writeEntries` writes into the open
// file, reports its own problems and says whether all went well. The file is renamed into
// place when it did and removed when it did not.
bool WriteThroughTemporary(const std::string& archive, bool replace, const TWriterReport& report,
                           const std::function<bool(platform::Handle out)>& writeEntries);

// An entry of an archive being brought up to date.
struct TKeptEntry {
  std::int64_t at = 0;    // where its header begins
  std::int64_t next = 0;  // where the next entry begins
  std::string name;       // as inputs are named: "\" separated (a "\" at the end is ignored)
  std::optional<std::int64_t> stamp;  // its exact time, when the entry holds one
  std::uint32_t dosDate = 0;          // else its DOS date and time
};

// The identity of a file or directory, as the walk compares them.
TNodeId IdOf(const platform::NodeInfo& info);

// Opens the archive to be brought up to date, for reading; `target` is what is at `archive`.
// Empty (reported) when it is not a file or cannot be read.
std::unique_ptr<TFileStream32> OpenForUpdate(const std::string& archive,
                                             const platform::NodeInfo& target,
                                             const TWriterReport& report);

// Copies `size` bytes of `from`, beginning at `at`, to `out` as they are. False, with `why` set,
// when they could not be read or written.
bool CopyBytes(TStream32& from, std::int64_t at, std::int64_t size, platform::Handle out,
               std::string& why);

// Brings an archive up to date: each of its `entries` is copied as it was, unless the input of
// the same name is newer (at the precision of the entry's time), whose new entry then takes its
// place; the inputs the archive does not hold follow, in the walk's order. False as soon as a
// step fails (the step reports it).
bool UpdateEntries(const std::vector<TKeptEntry>& entries, const std::vector<TWriterInput>& inputs,
                   const std::function<bool(const TKeptEntry& entry)>& copy,
                   const std::function<bool(const TWriterInput& input)>& add);

}  // namespace quern
