// Arbitrary bytes through the reading API: open them from memory, test every entry before any
// listing, list them, test and stream them. Opening may only fail with a coded quern::Error; every
// selected entry gets exactly one outcome; no entry streams more bytes than its listed size, and a
// failure always carries the engine's code.
#include <quern/reader.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

void CheckOutcome(const quern::Outcome& outcome, const quern::Entry& entry) {
  Check(outcome.index == entry.index && outcome.path == entry.path);
  if (outcome.status == quern::Status::failed) Check(outcome.code != 0 && !outcome.message.empty());
  if (outcome.status == quern::Status::ok) Check(outcome.reason == quern::Reason::none);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::optional<quern::Archive> archive;
  try {
    archive.emplace(quern::Archive::open_memory({data, size}));
  } catch (const quern::Error& e) {
    Check(e.code() != 0);
    return 0;
  }
  quern::ReadOptions options;
  options.password = [](const quern::Entry&, int attempt) -> std::optional<std::string> {
    if (attempt > 1) return std::nullopt;
    return std::string("pw");
  };
  // Before any listing: the run walks the chain beside the reader and keeps no outcome.
  std::vector<quern::Outcome> walked;
  quern::ReadOptions walking = options;
  walking.keep_outcomes = false;
  walking.outcome = [&walked](const quern::Outcome& outcome) { walked.push_back(outcome); };
  const quern::Result counted = archive->test(walking);
  Check(counted.outcomes.empty() && counted.entries == walked.size());

  const std::vector<quern::Entry>& entries = archive->list();
  for (const quern::Entry& entry : entries)
    Check(entry.path.find('\\') == std::string::npos);
  Check(walked.size() == entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i)
    CheckOutcome(walked[i], entries[i]);

  const quern::Result result = archive->test(options);
  Check(result.outcomes.size() == entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i)
    CheckOutcome(result.outcomes[i], entries[i]);

  // Every entry through one streaming run, then the first alone.
  std::vector<std::uint64_t> bytes(entries.size());
  const quern::Result streamed =
      archive->stream(options, [&](const quern::Entry& entry, std::span<const std::uint8_t> chunk) {
        bytes.at(entry.index) += chunk.size();
      });
  Check(streamed.outcomes.size() == entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    CheckOutcome(streamed.outcomes[i], entries[i]);
    Check(bytes[i] <= entries[i].size);
  }
  if (!entries.empty()) {
    std::uint64_t first = 0;
    const quern::Outcome outcome = archive->stream(
        entries[0], [&](std::span<const std::uint8_t> chunk) { first += chunk.size(); }, options);
    CheckOutcome(outcome, entries[0]);
    Check(first <= entries[0].size);
  }
  return 0;
}
