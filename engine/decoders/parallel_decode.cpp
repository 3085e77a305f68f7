#include "engine/decoders/parallel_decode.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <future>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

namespace quern {

namespace {

constexpr std::size_t kInputChunk = std::size_t{64} << 10;  // packed bytes read ahead at a time
constexpr std::size_t kInputSlots = 2;                      // chunks read ahead
constexpr std::size_t kOutputSlots = 3;                     // decoded blocks waiting to be written

// Thrown into the decoder on the worker once the calling thread has stopped serving it (its read
// or write failed); the decoder lets it pass, and it ends the worker.
struct TServingStopped {};

struct TSlot {
  std::vector<std::uint8_t> bytes;
  std::size_t size = 0;
};

// What the two threads share: packed chunks read ahead by the calling thread, decoded blocks
// handed over by the worker. The decoder sees it as its I/O. Slots are rings; a slot's bytes
// belong to whichever side holds it, so they are copied outside the lock.
class TChannel final : public TDecoderIo {
 public:
  TChannel() {
    for (TSlot& slot : input_)
      slot.bytes.resize(kInputChunk);
  }

  // Worker side.
  std::size_t ReadPacked(std::uint8_t* buffer, std::size_t count) override {
    std::unique_lock lock(mutex_);
    workerWake_.wait(lock, [this] { return stopped_ || inputFilled_ > 0 || inputEnded_; });
    if (stopped_) throw TServingStopped{};
    if (inputFilled_ == 0) return 0;  // the entry's packed bytes are all read
    TSlot& slot = input_[inputHead_];
    const std::size_t offset = inputOffset_;
    const std::size_t n = std::min(count, slot.size - offset);
    lock.unlock();
    std::memcpy(buffer, slot.bytes.data() + offset, n);
    lock.lock();
    inputOffset_ += n;
    if (inputOffset_ == slot.size) {
      inputOffset_ = 0;
      inputHead_ = (inputHead_ + 1) % kInputSlots;
      --inputFilled_;
      mainWake_.notify_one();
    }
    return n;
  }
  void WriteDecoded(std::uint8_t* buffer, std::size_t count) override {
    std::unique_lock lock(mutex_);
    workerWake_.wait(lock, [this] { return stopped_ || outputFilled_ < kOutputSlots; });
    if (stopped_) throw TServingStopped{};
    TSlot& slot = output_[(outputHead_ + outputFilled_) % kOutputSlots];
    lock.unlock();
    slot.bytes.assign(buffer, buffer + count);
    slot.size = count;
    lock.lock();
    ++outputFilled_;
    mainWake_.notify_one();
  }
  // The decoder has returned or thrown.
  void Finish() {
    const std::lock_guard lock(mutex_);
    workerDone_ = true;
    mainWake_.notify_one();
  }

  // Calling side: serves the worker from `io` until the worker is done and every block it
  // handed over is written.
  void Serve(TDecoderIo& io) {
    std::unique_lock lock(mutex_);
    for (;;) {
      mainWake_.wait(lock, [this] {
        return outputFilled_ > 0 || workerDone_ || (!inputEnded_ && inputFilled_ < kInputSlots);
      });
      if (outputFilled_ > 0) {
        TSlot& slot = output_[outputHead_];
        lock.unlock();
        io.WriteDecoded(slot.bytes.data(), slot.size);
        lock.lock();
        outputHead_ = (outputHead_ + 1) % kOutputSlots;
        --outputFilled_;
        workerWake_.notify_one();
        continue;
      }
      if (workerDone_) return;  // nothing more is read for a decoder that has stopped
      TSlot& slot = input_[(inputHead_ + inputFilled_) % kInputSlots];
      lock.unlock();
      const std::size_t got = io.ReadPacked(slot.bytes.data(), kInputChunk);
      lock.lock();
      slot.size = got;
      if (got == 0)
        inputEnded_ = true;
      else
        ++inputFilled_;
      workerWake_.notify_one();
    }
  }
  // The calling thread serves no more: the worker's next read or write ends the decoder.
  void Stop() {
    const std::lock_guard lock(mutex_);
    stopped_ = true;
    workerWake_.notify_one();
  }

 private:
  std::mutex mutex_;
  std::condition_variable workerWake_;  // a chunk arrived, a block's slot freed, or a stop
  std::condition_variable mainWake_;    // a block arrived, a chunk's slot freed, or the end
  std::array<TSlot, kInputSlots> input_;
  std::size_t inputHead_ = 0;    // the chunk the worker reads from
  std::size_t inputOffset_ = 0;  // how far it has read it
  std::size_t inputFilled_ = 0;  // chunks ready, from inputHead_ on
  bool inputEnded_ = false;      // io has no more packed bytes
  std::array<TSlot, kOutputSlots> output_;
  std::size_t outputHead_ = 0;    // the next block to write
  std::size_t outputFilled_ = 0;  // blocks ready, from outputHead_ on
  bool workerDone_ = false;
  bool stopped_ = false;
};

// Calls one of the channel's end signals when its scope ends, however it ends: Stop when the
// calling thread leaves serving (by an exception too), Finish when the decoder returns or throws.
class TSignalOnExit {
 public:
  TSignalOnExit(TChannel& channel, void (TChannel::*signal)())
      : channel_(channel), signal_(signal) {}
  ~TSignalOnExit() { (channel_.*signal_)(); }
  TSignalOnExit(const TSignalOnExit&) = delete;
  TSignalOnExit& operator=(const TSignalOnExit&) = delete;

 private:
  TChannel& channel_;
  void (TChannel::*signal_)();
};

// QUERN_DECODE_THREADS=1 keeps every decoding on the calling thread.
bool ParallelAllowed() {
  const char* setting = std::getenv("QUERN_DECODE_THREADS");
  return setting == nullptr || std::string_view(setting) != "1";
}

}  // namespace

bool ParallelDecodeWorth(std::int64_t unpackedSize) {
  static const bool cores = std::thread::hardware_concurrency() > 1;
  return unpackedSize >= kParallelDecodeFrom && cores && ParallelAllowed();
}

TDecodeOutcome DecodeInParallel(TDecoderIo& io,
                                const std::function<TDecodeOutcome(TDecoderIo&)>& decode) {
  TChannel channel;
  std::future<TDecodeOutcome> worker;
  try {
    worker = std::async(std::launch::async, [&channel, &decode] {
      const TSignalOnExit finish(channel, &TChannel::Finish);
      return decode(channel);
    });
  } catch (const std::system_error&) {
    return decode(io);  // no thread to be had: decode here
  }
  {
    // Destroyed before `worker`, whose destruction then waits for the stopped decoder.
    const TSignalOnExit stop(channel, &TChannel::Stop);
    channel.Serve(io);
  }
  return worker.get();
}

}  // namespace quern
