#include "engine/lha/lha_locate.h"

#include <algorithm>
#include <vector>

#include "engine/lha/lha_format.h"
#include "engine/support/little_endian.h"

namespace quern::lha {

namespace {

// Level 3 headers begin with the size of their size fields, 4, where the others keep a size.
constexpr std::size_t kLevel3MinLength = 32;  // up to the first extended-header size
constexpr std::size_t kLevel2MaxLength = 0xFFFF;

bool MethodIdLooksRight(std::span<const std::uint8_t> b) {
  const auto lower = [](std::uint8_t c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
  };
  if (b[2] != '-' || b[6] != '-' || !lower(b[5])) return false;
  return (b[3] == 'l' && (b[4] == 'h' || b[4] == 'z')) || (b[3] == 'p' && b[4] == 'm');
}

// The Amiga self-extractor (LhASFX) is a hunk program whose code starts with the mark "SFX!",
// a version and the offset of its archive; its code carries an archive of its own, the usage
// text, which identification finds first.
std::optional<std::int64_t> AmigaSfxArchive(TStream32& archive) {
  constexpr std::uint32_t kHunkHeader = 0x3F3;
  constexpr std::size_t kMarkArea = 256;
  std::vector<std::uint8_t> head(kMarkArea);
  if (archive.Seek(0, soFromBeginning) != 0) return std::nullopt;
  head.resize(archive.Read(head.data(), head.size()));
  const auto be32 = [&](std::size_t i) {
    return std::uint32_t{head[i]} << 24 | std::uint32_t{head[i + 1]} << 16 |
           std::uint32_t{head[i + 2]} << 8 | head[i + 3];
  };
  if (head.size() < 4 || be32(0) != kHunkHeader) return std::nullopt;
  for (std::size_t i = 4; i + 12 <= head.size(); i += 2)
    if (std::equal(head.begin() + i, head.begin() + i + 4, "SFX!")) return be32(i + 8);
  return std::nullopt;
}

bool HeaderAt(TStream32& archive, std::int64_t at) {
  std::vector<std::uint8_t> head(512);
  if (archive.Seek(at, soFromBeginning) != at) return false;
  head.resize(archive.Read(head.data(), head.size()));
  return PlausibleHeader(head, at, archive.Size());
}

}  // namespace

bool PlausibleHeader(std::span<const std::uint8_t> b, std::int64_t at, std::int64_t fileSize) {
  if (b.size() < kBaseHeaderSize || !MethodIdLooksRight(b)) return false;
  const std::int64_t packed = LoadLe32(b.data() + 7);
  std::int64_t length = 0;
  switch (b[20]) {
    case 0:
    case 1: {
      length = std::int64_t{b[0]} + 2;
      if (b[0] < kMinHeaderSize || kBaseHeaderSize + std::size_t{b[21]} > std::size_t(length) ||
          b.size() < std::size_t(length))
        return false;
      std::uint8_t sum = 0;
      for (std::size_t i = 2; i < std::size_t(length); ++i)
        sum = static_cast<std::uint8_t>(sum + b[i]);
      if (sum != b[1]) return false;
      break;
    }
    case 2:
      length = LoadLe16(b.data());
      if (length < std::int64_t(kMinLevel2Length)) return false;
      break;
    case 3:
      if (b.size() < kLevel3MinLength || LoadLe16(b.data()) != 4) return false;
      length = LoadLe32(b.data() + 24);
      if (length < std::int64_t(kLevel3MinLength) || length > std::int64_t(kLevel2MaxLength) * 16)
        return false;
      break;
    default:
      return false;
  }
  return at + length + packed <= fileSize;
}

std::optional<std::int64_t> SearchFirstHeader(TStream32& archive, std::int64_t from) {
  const std::int64_t fileSize = archive.Size();
  const std::int64_t end = std::min(fileSize, kHeaderSearchLimit);
  if (from < 0 || from >= end) return std::nullopt;
  // Enough of the file for every header that can start inside the limit, and the one after it.
  std::vector<std::uint8_t> prefix(static_cast<std::size_t>(std::min(fileSize, end + 512) - from));
  if (archive.Seek(from, soFromBeginning) != from) return std::nullopt;
  prefix.resize(archive.Read(prefix.data(), prefix.size()));
  const std::span<const std::uint8_t> bytes(prefix);

  std::vector<std::uint8_t> next(512);
  for (std::size_t i = 0; i + 7 <= bytes.size() && from + std::int64_t(i) < end; ++i) {
    if (bytes[i + 2] != '-') continue;
    const std::int64_t at = from + std::int64_t(i);
    if (!PlausibleHeader(bytes.subspan(i), at, fileSize)) continue;
    // The chain must hold up one header further: the end of the file, an end mark or a header.
    std::int64_t after = at + LoadLe32(bytes.data() + i + 7);
    switch (bytes[i + 20]) {
      case 0:
      case 1:
        after += std::int64_t{bytes[i]} + 2;
        break;
      case 2:
        after += LoadLe16(bytes.data() + i);
        break;
      default:
        after += LoadLe32(bytes.data() + i + 24);
        break;
    }
    if (after >= fileSize) return at;
    if (archive.Seek(after, soFromBeginning) != after) continue;
    next.resize(512);
    next.resize(archive.Read(next.data(), next.size()));
    if (next.empty() || next[0] == 0 || PlausibleHeader(next, after, fileSize)) return at;
  }
  return std::nullopt;
}

std::optional<std::int64_t> ChainStart(TStream32& archive, TArcType type, std::int64_t offset) {
  if (type == atLha) return offset;
  if (const auto sfx = AmigaSfxArchive(archive); sfx && HeaderAt(archive, *sfx)) return sfx;
  if (type == atLhaExe) {
    if (HeaderAt(archive, offset)) return offset;
    // A method id inside the program: the archive is elsewhere, or the identified one stands.
    return SearchFirstHeader(archive).value_or(offset);
  }
  if (IsNoArchive(type)) return SearchFirstHeader(archive);
  return std::nullopt;
}

}  // namespace quern::lha
