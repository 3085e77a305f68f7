#include "tools/quern/read_commands.h"

#include <quern/quern.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>
#include <optional>
#include <system_error>

#include "tools/quern/console.h"
#include "tools/quern/terminal.h"

namespace quern::tool {

namespace {

constexpr std::string_view kStdin = "-";

void PrintProblem(std::string_view name, std::string_view problem) {
  std::fprintf(stderr, "quern: %s: %s\n", Shown(name).c_str(), std::string(problem).c_str());
}

// The archive the command names, opened; nothing when it cannot be (said on stderr).
std::optional<Archive> OpenArchive(const std::string& path) {
  try {
    if (path != kStdin) return Archive::open(path);
    if (console::StdinIsTerminal()) {
      PrintProblem(path, "standard input is a terminal, not an archive");
      return std::nullopt;
    }
    return Archive::open_stream(std::cin);
  } catch (const Error& e) {
    // The system's words where it has them; the engine's code for the archive's faults.
    std::string problem = e.code() == codes::kIsDirectory
                              ? std::generic_category().message(EISDIR)
                              : e.message() + " (" + std::to_string(e.code()) + ")";
    PrintProblem(path == kStdin ? "standard input" : path, problem);
    return std::nullopt;
  }
}

// Says which masks matched no entry and that the archive's header chain broke off, when it did;
// true when there was anything to say. The entries before the break have been dealt with, so
// the run ends 1, not 2.
bool SayUnmatchedAndDamage(const std::vector<std::string>& unmatched,
                           const std::optional<Error>& damage, const ReadCommand& command) {
  for (const std::string& mask : unmatched)
    PrintProblem(mask, "not found in archive");
  if (damage)
    PrintProblem(command.archive == kStdin ? "standard input" : command.archive,
                 damage->message() + " (" + std::to_string(damage->code()) + ")");
  return !unmatched.empty() || damage;
}

std::string ShownPath(const Entry& entry) {
  const bool slash = entry.kind == EntryKind::directory && !entry.path.empty();
  return Shown(slash ? entry.path + "/" : entry.path);
}

std::string DateText(const Entry& entry, const char* format) {
  if (!entry.mtime) return {};
  const std::time_t when = std::chrono::system_clock::to_time_t(*entry.mtime);
  const std::tm local = console::LocalTime(when);
  char text[40];
  std::strftime(text, sizeof text, format, &local);
  return text;
}

std::string CrcText(const Entry& entry) {
  char text[12];
  std::snprintf(text, sizeof text, entry.crc_bits == 16 ? "%04" PRIx32 : "%08" PRIx32, entry.crc);
  return text;
}

std::string RatioText(double packed, double size) {
  if (size == 0) return "-";
  char text[16];
  std::snprintf(text, sizeof text, "%.1f%%", 100.0 * packed / size);
  return text;
}

std::string DecimalText(unsigned __int128 value) {
  std::string text;
  do {
    text.insert(text.begin(), static_cast<char>('0' + static_cast<int>(value % 10)));
    value /= 10;
  } while (value != 0);
  return text;
}

std::string_view KindText(EntryKind kind) {
  switch (kind) {
    case EntryKind::file:
      return "file";
    case EntryKind::directory:
      return "directory";
    case EntryKind::symlink:
      return "symlink";
  }
  return "file";
}

// DOS attributes as letters: read-only, hidden, system, archive, directory.
std::string AttributeText(std::uint32_t attributes) {
  std::string text = "-----";
  if (attributes & 0x01) text[0] = 'r';
  if (attributes & 0x02) text[1] = 'h';
  if (attributes & 0x04) text[2] = 's';
  if (attributes & 0x20) text[3] = 'a';
  if (attributes & 0x10) text[4] = 'd';
  return text;
}

// A JSON string of the text. Valid UTF-8 comes through unchanged (control characters, C1 ones
// included, and invisible format characters as \u escapes of the same characters); a byte that
// is not UTF-8 becomes U+FFFD, and BytesField then carries the text's bytes.
std::string JsonString(std::string_view text) {
  std::string json = "\"";
  const auto escape = [&json](std::uint32_t c) {
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
    json += escaped;
  };
  while (!text.empty()) {
    const std::size_t length = Utf8SequenceLength(text);
    if (length == 0) {
      json += "\\ufffd";
      text.remove_prefix(1);
      continue;
    }
    const std::uint32_t c = CodePointOf(text, length);
    if (c == '"' || c == '\\') {
      json += '\\';
      json += static_cast<char>(c);
    } else if (c < 0x20 || (c >= 0x7F && c < 0xA0) || (c <= 0xFFFF && InvisibleFormat(c))) {
      escape(c);
    } else {
      json.append(text.substr(0, length));
    }
    text.remove_prefix(length);
  }
  return json + "\"";
}

// `, "<key>_bytes": "<hex>"` for a text that is not valid UTF-8, so that the stored name can be
// recovered (and given back as a mask) from the listing; nothing for valid text.
std::string BytesField(std::string_view key, std::string_view text) {
  if (IsValidUtf8(text)) return {};
  std::string field = ", \"" + std::string(key) + "_bytes\": \"";
  for (const char c : text) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(c));
    field += hex;
  }
  return field + "\"";
}

