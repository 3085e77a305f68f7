#include "engine/base/decode_ahead.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/extraction.h"
#include "common/lha_archive.h"
#include "common/run_command.h"
#include "common/scratch_dir.h"
#include "common/system.h"
#include "engine/support/streams.h"

namespace quern::test {
namespace {

namespace fs = std::filesystem;

// ---- The worker and its hand-over, with a decode function the test controls

// An archive stream the worker never needs: the test's decode functions read nothing.
class TNoArchive final : public TStream32 {
 public:
  void SetSize(std::int64_t) override {}
  std::size_t Read(void*, std::size_t) override { return 0; }
  std::size_t Write(const void*, std::size_t) override { return 0; }
  std::int64_t Seek(std::int64_t, TSeekOrigin) override { return 0; }
};
std::unique_ptr<TStream32> NoArchive() {
  return std::make_unique<TNoArchive>();
}

// Entry k decodes to k copies of the byte k, in blocks of two; entries of `skipped` are not ones
// to decode ahead, entries of `failing` throw. Notes the threads it ran on.
struct FakeFormat {
  std::vector<std::int64_t> skipped, failing;
  std::promise<void> reached;  // set once entry `reachAt` has been decoded
  std::int64_t reachAt = -1;
  std::atomic<int> onCaller{0};
  std::thread::id caller = std::this_thread::get_id();

