#include <cstdio>
#include <new>
#include <stdexcept>

#include "common/output_file.h"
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
  Counts c;
  for (std::size_t i = 0; i < n; ++i) {
    const Id v = console::load_le<Id>(ids + i * sizeof(Id));
    const auto u = static_cast<std::uint64_t>(static_cast<std::int64_t>(v));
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

namespace {

// The basedata file is opened before its buffer is reserved, so a missing
// file is told apart from a lack of memory.
template <typename Id>
std::vector<std::uint8_t> load_basedata(const std::string& path, std::size_t n) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) throw Fatal{basedata_unopened};
  std::fclose(f);
  std::vector<std::uint8_t> bytes;
  try {
    bytes.reserve(n * sizeof(Id));
  } catch (const std::bad_alloc&) {
    throw Fatal{input_memory};
  } catch (const std::length_error&) {
    throw Fatal{input_memory};
  }
  // A shorter file leaves the missing pixels at identifier 0.
  if (console::read_up_to(path, n * sizeof(Id), bytes) < 0) throw Fatal{basedata_unopened};
  return bytes;
}

template <typename Id>
int run_or_throw(std::FILE* in, std::FILE* out) {
  console::ParamStream stream(in);
  const Params p = read_params(stream);
  print_echo(out, p);
  const std::size_t n = pixel_count(p);

  StandTable table = make_table(p.max_stand_id);
  load_stand_file(p.stand_file, table);

  const std::vector<std::uint8_t> ids = load_basedata<Id>(p.basedata_file, n);
  std::vector<std::int16_t> classes;
  try {
    classes.resize(n);
  } catch (const std::bad_alloc&) {
    throw Fatal{output_memory};
  }
  const Counts c =
      map_pixels<Id>(ids.data(), n, table, p.internal_bg, p.external_bg, classes.data());

  if (console::write_whole_file(p.landscape_file, {{classes.data(), n * sizeof(std::int16_t)}}) !=
      console::WriteResult::ok)
    throw Fatal{landscape_unwritten};

  std::fprintf(out, "---------------\n");
  std::fprintf(out, "Total number of pixels in image: %ld\n", static_cast<long>(n));
  std::fprintf(out, "Number of pixels exceeding stand ID range: %ld\n",
               static_cast<long>(c.exceeding));
  std::fprintf(out, "Number of pixels with no stand in data file: %ld\n",
               static_cast<long>(c.no_stand));
  std::fprintf(out, "Number of pixels with stand ID value of 0: %ld\n",
               static_cast<long>(c.zero_id));
  std::fflush(out);
  std::fprintf(out, "FINISHED");
  std::fflush(out);
  return ok;
}

}  // namespace

template <typename Id>
int run_standmap(std::FILE* in, std::FILE* out) {
  try {
    return run_or_throw<Id>(in, out);
  } catch (const Fatal& f) {
    std::fflush(out);
    return f.status;
  }
}

template Counts map_pixels<std::uint16_t>(const std::uint8_t*, std::size_t, const StandTable&,
                                          std::int16_t, std::int16_t, std::int16_t*);
template Counts map_pixels<std::int32_t>(const std::uint8_t*, std::size_t, const StandTable&,
                                         std::int16_t, std::int16_t, std::int16_t*);
template int run_standmap<std::uint16_t>(std::FILE*, std::FILE*);
template int run_standmap<std::int32_t>(std::FILE*, std::FILE*);

}  // namespace standmap