// The entries are printed as the walk reaches them, none kept: a listing's memory does not grow
// with the archive.
ScanResult ListJson(const Archive& archive, const std::string& name, const ReadOptions& options) {
  std::printf("{\"archive\": %s, \"type\": \"%s\", \"entries\": [", JsonString(name).c_str(),
              std::string(archive.type_name()).c_str());
  const char* separator = "";
  const ScanResult scan = archive.scan(options, [&](const Entry& entry) {
    const std::string mtime = DateText(entry, "%Y-%m-%dT%H:%M:%S%z");
    std::printf("%s\n  {\"name\": %s%s, \"size\": %" PRIu64 ", \"packed_size\": %" PRIu64
                ", \"method\": %s, \"mtime\": %s, \"crc\": \"%s\", \"attributes\": %" PRIu32
                ", \"encrypted\": %s, \"kind\": \"%s\"",
                separator, JsonString(entry.path).c_str(), BytesField("name", entry.path).c_str(),
                entry.size, entry.packed_size, JsonString(entry.method).c_str(),
                mtime.empty() ? "null" : ("\"" + mtime + "\"").c_str(), CrcText(entry).c_str(),
                entry.attributes, entry.encrypted ? "true" : "false",
                std::string(KindText(entry.kind)).c_str());
    if (entry.kind == EntryKind::symlink)
      std::printf(", \"link_target\": %s%s", JsonString(entry.link_target).c_str(),
                  BytesField("link_target", entry.link_target).c_str());
    std::printf("}");
    separator = ",";
  });
  std::printf("%s]}\n", scan.entries == 0 ? "" : "\n");
  return scan;
}

ScanResult ListTable(const Archive& archive, const ReadOptions& options, bool verbose) {
  const char* rule = verbose ? "------------ ------------ ------ ------- ---------------- -------- "
                               "----- --- --------- ----\n"
                             : "------------ ------------ ------ ------- ---------------- ----\n";
  if (verbose)
    std::printf(
        "        Size       Packed  Ratio Method  Date             CRC      Attr  "
        "Enc Kind      Name\n");
  else
    std::printf("        Size       Packed  Ratio Method  Date             Name\n");
  std::fputs(rule, stdout);
  // Wide enough for any count of 64-bit sizes an archive can hold.
  unsigned __int128 size = 0, packed = 0;
  const ScanResult scan = archive.scan(options, [&](const Entry& entry) {
    size += entry.size;
    packed += entry.packed_size;
    std::string date = DateText(entry, "%Y-%m-%d %H:%M");
    if (date.empty()) date = "-";
    std::printf(
        "%12" PRIu64 " %12" PRIu64 " %6s %-7s %-16s ", entry.size, entry.packed_size,
        RatioText(static_cast<double>(entry.packed_size), static_cast<double>(entry.size)).c_str(),
        Shown(entry.method).c_str(), date.c_str());
    if (verbose)
      std::printf("%-8s %s %-3s %-9s ", CrcText(entry).c_str(),
                  AttributeText(entry.attributes).c_str(), entry.encrypted ? "yes" : "no",
                  std::string(KindText(entry.kind)).c_str());
    std::printf("%s", ShownPath(entry).c_str());
    if (verbose && entry.kind == EntryKind::symlink)
      std::printf(" -> %s", Shown(entry.link_target).c_str());
    std::printf("\n");
  });
  std::fputs(rule, stdout);
  std::printf("%12s %12s %6s %zu %s\n", DecimalText(size).c_str(), DecimalText(packed).c_str(),
              RatioText(static_cast<double>(packed), static_cast<double>(size)).c_str(),
              scan.entries, scan.entries == 1 ? "entry" : "entries");
  return scan;
}

