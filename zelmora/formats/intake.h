// The cell intake rule shared by every image reader: recodes the two
// background values and records the class range, the border switch and the
// background kinds.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cstdio>

#include "zelmora/grid/landscape.h"

namespace zelmora {

// A reader's message: printed on out and kept in what land's read said.
void say_of_read(Landscape& land, std::FILE* out, const std::string& text);
// A reader's warning: printed on standard error and kept likewise.
void warn_of_read(Landscape& land, const std::string& text);

class CellIntake {
 public:
  // Takes the cells of land (whose findings it resets) with the run's
  // background value b; its background counts are said on out (and kept in
  // land's read notes).
  CellIntake(int b, Landscape& land, std::FILE* out);

  // Takes one cell value as read from the file and returns the code to store.
  Cell take(int v);
  // Takes n values in file order into out, as take would one at a time; the
  // side results are gathered without a branch a cell, so that whole chunks
  // of a file go through quickly.
  void take_all(const std::int16_t* values, Cell* out, std::size_t n);

  // Closes the intake after the last cell: sets code_limit and bg_kinds and
  // prints the background counts. Refuses (Fatal) an image that held a
  // reserved cell code, naming path.
  void finish(const std::string& path);

  // What the cells taken so far held: the largest absolute value other than
  // the background values, the first reserved mark (0 for none), and how many
  // were exterior background.
  int max_abs() const { return max_abs_; }
  int reserved() const { return reserved_; }
  std::int64_t exterior() const { return exterior_; }