  TAheadDecode Decode() {
    return
        [this](TStream32&, std::int64_t k, TDecodedEntry& entry) -> std::optional<TDecodeOutcome> {
          if (std::this_thread::get_id() == caller) ++onCaller;
          if (std::ranges::count(skipped, k)) return std::nullopt;
          if (std::ranges::count(failing, k)) throw std::runtime_error("decoder fault");
          for (std::int64_t i = 0; i < k; i += 2) {
            const std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(2, k - i));
            entry.bytes.insert(entry.bytes.end(), n, static_cast<std::uint8_t>(k));
            entry.blocks.push_back(n);
          }
          if (k == reachAt) reached.set_value();
          return k % 5 == 0 ? TDecodeOutcome::BadCode : TDecodeOutcome::Complete;
        };
  }
};

std::vector<std::int64_t> Headers(std::int64_t count) {
  std::vector<std::int64_t> headers;
  for (std::int64_t k = 0; k < count; ++k)
    headers.push_back(k);
  return headers;
}

void ExpectDecoded(const TDecodedEntry* entry, std::int64_t k) {
  ASSERT_NE(entry, nullptr) << "entry " << k;
  EXPECT_EQ(entry->bytes, Bytes(static_cast<std::size_t>(k), static_cast<std::uint8_t>(k)));
  std::vector<std::size_t> blocks;
  for (std::int64_t i = 0; i < k; i += 2)
    blocks.push_back(static_cast<std::size_t>(std::min<std::int64_t>(2, k - i)));
  EXPECT_EQ(entry->blocks, blocks);
  EXPECT_EQ(entry->outcome, k % 5 == 0 ? TDecodeOutcome::BadCode : TDecodeOutcome::Complete);
}

TEST(DecodeAhead, HandsOverWhatTheWorkerDecodedAndLeavesTheRestToTheCaller) {
  FakeFormat format;
  format.skipped = {3};
  format.failing = {4};
  format.reachAt = 9;
  std::future<void> reached = format.reached.get_future();
  TDecodeAhead ahead(NoArchive(), Headers(40), format.Decode());
  reached.wait();  // the worker has passed entry 9: each entry up to it is decoded or left

  ExpectDecoded(ahead.Take(0), 0);
  for (std::int64_t k : {1, 2})  // finished: taken as Take would take them
    ExpectDecoded(ahead.Finished(static_cast<std::size_t>(k)), k);
  EXPECT_EQ(ahead.Finished(3), nullptr);
  EXPECT_EQ(ahead.Take(3), nullptr);  // not one to decode ahead
  EXPECT_EQ(ahead.Take(4), nullptr);  // its decoding failed: the caller's, to fail in place
  for (std::int64_t k : {5, 6})
    ExpectDecoded(ahead.Take(static_cast<std::size_t>(k)), k);
  // Entry 7 is never asked for (the caller skipped it): it is dropped.
  for (std::int64_t k : {8, 9})
    ExpectDecoded(ahead.Take(static_cast<std::size_t>(k)), k);
  EXPECT_EQ(format.onCaller, 0);
}

TEST(DecodeAhead, AnEntryTheWorkerHasNotStartedIsTheCallersAndTheWorkerSkipsIt) {
  // The worker is held inside entry 0 until the caller has claimed entry 2.
  std::promise<void> release, fourDone;
  std::shared_future<void> released = release.get_future().share();
  std::future<void> four = fourDone.get_future();
  std::vector<std::int64_t> decoded;
  std::mutex seen;
  TAheadDecode decode = [&](TStream32&, std::int64_t k,
                            TDecodedEntry& entry) -> std::optional<TDecodeOutcome> {
    if (k == 0) released.wait();
    const std::lock_guard lock(seen);
    decoded.push_back(k);
    entry.bytes.assign(1, static_cast<std::uint8_t>(k));
    entry.blocks = {1};
    if (k == 4) fourDone.set_value();
    return TDecodeOutcome::Complete;
  };
  {
    TDecodeAhead ahead(NoArchive(), Headers(5), decode);
    // Entry 0 may not have started yet either; 1 and 2 certainly have not.
    EXPECT_EQ(ahead.Take(2), nullptr);
    release.set_value();
    four.wait();
    const TDecodedEntry* taken = ahead.Take(4);
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(taken->bytes, Bytes{4});
  }
  EXPECT_EQ(std::ranges::count(decoded, 1), 0);
  EXPECT_EQ(std::ranges::count(decoded, 2), 0);
}

TEST(DecodeAhead, AnEntryNotFinishedIsLeftToTheWorkerUntilTaken) {
  // The worker is held inside entry 0 while the caller asks whether entry 1 is finished.
  std::promise<void> release, oneDone;
  std::shared_future<void> released = release.get_future().share();
  std::future<void> one = oneDone.get_future();
  TAheadDecode decode = [&](TStream32&, std::int64_t k,
                            TDecodedEntry& entry) -> std::optional<TDecodeOutcome> {
    if (k == 0) released.wait();
    entry.bytes.assign(1, static_cast<std::uint8_t>(k));
    entry.blocks = {1};
    if (k == 1) oneDone.set_value();
    return TDecodeOutcome::Complete;
  };
  TDecodeAhead ahead(NoArchive(), Headers(3), decode);
  EXPECT_EQ(ahead.Finished(1), nullptr);
  release.set_value();
  one.wait();
  const TDecodedEntry* taken = ahead.Take(1);
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(taken->bytes, Bytes{1});
}

TEST(DecodeAhead, AWorkerWithAFullBudgetGoesOnOnceHalfIsTaken) {
  // Entries of one byte: the budget's cap on entries fills first.
  std::promise<void> resumed;
  std::future<void> resumedDone = resumed.get_future();
  std::atomic<std::int64_t> furthest{-1};
  TAheadDecode decode = [&](TStream32&, std::int64_t k,
                            TDecodedEntry& entry) -> std::optional<TDecodeOutcome> {
    entry.bytes.assign(1, static_cast<std::uint8_t>(k));
    entry.blocks = {1};
    if (k == 100) resumed.set_value();
    furthest = k;
    return TDecodeOutcome::Complete;
  };
  TDecodeAhead ahead(NoArchive(), Headers(200), decode);
  // It stops at its cap, well before entry 100, and waits there for the caller.
  while (furthest < 60)
    std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_LT(furthest, 100);
  for (std::size_t k = 0; k < 40; ++k)
    ASSERT_NE(ahead.Take(k), nullptr) << "entry " << k;
  EXPECT_EQ(resumedDone.wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

TEST(DecodeAhead, StopsBetweenEntriesWhenTheCallerLeavesEarly) {
  FakeFormat format;
  format.reachAt = 1;
  std::future<void> reached = format.reached.get_future();
  {
    TDecodeAhead ahead(NoArchive(), Headers(100000), format.Decode());
    reached.wait();
  }  // joined here, with the budget full or not
  SUCCEED();
}

// ---- Whole runs: the same files and events with and without the worker

class DecodeAheadRun : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists("/usr/bin/jlha")) GTEST_SKIP() << "jlha (the jlha-utils package) is missing";
    // Small files in three folders, one of them empty, packed -lh5- by the reference packer.
    ScratchDir dir;
    std::vector<std::string> argv = {"/usr/bin/jlha", "a2o5q", "test.lzh"};
    for (unsigned i = 0; i < 60; ++i) {
      const std::string name = "d" + std::to_string(i % 3) + "/f" + std::to_string(i) + ".txt";
      files_.push_back({name, WordText(100 + 97 * i, i + 1)});
      fs::create_directories((dir / name).parent_path());
      WriteFileBytes(dir / name, files_.back().second);
    }
    files_.push_back({"d0/empty.txt", {}});
    WriteFileBytes(dir / "d0/empty.txt", {});
    for (const char* d : {"d0", "d1", "d2"})
      argv.push_back(d);
    const CommandResult result = RunCommand(argv, dir.path().string());
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    archive_ = ReadFileBytes(dir / "test.lzh");
  }

