/*
 * Builds BH archives byte by byte for tests. Each entry becomes a fixed-layout little-endian
 * header, then its name bytes, its extra bytes and its packed data, which are enciphered with the
 * traditional cipher when a password is set. DosDateTime, Crc32Of, PatternBytes and WordText
 * produce field values and file contents, and RawDeflate gives tests packed data to pass as
 * BhEntry::packed. Each optional BhEntry field replaces the derived value only when it is set, so
 * a header can be made to disagree with its data.
 */
#include "common/bh_writer.h"

#include <zlib.h>

#include "engine/crypt/cipher.h"

namespace quern::test {

namespace {

// Writes low byte first; each cast keeps only 8 bits, so bits above 16 are dropped.
void Put16(Bytes& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void Put32(Bytes& out, std::uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

}  // namespace

std::uint32_t DosDateTime(int year, int month, int day, int hour, int minute, int second) {
  // Seconds are stored halved. For example, 2024-05-17 10:30:42 gives date (44<<9)|(5<<5)|17 =
  // 0x58B1 and time (10<<11)|(30<<5)|21 = 0x53D5.
  const std::uint32_t date = static_cast<std::uint32_t>((year - 1980) << 9 | month << 5 | day);
  const std::uint32_t time = static_cast<std::uint32_t>(hour << 11 | minute << 5 | second / 2);
  return date << 16 | time;
}

std::uint32_t Crc32Of(const Bytes& data) {
  // Starting from 0 gives the standard CRC-32 of the bytes, and empty data gives 0.
  return static_cast<std::uint32_t>(crc32_z(0, data.data(), data.size()));
}

Bytes PatternBytes(std::size_t count, std::uint32_t seed) {
  Bytes out(count);
  // This is a xorshift generator. The +1 keeps seed 0 from starting at the all-zero state, which
  // would repeat forever. Each byte is the top 8 bits of the state.
  std::uint32_t x = seed * 2654435761u + 1;
  for (auto& b : out) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<std::uint8_t>(x >> 24);
  }
  return out;
}

Bytes WordText(std::size_t size, std::uint32_t seed) {
  static const char* const kWords[] = {"grain", "stone", "quern", "turns", "slowly", "and",
                                       "the",   "flour", "falls", "into",  "a",      "bowl"};
  const Bytes choices = PatternBytes(size, seed);
  Bytes text;
  // Each pass adds at least two bytes ("a" plus a separator), so i stays below size. The resize
  // below cuts off the last word.
  for (std::size_t i = 0; text.size() < size; ++i) {
    const std::string word = kWords[choices[i] % std::size(kWords)];
    text.insert(text.end(), word.begin(), word.end());
    // About one choice in nine ends a line instead of a word.
    text.push_back(choices[i] % 9 == 0 ? '\n' : ' ');
  }
  text.resize(size);
  return text;
}

namespace {

// The packed data as an encrypted entry stores them: the encryption header, then the data,
// enciphered by the rules of the entry's version.
Bytes Encrypt(const BhEntry& e, Bytes packed, std::uint32_t crc) {
  // Seeding from the packed size makes the same entry encrypt to the same bytes every time.
  Bytes header = PatternBytes(12, static_cast<std::uint32_t>(packed.size()) + 77);
  // The check byte defaults to the high byte of the DOS time when flag 0x08 is set, and to the
  // high byte of the CRC otherwise.
  header[11] = e.checkByte
                   ? *e.checkByte
                   : static_cast<std::uint8_t>((e.flags & 0x08) ? e.dosDateTime >> 8 : crc >> 24);
  TTraditionalCipher cipher;
  cipher.InitKeys(*e.password);
  cipher.EncodeBuffer(header.data(), header.size());
  if (e.version < 3) {
    // Old entries: stored data stay plain, compressed data start from fresh keys.
    if (e.method != 0) {
      cipher.InitKeys(*e.password);
      cipher.EncodeBuffer(packed.data(), packed.size());
    }
  } else {
    // From version 3 on, the data continue the key state left after the header rather than
    // starting again.
    cipher.EncodeBuffer(packed.data(), packed.size());
  }
  header.insert(header.end(), packed.begin(), packed.end());
  return header;
}

}  // namespace

Bytes RawDeflate(const Bytes& data, int level) {
  z_stream z{};
  // Window bits of -15 give raw Deflate with no zlib header or trailer; the return codes are not
  // checked.
  deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  // The bound plus slack lets the single Z_FINISH call complete.
  Bytes out(deflateBound(&z, data.size()) + 16);
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

Bytes BuildBhArchive(const std::vector<BhEntry>& entries) {
  Bytes out;
  for (const BhEntry& e : entries) {
    // The CRC is taken over the unpacked data, never over the packed or encrypted bytes.
    const std::uint32_t crc = e.crc ? *e.crc : Crc32Of(e.data);
    const Bytes packed = e.password ? Encrypt(e, e.packed ? *e.packed : e.data, crc)
                                    : (e.packed ? *e.packed : e.data);
    // The signature goes out as bytes 0x42 0x48 0x05 0x07.
    Put32(out, 0x07054842);
    Put16(out, e.headerWord);
    out.push_back(0);
    out.push_back(e.version);
    out.push_back(0);
    // Bit 0 is forced on whenever a password is set, whatever `flags` holds.
    out.push_back(static_cast<std::uint8_t>(e.flags | (e.password ? 0x01 : 0)));
    out.push_back(e.method);
    Put32(out, e.dosDateTime);
    // For an encrypted entry this size includes the 12-byte encryption header.
    Put32(out, static_cast<std::uint32_t>(packed.size()));
    Put32(out, e.unpackedSize ? *e.unpackedSize : static_cast<std::uint32_t>(e.data.size()));
    Put32(out, crc);
    Put16(out, e.attributes);
    Put32(out, 0);
    // An overridden length may disagree with the name bytes that follow.
    Put16(out, e.nameLength ? *e.nameLength : static_cast<std::uint32_t>(e.name.size()));
    Put16(out, static_cast<std::uint32_t>(e.extra.size()));
    out.insert(out.end(), e.name.begin(), e.name.end());
    out.insert(out.end(), e.extra.begin(), e.extra.end());
    out.insert(out.end(), packed.begin(), packed.end());
  }
  return out;
}

}  // namespace quern::test
