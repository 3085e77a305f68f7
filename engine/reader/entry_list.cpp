#include "engine/reader/entry_list.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <ctime>
#include <span>

#include "engine/base/err_msgs.h"
#include "engine/bh/bh_format.h"
#include "engine/lha/lha_format.h"
#include "engine/support/little_endian.h"
#include "engine/support/qrn_gbls.h"

namespace quern::reader {

namespace {

using Clock = std::chrono::system_clock;

// A DOS date and time (date high, time low) in the local zone, as extraction dates the file.
std::optional<Clock::time_point> FromDosDateTime(std::uint32_t dosDateTime) {
  const unsigned date = dosDateTime >> 16, time = dosDateTime & 0xFFFF;
  std::tm local{};
  local.tm_year = 80 + static_cast<int>(date >> 9);
  local.tm_mon = static_cast<int>((date >> 5) & 0x0F) - 1;
  local.tm_mday = static_cast<int>(date & 0x1F);
  local.tm_hour = static_cast<int>(time >> 11);
  local.tm_min = static_cast<int>((time >> 5) & 0x3F);
  local.tm_sec = static_cast<int>(time & 0x1F) * 2;
  local.tm_isdst = -1;
  if (local.tm_mon < 0 || local.tm_mon > 11 || local.tm_mday < 1 || local.tm_hour > 23 ||
      local.tm_min > 59 || local.tm_sec > 59)
    return std::nullopt;
  const int day = local.tm_mday;
  const std::time_t when = std::mktime(&local);
  // mktime carries 31 February into March: such a date is not one.
  if (when == static_cast<std::time_t>(-1) || local.tm_mday != day) return std::nullopt;
  return Clock::from_time_t(when);
}

std::string TextUpToZero(std::span<const std::uint8_t> bytes) {
  const auto* begin = reinterpret_cast<const char*>(bytes.data());
  return std::string(begin, strnlen(begin, bytes.size()));
}

std::size_t ReadAt(TStream32& archive, std::int64_t at, void* buffer, std::size_t count) {
  if (archive.Seek(at, soFromBeginning) != at) return 0;
  return archive.Read(buffer, count);
}

// Sets path, kind and link target from the stored name. LHA keeps a Unix symbolic link as a
// directory entry named "link|target"; the target may hold separators of its own.
void NameEntry(TListedEntry& listed, bool directory, bool mayBeLink) {
  Entry& entry = listed.entry;
  const std::string& name = listed.storedName;
  const std::size_t bar = name.find('|');
  if (mayBeLink && bar != std::string::npos) {
    entry.kind = EntryKind::symlink;
    entry.path = NativeEntryPath(name.substr(0, bar));
    entry.link_target = name.substr(bar + 1);
    std::replace(entry.link_target.begin(), entry.link_target.end(), '\\', '/');
    return;
  }
  entry.kind = directory ? EntryKind::directory : EntryKind::file;
  entry.path = NativeEntryPath(name);
  while (entry.path.ends_with('/'))
    entry.path.pop_back();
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

TEntryList ListBh(TStream32& archive, std::int64_t offset) {
  TEntryList list;
  bh::TBhHeader header;
  while (ReadAt(archive, offset, header.bytes.data(), bh::kHeaderSize) == bh::kHeaderSize &&
         header.Valid()) {
    TListedEntry listed;
    listed.headerAt = offset;
    std::array<char, bh::kMaxNameLength + 1> name{};
    const std::size_t wanted = std::min<std::size_t>(header.NameLength(), bh::kMaxNameLength);
    const std::size_t read = wanted == 0 ? 0 : archive.Read(name.data(), wanted);
    listed.storedName = OemNameToAnsi(std::string(name.data(), strnlen(name.data(), read)), true);
    // The reader never selects a longer name, nor extracts one it cannot read.
    if (header.NameLength() > bh::kMaxNameLength || listed.storedName.empty()) {
      listed.selectable = false;
      listed.refusal = Reason::invalid_name;
    }
    Entry& entry = listed.entry;
    entry.index = list.entries.size();
    NameEntry(listed, (header.Attributes() & bh::kAttrDirectory) != 0, false);
    entry.size = header.UnpackedSize();
    entry.packed_size = header.PackedSize();
    entry.method = BhMethodName(header.Method());
    entry.supported =
        header.Method() <= bh::kMethodFused3 || header.Method() == bh::kMethodDeflate8;
    if (entry.kind == EntryKind::directory) entry.supported = true;
    entry.mtime = FromDosDateTime(header.DateTime());
    entry.crc = header.Crc();
    entry.crc_bits = 32;
    entry.attributes = header.Attributes();
    entry.encrypted = header.Encrypted();
    list.entries.push_back(std::move(listed));
    offset += header.EntrySpan();
  }
  return list;
}

namespace {

// One LHA header as TUnLha reads it: the base header, then the rest by level.
class TLhaHeaderReader {
 public:
  explicit TLhaHeaderReader(TStream32& archive) : archive_(archive) {}

  enum class TRead { Entry, End, Bad };
  TRead Read(std::int64_t at, TListedEntry& listed, std::int64_t& nextAt) {
    ext_ = {};
    if (ReadAt(archive_, at, base_.bytes.data(), lha::kBaseHeaderSize) != lha::kBaseHeaderSize ||
        base_.HeaderSize() == 0)
      return TRead::End;
    const bool level2 = base_.Level() == 2;
    if (level2 ? base_.TotalLength() < lha::kMinLevel2Length
               : base_.HeaderSize() < lha::kMinHeaderSize)
      return TRead::Bad;
    std::optional<std::string> name;
    if (level2) {
      name = ReadLevel2(at);
    } else if (base_.Level() <= 1) {
      if (lha::kBaseHeaderSize + base_.NameLength() > std::size_t{base_.HeaderSize()} + 2)
        return TRead::Bad;
      name = ReadLevel01(at);
    }
    if (!name) return TRead::End;
    nextAt = nextAt_;
    Describe(at, *name, listed);
    return TRead::Entry;
  }

 private:
  struct TExtensions {
    std::string name;  // the file-name extension
    bool hasName = false;
    std::string first;      // data of the first extension
    std::string directory;  // the last directory extension, with a trailing "\"
  };

  std::optional<std::string> ReadLevel01(std::int64_t at) {
    const std::size_t length = std::size_t{base_.HeaderSize()} + 2;
    const std::size_t nameLength = base_.NameLength();
    std::vector<std::uint8_t> rest(length - lha::kBaseHeaderSize);
    if (archive_.Read(rest.data(), rest.size()) != rest.size()) return std::nullopt;
    const std::span<const std::uint8_t> after(rest.data() + nameLength, rest.size() - nameLength);
    const std::string name = TextUpToZero(std::span(rest.data(), nameLength));
    crc_ = after.size() >= 2 ? LoadLe16(after.data()) : 0;
    dataAt_ = at + static_cast<std::int64_t>(length);
    dataSize_ = base_.PackedSize();
    // Level-1 extensions count as packed data: the next header follows the packed size.
    nextAt_ = dataAt_ + base_.PackedSize();
    constexpr std::size_t kLevel1Tail = 5;
    if (base_.Level() == 1 && after.size() >= kLevel1Tail) {
      std::uint16_t size = LoadLe16(after.data() + after.size() - 2);
      std::int64_t taken = 0;
      std::vector<std::uint8_t> ext;
      for (bool first = true; size >= lha::kExtOverhead && taken + size <= dataSize_;
           first = false) {
        ext.resize(size);
        if (archive_.Read(ext.data(), size) != size) break;
        taken += size;
        size = TakeExtension(ext, first);
      }
      dataAt_ += taken;
      dataSize_ -= taken;
    }
    return ext_.directory + (ext_.hasName ? ext_.name : name);
  }

  std::optional<std::string> ReadLevel2(std::int64_t at) {
    const std::size_t length = base_.TotalLength();
    std::vector<std::uint8_t> header(length);
    std::memcpy(header.data(), base_.bytes.data(), lha::kBaseHeaderSize);
    const std::size_t restSize = length - lha::kBaseHeaderSize;
    if (archive_.Read(header.data() + lha::kBaseHeaderSize, restSize) != restSize)
      return std::nullopt;
    crc_ = LoadLe16(&header[21]);
    dataSize_ = base_.PackedSize();
    std::size_t pos = lha::kMinLevel2Length;
    std::uint16_t size = LoadLe16(&header[lha::kLevel2ExtendedAt]);
    for (bool first = true; size >= lha::kExtOverhead && pos < length; first = false) {
      if (pos + size > header.size()) {
        const std::size_t had = header.size();
        header.resize(pos + size);
        if (archive_.Read(header.data() + had, header.size() - had) != header.size() - had) break;
      }
      const std::span<const std::uint8_t> ext(header.data() + pos, size);
      pos += size;
      size = TakeExtension(ext, first);
    }
    dataAt_ = at + static_cast<std::int64_t>(std::max(pos, length));
    nextAt_ = dataAt_ + base_.PackedSize();
    return ext_.directory + (ext_.hasName ? ext_.name : ext_.first);
  }

  std::uint16_t TakeExtension(std::span<const std::uint8_t> ext, bool first) {
    const std::span<const std::uint8_t> data = ext.subspan(1, ext.size() - lha::kExtOverhead);
    if (ext[0] == lha::kExtFileName) {
      ext_.name = TextUpToZero(data);
      ext_.hasName = true;
    } else if (ext[0] == lha::kExtDirectory) {
      ext_.directory = AddTrailingBackslash(NormalizeSeparators(TextUpToZero(data)));
    }
    if (first) ext_.first = TextUpToZero(data);
    return LoadLe16(ext.data() + ext.size() - 2);
  }

  void Describe(std::int64_t at, const std::string& name, TListedEntry& listed) {
    listed.headerAt = at;
    listed.storedName = OemNameToAnsi(name, true);
    Entry& entry = listed.entry;
    const lha::TLhaMethod method = base_.Method();
    const bool directory = method == lha::TLhaMethod::Directory ||
                           (listed.storedName.ends_with('\\') && base_.UnpackedSize() == 0);
    NameEntry(listed, directory, method == lha::TLhaMethod::Directory);
    for (std::size_t i = 0; i < 5; ++i) {
      const char c = base_.MethodByte(i);
      entry.method += (c >= 0x20 && c < 0x7F) ? c : '?';
    }
    // The unpacker lists every entry and refuses those of methods it does not decode.
    entry.supported = directory || method != lha::TLhaMethod::Unsupported;
    if (!entry.supported) listed.refusal = Reason::unsupported_method;
    entry.size = base_.UnpackedSize();
    entry.packed_size = static_cast<std::uint64_t>(std::max<std::int64_t>(dataSize_, 0));
    // Level 2 stamps are Unix times whatever the system; the others DOS local times.
    if (base_.Level() == 2)
      entry.mtime = std::chrono::system_clock::from_time_t(
          static_cast<std::time_t>(static_cast<std::int32_t>(base_.TimeStamp())));
    else
      entry.mtime = FromDosDateTime(base_.TimeStamp());
    entry.crc = crc_;
    entry.crc_bits = 16;
    entry.attributes = base_.Attributes();
  }

  TStream32& archive_;
  lha::TLhaBaseHeader base_;
  TExtensions ext_;
  std::uint16_t crc_ = 0;      // CRC-16 of the unpacked data
  std::int64_t dataAt_ = 0;    // where the packed data begin
  std::int64_t dataSize_ = 0;  // packed bytes without a level-1 header's extensions
  std::int64_t nextAt_ = 0;    // where the next header begins
};

}  // namespace

TEntryList ListLha(TStream32& archive, std::int64_t offset) {
  TEntryList list;
  TLhaHeaderReader reader(archive);
  for (std::int64_t at = offset;;) {
    TListedEntry listed;
    std::int64_t next = 0;
    const TLhaHeaderReader::TRead read = reader.Read(at, listed, next);
    if (read == TLhaHeaderReader::TRead::Bad)
      list.chainError = {ec::kBadFileHeader, std::string(MessageText(ec::kBadFileHeader))};
    if (read != TLhaHeaderReader::TRead::Entry) break;
    // The scan pass never selects an entry without a name.
    if (listed.storedName.empty()) {
      listed.selectable = false;
      listed.refusal = Reason::invalid_name;
    }
    listed.entry.index = list.entries.size();
    list.entries.push_back(std::move(listed));
    at = next;
  }
  return list;
}

}  // namespace quern::reader
