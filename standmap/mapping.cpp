#include <algorithm>

#include "common/raw_raster.h"
#include "standmap/standmap.h"

namespace standmap {

template <typename Id>
Counts map_pixels(const std::uint8_t* ids, std::size_t n, const StandTable& table,
                  std::int16_t internal_bg, std::int16_t external_bg, std::int16_t* out) {
  static_assert(std::is_same_v<Id, std::uint16_t> || std::is_same_v<Id, std::int32_t>);
  // A negative identifier turns into a huge unsigned one, so a single
  // comparison tells every identifier outside 0 .. maximum.
  const std::uint64_t max_id = table.size() - 1;
  const std::int16_t* classes = table.data();
  auto id_at = [ids](std::size_t i) {
    return static_cast<std::uint64_t>(
        static_cast<std::int64_t>(console::load_le<Id>(ids + i * sizeof(Id))));
  };
  // Neighbouring pixels may name stands far apart in a large table: asking
  // for the entry a few pixels ahead lets those reads overlap.
  constexpr std::size_t ahead = 16;
  Counts c;
  for (std::size_t i = 0; i < n; ++i) {
    if (i + ahead < n) __builtin_prefetch(classes + std::min(id_at(i + ahead), max_id));
    const std::uint64_t u = id_at(i);
    std::int16_t cls;
    if (u > max_id) {
      cls = internal_bg;
      ++c.exceeding;
    } else if (u == 0) {
      cls = external_bg;
      ++c.zero_id;
    } else if ((cls = classes[u]) == -1) {
      cls = internal_bg;
      ++c.no_stand;
    }
    out[i] = cls;
  }
  return c;
}

template Counts map_pixels<std::uint16_t>(const std::uint8_t*, std::size_t, const StandTable&,
                                          std::int16_t, std::int16_t, std::int16_t*);
template Counts map_pixels<std::int32_t>(const std::uint8_t*, std::size_t, const StandTable&,
                                         std::int16_t, std::int16_t, std::int16_t*);

}  // namespace standmap
