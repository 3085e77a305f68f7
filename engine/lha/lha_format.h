// The LHA archive format: a chain of entries, each a header followed by the packed data, that
// ends at a header whose first byte is 0 or at the end of the file. All integers little-endian.
// Three header levels share the first 21 bytes:
//
//   offset  size  level 0 and 1                           level 2
//   ------  ----  --------------------------------------  -----------------------------------
//        0     1  header size: header length - 2          total header length, low byte
//        1     1  header checksum (not verified)          total header length, high byte
//        2     5  method id, "-lh5-"                      same
//        7     4  packed size (level 1: with the          packed size
//                 extended headers that follow)
//       11     4  unpacked size                           same
//       15     4  MS-DOS time (low half) and date         Unix time (seconds since 1970, UTC)
//                 (high half), local
//       19     1  DOS attribute bits                      same
//       20     1  header level, 0 or 1                    2
//       21     1  name length N                           CRC-16 of the data, low byte
//
//   level 0 and 1, after the name (22 + N):               level 2, from offset 22:
//       22+N   2  CRC-16 of the unpacked data                 22   1  CRC-16, high byte
//       24+N   1  level 1: OS id ('M', 'U', 'A', ...)         23   1  OS id
//   level 1, the last 2 bytes of the header:                  24   2  first extended size
//           2     size of the first extended header           26      extended headers, then
//                 (0: none), the extended headers                     padding up to the length
//                 follow the header and count as packed data
//
// Level-0 headers of some systems carry their own fields after the CRC; they are no extended
// headers and are skipped with the rest of the header.
//
// Level 3 is level 2 with 4-byte sizes: bytes 0-1 hold 4 (the size of a size field), the
// total header length is at offset 24 (4 bytes), the first extended size at 28 (4 bytes), and
// every extended header ends with a 4-byte next size.
//
// Level-0 headers written on Unix keep after the CRC: 'U', a version byte, the Unix time (4),
// the mode (2), the user and group ids (2 each).
//
// An extended header of size S (given by the field before it) holds its type (1 byte), S - 3
// bytes of data and the size of the next one (2 bytes, 0 after the last; level 3: S - 5 bytes
// of data, a 4-byte next size):
//
//   type 0x01  file name, in place of the level-0/1 name; level 2 has no other
//   type 0x02  directory name, its parts separated by 0xFF (or "/"), put before the file name
//   type 0x42  the packed and unpacked sizes, 8 bytes each, for files of 4 GiB and more
//   type 0x50  Unix mode (2 bytes)
//   type 0x54  Unix time stamp (4 bytes)
//   others     header CRC, comments, Unix owner ids, OS/2 extended attributes, Amiga and
//              MorphOS metadata and other system attributes: skipped
//
// The next header starts at the header + 2 + header size (levels 0 and 1; the packed size of a
// level-1 header covers its extended headers) or at the header + total length (level 2), plus
// the packed size.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "../support/little_endian.h"

