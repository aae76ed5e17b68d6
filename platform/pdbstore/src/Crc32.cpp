// CRC-32 by folding: the 128-bit register is carried forward 512 or 128 bits
// at a time by carry-less multiplication with x^k mod P, then reduced to 32
// bits (Barrett). Bits are reflected, as in zlib: the constants below are
// those powers of x, reflected, for P = the zlib polynomial 0x104C11DB7.
#include "Crc32.h"

#include <zlib.h>

#include <algorithm>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ORVEND_CRC_FOLD 1
#endif

namespace pdbstore {
namespace {

uint32_t crc32ByZlib(uint32_t crc, const uint8_t* bytes, size_t n) {
  // zlib takes at most UINT_MAX bytes a call.
  while (n > 0) {
    const size_t part = std::min<size_t>(n, size_t(1) << 30);
    crc = uint32_t(::crc32(crc, bytes, uInt(part)));
    bytes += part;
    n -= part;
  }
  return crc;
}

#ifdef ORVEND_CRC_FOLD

constexpr uint64_t kFold4Low = 0x154442bd4;   // x^(4*128+32) mod P
constexpr uint64_t kFold4High = 0x1c6e41596;  // x^(4*128-32) mod P
constexpr uint64_t kFold1Low = 0x1751997d0;   // x^(128+32) mod P
constexpr uint64_t kFold1High = 0x0ccaa009e;  // x^(128-32) mod P
constexpr uint64_t kFold64 = 0x163cd6124;     // x^64 mod P
constexpr uint64_t kPoly = 0x1db710641;       // P
constexpr uint64_t kMu = 0x1f7011641;         // x^64 / P

#define ORVEND_FOLD_TARGET __attribute__((target("pclmul,sse4.1")))

ORVEND_FOLD_TARGET inline __m128i load16(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// x carried over the distance k stands for, added to next.
ORVEND_FOLD_TARGET inline __m128i fold(__m128i x, __m128i k, __m128i next) {
  return _mm_xor_si128(
      _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)), next);
}

// The CRC register (without zlib's inversions) after n bytes from reg.
// REQUIRES: n >= 64, n a multiple of 16.
ORVEND_FOLD_TARGET uint32_t foldBlocks(const uint8_t* p, size_t n, uint32_t reg) {
  __m128i x1 = _mm_xor_si128(load16(p), _mm_cvtsi32_si128(int(reg)));
  __m128i x2 = load16(p + 16), x3 = load16(p + 32), x4 = load16(p + 48);
  p += 64;
  n -= 64;
  // Four registers side by side, 64 bytes a round: the multiplications of
  // one do not wait for those of another.
  const __m128i k4 = _mm_set_epi64x(int64_t(kFold4High), int64_t(kFold4Low));
  for (; n >= 64; p += 64, n -= 64) {
    x1 = fold(x1, k4, load16(p));
    x2 = fold(x2, k4, load16(p + 16));
    x3 = fold(x3, k4, load16(p + 32));
    x4 = fold(x4, k4, load16(p + 48));
  }
  const __m128i k1 = _mm_set_epi64x(int64_t(kFold1High), int64_t(kFold1Low));
  x1 = fold(x1, k1, x2);
  x1 = fold(x1, k1, x3);
  x1 = fold(x1, k1, x4);
  for (; n >= 16; p += 16, n -= 16) x1 = fold(x1, k1, load16(p));
  // 128 bits to 64, then to 32 plus the 64-bit remainder's high part.
  x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), _mm_clmulepi64_si128(x1, k1, 0x10));
  const __m128i low32 = _mm_set_epi32(0, 0, 0, -1);
  x1 = _mm_xor_si128(_mm_srli_si128(x1, 4),
                     _mm_clmulepi64_si128(_mm_and_si128(x1, low32),
                                          _mm_set_epi64x(0, int64_t(kFold64)), 0x00));
  // Barrett: the quotient by x^64 / P, times P, leaves the remainder.
  const __m128i poly = _mm_set_epi64x(int64_t(kMu), int64_t(kPoly));
  __m128i q = _mm_clmulepi64_si128(_mm_and_si128(x1, low32), poly, 0x10);
  q = _mm_clmulepi64_si128(_mm_and_si128(q, low32), poly, 0x00);
  return uint32_t(_mm_extract_epi32(_mm_xor_si128(x1, q), 1));
}

bool canFold() {
  static const bool can = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  return can;
}

#endif

}  // namespace

uint32_t crc32Continued(uint32_t crc, const uint8_t* bytes, size_t n) {
#ifdef ORVEND_CRC_FOLD
  if (n >= 64 && canFold()) {
    const size_t blocks = n & ~size_t(15);
    crc = ~foldBlocks(bytes, blocks, ~crc);
    bytes += blocks;
    n -= blocks;
  }
#endif
  return crc32ByZlib(crc, bytes, n);
}

}  // namespace pdbstore
