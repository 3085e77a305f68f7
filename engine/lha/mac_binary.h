// MacLHA keeps a Mac file as MacBinary: a 128-byte header (name, type, creator, the lengths of
// the two forks), the data fork and the resource fork, each padded to a multiple of 128 bytes.
// Other systems have no use for the wrapping: the file is its data fork.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "../support/streams.h"

namespace quern::lha {

inline constexpr std::size_t kMacBinaryHeaderSize = 128;

// The data fork's length when `header` is a MacBinary header of a file of `totalSize` bytes:
// zero bytes where they must be, a name of 1 to 63 bytes, and forks that fill the file exactly.
std::optional<std::uint32_t> MacBinaryDataFork(
    std::span<const std::uint8_t, kMacBinaryHeaderSize> header, std::uint64_t totalSize);

// Passes the data fork of what is written to it on to `out` when the bytes are a MacBinary file
// of `totalSize` bytes, and everything as it is when they are not. Its position is that of the
// bytes written to it, whatever passed; when it goes, it leaves `out` at that position too (past
// the end of the file, which stays as it is), as whoever made `out` judges by its position
// whether the entry's data came whole.
class TMacBinaryData final : public TStream32 {
 public:
  TMacBinaryData(TStream32& out, std::uint64_t totalSize) : out_(out), totalSize_(totalSize) {}
  ~TMacBinaryData() override;
  TMacBinaryData(const TMacBinaryData&) = delete;
  TMacBinaryData& operator=(const TMacBinaryData&) = delete;

  void SetSize(std::int64_t) override {}
  std::size_t Read(void*, std::size_t) override { return 0; }
  std::size_t Write(const void* buffer, std::size_t count) override;
  std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
  // Passes on a header that was cut short: the data were no MacBinary file.
  bool Finish();

 private:
  // Writes to `out_` in whole; false when it took less.
  bool Pass(const std::uint8_t* bytes, std::size_t count);

  TStream32& out_;
  std::uint64_t totalSize_;
  std::array<std::uint8_t, kMacBinaryHeaderSize> header_{};
  std::size_t held_ = 0;  // header bytes held while undecided
  bool decided_ = false;
  std::uint64_t forkLeft_ = UINT64_MAX;  // data-fork bytes still to pass (all, when not wrapped)
  std::int64_t position_ = 0;            // bytes written to this stream
};

}  // namespace quern::lha
