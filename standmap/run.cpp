#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

#include "common/output_file.h"
#include "common/raw_raster.h"
#include "standmap/standmap.h"

namespace standmap {

namespace {

// Pixels mapped per block when the rasters are streamed.
constexpr std::size_t block_pixels = std::size_t{1} << 20;

struct Mapping {
  const StandTable& table;
  std::int16_t internal_bg, external_bg;
};

template <typename T>
void reserve_or(std::vector<T>& v, std::size_t n, int status) {
  try {
    v.reserve(n);
  } catch (const std::bad_alloc&) {
    throw Fatal{status};
  } catch (const std::length_error&) {
    throw Fatal{status};
  }
}

bool same_file(std::FILE* opened, const std::string& path) {
  struct stat a, b;
  return fstat(fileno(opened), &a) == 0 && stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

// Both rasters whole in memory: needed when the landscape file is the
// basedata file, which must be read in full before it is truncated.
template <typename Id>
Counts convert_in_memory(const Params& p, std::size_t n, const Mapping& m) {
  std::vector<std::uint8_t> ids;
  reserve_or(ids, n * sizeof(Id), input_memory);
  // A shorter file leaves the missing pixels at identifier 0.
  if (console::read_up_to(p.basedata_file, n * sizeof(Id), ids) < 0) throw Fatal{basedata_unopened};
  std::vector<std::int16_t> classes;
  reserve_or(classes, n, output_memory);
  classes.resize(n);
  const Counts c =
      map_pixels<Id>(ids.data(), n, m.table, m.internal_bg, m.external_bg, classes.data());
  if (console::write_whole_file(p.landscape_file, {{classes.data(), n * sizeof(std::int16_t)}}) !=
      console::WriteResult::ok)
    throw Fatal{landscape_unwritten};
  return c;
}

// One pass over both files in blocks, so the work is that of reading and
// writing them, whatever the raster's size.
template <typename Id>
Counts convert_streaming(std::FILE* in, const Params& p, std::size_t n, const Mapping& m) {
  const std::size_t block = std::min(n, block_pixels);
  std::vector<std::uint8_t> ids;
  reserve_or(ids, block * sizeof(Id), input_memory);
  ids.resize(block * sizeof(Id));
  std::vector<std::int16_t> classes;
  reserve_or(classes, block, output_memory);
  classes.resize(block);

  std::FILE* out = std::fopen(p.landscape_file.c_str(), "wb");
  if (!out) throw Fatal{landscape_unwritten};
  Counts total;
  bool written = true, at_end = false;
  for (std::size_t done = 0; done < n;) {
    const std::size_t k = std::min(block_pixels, n - done);
    const std::size_t want = k * sizeof(Id);
    const std::size_t got = at_end ? 0 : std::fread(ids.data(), 1, want, in);
    // A shorter file leaves the missing pixels at identifier 0.
    if (got < want) {
      at_end = true;
      std::memset(ids.data() + got, 0, want - got);
    }
    const Counts c =
        map_pixels<Id>(ids.data(), k, m.table, m.internal_bg, m.external_bg, classes.data());
    total.exceeding += c.exceeding;
    total.no_stand += c.no_stand;
    total.zero_id += c.zero_id;
    if (std::fwrite(classes.data(), sizeof(std::int16_t), k, out) != k) {
      written = false;
      break;
    }
    done += k;
  }
  if (std::fflush(out) != 0) written = false;
  if (std::fclose(out) != 0) written = false;
  if (!written) throw Fatal{landscape_unwritten};
  return total;
}

template <typename Id>
Counts convert(const Params& p, std::size_t n, const Mapping& m) {
  std::FILE* in = std::fopen(p.basedata_file.c_str(), "rb");
  if (!in) throw Fatal{basedata_unopened};
  if (same_file(in, p.landscape_file)) {
    std::fclose(in);
    return convert_in_memory<Id>(p, n, m);
  }
  try {
    const Counts c = convert_streaming<Id>(in, p, n, m);
    std::fclose(in);
    return c;
  } catch (const Fatal&) {
    std::fclose(in);
    throw;
  }
}

template <typename Id>
int run_or_throw(std::FILE* in, std::FILE* out) {
  console::ParamStream stream(in);
  const Params p = read_params(stream);
  print_echo(out, p);
  const std::size_t n = pixel_count(p);

  StandTable table = make_table(p.max_stand_id);
  load_stand_file(p.stand_file, table);
  const Counts c = convert<Id>(p, n, Mapping{table, p.internal_bg, p.external_bg});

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

template int run_standmap<std::uint16_t>(std::FILE*, std::FILE*);
template int run_standmap<std::int32_t>(std::FILE*, std::FILE*);

}  // namespace standmap
