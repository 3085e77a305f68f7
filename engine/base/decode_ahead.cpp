#include "engine/base/decode_ahead.h"

#include <algorithm>
#include <chrono>
#include <system_error>

#include "engine/decoders/parallel_decode.h"
#include "engine/support/streams.h"

namespace quern {

namespace {

// What the worker may hold before the calling thread takes it: enough to stay well ahead, little
// beside the run's other buffers. Once full, it rests until half is taken, so that it does not
// stop and start again for every entry.
constexpr std::size_t kBudget = std::size_t{2} << 20;  // bytes of decoded entries' buffers
constexpr std::size_t kMostEntries = 64;
// How long a worker with a full budget sleeps before it looks again. It wakes itself, on its own
// core, rather than being woken by the calling thread: a thread woken by another is often put
// on the waker's core (a virtual machine's idle core looks busy to the scheduler), where it
// would take turns with the calling thread while the other core idles. The calling thread
// takes half the budget in far longer than this.
constexpr auto kFullPoll = std::chrono::microseconds(200);
// Used buffers kept for the entries to come, so that small entries cost no allocation; larger
// ones are given back.
constexpr std::size_t kSpareSize = std::size_t{32} << 10;

// The entry's buffers are worth keeping.
bool Spare(const TDecodedEntry& entry) {
  return entry.bytes.capacity() <= kSpareSize;
}

}  // namespace

std::size_t TAheadIo::ReadArchive(std::uint8_t* buffer, std::size_t count) {
  return archive_.Read(buffer, count);
}

void TAheadIo::WriteDecoded(std::uint8_t* buffer, std::size_t count) {
  entry_.bytes.insert(entry_.bytes.end(), buffer, buffer + count);
  entry_.blocks.push_back(count);
}

bool TDecodeAhead::Worth(std::size_t smallEntries) {
  // Any entry worth a second thread of its own says that a second core is there to be had.
  return smallEntries >= 2 && ParallelDecodeWorth(kParallelDecodeFrom);
}

TDecodeAhead::TDecodeAhead(std::unique_ptr<TStream32> archive, std::vector<std::int64_t> headers,
                           TAheadDecode decode)
    : archive_(std::move(archive)), headers_(std::move(headers)), decode_(std::move(decode)) {
  try {
    worker_ = std::thread([this] { Work(); });
  } catch (const std::system_error&) {
    // No thread to be had: every entry is decoded by the calling thread.
    next_ = headers_.size();
    return;
  }
  StartElsewhere();
}

void TDecodeAhead::StartElsewhere() {
  // A new thread starts on its creator's core, and the two would share it until the scheduler
  // moves one: the worker is sent to another core the run may use, and once there it may go
  // anywhere again (Work).
  const std::lock_guard lock(mutex_);
  if (!platform::MoveAwayFromCaller(worker_, runCores_)) return;
  movedAway_ = true;
}

TDecodeAhead::~TDecodeAhead() {
  {
    const std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  workerWake_.notify_one();
  if (worker_.joinable()) worker_.join();
}

void TDecodeAhead::Work() {
  platform::NameThisThread("quern-ahead");
  // The archive a buffer at a time, as the calling thread reads its own.
  TReadAheadStream32 archive(*archive_);
  for (;;) {
    std::size_t index;
    std::unique_ptr<TDecodedEntry> entry;
    {
      std::unique_lock lock(mutex_);
      if (movedAway_) {
        // On another core now: every core of the run is its own again.
        platform::RunOnCores(runCores_);
        movedAway_ = false;
      }
      if (Full()) {
        while (!stopped_ && !HalfFree())
          workerWake_.wait_for(lock, kFullPoll);
      }
      if (stopped_ || next_ >= headers_.size()) break;
      index = next_++;
      busy_ = index;
      if (!spare_.empty()) {
        entry = std::move(spare_.back());
        spare_.pop_back();
      }
    }
    if (entry) {
      entry->bytes.clear();
      entry->blocks.clear();
      entry->crc16.reset();
    } else {
      entry = std::make_unique<TDecodedEntry>();
    }
    bool decoded = false;
    try {
      const std::optional<TDecodeOutcome> outcome = decode_(archive, headers_[index], *entry);
      decoded = outcome.has_value();
      if (decoded) entry->outcome = *outcome;
    } catch (...) {
      decoded = false;  // whatever went wrong here goes wrong again, and is reported, there
    }
    bool wake;
    {
      const std::lock_guard lock(mutex_);
      busy_.reset();
      if (decoded) {
        held_ += entry->bytes.capacity();
        done_.push_back({index, std::move(entry)});
      } else if (Spare(*entry)) {
        spare_.push_back(std::move(entry));
      }
      wake = callerWaiting_;
    }
    if (wake) callerWake_.notify_one();
  }
  const std::lock_guard lock(mutex_);
  busy_.reset();
  callerWake_.notify_one();
}

bool TDecodeAhead::Full() const {
  return held_ >= kBudget || done_.size() >= kMostEntries;
}

bool TDecodeAhead::HalfFree() const {
  return held_ <= kBudget / 2 && done_.size() <= kMostEntries / 2;
}

TDecodedEntry* TDecodeAhead::Take(std::size_t index) {
  std::unique_lock lock(mutex_);
  if (next_ <= index) {
    // Not started: the caller decodes it now, and the worker goes on after it.
    next_ = index + 1;
  } else if (busy_ == index) {
    callerWaiting_ = true;
    callerWake_.wait(lock, [&] { return busy_ != index; });
    callerWaiting_ = false;
  }
  return TakeDone(index);
}

TDecodedEntry* TDecodeAhead::Finished(std::size_t index) {
  const std::lock_guard lock(mutex_);
  const auto it = std::find_if(done_.begin(), done_.end(),
                               [index](const TDone& done) { return done.index == index; });
  return it == done_.end() ? nullptr : TakeDone(index);
}

TDecodedEntry* TDecodeAhead::TakeDone(std::size_t index) {
  if (taken_ && Spare(*taken_)) spare_.push_back(std::move(taken_));
  taken_.reset();
  while (!done_.empty() && done_.front().index <= index) {
    std::unique_ptr<TDecodedEntry>& entry = done_.front().entry;
    held_ -= entry->bytes.capacity();
    if (done_.front().index == index)
      taken_ = std::move(entry);
    else if (Spare(*entry))
      spare_.push_back(std::move(entry));
    done_.pop_front();
  }
  return taken_.get();
}

}  // namespace quern
