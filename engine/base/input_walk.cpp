/*
 * Gathers an archive writer's inputs and writes the archive. TInputWalk::Add inspects each path,
 * settles how a link is handled, names the input through the rules' storedName (RelativeStoredName
 * is a ready one), and recurses into directories, reporting every problem through Problem while
 * carrying on. CheckArchiveName runs before the walk, so its `existing` id can keep an archive
 * being replaced out of the inputs. WriteThroughTemporary then lets a writer fill a temporary
 * file, with TProgressCount counting progress; for an update, UpdateEntries chooses per entry
 * between copying kept bytes (CopyBytes, from the stream OpenForUpdate gives) and adding a newer
 * input.
 */
#include "engine/base/input_walk.h"

#include <algorithm>
#include <map>
#include <set>
#include <string_view>

#include "engine/support/path_names.h"

namespace quern {

// Device and inode together, so equal inode numbers on different devices stay distinct.
TNodeId IdOf(const platform::NodeInfo& info) {
  return {info.device, info.inode};
}

namespace {

// Drops trailing backslashes but always keeps the first character, so "dir\\" gives "dir" while a
// lone "\" stays as it is.
std::string Trimmed(std::string path) {
  while (path.size() > 1 && path.back() == '\\')
    path.pop_back();
  return path;
}

}  // namespace

void TInputWalk::Add(const std::string& path, const platform::InputPath& at) {
  // Inspected without following first, so a link is seen as a link and the rules decide what
  // becomes of it.
  auto info = platform::Inspect(at, false);
  std::string linkTarget;
  if (info && info->kind == platform::NodeKind::Link) {
    if (rules_.followLinks) {
      info = platform::Inspect(at, true);
    } else if (rules_.keepLinks) {
      const std::optional<std::string> target = platform::LinkTarget(at);
      if (!target) return Problem(path, platform::LastErrorText());
      linkTarget = *target;
    } else {
      return Problem(path, "is a symbolic link; links are not followed");
    }
  }
  if (!info) return Problem(path, platform::LastErrorText());
  if (info->kind == platform::NodeKind::Other)
    return Problem(path, "is a FIFO, socket or device, not a file");
  // The archive being replaced is never taken into itself.
  if (archive_ && IdOf(*info) == *archive_) return;

  std::string why;
  // Three outcomes: a name; no name with a reason (refused); no name and no reason, which is the
  // current directory.
  const std::optional<std::string> name = rules_.storedName(path, why);
  if (!name && !why.empty()) return Problem(path, why);
  const bool here = !name;  // the current directory: its contents, no entry of its own
  if (info->kind != platform::NodeKind::Directory) {
    if (here) return Problem(path, "is not a name below the current directory");
    if (info->kind == platform::NodeKind::File && info->size > rules_.maxFileSize)
      return Problem(path, rules_.tooLarge);
    // A name taken before is dropped silently, so the same file given twice, or reached by two
    // paths that name it alike, is stored once.
    if (names_.insert(*name).second) inputs_.push_back({path, at, *name, *info, linkTarget});
    return;
  }

  // A directory is walked once, whatever leads to it again: no walk can loop.
  if (!directories_.insert(IdOf(*info)).second) {
    // Without following links a second arrival can only come from the caller naming the directory
    // again, which is harmless; with links followed it means a link leads back, and that is
    // reported.
    if (rules_.followLinks) Problem(path, "leads back into a directory already taken in");
    return;
  }
  // The directory's own entry precedes its children, so extraction can make it before their files.
  if (!here && names_.insert(*name).second) inputs_.push_back({path, at, *name, *info, {}});
  const auto children = platform::DirectoryNames(at, rules_.followLinks, &*info);
  if (!children) return Problem(path, platform::LastErrorText());
  // A name such as "C:x" in the current directory would read as a drive without its ".\".
  const std::string prefix = here ? std::string() : Trimmed(path) + "\\";
  const std::string belowPrefix = at.below.empty() ? std::string() : at.below + "\\";
  for (const std::string& child : *children) {
    const bool driveLike = prefix.empty() && HasDrivePrefix(child);
    const std::string engineChild = platform::FromNativePath(child);
    // The child is reached below the same top path, `below` growing by one component, e.g. top
    // "src", below "a" and child "b.c" give below "a\b.c".
    Add((driveLike ? ".\\" : prefix) + engineChild, {at.top, belowPrefix + engineChild});
  }
}

namespace {

// DEL (0x7F) and every byte below a space count; bytes of 0x80 and above pass, so multibyte names
// are kept.
bool HasControl(std::string_view name) {
  for (char c : name) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) return true;
  }
  return false;
}

}  // namespace

