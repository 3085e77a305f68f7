#include "engine/reader/entry_list.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <ctime>

#include "engine/base/err_msgs.h"
#include "engine/bh/bh_format.h"
#include "engine/lha/lha_header.h"
#include "engine/support/little_endian.h"
#include "engine/support/path_names.h"
#include "platform/platform.h"

namespace quern::reader {

namespace {

using Clock = std::chrono::system_clock;

// A DOS date and time (date high, time low) in the local zone, as extraction dates the file.
std::optional<Clock::time_point> FromDosDateTime(std::uint32_t dosDateTime) {
  const std::optional<std::int64_t> when = platform::UtcOfDosDateTime(dosDateTime);
  if (!when) return std::nullopt;
  return Clock::from_time_t(static_cast<std::time_t>(*when));
}

std::size_t ReadAt(TStream32& archive, std::int64_t at, void* buffer, std::size_t count) {
  if (archive.Seek(at, soFromBeginning) != at) return 0;
  return archive.Read(buffer, count);
}

// Sets path and kind from the stored name.
void NameEntry(TListedEntry& listed, bool directory) {
  Entry& entry = listed.entry;
  const std::string& name = listed.storedName;
  entry.kind = directory ? EntryKind::directory : EntryKind::file;
  entry.path = NativeEntryPath(name);
  while (entry.path.ends_with('/'))
    entry.path.pop_back();
}

// The chain breaks off inside a header: the file was cut there.
std::pair<int, std::string> CutChain() {
  return {codes::kReadError, std::string(MessageText(codes::kReadError))};
}

std::string BhMethodName(std::uint8_t method) {
  switch (method) {
    case bh::kMethodStored:
      return "stored";
    case bh::kMethodFused1:
      return "fuse1";
    case bh::kMethodDeflate:
    case bh::kMethodDeflate8:
      return "deflate";
    case bh::kMethodFused3:
      return "fuse3";
    default:
      return "method " + std::to_string(method);
  }
}

}  // namespace

std::string NativeEntryPath(std::string_view storedName) {
  std::string name(storedName);
  // The drive and root rules of an extraction's output name; the roots a stored name may
  // still hold after them are left out as the output path collapses them.
  if (HasDrivePrefix(name)) name.erase(0, name.size() > 2 && name[2] == '\\' ? 3 : 2);
  name.erase(0, name.find_first_not_of('\\'));
  std::replace(name.begin(), name.end(), '\\', '/');
  return name;
}

TChainWalk::TChainWalk(bool bh, TStream32& archive, std::int64_t offset)
    : bh_(bh), archive_(archive), at_(offset) {}

const TListedEntry* TChainWalk::Next() {
  if (ended_) return nullptr;
  listed_ = TListedEntry{};
  if (!(bh_ ? NextBh() : NextLha())) {
    ended_ = true;
    return nullptr;
  }
  listed_.entry.index = index_++;
  return &listed_;
}

TFileChainWalk::TFileChainWalk(const std::string& archiveFile, bool bh, std::int64_t chainAt,
                               const std::string& shownName)
    : file_(archiveFile, fmOpenRead | fmShareDenyNone),
      buffered_(file_),
      walk_(bh, buffered_, chainAt) {
  if (!file_.Valid())
    throw quern::Error(codes::kOpenError, std::string(MessageText(codes::kOpenError)), shownName);
}

bool TChainWalk::NextBh() {
  bh::TBhHeader header;
  const std::size_t got = ReadAt(archive_, at_, header.bytes.data(), bh::kHeaderSize);
  if (bh::BeginsCutHeader(header.bytes.data(), got)) error_ = CutChain();
  if (got != bh::kHeaderSize || !header.Valid()) return false;
  listed_.headerAt = at_;
  std::array<char, bh::kMaxNameLength + 1> name{};
  const std::size_t wanted = std::min<std::size_t>(header.NameLength(), bh::kMaxNameLength);
  const std::size_t read = wanted == 0 ? 0 : archive_.Read(name.data(), wanted);
  if (read < wanted) {
    error_ = CutChain();
    return false;
  }
  listed_.storedName = OemNameToAnsi(std::string(name.data(), strnlen(name.data(), read)), true);
  // The reader never selects a longer name, nor extracts one it cannot read.
  if (header.NameLength() > bh::kMaxNameLength || listed_.storedName.empty()) {
    listed_.selectable = false;
    listed_.refusal = Reason::invalid_name;
  }
  // The packed total leaves out the encryption headers.
  listed_.scan = {header.Attributes(), header.DateTime(),
                  static_cast<std::int64_t>(header.PackedSize()) -
                      (header.Encrypted() ? std::int64_t{bh::kEncryptionHeaderSize} : 0),
                  static_cast<std::int64_t>(header.UnpackedSize())};
  Entry& entry = listed_.entry;
  NameEntry(listed_, (header.Attributes() & bh::kAttrDirectory) != 0);
  entry.size = header.UnpackedSize();
  entry.packed_size = header.PackedSize();
  entry.method = BhMethodName(header.Method());
  entry.supported = bh::MethodDecoded(header.Method());
  if (entry.kind == EntryKind::directory) entry.supported = true;
  entry.mtime = FromDosDateTime(header.DateTime());
  entry.crc = header.Crc();
  entry.crc_bits = 32;
  entry.attributes = header.Attributes();
  entry.encrypted = header.Encrypted();
  at_ += header.EntrySpan();
  return true;
}

namespace {

// What the reading API shows of an LHA entry whose header was read at `at`.
void DescribeLha(std::int64_t at, const lha::TLhaHeader& header, TListedEntry& listed) {
  const lha::TLhaBaseHeader& base = header.base;
  listed.headerAt = at;
  listed.scan = {base.Attributes(), header.dosDate, static_cast<std::int64_t>(header.packedSize),
                 static_cast<std::int64_t>(header.unpackedSize)};
  const bool oem = !lha::NameInUtf8(header);
  listed.storedName = OemNameToAnsi(header.name, oem);
  Entry& entry = listed.entry;
  const lha::TLhaMethod method = base.Method();
  const bool directory = lha::IsDirectoryEntry(header) ||
                         (listed.storedName.ends_with('\\') && header.unpackedSize == 0);
  if (const auto link = lha::LinkOf(header)) {
    // The unpacker makes the link under its own name.
    listed.storedName = OemNameToAnsi(link->name, oem);
    entry.kind = EntryKind::symlink;
    entry.path = NativeEntryPath(listed.storedName);
    // As the link is made: its target's bytes as stored.
    entry.link_target = link->target;
  } else {
    NameEntry(listed, directory);
  }
  for (std::size_t i = 0; i < 5; ++i) {
    const char c = base.MethodByte(i);
    entry.method += (c >= 0x20 && c < 0x7F) ? c : '?';
  }
  // The unpacker lists every entry and refuses those of methods it does not decode.
  entry.supported = directory || method != lha::TLhaMethod::Unsupported;
  if (!entry.supported) listed.refusal = Reason::unsupported_method;
  entry.size = header.unpackedSize;
  entry.packed_size = static_cast<std::uint64_t>(std::max<std::int64_t>(header.dataSize, 0));
  // A Unix stamp wins, as extraction sets it; otherwise the DOS local time.
  if (const std::optional<std::int64_t> stamp = lha::UnixStampOf(header))
    entry.mtime = std::chrono::system_clock::from_time_t(static_cast<std::time_t>(*stamp));
  else
    entry.mtime = FromDosDateTime(base.TimeStamp());
  entry.crc = header.crc;
  entry.crc_bits = 16;
  entry.attributes = base.Attributes();
}

}  // namespace

bool TChainWalk::NextLha() {
  const lha::TLhaReadBytes read = [this](std::uint8_t* buffer, std::size_t count) {
    return archive_.Read(buffer, count);
  };
  for (;;) {
    const lha::TLhaHeaderRead status = lha::ReadLhaHeader(archive_, at_, read, lhaHeader_);
    if (status == lha::TLhaHeaderRead::Bad)
      error_ = {codes::kBadHeader, std::string(MessageText(codes::kBadHeader))};
    if (status == lha::TLhaHeaderRead::Cut) error_ = CutChain();
    if (status == lha::TLhaHeaderRead::Skip) {
      at_ = lhaHeader_.nextAt;
      continue;
    }
    if (status != lha::TLhaHeaderRead::Entry) return false;
    DescribeLha(at_, lhaHeader_, listed_);
    // The scan pass never selects an entry without a name.
    if (listed_.storedName.empty()) {
      listed_.selectable = false;
      listed_.refusal = Reason::invalid_name;
    }
    at_ = lhaHeader_.nextAt;
    return true;
  }
}

}  // namespace quern::reader
