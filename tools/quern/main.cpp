// quern: the engine from a shell.
//   quern id FILE...                                   type and archive offset of each file
//   quern l [-v] [--json] ARCHIVE [MASK...]            list entries
//   quern t ARCHIVE [MASK...]                          test entries
//   quern p ARCHIVE [MASK...]                          entries' bytes to standard output
//   quern x [-d DIR] [-f|-k] [-p PASSWORD] [-v|-q] [--same-permissions] [--unsafe-links]
//           [--windows-names] ARCHIVE [MASK...]        extract
//   quern a ARCHIVE [-f] [-L] [-m store|deflate|fused1|fused3] [--level N] [-p PASSWORD] PATH...
//                                                      write a BH archive
//   quern a ARCHIVE.lzh [-f] [-L] [-m lh0|lh5|lh6|lh7] [--header-level N] [--level N] PATH...
//                                                      write an LHA archive
//   quern u ARCHIVE [the options of a but -f] PATH...  add new and newer files to an archive
#include <quern/errors.h>
#include <quern/identify.h>
#include <quern/version.h>
#include <quern/writer.h>

#include <CLI/CLI.hpp>
#include <cctype>
#include <cstdio>
#include <map>
#include <new>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "tools/quern/console.h"
#include "tools/quern/read_commands.h"
#include "tools/quern/terminal.h"

