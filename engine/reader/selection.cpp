#include "engine/reader/selection.h"

#include <algorithm>

#include "engine/support/mask.h"
#include "engine/support/path_names.h"

namespace quern::reader {

TSelection::TSelection(const ReadOptions& options)
    : options_(options), matched_(options.masks.size(), false), indices_(options.indices) {
  for (const std::string& mask : options.masks) {
    std::string line = SlashesToBackslashes(mask);
    while (line.size() > 1 && line.back() == '\\')
      line.pop_back();
    std::vector<std::string> lines;
    // A mask that names a directory takes everything under it too, with or without its
    // trailing separator.
    if (line != "*" && line != "\\") lines.push_back(line + "\\*");
    lines.push_back(std::move(line));
    masks_.push_back(std::move(lines));
  }
  std::sort(indices_.begin(), indices_.end());
}

bool TSelection::Takes(const TListedEntry& listed) {
  bool taken = masks_.empty();
  for (std::size_t m = 0; m < masks_.size(); ++m) {
    // Once one mask took the entry, the others only need to learn whether they match at all.
    if (taken && matched_[m]) continue;
    // A fresh copy for every entry: the engine's rule appends "." to a mask line that failed,
    // and the changed line would then miss later names it matches ("docs\*" and "docs\a.txt").
    std::vector<std::string> lines = masks_[m];
    if (SpecListSelects(listed.storedName, lines, true, nullptr, {})) {
      matched_[m] = true;
      taken = true;
    }
  }
  if (!taken) return false;
  if (!indices_.empty() &&
      !std::binary_search(indices_.begin(), indices_.end(), listed.entry.index))
    return false;
  return !options_.filter || options_.filter(listed.entry);
}

std::vector<std::string> TSelection::Unmatched() const {
  std::vector<std::string> unmatched;
  for (std::size_t m = 0; m < masks_.size(); ++m)
    if (!matched_[m]) unmatched.push_back(options_.masks[m]);
  return unmatched;
}

}  // namespace quern::reader
