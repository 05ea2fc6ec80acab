#include <algorithm>

#include "common/raw_raster.h"
#include "standmap/standmap.h"

namespace standmap {

namespace {

// The per-pixel decision over identifiers 0 .. range_max; class_of gives a
// stand's class or -1, and before(u) is told of an identifier a few pixels
// ahead, so that a table's reads for stands far apart may overlap.
template <typename Id, typename ClassOf, typename Before>
Counts map_with(const std::uint8_t* ids, std::size_t n, std::uint64_t range_max, ClassOf class_of,
                Before before, std::int16_t internal_bg, std::int16_t external_bg,
                std::int16_t* out) {
  static_assert(std::is_same_v<Id, std::uint16_t> || std::is_same_v<Id, std::int32_t>);
  // A negative identifier turns into a huge unsigned one, so a single
  // comparison tells every identifier outside 0 .. maximum.
  auto id_at = [ids](std::size_t i) {
    return static_cast<std::uint64_t>(
        static_cast<std::int64_t>(console::load_le<Id>(ids + i * sizeof(Id))));
  };
  constexpr std::size_t ahead = 16;
  Counts c;
  for (std::size_t i = 0; i < n; ++i) {
    if (i + ahead < n) before(id_at(i + ahead));
    const std::uint64_t u = id_at(i);
    std::int16_t cls;
    if (u > range_max) {
      cls = internal_bg;
      ++c.exceeding;
    } else if (u == 0) {
      cls = external_bg;
      ++c.zero_id;
    } else if ((cls = class_of(u)) == -1) {
      cls = internal_bg;
      ++c.no_stand;
    }
    out[i] = cls;
  }
  return c;
}

}  // namespace

template <typename Id>
Counts map_pixels(const std::uint8_t* ids, std::size_t n, const StandTable& table,
                  std::int16_t internal_bg, std::int16_t external_bg, std::int16_t* out) {
  const std::uint64_t max_id = table.size() - 1;
  const std::int16_t* classes = table.data();
  return map_with<Id>(
      ids, n, max_id, [classes](std::uint64_t u) { return classes[u]; },
      [classes, max_id](std::uint64_t u) { __builtin_prefetch(classes + std::min(u, max_id)); },
      internal_bg, external_bg, out);
}

template <typename Id>
Counts map_pixels(const std::uint8_t* ids, std::size_t n, const StandLookup& lookup,
                  std::int16_t internal_bg, std::int16_t external_bg, std::int16_t* out) {
  const StandTable& table = lookup.direct();
  // The common case: a direct table over the whole range.
  if (table.size() == lookup.range_max() + 1)
    return map_pixels<Id>(ids, n, table, internal_bg, external_bg, out);
  return map_with<Id>(
      ids, n, lookup.range_max(), [&lookup](std::uint64_t u) { return lookup.class_of(u); },
      [](std::uint64_t) {}, internal_bg, external_bg, out);
}

template Counts map_pixels<std::uint16_t>(const std::uint8_t*, std::size_t, const StandTable&,
                                          std::int16_t, std::int16_t, std::int16_t*);
template Counts map_pixels<std::int32_t>(const std::uint8_t*, std::size_t, const StandTable&,
                                         std::int16_t, std::int16_t, std::int16_t*);
template Counts map_pixels<std::uint16_t>(const std::uint8_t*, std::size_t, const StandLookup&,
                                          std::int16_t, std::int16_t, std::int16_t*);
template Counts map_pixels<std::int32_t>(const std::uint8_t*, std::size_t, const StandLookup&,
                                         std::int16_t, std::int16_t, std::int16_t*);

}  // namespace standmap
