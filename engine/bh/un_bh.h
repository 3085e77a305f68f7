// The unpacker component for BH archives.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "../base/un_base.h"
#include "bh_format.h"
#include "quern/export.h"

namespace quern {

class TBhUnpacker : public TUnBase {
 public:
  explicit TBhUnpacker(TComponent* owner = nullptr) : TUnBase(owner) {}

  // Only BH archives carry passwords.
  using TCustomDClass::OnGetPassword;
  using TCustomDClass::PasswordAttempts;
  using TCustomDClass::Passwords;
  using TCustomDClass::SetPasswordAttempts;
  using TCustomDClass::SetPasswords;

 protected:
  bool CheckPassword(std::span<const std::uint8_t, 12> rawHeader) override;

 private:
  void ScanPass(TStream32& archive, TUnBaseHeaderObj& list) override;
  // Walks the header chain from the archive offset; lists the selected entries and collects the
  // names too long to select. False when the file ends inside a header or its name.
  bool ScanChain(TStream32& archive, TUnBaseHeaderObj& list, std::vector<std::string>& overlong);
  THeaderRead ReadEntryHeader(TStream32& archive, const TScanItem& item,
                              TEntryInfo& entry) override;
  TDecodeOutcome DecodeEntryData(TStream32& archive, const TEntryInfo& entry,
                                 TStream32& out) override;
  // Inflates a Deflate entry (methods 2 and 8) of `size` bytes in blocks of 32768.
  TDecodeOutcome Inflate(TStream32& archive, std::int64_t size, TStream32& out);
  // Reads the header at the stream's position; how many of its 37 bytes came (the others read
  // as zeros, which end the chain).
  std::size_t ReadHeader(TStream32& archive);
  // Reads the name that follows a header (never deciphered; at most 255 bytes); the bytes read.
  std::size_t ReadStoredName(TStream32& archive, std::string& name);

  bh::TBhHeader header_;  // the current entry's header
};

}  // namespace quern