namespace {

using namespace quern;
using namespace quern::tool;

// Prints one "type offset name" line per file, for example "atLha 0 m.lzh". A file that cannot be
// read is named on standard error and skipped, the remaining files are still identified, and the
// run then ends with kExitNoArchive.
int Identify(const std::vector<std::string>& files) {
  int status = kExitOk;
  for (const std::string& file : files) {
    if (const std::string problem = console::Unreadable(file); !problem.empty()) {
      std::fprintf(stderr, "quern: %s: %s\n", Shown(file).c_str(), problem.c_str());
      status = kExitNoArchive;
      continue;
    }
    const Identity identity = identify(file);
    std::printf("%s %lld %s\n", identity.type.c_str(), static_cast<long long>(identity.offset),
                Shown(file).c_str());
  }
  return status;
}

// Whether an archive of this name is an LHA archive: ".lzh" or ".lha" in any case. Everything
// else is written as BH, as materials are.
bool NamesLhaArchive(std::string_view archive) {
  // Names shorter than the four-character extension are written as BH, so "-" is never taken for
  // LHA.
  if (archive.size() < 4) return false;
  // Only the last four characters are compared, after lowering: "Docs.LZH" gives ".lzh" and is
  // LHA, while "docs.lzh.bak" is BH.
  std::string end(archive.substr(archive.size() - 4));
  for (char& c : end)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return end == ".lzh" || end == ".lha";
}

// Holds the options that quern a and quern u share. headerLevel reaches only the LHA writer and
// password only the BH writer. The defaults 2 and 6 are the ones the help text names.
struct WriteSettings {
  std::string method;  // empty: the format's default
  std::string password;
  int headerLevel = 2;
  int level = 6;
  bool replace = false;
  bool followLinks = false;
};

// How WriteArchive treats an archive of that name.
enum class WriteMode {
  create,  // written anew
  update,  // brought up to date (written anew when missing)
};

// Chooses the format from the archive's name and checks the method and password against that
// format. It then fills that format's options and hands the paths to the library's writer or
// updater. A settings error ends with kExitNoArchive before anything is written; a writer
// returning false ends with kExitEntryFailed.
int WriteArchive(const std::string& archive, const std::vector<std::string>& paths,
                 const WriteSettings& settings, WriteMode mode) {
  const bool update = mode == WriteMode::update;
  // Long work shows a progress line on a terminal, cleared before anything else is said.
  const Terminal terminal(false);
  // The line is drawn only when the terminal can show it; Start runs before the writer so that the
  // first Update has a line to redraw.
  ProgressLine progress(terminal.drawsProgress());
  progress.Start();
  const WriteProgressReport showProgress = [&](const WriteProgress& p) {
    progress.Update(p.done, p.total, p.path);
  };
  // Each problem clears the progress line first, so the message is not drawn over. The -f hint is
  // added only when the archive itself is the problem, the mode is create and -f was not set;
  // quern u has no -f to suggest.
  const WriteReport report = [&](const std::string& path, const std::string& problem) {
    progress.Clear();
    std::fprintf(stderr, "quern: %s: %s\n", Shown(path).c_str(), problem.c_str());
    if (path == archive && !settings.replace && mode == WriteMode::create)
      std::fprintf(stderr, "quern: use -f to replace an existing archive\n");
  };
  const auto unusable = [&](const std::string& what) {
    std::fprintf(stderr, "quern: %s: %s\n", Shown(archive).c_str(), what.c_str());
    return kExitNoArchive;
  };
  bool written = false;
  if (NamesLhaArchive(archive)) {
    static const std::map<std::string, LhaMethod> kMethods = {{"lh0", LhaMethod::lh0},
                                                              {"lh5", LhaMethod::lh5},
                                                              {"lh6", LhaMethod::lh6},
                                                              {"lh7", LhaMethod::lh7}};
    // CLI11 already limits -m to the eight known names. A BH method on an LHA archive, such as -m
    // deflate with m.lzh, passes that check and is refused here. With no -m, lh5 is used.
    const auto method = kMethods.find(settings.method.empty() ? "lh5" : settings.method);
    if (method == kMethods.end())
      return unusable("an LHA archive is written with -m lh0, lh5, lh6 or lh7");
    // A password is refused rather than dropped, so an LHA archive is never written unencrypted
    // when encryption was asked for.
    if (!settings.password.empty()) return unusable("LHA archives have no passwords");
    LhaWriteOptions options;
    options.method = method->second;
    // The BH options below have no header level, so --header-level only has an effect here.
    options.header_level = settings.headerLevel;
    options.level = settings.level;
    options.replace = settings.replace;
    options.follow_links = settings.followLinks;
    options.progress = showProgress;
    written = update ? update_lha_archive(archive, paths, options, report)
                     : write_lha_archive(archive, paths, options, report);
  } else {
    static const std::map<std::string, PackMethod> kMethods = {{"store", PackMethod::store},
                                                               {"deflate", PackMethod::deflate},
                                                               {"fused1", PackMethod::fused1},
                                                               {"fused3", PackMethod::fused3}};
    // With no -m, a BH archive uses store; an LHA method on a BH name, such as -m lh5 with m.bh,
    // is refused.
    const auto method = kMethods.find(settings.method.empty() ? "store" : settings.method);
    if (method == kMethods.end())
      return unusable("a BH archive is written with -m store, deflate, fused1 or fused3");
    WriteOptions options;
    options.method = method->second;
    options.level = settings.level;
    options.password = settings.password;
    options.replace = settings.replace;
    options.follow_links = settings.followLinks;
    options.progress = showProgress;
    written = update ? update_bh_archive(archive, paths, options, report)
                     : write_bh_archive(archive, paths, options, report);
  }
  // Cleared once more after the writer returns, so nothing later lands on a half-drawn line.
  progress.Clear();
  return written ? kExitOk : kExitEntryFailed;
}

constexpr const char* kExitCodes =
    "Exit status: 0 all good; 1 an entry failed or was kept, or a mask selected nothing;\n"
    "2 nothing could start (bad usage, an unreadable archive or file).";

constexpr const char* kMasks =
    "ARCHIVE - reads the archive from standard input. A MASK selects entries by name in every\n"
    "directory: * any run of characters, ? one character, letters without case, / or \\ as\n"
    "separator. Quote masks so the shell leaves them alone.";

// The ARCHIVE and MASK arguments every reading command takes.
void AddReadArguments(CLI::App* command, ReadCommand& read) {
  // ARCHIVE is required: a reading command without it is a usage error and never reaches dispatch.
  command->add_option("ARCHIVE", read.archive, "the archive; - for standard input")->required();
  command->add_option("MASK", read.masks, "masks of the entries to take (default: all)");
}

// For example, Footer("quern t backup.bh") gives the mask help, a blank line, "Example:", the
// indented command, a blank line and then the exit codes.
std::string Footer(const char* example) {
  return std::string(kMasks) + "\n\nExample:\n  " + example + "\n\n" + kExitCodes;
}

}  // namespace

