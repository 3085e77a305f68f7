// The host's writing API (include/quern/writer.h) on the BH and LHA writers: system paths in,
// system paths out.
#include <quern/writer.h>

#include "engine/bh/bh_writer.h"
#include "engine/lha/lha_writer.h"
#include "platform/platform.h"

namespace quern {

namespace {

// Converts each host path with platform::FromNativePath, keeping order and count, so an empty list
// stays empty and reaches the writer as one.
std::vector<std::string> EnginePaths(const std::vector<std::string>& paths) {
  std::vector<std::string> inputs;
  inputs.reserve(paths.size());
  for (const std::string& path : paths)
    inputs.push_back(platform::FromNativePath(path));
  return inputs;
}

// Reports by system paths: the archive as the host named it.
TWriterReport SystemPaths(const std::string& archive, const std::string& target,
                          const WriteReport& report) {
  // The callback holds archive, target and report by reference, so all three must outlive the
  // writer call; in Run they are parameters and a local that do. A problem on the engine's own
  // name for the archive is reported under the exact string the host passed, and every other path
  // goes back through ToNativePath.
  return [&archive, &target, &report](const std::string& path, const std::string& problem) {
    report(path == target ? archive : platform::ToNativePath(path), problem);
  };
}

// The engine's progress reports as the host takes them. `report` outlives the run.
TWriterProgress ProgressOf(const WriteProgressReport& report) {
  // An empty host report gives an empty engine callback, so the engine receives no progress hook
  // at all.
  if (!report) return {};
  return [&report](std::uint64_t done, std::uint64_t total, const std::string& path) {
    report(WriteProgress{done, total, platform::ToNativePath(path)});
  };
}

TBhWriterOptions EngineOptions(const WriteOptions& options) {
  TBhWriterOptions engine;
  // Any PackMethod value not named here maps to Store.
  engine.method = options.method == PackMethod::deflate  ? TBhPackMethod::Deflate
                  : options.method == PackMethod::fused1 ? TBhPackMethod::Fused1
                  : options.method == PackMethod::fused3 ? TBhPackMethod::Fused3
                                                         : TBhPackMethod::Store;
  engine.level = options.level;
  // Only the BH options carry a password; the LHA conversion below sets none.
  engine.password = options.password;
  engine.replaceArchive = options.replace;
  engine.followLinks = options.follow_links;
  engine.progress = ProgressOf(options.progress);
  return engine;
}

TLhaWriterOptions EngineOptions(const LhaWriteOptions& options) {
  TLhaWriterOptions engine;
  // Any LhaMethod value other than lh0, lh6 or lh7 maps to Lh5.
  engine.method = options.method == LhaMethod::lh0   ? TLhaPackMethod::Lh0
                  : options.method == LhaMethod::lh6 ? TLhaPackMethod::Lh6
                  : options.method == LhaMethod::lh7 ? TLhaPackMethod::Lh7
                                                     : TLhaPackMethod::Lh5;
  // Passed as given; no range is checked here.
  engine.headerLevel = options.header_level;
  engine.level = options.level;
  engine.replaceArchive = options.replace;
  engine.followLinks = options.follow_links;
  engine.progress = ProgressOf(options.progress);
  return engine;
}

// Runs an engine writer on system paths.
template <class Options, class Writer>
bool Run(Writer writer, const std::string& archive, const std::vector<std::string>& paths,
         const Options& options, const WriteReport& report) {
  // Converted once and kept, so SystemPaths compares reported paths against the very string given
  // to the writer, and the reference it captures stays alive until the writer returns.
  const std::string target = platform::FromNativePath(archive);
  return writer(target, EnginePaths(paths), EngineOptions(options),
                SystemPaths(archive, target, report));
}

}  // namespace

// The four entry points differ only in the engine function and the options type; overload
// resolution on EngineOptions picks the BH or LHA conversion, and the writer's result is returned
// unchanged.
bool write_bh_archive(const std::string& archive, const std::vector<std::string>& paths,
                      const WriteOptions& options, const WriteReport& report) {
  return Run(WriteBhArchive, archive, paths, options, report);
}

bool update_bh_archive(const std::string& archive, const std::vector<std::string>& paths,
                       const WriteOptions& options, const WriteReport& report) {
  return Run(UpdateBhArchive, archive, paths, options, report);
}

bool write_lha_archive(const std::string& archive, const std::vector<std::string>& paths,
                       const LhaWriteOptions& options, const WriteReport& report) {
  return Run(WriteLhaArchive, archive, paths, options, report);
}

bool update_lha_archive(const std::string& archive, const std::vector<std::string>& paths,
                        const LhaWriteOptions& options, const WriteReport& report) {
  return Run(UpdateLhaArchive, archive, paths, options, report);
}

}  // namespace quern