std::optional<std::string> RelativeStoredName(
    std::string_view relativePath, std::string& whyNot,
    const std::function<const char*(std::string_view part)>& refuse) {
  whyNot.clear();
  // Extraction takes "/" as a separator as well.
  if (!relativePath.empty() && (relativePath.front() == '\\' || relativePath.front() == '/')) {
    whyNot = "is not a name below the current directory";
    return std::nullopt;
  }
  std::string name;
  while (!relativePath.empty()) {
    // Both separators split, e.g. ".\a//b\." gives the parts ".", "a", "", "b", "." and the name
    // "a\b".
    const std::size_t end = relativePath.find_first_of("\\/");
    const std::string_view part = relativePath.substr(0, end);
    relativePath.remove_prefix(end == std::string_view::npos ? relativePath.size() : end + 1);
    if (part.empty() || part == ".") continue;
    // `refuse` is asked before the built-in checks, but the built-in reasons take precedence over
    // what it returns.
    const char* refused = refuse ? refuse(part) : nullptr;
    if (part == "..") {
      whyNot = "is not a name below the current directory (it holds \"..\")";
    } else if (part.find(platform::kNativeBackslash) != std::string_view::npos) {
      whyNot = "holds a backslash, which would extract as a directory separator";
    } else if (HasControl(part)) {
      whyNot = "holds a control character";
    } else if (refused != nullptr) {
      whyNot = refused;
    }
    if (!whyNot.empty()) return std::nullopt;
    if (!name.empty()) name += '\\';
    name += part;
  }
  // Every part was empty or ".", as for "." or ".\": whyNot stays empty, which marks the current
  // directory.
  if (name.empty()) return std::nullopt;  // the current directory
  return name;
}

void TInputWalk::Problem(const std::string& path, const std::string& text) {
  // Once cleared, ok_ is never set again: a single problem fails the walk, though the walk goes on
  // and reports the rest.
  ok_ = false;
  report_(path, text);
}

bool CheckArchiveName(const std::string& archive, bool replace, const TWriterReport& report,
                      std::optional<TNodeId>& existing) {
  existing.reset();
  // Not following links, so a link under the archive's name counts as "not a file" and is never
  // written through.
  const auto target = platform::Inspect(archive, false);
  if (!target) return true;
  if (target->kind != platform::NodeKind::File) {
    report(archive, "exists and is not a file");
    return false;
  }
  if (!replace) {
    report(archive, "exists; it is not replaced");
    return false;
  }
  existing = IdOf(*target);
  return true;
}

bool WriteThroughTemporary(const std::string& archive, bool replace, const TWriterReport& report,
                           const std::function<bool(platform::Handle out)>& writeEntries) {
  std::string temporary;
  const platform::Handle out = platform::CreateTemporaryBeside(archive, temporary);
  if (out == platform::kInvalidHandle) {
    report(archive, "cannot be written: " + platform::LastErrorText());
    return false;
  }
  bool written = writeEntries(out);
  // A failed close is reported only when the writing had succeeded, so a failure is reported once.
  if (!platform::CloseFile(out) && written) {
    report(archive, "cannot be written: " + platform::LastErrorText());
    written = false;
  }
  if (written && !platform::RenameFile(temporary, archive, replace)) {
    report(archive, "cannot be written: " + platform::LastErrorText());
    written = false;
  }
  // On any failure the temporary goes and the archive under the real name is left as it was.
  if (!written) platform::RemoveFile(temporary);
  return written;
}

namespace {

// All trailing backslashes go, so the directory input "dir\" and an entry "dir" meet as one name.
std::string_view WithoutTrailingSeparator(std::string_view name) {
  while (name.ends_with('\\'))
    name.remove_suffix(1);
  return name;
}

}  // namespace