  // The archive with a byte in the middle of file `k`'s packed data flipped.
  Bytes Corrupted(std::size_t k) const {
    ScratchDir dir;
    WriteFileBytes(dir / "a.lzh", archive_);
    const std::string name = fs::path(files_[k].first).filename().string();
    Bytes packed;
    for (const LhaEntry& entry : ReadLhaEntries(dir / "a.lzh"))
      if (entry.name.ends_with(name)) packed = entry.packed;
    EXPECT_GT(packed.size(), 16u);
    Bytes damaged = archive_;
    const auto at = std::search(damaged.begin(), damaged.end(), packed.begin(), packed.end());
    EXPECT_NE(at, damaged.end());
    at[static_cast<std::ptrdiff_t>(packed.size() / 2)] ^= 0x5A;
    return damaged;
  }

  // The run's events, the archive named alike in every run.
  static std::vector<std::string> Lines(const LhaExtraction& x) {
    std::vector<std::string> lines = x.log.lines;
    const std::string archive = x.dir.EnginePath("a.lzh");
    for (std::string& line : lines)
      for (std::size_t at; (at = line.find(archive)) != std::string::npos;)
        line.replace(at, archive.size(), "a.lzh");
    return lines;
  }

  static int Extract(LhaExtraction& x, bool worker) {
    if (!worker) SetEnv("QUERN_DECODE_THREADS", "1");
    x.log.AttachAll(x.engine);
    const int count = x.engine.Extract();
    UnsetEnv("QUERN_DECODE_THREADS");
    return count;
  }

  std::vector<std::pair<std::string, Bytes>> files_;
  Bytes archive_;
};

TEST_F(DecodeAheadRun, GivesTheFilesAndEventsOfARunOnOneThread) {
  LhaExtraction alone(archive_), ahead(archive_);
  EXPECT_EQ(Extract(alone, false), Extract(ahead, true));
  EXPECT_EQ(Lines(ahead), Lines(alone));
  for (const auto& [name, bytes] : files_)
    EXPECT_EQ(ReadFileBytes(ahead.Out(name)), bytes) << name;
}

TEST_F(DecodeAheadRun, AFailingEntryFailsAloneAndInItsPlace) {
  const Bytes damaged = Corrupted(31);
  LhaExtraction alone(damaged), ahead(damaged);
  EXPECT_EQ(Extract(alone, false), Extract(ahead, true));
  EXPECT_EQ(Lines(ahead), Lines(alone));
  EXPECT_EQ(alone.engine.FailedCount(), 1);
  EXPECT_EQ(ahead.engine.FailedCount(), 1);
  for (const auto& [name, bytes] : files_)
    if (name != files_[31].first) {
      EXPECT_EQ(ReadFileBytes(ahead.Out(name)), bytes) << name;
    }
}

TEST_F(DecodeAheadRun, ACancelStopsAtTheSameEntry) {
  auto cancelAtTwentieth = [](LhaExtraction& x) {
    x.engine.OnEnd = [&x, ended = 0](TComponent*, const std::string& name, bool pass) mutable {
      x.log.lines.push_back("end " + x.log.Relative(name) + (pass ? " pass" : " fail"));
      if (++ended == 20) x.engine.SetCancel(true);
    };
  };
  LhaExtraction alone(archive_), ahead(archive_);
  SetEnv("QUERN_DECODE_THREADS", "1");
  alone.log.AttachAll(alone.engine);
  cancelAtTwentieth(alone);
  const int aloneCount = alone.engine.Extract();
  UnsetEnv("QUERN_DECODE_THREADS");
  ahead.log.AttachAll(ahead.engine);
  cancelAtTwentieth(ahead);
  EXPECT_EQ(ahead.engine.Extract(), aloneCount);
  EXPECT_EQ(Lines(ahead), Lines(alone));
}