// What the user is told about an entry that did not come out whole.
std::string ProblemText(const Outcome& outcome) {
  switch (outcome.reason) {
    case Reason::wrong_password:
      return "wrong password";
    case Reason::password_missing:
      return "encrypted, and no password given (use -p)";
    default:
      break;
  }
  std::string text = outcome.message;
  if (outcome.code != 0) text += " (" + std::to_string(outcome.code) + ")";
  return text;
}

// The state a decoding command shares: terminal, progress line and password source.
class Session {
 public:
  explicit Session(const ReadCommand& command)
      : command_(command),
        terminal_(command.archive == kStdin),
        progress_(terminal_.drawsProgress() && command.verbosity != Verbosity::quiet) {}

  Terminal& terminal() { return terminal_; }
  ProgressLine& progress() { return progress_; }

  // The options every decoding run shares: the masks, the progress line and the password
  // source. Each outcome is taken from the callback, none kept: a run's memory does not grow
  // with the archive.
  void Prepare(ReadOptions& options) {
    options.masks = command_.masks;
    options.keep_outcomes = false;
    options.progress = [this](const Progress& progress) {
      progress_.Update(progress.total_done, progress.total_size,
                       progress.entry ? std::string_view(progress.entry->path) : "");
      return true;
    };
    options.password = [this](const Entry& entry, int attempt) -> std::optional<std::string> {
      if (attempt == 1 && !command_.password.empty()) return command_.password;
      if (!terminal_.interactive()) return std::nullopt;
      progress_.Clear();
      if (attempt > 1)
        std::fprintf(stderr, "quern: %s: wrong password\n", Shown(entry.path).c_str());
      std::optional<std::string> typed =
          terminal_.AskHidden("Password for " + Shown(entry.path) + ": ");
      if (typed && typed->empty()) return std::nullopt;
      return typed;
    };
    progress_.Start();
  }

  // Reports an entry that failed; true when it counts against the run. An entry passed over
  // for want of a name is only a warning.
  bool Report(const Outcome& outcome) {
    if (outcome.status == Status::skipped && outcome.reason == Reason::invalid_name) {
      progress_.Clear();
      PrintProblem(
          command_.archive == kStdin ? "standard input" : command_.archive,
          "warning: entry " + std::to_string(outcome.index + 1) + " has no name; passed over");
      return false;
    }
    if (outcome.status != Status::failed) return false;
    progress_.Clear();
    PrintProblem(outcome.path, ProblemText(outcome));
    return true;
  }

  // A line on standard output while the run goes on: shown at once, even through a pipe.
  void Say(const std::string& line) {
    progress_.Clear();
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
  }

 private:
  const ReadCommand& command_;
  Terminal terminal_;
  ProgressLine progress_;
};

}  // namespace

int ListArchive(const ReadCommand& command, ListFormat format) {
  std::optional<Archive> archive = OpenArchive(command.archive);
  if (!archive) return kExitNoArchive;
  ReadOptions options;
  options.masks = command.masks;
  const ScanResult scan = format == ListFormat::json
                              ? ListJson(*archive, command.archive, options)
                              : ListTable(*archive, options, format == ListFormat::verbose);
  std::fflush(stdout);
  return SayUnmatchedAndDamage(scan.unmatched_masks, scan.damage, command) ? kExitEntryFailed
                                                                           : kExitOk;
}

int TestArchive(const ReadCommand& command) {
  std::optional<Archive> archive = OpenArchive(command.archive);
  if (!archive) return kExitNoArchive;
  bool failed = false;
  Session session(command);
  ReadOptions options;
  session.Prepare(options);
  // Each entry is said as soon as it has been checked.
  std::size_t good = 0;
  options.outcome = [&](const Outcome& outcome) {
    if (session.Report(outcome)) {
      failed = true;
    } else if (outcome.status == Status::ok) {
      ++good;
      if (command.verbosity == Verbosity::verbose) session.Say(Shown(outcome.path) + ": OK");
    }
  };
  const Result result = archive->test(options);
  session.progress().Clear();
  if (SayUnmatchedAndDamage(result.unmatched_masks, result.damage, command)) failed = true;
  if (command.verbosity == Verbosity::verbose && result.entries > 0)
    std::printf("%zu of %zu entries OK\n", good, result.entries);
  return failed ? kExitEntryFailed : kExitOk;
}

