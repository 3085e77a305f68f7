// Which entries a call's ReadOptions take, judged one entry at a time as a walk reaches it, so
// that nothing of the entries before has to be kept.
#pragma once

#include <quern/reader.h>

#include <cstddef>
#include <string>
#include <vector>

#include "engine/reader/entry_list.h"

namespace quern::reader {

class TSelection {
 public:
  explicit TSelection(const ReadOptions& options);

  // Whether the options take the entry: its index, then the masks, then the host's filter.
  bool Takes(const TListedEntry& listed);
  // The masks that have taken no entry the walk has shown so far, as the host gave them.
  std::vector<std::string> Unmatched() const;

 private:
  const ReadOptions& options_;
  std::vector<std::vector<std::string>> masks_;  // each mask's lines, in the engine's form
  std::vector<bool> matched_;                    // parallel to masks_
  std::vector<std::size_t> indices_;             // sorted
};

}  // namespace quern::reader
