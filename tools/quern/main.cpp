// quern: the engine from a shell.
//   quern id FILE...                               type and archive offset of each file
//   quern x ARCHIVE [-d DIR] [-p PASSWORD] [MASK...] extract
//   quern a ARCHIVE [-f] [-L] [-m store|deflate] [-p PASSWORD] PATH...  write a BH archive
#include <CLI/CLI.hpp>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/err_msgs.h"
#include "engine/bh/bh_writer.h"
#include "engine/bh/un_bh.h"
#include "engine/lha/un_lha.h"
#include "engine/support/display.h"
#include "engine/support/qrn_gbls.h"
#include "platform/platform.h"
#include "quern/version.h"

namespace {

using namespace quern;

constexpr int kExitOk = 0;
constexpr int kExitEntryFailed = 1;
constexpr int kExitNoArchive = 2;

// A name as the terminal gets it: in the system's form, with nothing in it a terminal obeys.
std::string Shown(const std::string& enginePath) {
  return EscapeForDisplay(platform::ToNativePath(enginePath));
}

void PrintError(const std::string& file, int code) {
  std::fprintf(stderr, "quern: %s: %s (%d)\n", Shown(file).c_str(),
               std::string(MessageText(code)).c_str(), code);
}

int Identify(const std::vector<std::string>& files) {
  for (const std::string& file : files) {
    TUnBh probe;
    probe.SetArchiveFile(platform::FromNativePath(file));
    std::printf("%s %lld %s\n", std::string(ArcTypeIdentifier(probe.ArcType())).c_str(),
                static_cast<long long>(probe.ArchiveOffset()), EscapeForDisplay(file).c_str());
  }
  return kExitOk;
}

// The reader for an identified type; nullptr when the engine has none.
std::unique_ptr<TUnBase> ReaderFor(TArcType type) {
  switch (type) {
    case atBh:
    case atBhExe:
      return std::make_unique<TUnBh>();
    case atLha:
    case atLhaExe:
      return std::make_unique<TUnLha>();
    default:
      return nullptr;
  }
}

int ExtractArchive(const std::string& nativeArchive, std::string dir, const std::string& password,
                   std::vector<std::string> masks) {
  // Paths a user types are Linux paths: a backslash in them is part of a name.
  const std::string archive = platform::FromNativePath(nativeArchive);
  TUnBh probe;
  probe.SetArchiveFile(archive);
  if (probe.ArchiveFile().empty()) {
    PrintError(archive, ec::kFileNotFound);
    return kExitNoArchive;
  }
  std::unique_ptr<TUnBase> unpacker = ReaderFor(probe.ArcType());
  if (!unpacker) {
    PrintError(archive, 25244);  // "Invalid or unsupported archive type for this operation"
    return kExitNoArchive;
  }

  unpacker->SetArchiveFile(archive);
  // A relative directory means what it means in the shell: below the current directory.
  if (dir.empty()) dir = ".";
  unpacker->SetExtractDir(
      platform::FromNativePath(std::filesystem::absolute(dir).lexically_normal().string()));
  unpacker->SetFileSpec(masks.empty() ? std::vector<std::string>{"*.*"} : masks);
  unpacker->SetCreateStoredDirs(true);
  if (auto* bh = dynamic_cast<TUnBh*>(unpacker.get()); bh && !password.empty())
    bh->SetPasswords({password});

  bool openFailed = false;
  bool entryFailed = false;
  std::string lastReported;  // the entry an error was printed for last
  unpacker->OnError = [&](TComponent*, const std::string& fileName, const std::string&,
                          const std::string& volumeId, int code) {
    const bool atOpen = code == ec::kFileNotFound || (code == ec::kOpenError && fileName.empty());
    (atOpen ? openFailed : entryFailed) = true;
    lastReported = fileName;
    PrintError(!fileName.empty() ? fileName : !volumeId.empty() ? volumeId : archive, code);
  };
  unpacker->OnEnd = [&](TComponent*, const std::string& fileName, bool pass) {
    if (pass) return;
    entryFailed = true;
    // An entry whose file or directory could not be made has said why; its failed verdict is
    // no second, false CRC failure.
    if (fileName != lastReported) PrintError(fileName, ec::kCrcFailed);
    lastReported.clear();
  };
  unpacker->Extract();
  if (openFailed) return kExitNoArchive;
  return entryFailed ? kExitEntryFailed : kExitOk;
}

int WriteArchive(const std::string& archive, const std::vector<std::string>& paths,
                 TBhWriterOptions options) {
  std::vector<std::string> inputs;
  for (const std::string& path : paths)
    inputs.push_back(platform::FromNativePath(path));
  const std::string target = platform::FromNativePath(archive);
  const bool written = WriteBhArchive(
      target, inputs, options, [&](const std::string& path, const std::string& problem) {
        std::fprintf(stderr, "quern: %s: %s\n", Shown(path).c_str(), problem.c_str());
        if (path == target && !options.replaceArchive)
          std::fprintf(stderr, "quern: use -f to replace an existing archive\n");
      });
  return written ? kExitOk : kExitEntryFailed;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"quern: identify and extract archives"};
  app.require_subcommand(1);
  app.set_version_flag("--version", "quern " QUERN_VERSION_STRING);

  std::vector<std::string> idFiles;
  CLI::App* id = app.add_subcommand("id", "print the type and archive offset of each file");
  id->add_option("FILE", idFiles, "files to identify")->required();

  std::string archive, dir, password;
  std::vector<std::string> masks;
  CLI::App* x = app.add_subcommand("x", "extract an archive");
  x->add_option("ARCHIVE", archive, "the archive")->required();
  x->add_option("MASK", masks, "masks of the entries to extract (default *.*)");
  x->add_option("-d", dir, "directory to extract into (default: the current directory)");
  x->add_option("-p", password, "password of encrypted entries");

  std::string newArchive, method = "store", newPassword;
  std::vector<std::string> paths;
  bool replaceArchive = false, followLinks = false;
  CLI::App* a = app.add_subcommand("a", "write a BH archive of files and directories");
  a->add_option("ARCHIVE", newArchive, "the archive to write")->required();
  a->add_option("PATH", paths, "files and directories, relative to the current directory")
      ->required();
  a->add_option("-m", method, "store or deflate")->check(CLI::IsMember({"store", "deflate"}));
  a->add_option("-p", newPassword, "encrypt the entries with this password");
  a->add_flag("-f", replaceArchive, "replace an existing archive");
  a->add_flag("-L", followLinks, "follow symbolic links to files and directories");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? kExitOk : kExitNoArchive;
  }
  if (id->parsed()) return Identify(idFiles);
  if (a->parsed()) {
    TBhWriterOptions options;
    options.method = method == "deflate" ? TBhPackMethod::Deflate : TBhPackMethod::Store;
    options.password = newPassword;
    options.replaceArchive = replaceArchive;
    options.followLinks = followLinks;
    return WriteArchive(newArchive, paths, options);
  }
  return ExtractArchive(archive, dir, password, masks);
}