int PrintEntries(const ReadCommand& command) {
  std::optional<Archive> archive = OpenArchive(command.archive);
  if (!archive) return kExitNoArchive;
  bool failed = false;
  // The bytes go to standard output: no progress line may mix with them on a terminal.
  ReadCommand quiet = command;
  quiet.verbosity = Verbosity::quiet;
  Session session(quiet);
  ReadOptions options;
  session.Prepare(options);
  // One pass over the archive, in its order: the bytes of each entry follow the last's.
  options.outcome = [&](const Outcome& outcome) { failed = session.Report(outcome) || failed; };
  const Result result =
      archive->stream(options, [](const Entry&, std::span<const std::uint8_t> bytes) {
        std::fwrite(bytes.data(), 1, bytes.size(), stdout);
      });
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    PrintProblem("standard output", std::generic_category().message(errno));
    return kExitEntryFailed;
  }
  if (SayUnmatchedAndDamage(result.unmatched_masks, result.damage, command)) failed = true;
  return failed ? kExitEntryFailed : kExitOk;
}

int ExtractArchive(const ReadCommand& command, const ExtractSettings& settings) {
  std::optional<Archive> archive = OpenArchive(command.archive);
  if (!archive) return kExitNoArchive;
  bool failed = false;
  Session session(command);
  ExtractOptions options;
  options.destination = settings.destination;
  options.same_permissions = settings.samePermissions;
  options.unsafe_links = settings.unsafeLinks;
  options.windows_names = settings.windowsNames;
  // Without a terminal to ask, existing files stay: the run says so and ends 1.
  bool keptUnasked = false;
  enum class Standing { ask, all, none } standing = Standing::ask;
  switch (settings.existing) {
    case ExistingFiles::replace:
      options.overwrite = Overwrite::replace;
      break;
    case ExistingFiles::keep:
      options.overwrite = Overwrite::keep;
      break;
    case ExistingFiles::unset:
      options.overwrite = Overwrite::ask;
      options.ask = [&](const Entry& entry, const std::string& path) {
        if (!session.terminal().interactive()) {
          keptUnasked = true;
          return OverwriteAnswer::keep;
        }
        for (;;) {
          if (standing != Standing::ask)
            return standing == Standing::all ? OverwriteAnswer::replace : OverwriteAnswer::keep;
          session.progress().Clear();
          const std::optional<std::string> answer =
              session.terminal().Ask("quern: " + Shown(path) + " exists; replace it with " +
                                     Shown(entry.path) + "? [y]es, [n]o, [a]ll, [N]one: ");
          if (!answer || *answer == "N" || *answer == "none")
            standing = Standing::none;
          else if (*answer == "a" || *answer == "A" || *answer == "all")
            standing = Standing::all;
          else if (*answer == "y" || *answer == "Y" || *answer == "yes")
            return OverwriteAnswer::replace;
          else if (*answer == "n" || *answer == "no")
            return OverwriteAnswer::keep;
        }
      };
      break;
  }
  session.Prepare(options);
  // Each entry is said as soon as it is done with, while the run goes on.
  options.outcome = [&](const Outcome& outcome) {
    const bool verbose = command.verbosity == Verbosity::verbose;
    // A name the destination could not hold is said with the one it got, and is no failure.
    if (!outcome.saved_as.empty() && outcome.status != Status::failed &&
        command.verbosity != Verbosity::quiet) {
      session.progress().Clear();
      PrintProblem(outcome.path, "saved as " + Shown(outcome.saved_as));
    }
    if (session.Report(outcome)) {
      failed = true;
    } else if (outcome.status == Status::kept && keptUnasked) {
      session.progress().Clear();
      PrintProblem(outcome.path, "exists, kept (use -f to overwrite)");
      failed = true;
    } else if (outcome.status == Status::skipped && outcome.reason == Reason::link_not_made) {
      // Links are not made yet; said when asked for names, as no fault of the archive.
      if (verbose) session.Say(Shown(outcome.path) + ": symbolic link, not made");
    } else if (outcome.status == Status::ok && verbose) {
      session.Say(Shown(outcome.path));
    }
  };
  Result result;
  try {
    result = archive->extract(options);
  } catch (const Error& e) {
    // The destination, said once: nothing was read or written.
    session.progress().Clear();
    PrintProblem(e.path(), e.message() + " (" + std::to_string(e.code()) + ")");
    return kExitNoArchive;
  }
  session.progress().Clear();
  if (SayUnmatchedAndDamage(result.unmatched_masks, result.damage, command)) failed = true;
  return failed ? kExitEntryFailed : kExitOk;
}

}  // namespace quern::tool