 private:
  int background_;
  Landscape& land_;
  std::FILE* out_;
  int max_abs_ = 0;
  std::int64_t exterior_ = 0;
  std::int64_t interior_ = 0;
  int reserved_ = 0;  // first reserved code met, 0 when none
};

// True for the codes the stages write into the grid themselves; they all lie
// in -999..-777.
inline bool is_reserved_code(int v) {
  if (v < EXTERIOR_BG || v > VISITED) return false;
  switch (v) {
    case INTERIOR_BG:
    case EXTERIOR_BG:
    case VISITED:
    case TO_INTERIOR:
    case TO_EXTERIOR:
    case EDGE_MARK:
    case INNER_MARK:
    case COUNTED:
      return true;
    default:
      return false;
  }
}

// Inline: every reader calls it once a cell.
inline Cell CellIntake::take(int v) {
  const int b = background_;
  if (v != b && v != -b) {
    if (v < 0) land_.has_border = true;
    if (v >= 0 && v < land_.class_min) land_.class_min = v;
    if (v > land_.class_max) land_.class_max = v;
    if (v >= 0) ++land_.landscape_cells;
    int a = std::abs(v);
    if (a > max_abs_) max_abs_ = a;
    if (reserved_ == 0 && is_reserved_code(v)) reserved_ = v;
  }
  if (v == -b) {
    ++exterior_;
    return EXTERIOR_BG;
  }
  if (v == b) {
    ++interior_;
    return INTERIOR_BG;
  }
  return static_cast<Cell>(v);
}

inline void CellIntake::take_all(const std::int16_t* values, Cell* out, std::size_t n) {
  const int b = background_;
  int lowest = land_.class_min;
  int highest = land_.class_max;
  int largest = max_abs_;
  std::int64_t landscape = 0, exterior = 0, interior = 0;
  bool negative = false, maybe_reserved = false;
  std::size_t i = 0;
#if defined(__SSE2__)
  {
    // Eight cells at a time in 16-bit lanes: masks of all ones for the
    // background values (none where a background value lies outside 16
    // bits), running minimum and maximum lanes, and counts that subtract
    // each mask. The counts are folded every 4096 rounds, before a lane can
    // overflow.
    const bool ext_fits = -b >= -32768 && -b <= 32767;
    const bool in_fits = b >= -32768 && b <= 32767;
    const __m128i ext_code = _mm_set1_epi16(static_cast<std::int16_t>(ext_fits ? -b : 0));
    const __m128i in_code = _mm_set1_epi16(static_cast<std::int16_t>(in_fits ? b : 0));
    const __m128i ext_ok = _mm_set1_epi16(static_cast<std::int16_t>(ext_fits ? -1 : 0));
    const __m128i in_ok = _mm_set1_epi16(static_cast<std::int16_t>(in_fits ? -1 : 0));
    const __m128i ext_bg = _mm_set1_epi16(EXTERIOR_BG);
    const __m128i int_bg = _mm_set1_epi16(INTERIOR_BG);
    const __m128i minus_one = _mm_set1_epi16(-1);
    const __m128i top = _mm_set1_epi16(32767);
    const __m128i bottom = _mm_set1_epi16(-32768);
    const __m128i below_reserved = _mm_set1_epi16(EXTERIOR_BG - 1);
    const __m128i above_reserved = _mm_set1_epi16(VISITED + 1);
    __m128i low = top, high = bottom, big = bottom;  // big: |v| - 32768
    __m128i neg = _mm_setzero_si128(), reserved = _mm_setzero_si128();
    auto lanes_sum = [](__m128i counts) {
      // Counts of up to 4096 a lane, taken as 16-bit unsigned.
      alignas(16) std::uint16_t lane[8];
      _mm_store_si128(reinterpret_cast<__m128i*>(lane), counts);
      std::int64_t sum = 0;
      for (const std::uint16_t c : lane) sum += c;
      return sum;
    };
    while (i + 8 <= n) {
      const std::size_t rounds = std::min<std::size_t>((n - i) / 8, 4096);
      __m128i land = _mm_setzero_si128(), exts = land, ins = land;
      for (std::size_t r = 0; r < rounds; ++r, i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values + i));
        const __m128i ext = _mm_and_si128(_mm_cmpeq_epi16(v, ext_code), ext_ok);
        const __m128i in = _mm_andnot_si128(ext, _mm_and_si128(_mm_cmpeq_epi16(v, in_code), in_ok));
        const __m128i bg = _mm_or_si128(ext, in);
        const __m128i code =
            _mm_or_si128(_mm_andnot_si128(bg, v),
                         _mm_or_si128(_mm_and_si128(ext, ext_bg), _mm_and_si128(in, int_bg)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), code);
        const __m128i cls = _mm_andnot_si128(bg, _mm_cmpgt_epi16(v, minus_one));
        const __m128i negv = _mm_andnot_si128(bg, _mm_cmpgt_epi16(_mm_setzero_si128(), v));
        land = _mm_sub_epi16(land, cls);
        exts = _mm_sub_epi16(exts, ext);
        ins = _mm_sub_epi16(ins, in);
        neg = _mm_or_si128(neg, negv);
        low = _mm_min_epi16(low, _mm_or_si128(_mm_and_si128(cls, v), _mm_andnot_si128(cls, top)));
        high =
            _mm_max_epi16(high, _mm_or_si128(_mm_andnot_si128(bg, v), _mm_and_si128(bg, bottom)));
        // |v| as 16-bit unsigned (32768 for -32768), moved down by 32768
        // to compare signed; 0 for background cells.
        const __m128i sign = _mm_srai_epi16(v, 15);
        const __m128i abs = _mm_sub_epi16(_mm_xor_si128(v, sign), sign);
        big = _mm_max_epi16(big, _mm_xor_si128(_mm_andnot_si128(bg, abs), bottom));
        reserved = _mm_or_si128(
            reserved, _mm_andnot_si128(bg, _mm_and_si128(_mm_cmpgt_epi16(v, below_reserved),
                                                         _mm_cmpgt_epi16(above_reserved, v))));
      }
      landscape += lanes_sum(land);
      exterior += lanes_sum(exts);
      interior += lanes_sum(ins);
    }
    alignas(16) std::int16_t lane[3][8];
    _mm_store_si128(reinterpret_cast<__m128i*>(lane[0]), low);
    _mm_store_si128(reinterpret_cast<__m128i*>(lane[1]), high);
    _mm_store_si128(reinterpret_cast<__m128i*>(lane[2]), big);
    // Lanes still at 32767 or -32768 change nothing: the class range starts
    // inside 9999 .. -9999.
    for (int k = 0; k < 8; ++k) {
      if (lane[0][k] != 32767) lowest = std::min(lowest, static_cast<int>(lane[0][k]));
      if (lane[1][k] != -32768) highest = std::max(highest, static_cast<int>(lane[1][k]));
      largest = std::max(largest, lane[2][k] + 32768);
    }
    negative = _mm_movemask_epi8(neg) != 0;
    maybe_reserved = _mm_movemask_epi8(reserved) != 0;
  }
#endif
  for (; i < n; ++i) {
    const int v = values[i];
    const bool ext = v == -b;
    const bool in = v == b && !ext;
    const bool kept = !ext && !in;
    exterior += ext;
    interior += in;
    out[i] = ext ? EXTERIOR_BG : in ? INTERIOR_BG : static_cast<Cell>(v);
    const bool cls = kept && v >= 0;
    landscape += cls;
    negative |= kept && v < 0;
    if (cls) lowest = std::min(lowest, v);
    if (kept) highest = std::max(highest, v);
    if (kept) largest = std::max(largest, std::abs(v));
    maybe_reserved |= kept && v >= EXTERIOR_BG && v <= VISITED;
  }
  if (negative) land_.has_border = true;
  land_.class_min = lowest;
  land_.class_max = highest;
  land_.landscape_cells += landscape;
  max_abs_ = largest;
  exterior_ += exterior;
  interior_ += interior;
  // The first reserved code in file order, looked for only when one may be
  // there.
  if (maybe_reserved && reserved_ == 0)
    for (std::size_t k = 0; k < n && reserved_ == 0; ++k) {
      const int v = values[k];
      if (v != b && v != -b && is_reserved_code(v)) reserved_ = v;
    }
}

}  // namespace zelmora
