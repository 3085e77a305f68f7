/*
 * Implements the engine's streams: a base class whose exact-transfer and size helpers rest on the
 * virtual Read, Write and Seek, a handle stream that hands each call to the platform layer, a
 * buffered read-only view over another stream, and a file stream that opens by mode and closes its
 * handle. TReadAheadStream32 keeps its own position as bufferStart_ plus next_. It moves the
 * source only when positioned_ is false, and then only on the next read that needs the source.
 * THandleStream32 never closes its handle; TFileStream32 does.
 */
#include "engine/support/streams.h"

#include <algorithm>

namespace quern {

// Finds the size by seeking to the end and then back to where the stream stood, so the position is
// unchanged. The result is whatever the seek to the end gives, which is -1 when that seek fails.
std::int64_t TStream32::Size() {
  const std::int64_t position = Seek(0, soFromCurrent);
  const std::int64_t size = Seek(0, soFromEnd);
  Seek(position, soFromBeginning);
  return size;
}

void TStream32::ReadBuffer(void* buffer, std::size_t count) {
  // A zero count never calls Read, so it cannot throw. Any short read throws, including one that
  // stops at the end of the stream.
  if (count != 0 && Read(buffer, count) != count) throw EStreamError("Stream read error");
}

void TStream32::WriteBuffer(const void* buffer, std::size_t count) {
  if (count != 0 && Write(buffer, count) != count) throw EStreamError("Stream write error");
}

void THandleStream32::SetSize(std::int64_t newSize) {
  // SetEndOfFile is given only the handle, so the seek to newSize must come first.
  Seek(newSize, soFromBeginning);
  if (!platform::SetEndOfFile(handle_)) throw EStreamError("Cannot set the file size");
}

std::size_t THandleStream32::Read(void* buffer, std::size_t count) {
  return platform::ReadFile(handle_, buffer, count);
}

std::size_t THandleStream32::Write(const void* buffer, std::size_t count) {
  return platform::WriteFile(handle_, buffer, count);
}

std::int64_t THandleStream32::Seek(std::int64_t offset, TSeekOrigin origin) {
  return platform::SeekFile(handle_, offset, static_cast<platform::Origin>(origin & 0x7F));
}

TReadAheadStream32::TReadAheadStream32(TStream32& source, std::size_t bufferSize)
    : source_(source), buffer_(bufferSize) {
  // A source that cannot tell its position starts the buffer at 0 and leaves positioned_ false, so
  // the first read seeks the source to 0.
  const std::int64_t position = source_.Seek(0, soFromCurrent);
  bufferStart_ = position < 0 ? 0 : position;
  positioned_ = position >= 0;
}

void TReadAheadStream32::SetSize(std::int64_t) {
  throw EStreamError("Cannot set the size of a read-only stream");
}

std::size_t TReadAheadStream32::Write(const void*, std::size_t) {
  // Because this writes nothing, WriteBuffer on this stream throws for any nonzero count.
  return 0;
}

std::size_t TReadAheadStream32::Read(void* buffer, std::size_t count) {
  auto* to = static_cast<std::uint8_t*>(buffer);
  // Buffered bytes are served first. filled_ - next_ cannot underflow, because Seek and Read keep
  // next_ within 0..filled_.
  std::size_t done = std::min(count, filled_ - next_);
  std::copy_n(buffer_.data() + next_, done, to);
  next_ += done;
  if (done == count) return done;

  // The buffer is used up: the rest comes from the source at the position after it.
  bufferStart_ += static_cast<std::int64_t>(filled_);
  filled_ = next_ = 0;
  // When the source may stand elsewhere, it is moved to bufferStart_ first. If that seek fails,
  // only the buffered bytes are returned and positioned_ stays false, so the next read tries the
  // seek again.
  if (!positioned_ && source_.Seek(bufferStart_, soFromBeginning) != bufferStart_) return done;
  positioned_ = true;
  // A remainder at least as large as the buffer goes straight into the caller's memory and the
  // buffer stays empty. For example, 100000 bytes requested with 10 buffered leaves 99990, which
  // is 65536 or more. bufferStart_ then moves past the bytes read, so it again equals the source's
  // position.
  if (count - done >= buffer_.size()) {
    const std::size_t got = source_.Read(to + done, count - done);
    bufferStart_ += static_cast<std::int64_t>(got);
    return done + got;
  }
  // Otherwise one whole buffer is refilled and only the part asked for is copied out; a short read
  // at the source's end simply returns fewer bytes.
  filled_ = source_.Read(buffer_.data(), buffer_.size());
  const std::size_t more = std::min(count - done, filled_);
  std::copy_n(buffer_.data(), more, to + done);
  next_ = more;
  return done + more;
}

std::int64_t TReadAheadStream32::Seek(std::int64_t offset, TSeekOrigin origin) {
  const std::int64_t current = bufferStart_ + static_cast<std::int64_t>(next_);
  std::int64_t target;
  switch (static_cast<TSeekOrigin>(origin & 0x7F)) {
    case soFromBeginning:
      target = offset;
      break;
    case soFromCurrent:
      target = current + offset;
      break;
    default: {
      // Seeking from the end moves the source, so positioned_ is cleared even if the target then
      // lands inside the buffer.
      const std::int64_t end = source_.Seek(0, soFromEnd);
      positioned_ = false;
      if (end < 0) return -1;
      target = end + offset;
    }
  }
  if (target < 0) return -1;
  // A target within the buffered range only moves next_, and this includes a target just past the
  // last filled byte. Example: with bufferStart_ 1000 and filled_ 500, a seek to 1500 sets next_
  // to 500, and the next read refills from 1500.
  if (target >= bufferStart_ && target <= bufferStart_ + static_cast<std::int64_t>(filled_)) {
    next_ = static_cast<std::size_t>(target - bufferStart_);
    return target;
  }
  // Outside the buffer: the source moves on the next read.
  bufferStart_ = target;
  filled_ = next_ = 0;
  positioned_ = false;
  return target;
}

namespace {

// fmCreate is matched whole before the fields are read, since its value would otherwise decode as
// access 3. Any other mode with access 3 yields kInvalidHandle, which the constructor keeps
// without throwing.
platform::Handle OpenByMode(std::string_view fileName, std::uint16_t mode) {
  if (mode == fmCreate) return platform::MakeFile(fileName);

  platform::Access access;
  switch (mode & 0x3) {
    case 0:
      access = platform::Access::Read;
      break;
    case 1:
      access = platform::Access::Write;
      break;
    case 2:
      access = platform::Access::ReadWrite;
      break;
    default:
      return platform::kInvalidHandle;
  }
  platform::Share share;
  // Share values above 0x40 also fall to Share::None.
  switch (mode & 0xF0) {
    case 0x20:
      share = platform::Share::Read;
      break;
    case 0x30:
      share = platform::Share::Write;
      break;
    case 0x40:
      share = platform::Share::ReadWrite;
      break;
    default:
      share = platform::Share::None;
      break;
  }
  return platform::OpenFile(fileName, access, share);
}

}  // namespace

TFileStream32::TFileStream32(std::string_view fileName, std::uint16_t mode)
    : THandleStream32(OpenByMode(fileName, mode)) {}

TFileStream32::~TFileStream32() {
  Close();
}

bool TFileStream32::Close() {
  // A negative handle counts as already closed, so a failed open or a second Close returns true
  // without a system call.
  if (handle_ < 0) return true;
  const bool closed = platform::CloseFile(handle_);
  // The handle is dropped even when closing fails, so the destructor never closes it twice.
  handle_ = platform::kInvalidHandle;
  return closed;
}

}  // namespace quern
