#include "engine/lha/lha_writer.h"

#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <span>

#include "engine/decoders/lzh_encoder.h"
#include "engine/lha/lha_header.h"
#include "engine/lha/lha_locate.h"
#include "engine/support/crc.h"
#include "engine/support/streams.h"
#include "platform/platform.h"

namespace quern {

namespace {

constexpr std::size_t kBlock = 65536;  // every read of file data moves at most this
constexpr const char* kChanged = "changed while it was read, or could not be read to its end";
constexpr std::uint64_t kMax32 = 0xFFFF'FFFFu;

// Where a name must end for its header to hold it: level 0 counts its header in one byte
// (22 fixed bytes, the name, the CRC and 12 bytes of Unix fields, less the two bytes before
// the count), level 1 its base header likewise (the CRC, the system and the first extension's
// size after the name), level 2 its whole header in two bytes.
constexpr std::size_t kLevel0MaxName = 255 - (22 + 2 + 12 - 2);
constexpr std::size_t kLevel1MaxName = 255 - (22 + 2 + 1 + 2 - 2);
constexpr std::size_t kLevel2MaxNames = 0xFFFF - 256;

constexpr std::uint8_t kAttrReadOnly = 0x01;
constexpr std::uint8_t kAttrDirectory = 0x10;
constexpr std::uint8_t kAttrArchive = 0x20;
constexpr char kUnix = 'U';

// Extended headers.
constexpr std::uint8_t kExtHeaderCrc = 0x00;
constexpr std::uint8_t kExtFileName = 0x01;
constexpr std::uint8_t kExtDirectory = 0x02;
constexpr std::uint8_t kExtSizes = 0x42;
constexpr std::uint8_t kExtUnixMode = 0x50;
constexpr std::uint8_t kExtUnixOwner = 0x51;
constexpr std::uint8_t kExtUnixTime = 0x54;
constexpr std::uint8_t kDirectorySeparator = 0xFF;

using Bytes = std::vector<std::uint8_t>;

void PutLe(Bytes& bytes, std::size_t at, std::uint64_t value, int count) {
  for (int i = 0; i < count; ++i)
    bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

void AppendLe(Bytes& bytes, std::uint64_t value, int count) {
  bytes.resize(bytes.size() + static_cast<std::size_t>(count));
  PutLe(bytes, bytes.size() - static_cast<std::size_t>(count), value, count);
}

void Append(Bytes& bytes, std::string_view text) {
  bytes.insert(bytes.end(), text.begin(), text.end());
}

const char* MethodId(TLhaPackMethod method) {
  switch (method) {
    case TLhaPackMethod::Lh0:
      return "-lh0-";
    case TLhaPackMethod::Lh5:
      return "-lh5-";
    case TLhaPackMethod::Lh6:
      return "-lh6-";
    case TLhaPackMethod::Lh7:
      return "-lh7-";
  }
  return "-lh0-";
}

const LzhParameters& CodingOf(TLhaPackMethod method) {
  return method == TLhaPackMethod::Lh7   ? kLzhLh7
         : method == TLhaPackMethod::Lh6 ? kLzhLh6
                                         : kLzhLh5;
}

// What one entry's header says.
struct Entry {
  const char* method = "-lh0-";
  std::uint64_t packed = 0;
  std::uint64_t original = 0;
  std::int64_t modified = 0;
  std::uint16_t crc = 0;
  std::uint8_t attributes = kAttrArchive;
  std::string directory;  // the directories on the way, "\" separated; for a directory itself
  std::string file;       // the last name; empty for a directory; "name|target" for a link
  std::uint32_t mode = 0;
  std::uint32_t uid = 0;
  std::uint32_t gid = 0;
};

Entry EntryOf(const TWriterInput& in) {
  Entry e;
  const bool directory = in.info.kind == platform::NodeKind::Directory;
  const std::size_t cut = in.name.rfind('\\');
  if (directory) {
    e.directory = in.name;
    e.method = "-lhd-";
    e.attributes = kAttrDirectory;
  } else {
    e.directory = cut == std::string::npos ? std::string() : in.name.substr(0, cut);
    e.file = cut == std::string::npos ? in.name : in.name.substr(cut + 1);
    e.original = in.info.kind == platform::NodeKind::File ? in.info.size : 0;
  }
  if (in.info.kind == platform::NodeKind::Link) {
    e.method = "-lhd-";
    e.file += '|' + in.linkTarget;
  }
  if (in.info.readOnly && !directory) e.attributes |= kAttrReadOnly;
  e.modified = in.info.modified;
  e.mode = in.info.mode;
  e.uid = in.info.uid;
  e.gid = in.info.gid;
  return e;
}

// The checksum of levels 0 and 1: the bytes of the base header after its first two, summed.
std::uint8_t Sum(const Bytes& bytes, std::size_t end) {
  unsigned sum = 0;
  for (std::size_t i = 2; i < end; ++i)
    sum += bytes[i];
  return static_cast<std::uint8_t>(sum);
}

// The 22 bytes every level starts with; the first two and the time are the level's own.
Bytes BaseHeader(const Entry& e, int level, std::uint32_t stamp, std::uint64_t packed) {
  Bytes h(22, 0);
  std::memcpy(&h[2], e.method, 5);
  PutLe(h, 7, packed > kMax32 ? kMax32 : packed, 4);
  PutLe(h, 11, e.original > kMax32 ? kMax32 : e.original, 4);
  PutLe(h, 15, stamp, 4);
  // Readers take the MS-DOS attributes from level 0 only; levels 1 and 2 have 0x20 there, which
  // readers check to know the header, and keep the mode in an extension.
  h[19] = level == 0 ? e.attributes : kAttrArchive;
  h[20] = static_cast<std::uint8_t>(level);
  return h;
}

// The extended headers of levels 1 and 2, appended to a header that ends with the first one's
// two-byte size: each one's size goes into the two bytes before it, and each ends with room for
// the next one's (zero: none follows).
class ExtensionChain {
 public:
  explicit ExtensionChain(Bytes& h) : h_(h), sizeAt_(h.size() - 2) {}

  void Add(std::uint8_t type, const Bytes& data) {
    PutLe(h_, sizeAt_, 1 + data.size() + 2, 2);
    h_.push_back(type);
    h_.insert(h_.end(), data.begin(), data.end());
    AppendLe(h_, 0, 2);
    sizeAt_ = h_.size() - 2;
  }

 private:
  Bytes& h_;
  std::size_t sizeAt_;
};

Bytes DirectoryData(std::string_view directory) {
  Bytes data;
  while (!directory.empty()) {
    const std::size_t cut = directory.find('\\');
    Append(data, directory.substr(0, cut));
    data.push_back(kDirectorySeparator);
    directory.remove_prefix(cut == std::string_view::npos ? directory.size() : cut + 1);
  }
  return data;
}

Bytes Le(std::uint64_t value, int count) {
  Bytes bytes;
  AppendLe(bytes, value, count);
  return bytes;
}

// The extensions levels 1 and 2 share: directory, Unix mode and owner, and for level 1 the
// exact time (level 2 has it in its base header).
void AddUnixExtensions(ExtensionChain& chain, const Entry& e, int level) {
  if (!e.directory.empty()) chain.Add(kExtDirectory, DirectoryData(e.directory));
  chain.Add(kExtUnixMode, Le(e.mode, 2));
  chain.Add(kExtUnixOwner, Le((std::uint64_t{e.uid & 0xFFFF} << 16) | (e.gid & 0xFFFF), 4));
  if (level == 1) chain.Add(kExtUnixTime, Le(static_cast<std::uint32_t>(e.modified), 4));
}

Bytes Level0(const Entry& e) {
  std::string name = e.directory;
  if (!e.file.empty() || name.empty()) {
    if (!name.empty()) name += '\\';
    name += e.file;
  } else {
    name += '\\';  // a directory
  }
  Bytes h = BaseHeader(e, 0, platform::DosDateTimeOf(e.modified), e.packed);
  h[21] = static_cast<std::uint8_t>(name.size());
  Append(h, name);
  AppendLe(h, e.crc, 2);
  // The Unix fields: system, version, time, mode, owner.
  h.push_back(kUnix);
  h.push_back(0);
  AppendLe(h, static_cast<std::uint32_t>(e.modified), 4);
  AppendLe(h, e.mode, 2);
  AppendLe(h, e.uid, 2);
  AppendLe(h, e.gid, 2);
  h[0] = static_cast<std::uint8_t>(h.size() - 2);
  h[1] = Sum(h, h.size());
  return h;
}

Bytes Level1(const Entry& e) {
  // The base header holds the last name; its packed size counts the extensions after it.
  Bytes h = BaseHeader(e, 1, platform::DosDateTimeOf(e.modified), 0);
  h[21] = static_cast<std::uint8_t>(e.file.size());
  Append(h, e.file);
  AppendLe(h, e.crc, 2);
  h.push_back(kUnix);
  AppendLe(h, 0, 2);
  const std::size_t baseSize = h.size();
  ExtensionChain chain(h);
  AddUnixExtensions(chain, e, 1);
  PutLe(h, 7, e.packed + (h.size() - baseSize), 4);
  h[0] = static_cast<std::uint8_t>(baseSize - 2);
  h[1] = Sum(h, baseSize);
  return h;
}

// `spare` bytes more in the header-CRC extension, after the CRC.
Bytes Level2(const Entry& e, std::size_t spare = 0) {
  Bytes h = BaseHeader(e, 2, static_cast<std::uint32_t>(e.modified), e.packed);
  // Level 2 has no name in its base header: the data's CRC takes bytes 21 and 22.
  h.resize(21);
  AppendLe(h, e.crc, 2);
  h.push_back(kUnix);
  AppendLe(h, 0, 2);
  ExtensionChain chain(h);
  chain.Add(kExtHeaderCrc, Le(0, 2 + static_cast<int>(spare)));
  const std::size_t crcAt = h.size() - 4 - spare;
  Bytes file;
  Append(file, e.file);
  chain.Add(kExtFileName, file);
  AddUnixExtensions(chain, e, 2);
  if (e.original > kMax32) {
    Bytes sizes = Le(e.packed, 8);
    const Bytes original = Le(e.original, 8);
    sizes.insert(sizes.end(), original.begin(), original.end());
    chain.Add(kExtSizes, sizes);
  }
  // A header whose length ends in a zero byte would read as the end of the archive to readers
  // that look at its first byte alone: it is made one byte longer, inside the header-CRC
  // extension, where every reader expects what it does not use.
  if ((h.size() & 0xFF) == 0 && spare == 0) return Level2(e, 1);
  PutLe(h, 0, h.size(), 2);
  PutLe(h, crcAt, Crc16Update(0, h.data(), h.size()), 2);
  return h;
}

Bytes HeaderOf(const Entry& e, int level) {
  return level == 0 ? Level0(e) : level == 1 ? Level1(e) : Level2(e);
}

// Whether the header of `e` at `level` can hold its names; `whyNot` says why not.
bool NamesFit(const Entry& e, int level, std::string& whyNot) {
  const std::size_t level0 = e.directory.size() + 1 + e.file.size();
  const bool fits = level == 0 ? level0 <= kLevel0MaxName
                    : level == 1
                        ? e.file.size() <= kLevel1MaxName && e.directory.size() < kLevel2MaxNames
                        : e.directory.size() + e.file.size() < kLevel2MaxNames;
  if (!fits) {
    whyNot = level == 0   ? "has a path longer than a level-0 header holds (use level 2)"
             : level == 1 ? "has a name longer than a level-1 header holds (use level 2)"
                          : "has a path longer than an archive header holds";
  }
  return fits;
}

// Writes one archive, entry by entry, into an open file.
class ArchiveOutput {
 public:
  ArchiveOutput(platform::Handle out, const TLhaWriterOptions& options, TProgressCount& progress)
      : out_(out), options_(options), progress_(progress) {}

  // Adds an entry; false with `why` set when the input or the archive failed.
  bool Add(const TWriterInput& in, std::string& why) {
    Entry e = EntryOf(in);
    if (!NamesFit(e, options_.headerLevel, why)) return false;
    if (in.info.kind != platform::NodeKind::File)
      return Put(HeaderOf(e, options_.headerLevel), why);
    const platform::Handle file = platform::OpenInput(in.at, options_.followLinks, &in.info);
    if (file == platform::kInvalidHandle) {
      why = platform::LastErrorText();
      return false;
    }
    progress_.Begin(in);
    const bool added = AddFile(e, file, why);
    progress_.End();
    platform::CloseFile(file);
    return added;
  }

  // The end of the archive: a header of size 0.
  bool End(std::string& why) { return Put(Bytes{0}, why); }

 private:
  bool AddFile(Entry& e, platform::Handle file, std::string& why) {
    const std::int64_t headerAt = platform::SeekFile(out_, 0, platform::Origin::Current);
    const Bytes placeholder = HeaderOf(e, options_.headerLevel);
    if (!Put(placeholder, why)) return false;
    const std::int64_t dataAt = platform::SeekFile(out_, 0, platform::Origin::Current);

    bool packed = false;
    if (options_.method != TLhaPackMethod::Lh0 && e.original > 0) {
      bool grew = false;
      if (!PutPacked(e, file, grew, why)) return false;
      packed = !grew;
      if (grew && (platform::SeekFile(out_, dataAt, platform::Origin::Begin) < 0 ||
                   !platform::SetEndOfFile(out_)))
        return Failed(why);
    }
    // Data that do not shrink are stored instead.
    if (!packed && !PutStored(e, file, why)) return false;
    e.method = packed ? MethodId(options_.method) : "-lh0-";

    const Bytes header = HeaderOf(e, options_.headerLevel);
    if (header.size() != placeholder.size()) {
      why = "the archive's header changed its size";  // never: sizes do not change its length
      return false;
    }
    const std::int64_t endAt = platform::SeekFile(out_, 0, platform::Origin::Current);
    if (platform::SeekFile(out_, headerAt, platform::Origin::Begin) < 0 || !Put(header, why) ||
        platform::SeekFile(out_, endAt, platform::Origin::Begin) < 0)
      return Failed(why);
    return true;
  }

  // Packs the file's data from its start; `grew` when they would not come out smaller, which
  // stops the packing there.
  bool PutPacked(Entry& e, platform::Handle file, bool& grew, std::string& why) {
    if (platform::SeekFile(file, 0, platform::Origin::Begin) < 0) return Failed(why);
    std::uint64_t packed = 0;
    bool writeFailed = false;
    TLzhEncoder encoder(CodingOf(options_.method), options_.level,
                        [&](std::span<const std::uint8_t> bytes) {
                          if (packed + bytes.size() >= e.original) {
                            grew = true;
                            return false;
                          }
                          packed += bytes.size();
                          if (Put(bytes.data(), bytes.size(), why)) return true;
                          writeFailed = true;
                          return false;
                        });
    std::uint16_t crc = 0;
    const bool whole = ReadWhole(
        e, file, crc, [&](std::span<const std::uint8_t> bytes) { return encoder.Write(bytes); });
    if (writeFailed) return false;
    if (grew) return true;
    if (!whole) {
      why = kChanged;
      return false;
    }
    encoder.Finish();
    if (writeFailed) return false;
    if (grew) return true;
    e.packed = packed;
    e.crc = crc;
    return true;
  }

  bool PutStored(Entry& e, platform::Handle file, std::string& why) {
    if (platform::SeekFile(file, 0, platform::Origin::Begin) < 0) return Failed(why);
    std::uint16_t crc = 0;
    bool writeFailed = false;
    const bool whole = ReadWhole(e, file, crc, [&](std::span<const std::uint8_t> bytes) {
      writeFailed = !Put(bytes.data(), bytes.size(), why);
      return !writeFailed;
    });
    if (writeFailed) return false;
    if (!whole) {
      why = kChanged;
      return false;
    }
    e.packed = e.original;
    e.crc = crc;
    return true;
  }

  // Reads the file from where it stands to its end into `take`, with its CRC; false when it did
  // not hold the entry's size (it changed since it was looked at) or `take` refused.
  bool ReadWhole(const Entry& e, platform::Handle file, std::uint16_t& crc,
                 const std::function<bool(std::span<const std::uint8_t>)>& take) {
    std::uint64_t read = 0;
    for (;;) {
      const std::size_t n = platform::ReadFile(file, buffer_.data(), buffer_.size());
      if (n == 0) break;
      read += n;
      if (read > e.original) return false;
      progress_.At(read);
      crc = Crc16Update(crc, buffer_.data(), n);
      if (!take(std::span(buffer_.data(), n))) return false;
    }
    return read == e.original;
  }

  bool Put(const Bytes& bytes, std::string& why) { return Put(bytes.data(), bytes.size(), why); }
  bool Put(const void* data, std::size_t count, std::string& why) {
    if (platform::WriteFile(out_, data, count) == count) return true;
    why = "cannot write the archive: " + platform::LastErrorText();
    return false;
  }
  static bool Failed(std::string& why) {
    why = platform::LastErrorText();
    return false;
  }

  platform::Handle out_;
  const TLhaWriterOptions& options_;
  TProgressCount& progress_;
  std::vector<std::uint8_t> buffer_ = std::vector<std::uint8_t>(kBlock);
};

}  // namespace

std::optional<std::string> LhaStoredName(std::string_view relativePath, std::string& whyNot) {
  return RelativeStoredName(relativePath, whyNot, [](std::string_view part) -> const char* {
    return part.find('|') != std::string_view::npos
               ? "holds a \"|\", which readers take for a link's target"
               : nullptr;
  });
}

namespace {

bool HeaderLevelFits(const std::string& archive, const TLhaWriterOptions& options,
                     const TWriterReport& report) {
  if (options.headerLevel >= 0 && options.headerLevel <= 2) return true;
  report(archive, "header level " + std::to_string(options.headerLevel) + " is not 0, 1 or 2");
  return false;
}

TInputRules InputRules(const TLhaWriterOptions& options) {
  TInputRules rules;
  rules.followLinks = options.followLinks;
  rules.keepLinks = true;
  rules.maxFileSize = options.headerLevel == 2 ? std::uint64_t{1} << 62 : kMax32;
  rules.tooLarge = options.headerLevel == 2
                       ? "is larger than an archive entry can hold"
                       : "is larger than the 4 GiB a header of level 0 or 1 can hold (use level 2)";
  rules.storedName = LhaStoredName;
  return rules;
}

}  // namespace

bool WriteLhaArchive(const std::string& archive, const std::vector<std::string>& paths,
                     const TLhaWriterOptions& options, const TWriterReport& report) {
  if (!HeaderLevelFits(archive, options, report)) return false;
  std::optional<TNodeId> existing;
  if (!CheckArchiveName(archive, options.replaceArchive, report, existing)) return false;

  const TInputRules rules = InputRules(options);
  TInputWalk walk(rules, report, existing);
  for (const std::string& path : paths)
    walk.Add(path);
  if (!walk.Ok()) return false;

  return WriteThroughTemporary(archive, options.replaceArchive, report, [&](platform::Handle out) {
    TProgressCount progress(options.progress, walk.Inputs());
    ArchiveOutput output(out, options, progress);
    std::string why;
    for (const TWriterInput& in : walk.Inputs()) {
      if (!output.Add(in, why)) {
        report(in.path, why);
        return false;
      }
    }
    if (!output.End(why)) {
      report(archive, why);
      return false;
    }
    return true;
  });
}

bool UpdateLhaArchive(const std::string& archive, const std::vector<std::string>& paths,
                      const TLhaWriterOptions& options, const TWriterReport& report) {
  if (!HeaderLevelFits(archive, options, report)) return false;
  const std::optional<platform::NodeInfo> target = platform::Inspect(archive, false);
  if (!target) return WriteLhaArchive(archive, paths, options, report);
  const std::unique_ptr<TFileStream32> old = OpenForUpdate(archive, *target, report);
  if (!old) return false;
  const auto size = static_cast<std::int64_t>(target->size);
  // Every header is read before anything is written: a damaged archive is left alone.
  const std::optional<std::int64_t> first = lha::SearchFirstHeader(*old);
  if (!first) {
    report(archive, "is not an LHA archive, or is damaged; it is left as it was");
    return false;
  }
  std::vector<TKeptEntry> entries;
  for (std::int64_t at = *first;;) {
    lha::TLhaHeader header;
    const auto read = [&old](std::uint8_t* buffer, std::size_t count) {
      return old->Read(buffer, count);
    };
    const lha::TLhaHeaderRead outcome = lha::ReadLhaHeader(*old, at, read, header);
    if (outcome == lha::TLhaHeaderRead::End) break;
    if (outcome != lha::TLhaHeaderRead::Entry || header.nextAt <= at || header.nextAt > size) {
      report(archive, "is damaged at byte " + std::to_string(at) + "; it is left as it was");
      return false;
    }
    const auto link = lha::LinkOf(header);
    entries.push_back({at, header.nextAt, link ? link->name : header.name, lha::UnixStampOf(header),
                       header.dosDate});
    at = header.nextAt;
  }

  const TInputRules rules = InputRules(options);
  TInputWalk walk(rules, report, IdOf(*target));
  for (const std::string& path : paths)
    walk.Add(path);
  if (!walk.Ok()) return false;

  return WriteThroughTemporary(archive, true, report, [&](platform::Handle out) {
    TProgressCount progress(options.progress, walk.Inputs());
    ArchiveOutput output(out, options, progress);
    std::string why;
    const auto copy = [&](std::int64_t at, std::int64_t count) {
      if (CopyBytes(*old, at, count, out, why)) return true;
      report(archive, why);
      return false;
    };
    const auto end = [&] {
      if (output.End(why)) return true;
      report(archive, why);
      return false;
    };
    // Whatever comes before the first header (a self-extractor's program) stays.
    const bool written =
        copy(0, *first) &&
        UpdateEntries(
            entries, walk.Inputs(),
            [&](const TKeptEntry& entry) { return copy(entry.at, entry.next - entry.at); },
            [&](const TWriterInput& in) {
              if (output.Add(in, why)) return true;
              report(in.path, why);
              return false;
            }) &&
        end();
    // Closed before the new archive is renamed over it, which Windows refuses while it is open.
    return old->Close() && written;
  });
}

}  // namespace quern
