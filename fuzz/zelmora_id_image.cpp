// The patch-ID image in every format: an ID map taken from the fuzzer's
// bytes is written by write_id_image and read back by read_id_image, which
// must give the same IDs; or the bytes themselves are read as an ID image
// of each format. Byte 0: the format, the mode and (for a GeoTIFF) nodata
// cells; bytes 1 and 2: rows and columns (1 to 24); byte 3: the background
// code, the threads and the largest ID.
#include <filesystem>
#include <vector>

#include "fuzz/zelmora_load.h"
#include "zelmora/formats/gdal_image.h"
#include "zelmora/formats/id_image.h"

namespace {

constexpr zelmora::ImageFormat kFormats[] = {
    zelmora::ImageFormat::svf,   zelmora::ImageFormat::ascii, zelmora::ImageFormat::raw8,
    zelmora::ImageFormat::raw16, zelmora::ImageFormat::erdas, zelmora::ImageFormat::idrisi,
    zelmora::ImageFormat::gdal,
};

// The largest IDs a map may hold, by byte 3: the pixel widths' limits and
// those of the raw and GeoTIFF images beyond 16 bits.
constexpr zelmora::PatchId kLargest[] = {1, 15, 16, 255, 256, 32767, 32768, 2000000000};

bool sixteen_bit_only(zelmora::ImageFormat f) {
  return f == zelmora::ImageFormat::svf || f == zelmora::ImageFormat::erdas ||
         f == zelmora::ImageFormat::idrisi;
}

void remove_outputs(const std::string& name) {
  std::error_code ignored;
  for (const char* ext : {"", ".doc", ".img"}) std::filesystem::remove(name + ext, ignored);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const zelmora::ImageFormat format = kFormats[data[0] % 7];
  const bool round_trip = (data[0] / 7) % 2 == 0;
  const int rows = 1 + data[1] % 24, cols = 1 + data[2] % 24;
  const std::size_t cells = static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols);
  const std::int16_t background = static_cast<std::int16_t>(1 + (data[3] & 7) * 37);
  zelmora::PatchId largest = kLargest[data[3] >> 5];
  if (sixteen_bit_only(format)) largest = std::min(largest, zelmora::PatchId{zelmora::kMaxId16});
  const std::string_view rest = fuzz::bytes_of(data + 4, size - 4);

  fuzz::QuietRun q;
  zelmora::RunParams& p = q.run.params;
  p.data_type = format;
  p.in_image = fuzz::scratch("land.img");
  p.rows = static_cast<std::int16_t>(rows);
  p.cols = static_cast<std::int16_t>(cols);
  p.background = background;
  q.run.options.threads = 1 + (data[3] >> 3) % 3;
  const std::string name = format == zelmora::ImageFormat::gdal
                               ? zelmora::gdal_id_image_name(p.in_image)
                               : zelmora::id_image_name(p.in_image);
  p.id_image = name;

  std::vector<zelmora::PatchId> ids(cells, 0);
  if (round_trip) {
    // IDs 0 to largest, spread over their range so that every width is met.
    for (std::size_t i = 0; i < cells && !rest.empty(); ++i) {
      std::uint32_t v = 0;
      for (std::size_t k = 0; k < 4; ++k)
        v = v << 8 | static_cast<std::uint8_t>(rest[(4 * i + k) % rest.size()]);
      ids[i] = static_cast<zelmora::PatchId>(v % (static_cast<std::uint32_t>(largest) + 1));
    }
    zelmora::PatchId top = 0;
    for (zelmora::PatchId id : ids) top = std::max(top, id);
    q.run.grid.id_map = ids;
    // A GeoTIFF landscape's nodata cells are nodata in its ID image, and
    // read back as 0.
    if (format == zelmora::ImageFormat::gdal && (data[0] / 14) % 2 == 1 && !rest.empty()) {
      auto& mask = q.run.grid.facts.gdal_nodata;
      mask.assign(cells, false);
      for (std::size_t i = 0; i < cells; ++i)
        if (static_cast<std::uint8_t>(rest[(3 * i + 1) % rest.size()]) & 1) {
          mask[i] = true;
          ids[i] = 0;
        }
    }
    try {
      p.id_mode = zelmora::IdMode::write;
      zelmora::write_id_image(id_image_target(q.run), q.run.options.id_image, q.run.grid.id_map,
                              top);
    } catch (const zelmora::Fatal&) {
      // Only a file that can not be written may fail, and the scratch
      // folder takes every file.
      __builtin_trap();
    }
  } else {
    // GDAL's own drivers for other files are the GDAL target's: some of them
    // take gigabytes of address space for a header of a few bytes.
    if (format == zelmora::ImageFormat::gdal &&
        !(rest.starts_with("II*") || rest.starts_with("MM\0*") || rest.starts_with("II+") ||
          rest.starts_with("MM\0+")))
      return 0;
    if (format == zelmora::ImageFormat::idrisi) {
      // The documentation file is the text up to the first NUL, the image the rest.
      const std::size_t cut = std::min(rest.find('\0'), rest.size());
      fuzz::write_file(name + ".doc", rest.substr(0, cut));
      fuzz::write_file(name + ".img", rest.substr(std::min(cut + 1, rest.size())));
    } else {
      fuzz::write_file(name, rest);
    }
  }

  q.run.grid.id_map.assign(cells, -1);
  p.id_mode = zelmora::IdMode::read;
  bool read = true;
  try {
    zelmora::read_id_image(q.run.params, q.run.out, q.run.grid.id_map);
  } catch (const zelmora::Fatal&) {
    read = false;
  }
  if (round_trip && (!read || q.run.grid.id_map != ids)) __builtin_trap();
  if (read && q.run.grid.id_map.size() != cells) __builtin_trap();
  remove_outputs(name);
  return 0;
}