int main(int argc, char** argv) {
  // This runs first, before any output, so help and errors already pass through the prepared
  // streams.
  console::PrepareStreams();
  const std::vector<std::string> arguments = console::Arguments(argc, argv);
  // CLI11 takes C strings; these point into `arguments`, which must outlive the parse.
  std::vector<const char*> argumentText;
  for (const std::string& argument : arguments)
    argumentText.push_back(argument.c_str());
  CLI::App app{"quern: list, test, extract and write BH and LHA archives"};
  // Exactly one subcommand must be given; dispatch relies on this when it falls through to
  // extraction.
  app.require_subcommand(1);
  // Options start with "-" on every system: "/x" is a path, also on Windows.
  app.allow_windows_style_options(false);
  app.set_version_flag("--version", "quern " QUERN_VERSION_STRING);
  app.footer(kExitCodes);
  // A usage error quotes what was typed, which may hold control bytes: escaped as names are.
  app.failure_message([](const CLI::App* failed, const CLI::Error& e) {
    const std::string what = e.what();
    std::string message = CLI::FailureMessage::simple(failed, e);
    if (message.compare(0, what.size(), what) == 0) message.replace(0, what.size(), Shown(what));
    return message;
  });

  std::vector<std::string> idFiles;
  CLI::App* id = app.add_subcommand("id", "print the type and archive offset of each file");
  id->add_option("FILE", idFiles, "files to identify")->required();
  id->footer(std::string("Example:\n  quern id setup.exe docs.lzh\n\n") + kExitCodes);

  // One ReadCommand and one verbose flag serve l, t, p and x; only one subcommand is parsed, so
  // only its options fill them.
  ReadCommand read;
  bool verbose = false, json = false, quiet = false;

  CLI::App* l = app.add_subcommand("l", "list the entries of an archive");
  AddReadArguments(l, read);
  l->add_flag("-v", verbose, "also CRC, attributes, encryption, kind and link target");
  l->add_flag("--json", json, "one JSON object with the archive's type and entries");
  l->footer(Footer("quern l -v docs.lzh '*.txt'"));

  CLI::App* t = app.add_subcommand("t", "decode and check entries, writing nothing");
  AddReadArguments(t, read);
  t->add_option("-p", read.password, "password of encrypted entries");
  t->add_flag("-v", verbose, "name each entry tested");
  t->footer(Footer("quern t backup.bh"));

  CLI::App* p = app.add_subcommand("p", "write entries' bytes to standard output");
  AddReadArguments(p, read);
  p->add_option("-p", read.password, "password of encrypted entries");
  p->footer(Footer("quern p docs.lzh readme.txt | less"));

  std::string dir;
  bool force = false, keep = false;
  CLI::App* x = app.add_subcommand("x", "extract entries");
  AddReadArguments(x, read);
  x->add_option("-d", dir, "directory to extract into (default: the current directory)");
  CLI::Option* forceFlag = x->add_flag("-f", force, "replace existing files");
  // -k and -f exclude each other, as -q and -v do below, so at most one setting of each pair
  // reaches dispatch.
  x->add_flag("-k", keep, "keep existing files, quietly")->excludes(forceFlag);
  x->add_option("-p", read.password, "password of encrypted entries");
  CLI::Option* verboseFlag = x->add_flag("-v", verbose, "name each entry extracted");
  x->add_flag("-q", quiet, "print nothing but errors")->excludes(verboseFlag);
  bool samePermissions = false, unsafeLinks = false, windowsNames = false;
  x->add_flag("--same-permissions", samePermissions,
              "give files the stored Unix permission bits without taking the umask's away");
  x->add_flag("--unsafe-links", unsafeLinks,
              "make symbolic links whose targets lead outside DIR (absolute or climbing out) as "
              "stored; quern never writes through a link, but programs run on the files later "
              "may");
  x->add_flag("--windows-names", windowsNames,
              "make every name one Windows can hold (devices, streams, trailing dots, case), as "
              "on Windows and on FAT, exFAT and NTFS volumes; renamed entries are said");
  x->footer(Footer("quern x -d out docs.lzh 'src/*.c'") +
            "\nAn existing file is replaced with -f and kept with -k; without either, quern "
            "asks on a terminal\nand otherwise keeps it and ends 1.");

  std::string newArchive;
  WriteSettings write;
  std::vector<std::string> paths;
  // quern a and quern u take the same options.
  const auto addWriteOptions = [&](CLI::App* command, bool replaceFlag) {
    command
        ->add_option("ARCHIVE", newArchive,
                     replaceFlag ? "the archive to write"
                                 : "the archive to bring up to date; -m, -p and the levels apply "
                                   "to the entries it adds or replaces")
        ->required();
    command->add_option("PATH", paths, "files and directories, relative to the current directory")
        ->required();
    command
        ->add_option(
            "-m", write.method,
            "BH: store (default), deflate, fused1 or fused3; LHA: lh0, lh5 (default), lh6 or lh7")
        ->check(
            CLI::IsMember({"store", "deflate", "fused1", "fused3", "lh0", "lh5", "lh6", "lh7"}));
    command->add_option("-p", write.password, "encrypt the entries with this password (BH)");
    command
        ->add_option("--header-level", write.headerLevel, "LHA header level: 0, 1 or 2 (default)")
        ->check(CLI::Range(0, 2));
    command
        ->add_option("--level", write.level, "LZH methods: 1 (fastest) to 9 (smallest), default 6")
        ->check(CLI::Range(1, 9));
    if (replaceFlag) command->add_flag("-f", write.replace, "replace an existing archive");
    command->add_flag("-L", write.followLinks,
                      "follow symbolic links to files and directories (LHA otherwise stores them "
                      "as links)");
  };
  CLI::App* a = app.add_subcommand(
      "a", "write an archive of files and directories: LHA for .lzh and .lha, else BH");
  addWriteOptions(a, true);
  a->footer(std::string("Example:\n  quern a -m deflate backup.bh docs src\n"
                        "  quern a -m lh7 --level 9 data.lzh data\n\n") +
            kExitCodes);
  CLI::App* u = app.add_subcommand(
      "u", "add new files to an archive and replace entries whose files are newer");
  addWriteOptions(u, false);
  u->footer(std::string("Example:\n  quern u docs.lzh docs\n\n"
                        "Every other entry stays byte for byte as it was; the archive is rewritten "
                        "under a\ntemporary name and left as it was on any failure. A missing "
                        "archive is written anew.\n\n") +
            kExitCodes);

  try {
    // Parse errors, --help and --version all arrive as CLI::ParseError.
    app.parse(static_cast<int>(argumentText.size()), argumentText.data());
  } catch (const CLI::ParseError& e) {
    // app.exit prints the help, version or error and returns 0 for help and version, which end
    // with kExitOk; any other case is a usage error ending with kExitNoArchive.
    return app.exit(e) == 0 ? kExitOk : kExitNoArchive;
  }
  // -q and -v exclude each other, so at most one of them decides the verbosity.
  read.verbosity = quiet ? Verbosity::quiet : verbose ? Verbosity::verbose : Verbosity::normal;
  const auto dispatch = [&]() -> int {
    if (id->parsed()) return Identify(idFiles);
    if (a->parsed()) return WriteArchive(newArchive, paths, write, WriteMode::create);
    if (u->parsed()) return WriteArchive(newArchive, paths, write, WriteMode::update);
    // --json wins over -v; with neither flag, the plain table is printed.
    if (l->parsed())
      return ListArchive(read, json      ? ListFormat::json
                               : verbose ? ListFormat::verbose
                                         : ListFormat::table);
    if (t->parsed()) return TestArchive(read);
    if (p->parsed()) return PrintEntries(read);
    // This point is reached only for x, the one subcommand left.
    ExtractSettings settings;
    settings.destination = dir;
    // With neither -f nor -k, the choice stays unset: the footer of x says quern then asks on a
    // terminal, and otherwise keeps the file and ends with 1.
    settings.existing = force  ? ExistingFiles::replace
                        : keep ? ExistingFiles::keep
                               : ExistingFiles::unset;
    settings.samePermissions = samePermissions;
    settings.unsafeLinks = unsafeLinks;
    settings.windowsNames = windowsNames;
    return ExtractArchive(read, settings);
  };
  // Memory that runs out is said like any other failure, with its code, and ends the run;
  // what was extracted before it stays.
  try {
    return dispatch();
  } catch (const std::bad_alloc&) {
    // Names the archive quern a was writing, and otherwise the read archive: "-" is shown as
    // standard input, and an empty name makes the message name quern itself.
    const std::string& file = a->parsed() ? newArchive : read.archive;
    std::fprintf(stderr, "quern: %s: %s (%d)\n",
                 file.empty() ? "quern" : Shown(file == "-" ? "standard input" : file).c_str(),
                 std::string(MessageText(codes::kOutOfMemory)).c_str(), codes::kOutOfMemory);
    return kExitNoArchive;
  }
}
