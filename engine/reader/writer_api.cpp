// The host's writing API (include/quern/writer.h) on the BH writer: system paths in, system
// paths out.
#include <quern/writer.h>

#include "engine/bh/bh_writer.h"
#include "platform/platform.h"

namespace quern {

bool write_bh_archive(const std::string& archive, const std::vector<std::string>& paths,
                      const WriteOptions& options, const WriteReport& report) {
  TBhWriterOptions engineOptions;
  engineOptions.method =
      options.method == PackMethod::deflate ? TBhPackMethod::Deflate : TBhPackMethod::Store;
  engineOptions.password = options.password;
  engineOptions.replaceArchive = options.replace;
  engineOptions.followLinks = options.follow_links;

  std::vector<std::string> inputs;
  inputs.reserve(paths.size());
  for (const std::string& path : paths)
    inputs.push_back(platform::FromNativePath(path));
  const std::string target = platform::FromNativePath(archive);
  return WriteBhArchive(target, inputs, engineOptions,
                        [&](const std::string& path, const std::string& problem) {
                          report(path == target ? archive : platform::ToNativePath(path), problem);
                        });
}

}  // namespace quern
