// Small entries decoded on a second core ahead of the extraction pass. A run of many small files
// spends about half its time decoding and half making files; a worker thread decodes the
// entries to come into memory while the calling thread makes the files of those before them.
// The calling thread then hands each entry's decoded blocks on exactly as the decoder would
// have, so its writes, checksums, progress, errors and the host's events are the same, in the
// same order, as when it decodes the entry itself. An entry the worker has not started yet
// when the calling thread reaches it is decoded there instead, so neither waits on the other
// for long.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "../decoders/decoder_io.h"
#include "ahead_decode.h"
#include "entry_info.h"
#include "platform/threads.h"

namespace quern {

class TStream32;

// One entry as the worker decoded it: its bytes, the blocks the decoder handed them on in, and
// why it stopped; for a format that checks its entries with CRC-16, the bytes' CRC-16 too, so
// that the calling thread need not work it out.
struct TDecodedEntry {
  std::vector<std::uint8_t> bytes;
  std::vector<std::size_t> blocks;
  TDecodeOutcome outcome = TDecodeOutcome::Complete;
  std::optional<std::uint16_t> crc16;
  // The entry as the worker read its header. The pass takes it in place of reading the header
  // again, so that the bytes and the entry are of one read; or, having read the header itself,
  // takes the bytes only where both reads agree on the data (SameData).
  TEntryInfo entry;
};

// Whether two reads of an entry's header describe the same data: method, sizes and CRC.
inline bool SameData(const TEntryInfo& a, const TEntryInfo& b) {
  return a.Method == b.Method && a.PackedSize == b.PackedSize && a.UnpackedSize == b.UnpackedSize &&
         a.Crc == b.Crc;
}

// A decoder's I/O on the worker: at most `packedSize` bytes from the archive's position in, the
// decoded blocks into `entry`.
class TAheadIo final : public TEntryDecoderIo {
 public:
  TAheadIo(TStream32& archive, std::int64_t packedSize, TDecodedEntry& entry)
      : TEntryDecoderIo(packedSize), archive_(archive), entry_(entry) {}
  void WriteDecoded(std::uint8_t* buffer, std::size_t count) override;

 private:
  std::size_t ReadArchive(std::uint8_t* buffer, std::size_t count) override;

  TStream32& archive_;
  TDecodedEntry& entry_;
};

class TDecodeAhead {
 public:
  // Starts the worker over the entries whose headers start at `headers`, in that order, reading
  // from `archive` (a stream of the worker's own).
  TDecodeAhead(std::unique_ptr<TStream32> archive, std::vector<std::int64_t> headers,
               TAheadDecode decode);
  // Stops the worker between entries and waits for it.
  ~TDecodeAhead();
  TDecodeAhead(const TDecodeAhead&) = delete;
  TDecodeAhead& operator=(const TDecodeAhead&) = delete;

  // Whether a worker is worth starting for a run of `smallEntries` entries to decode ahead on
  // this machine.
  static bool Worth(std::size_t smallEntries);

  // The entry at `index` of the list as the worker decoded it, or nullptr: the caller decodes it
  // itself. Entries before `index` not asked for are dropped. Indexes must rise from call to
  // call; what a call returns serves until the next one.
  TDecodedEntry* Take(std::size_t index);
  // As Take when the worker has finished the entry at `index` already; nullptr, and nothing
  // changed, when it has not (or will not): Take then decides.
  TDecodedEntry* Finished(std::size_t index);

 private:
  void Work();
  // Moves the worker to another core than the caller's, for its start.
  void StartElsewhere();
  // Takes the entry at `index` from those done and drops those before it; under the lock.
  TDecodedEntry* TakeDone(std::size_t index);
  // Whether the worker holds all it may, and whether it holds half of that at most; under the
  // lock.
  bool Full() const;
  bool HalfFree() const;

  std::unique_ptr<TStream32> archive_;
  const std::vector<std::int64_t> headers_;
  const TAheadDecode decode_;

  std::mutex mutex_;
  std::condition_variable workerWake_;  // the stop
  std::condition_variable callerWake_;  // an entry finished
  struct TDone {
    std::size_t index;
    std::unique_ptr<TDecodedEntry> entry;
  };
  std::deque<TDone> done_;                // decoded, waiting to be taken, by rising index
  std::unique_ptr<TDecodedEntry> taken_;  // the entry last taken
  std::vector<std::unique_ptr<TDecodedEntry>> spare_;  // used ones, their buffers kept
  std::size_t next_ = 0;                               // the entry the worker starts next
  std::optional<std::size_t> busy_;                    // the entry it is decoding
  std::size_t held_ = 0;                               // decoded bytes waiting in done_
  bool callerWaiting_ = false;
  bool stopped_ = false;
  platform::CoreSet runCores_;  // the cores the run may use
  bool movedAway_ = false;      // the worker started on others; it takes these back
  std::thread worker_;
};

}  // namespace quern
