// The unpacker component for LHA archives: header levels 0, 1 and 2; stored (-lh0-, -lz4-,
// -pm0-), -lh1- to -lh7-, -lhx-, -lzs- and -lz5- entries and directories, each checked
// against its CRC-16. Entries of other methods are listed and fail with 25326.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "../base/un_base.h"
#include "lha_header.h"
#include "quern/export.h"

namespace quern {

class TLhaUnpacker : public TUnBase {
 public:
  explicit TLhaUnpacker(TComponent* owner = nullptr) : TUnBase(owner) {}

  // Only the LHA reader lets the host hear of a run's start.
  using TCustomDClass::OnActivate;

 protected:
  TAheadDecode AheadDecoder() const override;

 private:
  void ScanPass(TStream32& archive, TUnBaseHeaderObj& list) override;
  THeaderRead ReadEntryHeader(TStream32& archive, const TScanItem& item,
                              TEntryInfo& entry) override;
  TDecodeOutcome DecodeEntryData(TStream32& archive, const TEntryInfo& entry,
                                 TStream32& out) override;

  // Reads the header at `at` into header_. Anything but Entry or Skip ends the pass (a bad
  // header has been reported then, the end of the chain, an unknown level or a cut header is
  // not).
  lha::TLhaHeaderRead ReadHeader(TStream32& archive, std::int64_t at);

  lha::TLhaHeader header_;  // the current entry's header
};

}  // namespace quern
