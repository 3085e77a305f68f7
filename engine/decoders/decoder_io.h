// What a decoder sees of the unpacker that runs it: a source of packed bytes and a sink for
// decoded ones. Decoders know no archive format and report nothing themselves; the unpacker's
// side of this interface deciphers, counts the packed-input limit, checksums, writes, reports
// progress and raises write errors.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace quern {

// Why a decoder stopped. Only Complete means the entry got every byte it should; the others
// stop early and leave the verdict to the caller's CRC check.
enum class TDecodeOutcome : std::uint8_t {
  Complete,     // every byte of the entry decoded
  InputEnded,   // the packed data ran out first
  BadTable,     // a block header or code table is corrupt
  BadCode,      // a code that is not in its table
  BadData,      // the packed data are corrupt in a way the decoder names no closer
  Unsupported,  // a method this engine does not decode: nothing was decoded
  Stopped,      // the unpacker ended it: a write failed or the run was cancelled
};

class TDecoderIo {
 public:
  virtual ~TDecoderIo() = default;

  // Up to count packed bytes of the entry, deciphered where the entry is encrypted. 0 once the
  // entry's packed data are exhausted.
  virtual std::size_t ReadPacked(std::uint8_t* buffer, std::size_t count) = 0;
  // Hands on a block of decoded bytes. May throw to end the entry (a write that failed); the
  // decoder lets that pass.
  virtual void WriteDecoded(std::uint8_t* buffer, std::size_t count) = 0;
};

// A decoder's I/O over one entry of an archive: its packed input ends with the entry's packed
// size, however much more a decoder asks for. The one place that limit is kept, for the
// extraction pass and the worker that decodes ahead alike.
class TEntryDecoderIo : public TDecoderIo {
 public:
  explicit TEntryDecoderIo(std::int64_t packedSize) : packedLeft_(packedSize) {}

  std::size_t ReadPacked(std::uint8_t* buffer, std::size_t count) final {
    const auto wanted = static_cast<std::size_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(count), packedLeft_));
    if (wanted == 0) return 0;
    const std::size_t got = ReadArchive(buffer, wanted);
    packedLeft_ -= static_cast<std::int64_t>(got);
    return got;
  }

 protected:
  // Up to count bytes of the archive from its position on.
  virtual std::size_t ReadArchive(std::uint8_t* buffer, std::size_t count) = 0;

 private:
  std::int64_t packedLeft_;  // packed bytes of the entry not yet read
};

}  // namespace quern
