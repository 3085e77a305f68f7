/*
 * Helpers shared by the reader tests: TreeOf gives a directory tree as sorted relative generic
 * paths with a trailing slash on each directory, and StreamEntry collects what Archive::stream
 * yields for one listed entry.
 */
#include "reader/reader_fixtures.h"

#include <algorithm>

namespace quern::test {

std::vector<std::string> TreeOf(const std::filesystem::path& root) {
  std::vector<std::string> tree;
  for (const auto& item : std::filesystem::recursive_directory_iterator(root))
    tree.push_back(item.path().lexically_relative(root).generic_string() +
                   (item.is_directory() ? "/" : ""));
  std::sort(tree.begin(), tree.end());
  return tree;
}

Streamed StreamEntry(Archive& archive, std::size_t index, const ReadOptions& options) {
  Streamed streamed;
  // at() throws std::out_of_range for an index past the listing. Chunks are appended in the order
  // the sink receives them, and the outcome is kept even when the stream fails.
  streamed.outcome = archive.stream(
      archive.list().at(index),
      [&](std::span<const std::uint8_t> bytes) {
        streamed.bytes.insert(streamed.bytes.end(), bytes.begin(), bytes.end());
      },
      options);
  return streamed;
}

}  // namespace quern::test
