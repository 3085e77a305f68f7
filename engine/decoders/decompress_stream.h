// A read-only stream that inflates raw Deflate data (no zlib or gzip wrapper, 32 KiB window)
// taken from another stream, optionally deciphering its input as it arrives. Raw data with the
// full window go through ISA-L's inflater where the build has it (about twice zlib's speed);
// everything else, and every build without it, goes through zlib. Both report alike.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "../support/streams.h"

struct inflate_state;  // ISA-L's inflater

namespace quern {

class TTraditionalCipher;

class TDecompressStream : public TStream32 {
 public:
  // Reads from `source` at its current position. With a cipher, every byte read from the
  // source is deciphered once, in order, before it is inflated. Neither is owned.
  TDecompressStream(TStream32& source, int windowBits = -15, TTraditionalCipher* cipher = nullptr);
  // Leaves the source just after the compressed bytes the inflater consumed.
  ~TDecompressStream() override;

  // Fills up to count bytes: count, fewer when the Deflate data end within the request, 0 once
  // they have ended, or a negative zlib code (the inflater then stays in that error), whichever
  // inflater runs: Z_DATA_ERROR for corrupt data, Z_BUF_ERROR for data cut short, anything
  // else negative for an inflater that could not start.
  std::int32_t ReadInflated(void* buffer, std::size_t count);
  bool EndOfData() const { return endOfData_; }

  // The inflater this build uses for raw Deflate data with a 32 KiB window: "ISA-L" or "zlib".
  static const char* RawInflaterName();

  // TStream32: Read is ReadInflated with errors as 0; writing is refused; seeking only resets
  // (offset 0 from the beginning) or skips forward.
  void SetSize(std::int64_t newSize) override;
  std::size_t Read(void* buffer, std::size_t count) override;
  std::size_t Write(const void* buffer, std::size_t count) override;
  std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;

 private:
  // Compressed input is read into input_ at most this many bytes at a time.
  static constexpr std::size_t kInputBufferSize = 131070;

  // Copying would share zlib's state between two owners.
  TDecompressStream(const TDecompressStream&) = delete;
  TDecompressStream& operator=(const TDecompressStream&) = delete;

  // Fills input_ from the source (up to `want` bytes), deciphers and reports the refill; the
  // bytes read.
  std::size_t Refill(std::size_t want);
  // Compressed bytes read from the source that the inflater has not used.
  std::size_t InputLeft() const;
  // One request through zlib or through ISA-L; count is at most INT32_MAX.
  std::int32_t InflateZlib(std::uint8_t* out, std::uint32_t count);
  std::int32_t InflateIsal(std::uint8_t* out, std::uint32_t count);
  // Back to the state of a fresh inflater.
  void ResetInflater();

  TStream32& source_;                      // where the compressed bytes come from (not owned)
  TTraditionalCipher* cipher_;             // deciphers each byte read from the source; may be null
  std::int64_t sourcePosition_;            // where the source stood after our last read from it
  std::unique_ptr<std::uint8_t[]> input_;  // kInputBufferSize bytes; InputLeft() of them unused
  struct TIsalDelete {
    void operator()(inflate_state* state) const;
  };
  std::unique_ptr<inflate_state, TIsalDelete> isal_;  // ISA-L's inflater, when it is in use
  z_stream z_{};               // zlib's inflater, otherwise; next_in points into input_
  int zlibInit_ = Z_OK;        // inflateInit2's result (Z_OK when zlib is not used)
  int error_ = Z_OK;           // the error every further read repeats, once one came
  std::int64_t totalOut_ = 0;  // bytes inflated since construction or the last reset
  bool endOfData_ = false;     // the Deflate data have ended
};

}  // namespace quern
