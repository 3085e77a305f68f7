// Arbitrary bytes through the reading API: open them from memory, list them, test every entry
// and stream the first few. Opening may only fail with a coded quern::Error; every selected
// entry gets exactly one outcome; no entry streams more bytes than its listed size, and a
// failure always carries the engine's code.
#include <quern/reader.h>

#include <cstdint>
#include <cstdlib>
#include <optional>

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
  const std::vector<quern::Entry>& entries = archive->list();
  for (const quern::Entry& entry : entries)
    Check(entry.path.find('\\') == std::string::npos);

  quern::ReadOptions options;
  options.password = [](const quern::Entry&, int attempt) -> std::optional<std::string> {
    if (attempt > 1) return std::nullopt;
    return std::string("pw");
  };
  const quern::Result result = archive->test(options);
  Check(result.outcomes.size() == entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i)
    CheckOutcome(result.outcomes[i], entries[i]);

  constexpr std::size_t kStreamed = 4;
  for (std::size_t i = 0; i < entries.size() && i < kStreamed; ++i) {
    std::uint64_t bytes = 0;
    const quern::Outcome outcome = archive->stream(
        entries[i], [&](std::span<const std::uint8_t> chunk) { bytes += chunk.size(); }, options);
    CheckOutcome(outcome, entries[i]);
    Check(bytes <= entries[i].size);
  }
  return 0;
}
