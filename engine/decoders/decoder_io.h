// What a decoder sees of the unpacker that runs it: a source of packed bytes and a sink for
// decoded ones. Decoders know no archive format and report nothing themselves; the unpacker's
// side of this interface deciphers, counts the packed-input limit, checksums, writes, reports
// progress and raises write errors.
#pragma once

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

}  // namespace quern