TProgressCount::TProgressCount(const TWriterProgress& report,
                               const std::vector<TWriterInput>& inputs)
    : report_(report) {
  for (const TWriterInput& in : inputs) {
    // Only files add to the total; directories and kept links add no bytes.
    if (in.info.kind == platform::NodeKind::File) total_ += in.info.size;
  }
}

void TProgressCount::Begin(const TWriterInput& in) {
  input_ = &in;
  current_ = 0;
  if (report_) report_(finished_, total_, in.path);
}

void TProgressCount::At(std::uint64_t done) {
  // A pass that has not passed the furthest point so far says nothing, and the clamp keeps a count
  // beyond the size out: for a 100-byte file read to 60 and then again from 0, only reads beyond
  // 60 report.
  if (done <= current_ || input_ == nullptr) return;
  current_ = std::min(done, input_->info.size);
  if (report_) report_(finished_ + current_, total_, input_->path);
}

void TProgressCount::End() {
  if (input_ == nullptr) return;
  // The whole size is counted as finished, however far the passes got.
  if (input_->info.kind == platform::NodeKind::File) finished_ += input_->info.size;
  // Said once more when the passes over the file left some of it uncounted.
  if (current_ < input_->info.size && report_) report_(finished_, total_, input_->path);
  input_ = nullptr;
  current_ = 0;
}

std::unique_ptr<TFileStream32> OpenForUpdate(const std::string& archive,
                                             const platform::NodeInfo& target,
                                             const TWriterReport& report) {
  if (target.kind != platform::NodeKind::File) {
    report(archive, "exists and is not a file");
    return nullptr;
  }
  // Shared with other readers but not writers, so the kept bytes cannot change while they are
  // copied.
  auto stream = std::make_unique<TFileStream32>(archive, fmOpenRead | fmShareDenyWrite);
  if (!stream->Valid()) {
    report(archive, platform::LastErrorText());
    return nullptr;
  }
  return stream;
}

bool CopyBytes(TStream32& from, std::int64_t at, std::int64_t size, platform::Handle out,
               std::string& why) {
  // At most 64 KiB at a time; with `size` 0 the buffer is empty, the loop does not run and the
  // copy succeeds.
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::min<std::int64_t>(size, 1 << 16)));
  from.SetPosition(at);
  while (size > 0) {
    const std::size_t n = from.Read(
        buffer.data(), std::min<std::size_t>(buffer.size(), static_cast<std::size_t>(size)));
    // A read of nothing before `size` bytes have come counts as failure, as when the archive ends
    // early.
    if (n == 0) {
      why = "cannot read the archive: " + platform::LastErrorText();
      return false;
    }
    if (platform::WriteFile(out, buffer.data(), n) != n) {
      why = "cannot write the archive: " + platform::LastErrorText();
      return false;
    }
    size -= static_cast<std::int64_t>(n);
  }
  return true;
}

bool UpdateEntries(const std::vector<TKeptEntry>& entries, const std::vector<TWriterInput>& inputs,
                   const std::function<bool(const TKeptEntry& entry)>& copy,
                   const std::function<bool(const TWriterInput& input)>& add) {
  std::map<std::string_view, const TWriterInput*> byName;
  for (const TWriterInput& in : inputs)
    byName.emplace(WithoutTrailingSeparator(in.name), &in);
  std::set<const TWriterInput*> taken;
  for (const TKeptEntry& entry : entries) {
    const auto input = byName.find(WithoutTrailingSeparator(entry.name));
    // An archive that holds a name twice has its first entry refreshed; the others are kept.
    const bool replace =
        input != byName.end() && taken.insert(input->second).second &&
        (entry.stamp ? input->second->info.modified > *entry.stamp
                     : platform::DosDateTimeOf(input->second->info.modified) > entry.dosDate);
    if (!(replace ? add(*input->second) : copy(entry))) return false;
  }
  for (const TWriterInput& in : inputs) {
    // The inputs left are those no entry matched, added in the walk's order.
    if (!taken.contains(&in) && !add(in)) return false;
  }
  return true;
}

}  // namespace quern
