// Where runs of one value start in a raster's pixels, 64 pixels at a time:
// the scans that handle a run at once (counting, painting) instead of each
// of its pixels.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace console {

// Pixels per scan step: one bit each in a 64-bit mask.
constexpr std::size_t kRunStep = 64;

// The set bits of x, without a library call on machines that have no
// instruction for it.
inline int set_bits(std::uint64_t x) {
  x -= (x >> 1) & 0x5555555555555555ull;
  x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
  x = (x + (x >> 4)) & 0x0f0f0f0f0f0f0f0full;
  return static_cast<int>((x * 0x0101010101010101ull) >> 56);
}

// Bit i set where pixel j + i differs from pixel j + i - 1 (8- or 16-bit
// words; v[j - 1] must be readable).
template <typename Word>
std::uint64_t run_starts(const Word* v, std::size_t j) {
  static_assert(sizeof(Word) == 1 || sizeof(Word) == 2);
#if defined(__SSE2__)
  std::uint64_t same = 0;
  const auto* p = reinterpret_cast<const std::uint8_t*>(v + j);
  const auto* q = reinterpret_cast<const std::uint8_t*>(v + j - 1);
  for (std::size_t part = 0; part < kRunStep * sizeof(Word) / 32; ++part) {
    const auto at = [&](const std::uint8_t* b, std::size_t k) {
      return _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 32 * part + 16 * k));
    };
    std::uint64_t bits;
    if constexpr (sizeof(Word) == 1) {
      const auto lo =
          static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(at(p, 0), at(q, 0))));
      const auto hi =
          static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(at(p, 1), at(q, 1))));
      bits = lo | std::uint64_t{hi} << 16;
    } else {
      bits = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(
          _mm_cmpeq_epi16(at(p, 0), at(q, 0)), _mm_cmpeq_epi16(at(p, 1), at(q, 1)))));
    }
    same |= bits << (32 / sizeof(Word) * part);
  }
  return ~same;
#else
  std::uint64_t starts = 0;
  for (std::size_t i = 0; i < kRunStep; ++i) starts |= std::uint64_t{v[j + i] != v[j + i - 1]} << i;
  return starts;
#endif
}

}  // namespace console
