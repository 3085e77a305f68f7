#include "engine/support/crc.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#ifdef QUERN_HAVE_ISAL
#include <isa-l/crc.h>
#else
#include <zlib.h>
#endif

namespace quern {

std::uint32_t Crc32Update(std::uint32_t crc, const std::uint8_t* data, std::size_t count) {
  // Both libraries keep the register complemented on both sides of their loop; undo that to
  // advance ours. ISA-L picks carry-less multiplication when the CPU has it, at memory speed.
#ifdef QUERN_HAVE_ISAL
  return ~crc32_gzip_refl(~crc, data, count);
#else
  return ~static_cast<std::uint32_t>(crc32_z(~crc, data, count));
#endif
}

namespace {

// Eight bytes a step: table k holds what a byte does to the register when k more bytes follow it
// (table 0 is the one-byte table).
constexpr std::array<std::array<std::uint16_t, 256>, 8> MakeCrc16Slices() {
  std::array<std::array<std::uint16_t, 256>, 8> slices{};
  slices[0] = kCrc16Table;
  for (std::size_t k = 1; k < 8; ++k)
    for (std::size_t i = 0; i < 256; ++i)
      slices[k][i] = static_cast<std::uint16_t>((slices[k - 1][i] >> 8) ^
                                                kCrc16Table[slices[k - 1][i] & 0xFF]);
  return slices;
}
constexpr auto kCrc16Slices = MakeCrc16Slices();

// Eight bytes a step by the tables.
std::uint16_t Crc16Slices(std::uint16_t crc, const std::uint8_t* data, std::size_t count) {
  const auto& t = kCrc16Slices;
  for (; count >= 8; count -= 8, data += 8) {
    crc = static_cast<std::uint16_t>(t[7][(crc ^ data[0]) & 0xFF] ^ t[6][(crc >> 8) ^ data[1]] ^
                                     t[5][data[2]] ^ t[4][data[3]] ^ t[3][data[4]] ^ t[2][data[5]] ^
                                     t[1][data[6]] ^ t[0][data[7]]);
  }
  for (; count > 0; --count, ++data)
    crc = static_cast<std::uint16_t>(kCrc16Table[(crc ^ *data) & 0xFF] ^ (crc >> 8));
  return crc;
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define QUERN_CRC16_FOLDING 1

// Sixty-four bytes a step by carry-less multiplication, on CPUs that have it. The register is
// reflected: the first byte's lowest bit is the message's highest power of x. A 16-byte block A
// followed by `distance` more bits of message counts as A * x^distance, and modulo the CRC's
// polynomial that is the product of A's two halves with two constants of 16 bits: the product
// takes the place of the block `distance` bits on, and the CRC of what is left is the CRC of
// the whole. Four blocks are folded at once, 512 bits on, then into one, and the last block's
// CRC is read off by the tables.
//
// The constants are x^(distance + 64 - 1) and x^(distance - 1) modulo the polynomial, times x,
// written reflected into 64 bits: a reflected product comes out one place short, and the extra
// x puts it back.
constexpr std::uint64_t FoldConstant(unsigned power) {
  std::uint32_t r = 1;  // x^power modulo x^16 + x^15 + x^2 + 1
  for (unsigned i = 0; i < power; ++i) {
    r <<= 1;
    if (r & 0x10000) r ^= 0x18005;
  }
  r <<= 1;
  std::uint64_t reflected = 0;
  for (unsigned d = 1; d <= 16; ++d)
    if (r & (1u << d)) reflected |= std::uint64_t{1} << (64 - d);
  return reflected;
}

#define QUERN_FOLDING_TARGET __attribute__((target("pclmul,sse4.1")))

QUERN_FOLDING_TARGET inline __m128i Load(const std::uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// The block's two halves times their constants, in place of `next`.
QUERN_FOLDING_TARGET inline __m128i Fold(__m128i block, __m128i constants, __m128i next) {
  const __m128i high = _mm_clmulepi64_si128(block, constants, 0x00);
  const __m128i low = _mm_clmulepi64_si128(block, constants, 0x11);
  return _mm_xor_si128(_mm_xor_si128(high, low), next);
}

QUERN_FOLDING_TARGET std::uint16_t Crc16Folded(std::uint16_t crc, const std::uint8_t* data,
                                               std::size_t count) {
  const __m128i by512 = _mm_set_epi64x(static_cast<long long>(FoldConstant(511)),
                                       static_cast<long long>(FoldConstant(575)));
  const __m128i by128 = _mm_set_epi64x(static_cast<long long>(FoldConstant(127)),
                                       static_cast<long long>(FoldConstant(191)));

  // The register is added into the first two bytes: their CRC from 0 is then the same.
  __m128i x0 = _mm_xor_si128(Load(data), _mm_cvtsi32_si128(crc));
  __m128i x1 = Load(data + 16), x2 = Load(data + 32), x3 = Load(data + 48);
  data += 64;
  count -= 64;
  for (; count >= 64; data += 64, count -= 64) {
    x0 = Fold(x0, by512, Load(data));
    x1 = Fold(x1, by512, Load(data + 16));
    x2 = Fold(x2, by512, Load(data + 32));
    x3 = Fold(x3, by512, Load(data + 48));
  }
  __m128i x = Fold(Fold(Fold(x0, by128, x1), by128, x2), by128, x3);
  for (; count >= 16; data += 16, count -= 16)
    x = Fold(x, by128, Load(data));
  alignas(16) std::uint8_t last[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(last), x);
  return Crc16Slices(Crc16Slices(0, last, sizeof last), data, count);
}

bool HaveCarrylessMultiply() {
  static const bool have = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  return have;
}
#endif

}  // namespace

std::uint16_t Crc16Update(std::uint16_t crc, const std::uint8_t* data, std::size_t count) {
#ifdef QUERN_CRC16_FOLDING
  if (count >= 128 && HaveCarrylessMultiply()) return Crc16Folded(crc, data, count);
#endif
  return Crc16Slices(crc, data, count);
}

}  // namespace quern