namespace quern::lha {

inline constexpr std::size_t kBaseHeaderSize = 22;   // bytes read before the level is known
inline constexpr std::size_t kMinHeaderSize = 22;    // smallest header size byte (levels 0, 1)
inline constexpr std::size_t kMinLevel2Length = 26;  // up to the first extended-header size
inline constexpr std::size_t kLevel2ExtendedAt = 24;

inline constexpr std::size_t kLevel3Length = 32;  // up to the first extended-header size
inline constexpr std::size_t kLevel3LengthAt = 24;
inline constexpr std::size_t kLevel3ExtendedAt = 28;
inline constexpr std::uint16_t kLevel3WordSize = 4;  // bytes 0-1 of a level-3 header
// The longest level-3 header read: as long as 16 level-2 headers, room for any metadata a
// system keeps (OS/2 extended attributes come to 64 KiB).
inline constexpr std::size_t kMaxLevel3Length = 0x10'0000;

inline constexpr std::uint8_t kExtFileName = 0x01;
inline constexpr std::uint8_t kExtDirectory = 0x02;
inline constexpr std::uint8_t kExtSizes = 0x42;  // 64-bit packed and unpacked sizes
inline constexpr std::uint8_t kExtUnixMode = 0x50;
inline constexpr std::uint8_t kExtUnixTime = 0x54;
inline constexpr std::size_t kExtOverhead = 3;  // the type byte and the next size (levels 1, 2)

// What an entry's method id stands for.
enum class TLhaMethod : std::uint8_t {
  Stored,  // "-lh0-", LArc's "-lz4-", PMarc's "-pm0-": the data as they are
  Lh1,     // "-lh1-": adaptive Huffman over a 4 KiB window
  Lh2,     // "-lh2-": adaptive Huffman over an 8 KiB window
  Lh3,     // "-lh3-": static Huffman blocks over an 8 KiB window
  Lh4,     // "-lh4-" to "-lh7-": static Huffman blocks, 4 KiB to 64 KiB windows
  Lh5,
  Lh6,
  Lh7,
  Lhx,          // "-lhx-": the -lh5- to -lh7- coding over a 512 KiB window
  Lzs,          // LArc's "-lzs-": LZSS over a 2 KiB window
  Lz5,          // LArc's "-lz5-": LZSS over a 4 KiB window
  Pm1,          // PMarc's "-pm1-": LZSS over a 16 KiB window, fixed codes
  Pm2,          // PMarc's "-pm2-": LZSS over an 8 KiB window, codes sent in the stream
  Extractor,    // PMarc's "-pms-": a self-extractor's program ahead of the archive, no entry
  Directory,    // "-lhd-": no data, the directory is made
  Unsupported,  // any other id: listed, then refused when extracted
};

// The method of a five-byte id; the letter alone is not enough, LArc's "-lz5-" is no "-lh5-".
constexpr TLhaMethod MethodOfId(char dash1, char m1, char m2, char letter, char dash2) {
  if (dash1 != '-' || dash2 != '-') return TLhaMethod::Unsupported;
  if (m1 == 'l' && m2 == 'h') {
    switch (letter) {
      case '0':
        return TLhaMethod::Stored;
      case '1':
        return TLhaMethod::Lh1;
      case '2':
        return TLhaMethod::Lh2;
      case '3':
        return TLhaMethod::Lh3;
      case '4':
        return TLhaMethod::Lh4;
      case '5':
        return TLhaMethod::Lh5;
      case '6':
        return TLhaMethod::Lh6;
      case '7':
        return TLhaMethod::Lh7;
      case 'x':
        return TLhaMethod::Lhx;
      case 'd':
        return TLhaMethod::Directory;
      default:
        return TLhaMethod::Unsupported;
    }
  }
  if (m1 == 'l' && m2 == 'z') {
    switch (letter) {
      case '4':
        return TLhaMethod::Stored;
      case 's':
        return TLhaMethod::Lzs;
      case '5':
        return TLhaMethod::Lz5;
      default:
        return TLhaMethod::Unsupported;
    }
  }
  if (m1 == 'p' && m2 == 'm') {
    switch (letter) {
      case '0':
        return TLhaMethod::Stored;
      case '1':
        return TLhaMethod::Pm1;
      case '2':
        return TLhaMethod::Pm2;
      case 's':
        return TLhaMethod::Extractor;
      default:
        return TLhaMethod::Unsupported;
    }
  }
  return TLhaMethod::Unsupported;
}
static_assert(MethodOfId('-', 'l', 'z', '5', '-') == TLhaMethod::Lz5);
static_assert(MethodOfId('-', 'l', 'h', '5', 'x') == TLhaMethod::Unsupported);
static_assert(MethodOfId('-', 'p', 'm', '2', '-') == TLhaMethod::Pm2);

// A typed view of the first 22 bytes of a header, kept as read.
class TLhaBaseHeader {
 public:
  std::array<std::uint8_t, kBaseHeaderSize> bytes{};

  std::uint8_t HeaderSize() const { return bytes[0]; }
  // Level 2: the whole header's length, extended headers included.
  std::uint16_t TotalLength() const { return U16(0); }
  char MethodByte(std::size_t i) const { return static_cast<char>(bytes[2 + i]); }
  char MethodLetter() const { return MethodByte(3); }
  TLhaMethod Method() const {
    return MethodOfId(MethodByte(0), MethodByte(1), MethodByte(2), MethodByte(3), MethodByte(4));
  }
  std::uint32_t PackedSize() const { return U32(7); }
  std::uint32_t UnpackedSize() const { return U32(11); }
  std::uint32_t TimeStamp() const { return U32(15); }
  std::uint8_t Attributes() const { return bytes[19]; }
  std::uint8_t Level() const { return bytes[20]; }
  std::uint8_t NameLength() const { return bytes[21]; }
  // A "-pms-" header's other fields are its program's bytes: only the header size and the
  // packed size lead past it.
  std::int64_t ExtractorSpan() const { return 2 + std::int64_t{HeaderSize()} + PackedSize(); }

 private:
  std::uint16_t U16(std::size_t at) const { return LoadLe16(bytes.data() + at); }
  std::uint32_t U32(std::size_t at) const { return LoadLe32(bytes.data() + at); }
};
static_assert(sizeof(TLhaBaseHeader) == kBaseHeaderSize);

}  // namespace quern::lha
