// The unpacker component for LHA archives: header levels 0, 1 and 2; stored (-lh0-, -lz4-,
// -pm0-), -lh1-, -lh4- to -lh7-, -lzs- and -lz5- entries and directories, each checked against
// its CRC-16. Entries of other methods are listed and fail with 25326.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "../base/un_base.h"
#include "lha_format.h"
#include "quern/export.h"

namespace quern {

class QUERN_API TUnLha : public TUnBase {
 public:
  explicit TUnLha(TComponent* owner = nullptr) : TUnBase(owner) {}

  // Only the LHA reader lets the host hear of a run's start.
  using TCustomDClass::OnActivate;

 protected:
 private:
  // What the header at hand says of its entry, beyond the base header's own fields.
  struct THeader {
    lha::TLhaBaseHeader base;   // the first 22 bytes as read
    std::string name;           // directory and file name, as stored (OEM code page)
    std::uint16_t crc = 0;      // CRC-16 of the unpacked data
    std::uint32_t dosDate = 0;  // the time stamp as a DOS date and time
    std::int64_t dataAt = 0;    // where the packed data begin
    std::int64_t dataSize = 0;  // packed data bytes, without a level-1 header's extensions
    std::int64_t nextAt = 0;    // where the next header begins
    // What the extended headers said.
    std::optional<std::string> extName;  // the file-name extension
    std::string firstExtData;            // data of the first extension (a name when none other)
    std::string extDirectory;            // the last directory extension, with a trailing "\"
  };

  void ScanPass(TStream32& archive, TUnBaseHeaderObj& list) override;
  THeaderRead ReadEntryHeader(TStream32& archive, const TScanItem& item,
                              std::string& storedName) override;
  TDecodeOutcome DecodeEntryData(TStream32& archive, TStream32& out) override;

  // Reads the 22 bytes every header starts with, at `at`; false at the end of the chain (a
  // header size of 0, or fewer than 22 bytes left).
  bool ReadBaseHeader(TStream32& archive, std::int64_t at);
  // Reads the rest of the header whose base was read at `at`; false ends the pass (a bad header
  // has been reported then, an unknown level or a cut header is not).
  bool ReadRestOfHeader(TStream32& archive, std::int64_t at);
  bool ReadLevel01(TStream32& archive, std::int64_t at);
  bool ReadLevel2(TStream32& archive, std::int64_t at);
  // Takes what the reader uses from one extended header (type, data, next size); returns the
  // size of the next one.
  std::uint16_t TakeExtendedHeader(std::span<const std::uint8_t> ext, bool first);

  THeader header_;  // the current entry's header
};

}  // namespace quern
