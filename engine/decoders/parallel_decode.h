// Decoding on a second core: the decoder runs on a worker thread while the calling thread reads
// the packed bytes ahead and checksums and writes each decoded block, so that a large entry
// takes about the time of its decoding alone. Everything the unpacker does for the decoder (its
// reads, deciphering, checksums, writes, progress, errors and the host's events) still happens
// on the calling thread, in the same order and with the same values as when the decoder runs
// there itself; only the decoding moves.
#pragma once

#include <cstdint>
#include <functional>

#include "decoder_io.h"

namespace quern {

// Entries of at least this many bytes are large enough to repay a thread of their own.
inline constexpr std::int64_t kParallelDecodeFrom = std::int64_t{1} << 20;

// Whether an entry of `unpackedSize` bytes is worth a second thread on this machine: large
// enough to repay starting one, and a second core to run it on.
bool ParallelDecodeWorth(std::int64_t unpackedSize);

// Runs `decode` on a worker thread over a stand-in for `io`, serving the stand-in's reads and
// writes from `io` on this thread, and returns the decoder's outcome. An exception from `io`
// (a failed write, say) stops the decoder and passes on once the worker has ended; one from the
// decoder passes on likewise.
TDecodeOutcome DecodeInParallel(TDecoderIo& io,
                                const std::function<TDecodeOutcome(TDecoderIo&)>& decode);

}  // namespace quern