// A worker whose entries say they are something else: each is the bytes "stale" under sizes
// other than its header's, as when the archive changed between the worker's read and the
// pass's. It finishes an entry only once the pass has begun that entry, from the header it read
// itself, so that the pass has the bytes to refuse.
class TStaleAhead : public TLhaUnpacker {
  struct TShared {
    std::mutex mutex;
    std::condition_variable wake;
    std::vector<std::string> begun;  // output names of the entries the pass has begun
    int made = 0;                    // stale entries the worker finished
  };
  std::shared_ptr<TShared> shared_ = std::make_shared<TShared>();

  static std::string Backslashed(std::string name) {
    std::ranges::replace(name, '/', '\\');
    return name;
  }

 public:
  void Begun(const std::string& outputName) {
    {
      const std::lock_guard lock(shared_->mutex);
      shared_->begun.push_back(Backslashed(outputName));
    }
    shared_->wake.notify_all();
  }
  int Made() const {
    const std::lock_guard lock(shared_->mutex);
    return shared_->made;
  }

 private:
  TAheadDecode AheadDecoder() const override {
    return [shared = shared_, real = TLhaUnpacker::AheadDecoder()](
               TStream32& archive, std::int64_t headerAt,
               TDecodedEntry& entry) -> std::optional<TDecodeOutcome> {
      if (!real(archive, headerAt, entry)) return std::nullopt;
      const std::string name = "\\" + Backslashed(entry.entry.StoredName);
      std::unique_lock lock(shared->mutex);
      const bool begun = shared->wake.wait_for(lock, std::chrono::seconds(10), [&] {
        return std::ranges::any_of(shared->begun,
                                   [&](const std::string& out) { return out.ends_with(name); });
      });
      if (!begun) return std::nullopt;
      const std::string stale = "stale";
      entry.bytes.assign(stale.begin(), stale.end());
      entry.blocks = {entry.bytes.size()};
      entry.crc16.reset();
      entry.entry.PackedSize = 3;
      entry.entry.UnpackedSize = 5;
      ++shared->made;
      return TDecodeOutcome::Complete;
    };
  }
};

TEST_F(DecodeAheadRun, TheRunTakesNothingTheWorkerReadFromAnotherHeader) {
  LhaExtraction alone(archive_);
  const int count = Extract(alone, false);
  BasicExtraction<TStaleAhead> stale(archive_, "a.lzh");
  stale.engine.OnBegin = [&](TComponent*, const std::string& name, int, bool&) {
    stale.engine.Begun(name);
  };
  EXPECT_EQ(stale.engine.Extract(), count);
  EXPECT_EQ(stale.engine.FailedCount(), 0);
  // With a second core the worker ran, and its entries were there to be refused.
  if (TDecodeAhead::Worth(2)) {
    EXPECT_GT(stale.engine.Made(), 0);
  }
  for (const auto& [name, bytes] : files_)
    EXPECT_EQ(ReadFileBytes(stale.Out(name)), bytes) << name;
}

// Two unpackers at once, each from its own thread and each with its worker.
TEST_F(DecodeAheadRun, TwoUnpackersAtOnceOnTwoThreads) {
  LhaExtraction alone(archive_), first(archive_), second(archive_);
  const int count = Extract(alone, false);
  int firstCount = 0, secondCount = 0;
  first.log.AttachAll(first.engine);
  second.log.AttachAll(second.engine);
  std::thread a([&] { firstCount = first.engine.Extract(); });
  std::thread b([&] { secondCount = second.engine.Extract(); });
  a.join();
  b.join();
  for (LhaExtraction* x : {&first, &second}) {
    EXPECT_EQ(Lines(*x), Lines(alone));
    for (const auto& [name, bytes] : files_)
      EXPECT_EQ(ReadFileBytes(x->Out(name)), bytes) << name;
  }
  EXPECT_EQ(firstCount, count);
  EXPECT_EQ(secondCount, count);
}

}  // namespace
}  // namespace quern::test
