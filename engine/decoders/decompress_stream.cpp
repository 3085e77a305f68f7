#include "engine/decoders/decompress_stream.h"

#include <algorithm>
#include <climits>

#ifdef QUERN_HAVE_ISAL
#include <isa-l/igzip_lib.h>
#endif

#include "engine/crypt/cipher.h"

namespace quern {

namespace {

// The most one request can report through its int32 result.
constexpr std::size_t kMaxRequest = INT32_MAX;
// Forward seeks inflate and drop this much at a time.
constexpr std::size_t kSkipPiece = 4096;
// Raw Deflate data with the full 32 KiB window: the only kind ISA-L is given.
constexpr int kRawFullWindow = -15;

}  // namespace

#ifdef QUERN_HAVE_ISAL

void TDecompressStream::TIsalDelete::operator()(inflate_state* state) const {
  delete state;
}

const char* TDecompressStream::RawInflaterName() {
  return "ISA-L";
}

#else

void TDecompressStream::TIsalDelete::operator()(inflate_state*) const {}

const char* TDecompressStream::RawInflaterName() {
  return "zlib";
}

#endif

TDecompressStream::TDecompressStream(TStream32& source, int windowBits, TTraditionalCipher* cipher)
    : source_(source),
      cipher_(cipher),
      sourcePosition_(source.Position()),
      input_(std::make_unique_for_overwrite<std::uint8_t[]>(kInputBufferSize)) {
#ifdef QUERN_HAVE_ISAL
  if (windowBits == kRawFullWindow) {
    // About 80 KB of tables and window: on the heap, not in the caller's frame.
    isal_.reset(new inflate_state);
    ResetInflater();
    return;
  }
#endif
  z_.next_in = input_.get();
  zlibInit_ = inflateInit2(&z_, windowBits);
  // A failure that zlib reports as Z_OK-or-above would let reads go on; keep it negative.
  if (zlibInit_ > Z_OK) zlibInit_ = Z_STREAM_ERROR;
  error_ = zlibInit_;
}

TDecompressStream::~TDecompressStream() {
  // Give back what was read ahead, so that the source stands just after the compressed bytes
  // the inflater used.
  if (const std::size_t left = InputLeft(); left != 0)
    source_.Seek(sourcePosition_ - static_cast<std::int64_t>(left), soFromBeginning);
  if (!isal_ && zlibInit_ == Z_OK) inflateEnd(&z_);
}

std::size_t TDecompressStream::InputLeft() const {
#ifdef QUERN_HAVE_ISAL
  // ISA-L takes up to eight bytes ahead into its bit buffer and keeps them there when the data
  // end: the whole bytes among its unused bits were not used either.
  if (isal_)
    return isal_->avail_in + static_cast<std::size_t>(std::max(isal_->read_in_length, 0)) / 8;
#endif
  return z_.avail_in;
}

void TDecompressStream::ResetInflater() {
#ifdef QUERN_HAVE_ISAL
  if (isal_) {
    isal_inflate_init(isal_.get());
    isal_->crc_flag = ISAL_DEFLATE;  // raw data: no wrapper, no checksum of its own
    isal_->hist_bits = 15;
    isal_->next_in = input_.get();
    isal_->avail_in = 0;
    return;
  }
#endif
  if (zlibInit_ == Z_OK) inflateReset(&z_);
  z_.next_in = input_.get();
  z_.avail_in = 0;
}

std::size_t TDecompressStream::Refill(std::size_t want) {
  const std::size_t got = source_.Read(input_.get(), std::min(want, kInputBufferSize));
  sourcePosition_ = source_.Position();
#ifdef QUERN_HAVE_ISAL
  if (isal_) {
    isal_->next_in = input_.get();
    isal_->avail_in = static_cast<std::uint32_t>(got);
  }
#endif
  z_.next_in = input_.get();
  z_.avail_in = static_cast<uInt>(got);
  if (got == 0) return 0;
  if (cipher_ != nullptr) cipher_->DecodeBuffer(input_.get(), got);
  DoProgress();
  return got;
}

std::int32_t TDecompressStream::ReadInflated(void* buffer, std::size_t count) {
  if (error_ != Z_OK) return error_;
  if (endOfData_) return 0;
  count = std::min(count, kMaxRequest);

  // Someone else may have used the source since our last read from it.
  if (source_.Position() != sourcePosition_) source_.Seek(sourcePosition_, soFromBeginning);

  auto* out = static_cast<std::uint8_t*>(buffer);
  const std::int32_t result = isal_ ? InflateIsal(out, static_cast<std::uint32_t>(count))
                                    : InflateZlib(out, static_cast<std::uint32_t>(count));
  if (result < 0) error_ = result;
  return result;
}

std::int32_t TDecompressStream::InflateZlib(std::uint8_t* out, std::uint32_t count) {
  z_.next_out = out;
  z_.avail_out = count;
  while (z_.avail_out != 0) {
    if (z_.avail_in == 0) Refill(count);
    const uInt roomBefore = z_.avail_out;
    int result = inflate(&z_, Z_NO_FLUSH);
    totalOut_ += roomBefore - z_.avail_out;
    if (result == Z_STREAM_END) {
      endOfData_ = true;
      break;
    }
    // A raw stream never asks for a dictionary; a wrapped one that does cannot be read here,
    // and asking again would make no progress.
    if (result == Z_NEED_DICT) result = Z_DATA_ERROR;
    // Z_BUF_ERROR: no input left at the source and nothing more could be inflated.
    if (result < 0) return result;
  }
  return static_cast<std::int32_t>(count - z_.avail_out);
}

#ifdef QUERN_HAVE_ISAL

std::int32_t TDecompressStream::InflateIsal(std::uint8_t* out, std::uint32_t count) {
  inflate_state& s = *isal_;
  s.next_out = out;
  s.avail_out = count;
  while (s.avail_out != 0) {
    const bool starved = s.avail_in == 0 && Refill(count) == 0;
    const std::uint32_t roomBefore = s.avail_out;
    const std::uint32_t inputBefore = s.avail_in;
    const int result = isal_inflate(&s);
    totalOut_ += roomBefore - s.avail_out;
    // Invalid block, symbol or distance (and, never for raw data, a wrapper or dictionary):
    // corrupt data, as zlib says it.
    if (result != ISAL_DECOMP_OK) return Z_DATA_ERROR;
    // Finished only once every byte held back for the caller has been handed out.
    if (s.block_state == ISAL_BLOCK_FINISH) {
      endOfData_ = true;
      break;
    }
    if (s.avail_out == roomBefore && s.avail_in == inputBefore) {
      // No input left at the source and nothing more could be inflated: the data were cut
      // short. An inflater that neither takes input nor gives output while it has both would
      // never move again: call that corrupt rather than wait on it.
      return starved ? Z_BUF_ERROR : Z_DATA_ERROR;
    }
  }
  return static_cast<std::int32_t>(count - s.avail_out);
}

#else

std::int32_t TDecompressStream::InflateIsal(std::uint8_t*, std::uint32_t) {
  return Z_STREAM_ERROR;  // never chosen without ISA-L
}

#endif

std::size_t TDecompressStream::Read(void* buffer, std::size_t count) {
  const std::int32_t result = ReadInflated(buffer, count);
  return result < 0 ? 0 : static_cast<std::size_t>(result);
}

// Nothing is ever written; 0 is the only refusal a size_t can carry.
std::size_t TDecompressStream::Write(const void*, std::size_t) {
  return 0;
}

void TDecompressStream::SetSize(std::int64_t) {
  throw EStreamError("Cannot set the size of a decompression stream");
}

std::int64_t TDecompressStream::Seek(std::int64_t offset, TSeekOrigin origin) {
  if (offset == 0 && origin == soFromBeginning) {
    // Start over from the beginning of the source. An inflater that could not start stays so.
    ResetInflater();
    error_ = isal_ ? Z_OK : zlibInit_;
    source_.Seek(0, soFromBeginning);
    sourcePosition_ = 0;
    totalOut_ = 0;
    endOfData_ = false;
    return 0;
  }
  std::int64_t skip = 0;
  if (origin == soFromCurrent && offset >= 0) skip = offset;
  if (origin == soFromBeginning && offset > totalOut_) skip = offset - totalOut_;
  if (skip > 0) {
    std::uint8_t piece[kSkipPiece];
    while (skip > 0) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(skip, kSkipPiece));
      ReadBuffer(piece, n);
      skip -= static_cast<std::int64_t>(n);
    }
  }
  return totalOut_;
}

}  // namespace quern
