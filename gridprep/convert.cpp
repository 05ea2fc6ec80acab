/*
 * Turns a raw raster into a Conversion: a tally of its pixel values, the background counts and,
 * when the raster is held in memory, the landscape bytes. convert_raster checks the pixel count,
 * then either streams the file, tallying as it goes, or loads it whole and hands it to
 * convert_pixels. Both routes pass require_loaded before their tally is used, and both end in
 * count_background, which needs a finished tally. A failed read or allocation leaves as a Fatal,
 * after a message on out.
 */
#include "gridprep/convert.h"

#include <string>

#include "common/allocate.h"
#include "common/failure.h"
#include "common/raster_size.h"
#include "common/tiff_signature.h"
#include "tally/raster_tally.h"

namespace gridprep {

// The background counts from the tally: each distinct value is classified
// once; its count is its pixels.
static void count_background(const BackgroundRule& rule, Conversion& c) {
  c.interiorCount = 0;
  c.exteriorCount = 0;
  // Works per distinct value, not per pixel: if value 0 is listed as interior and has 500 pixels,
  // one lookup adds 500.
  for (const tally::classValueTally& r : c.tally.records()) {
    Background kind = rule.kind(r.classValue);
    if (kind == Background::interior) c.interiorCount += r.pixelCount;
    if (kind == Background::exterior) c.exteriorCount += r.pixelCount;
  }
}

void convert_pixels(console::PixelType type, const std::uint8_t* data, std::size_t n,
                    const BackgroundRule& rule, Conversion& c) {
  // Sized before data() is taken, since the tally writes one byte per pixel through that pointer.
  c.landscape.resize(n);
  tally::tally_raster(type, data, n, c.tally, c.landscape.data(),
                      [&rule](std::int32_t v) { return rule.byte(v); });
  count_background(rule, c);
}

// Nothing when the raster was read; otherwise the failure's message on out
// and its fatal error.
static void require_loaded(tally::LoadResult loaded, int error, const Arguments& args,
                           std::size_t n, std::FILE* out) {
  const std::string& in = args.inputFile;
  // Bytes the file must hold: 100 x 200 pixels of a two-byte type need 40000.
  const std::size_t bytes = n * static_cast<std::size_t>(console::pixel_bytes(args.pixelType));
  switch (loaded) {
    case tally::LoadResult::ok:
      return;
    case tally::LoadResult::no_input_memory:
      std::fputs("Error: Insufficient memory for allocating input image\n", out);
      throw Fatal{Status::no_memory,
                  "not enough memory for the input image of " + std::to_string(bytes) + " bytes"};
    case tally::LoadResult::no_image_memory:
      std::fputs("Error: Insufficient memory for allocating landscape image\n", out);
      throw Fatal{Status::no_memory,
                  "not enough memory for the landscape image of " + std::to_string(n) + " bytes"};
    case tally::LoadResult::cannot_open:
      std::fputs("Error: Unable to open input image file\n", out);
      throw Fatal{Status::cannot_open_input,
                  in + ": cannot open the input image file: " + console::error_text(error)};
    // Shares its status and its line on out with read_failed; only the Fatal text tells a short
    // file from a read error, which carries the system's reason.
    case tally::LoadResult::too_short:
      std::fputs("Error: Failure while reading input image file\n", out);
      throw Fatal{Status::short_input, in + ": shorter than " + std::to_string(bytes) + " bytes (" +
                                           std::to_string(args.numRows) + " x " +
                                           std::to_string(args.numCols) + " pixels of " +
                                           format_name(args.pixelType) + ")"};
    case tally::LoadResult::read_failed:
      std::fputs("Error: Failure while reading input image file\n", out);
      throw Fatal{Status::short_input,
                  in + ": cannot read the input image file: " + console::error_text(error)};
  }
}

Conversion convert_raster(const Arguments& args, const BackgroundRule& rule, std::FILE* out) {
  const auto n = static_cast<std::size_t>(
      console::pixel_count_or_refuse(args.numRows, args.numCols, out, Status::no_memory));
  const std::string& in = args.inputFile;
  console::warn_if_tiff(kProgram, in, std::string("raw ") + format_name(args.pixelType) + " pixels",
                        console::kTiffToRawAdvice);
  // Returns the Fatal instead of throwing it, so each caller writes the throw itself.
  const auto no_tally_memory = [&out] {
    std::fputs("Error: Insufficient memory for the class tally\n", out);
    return Fatal{Status::no_memory, "not enough memory for the class tally"};
  };
  Conversion c;
  c.pixels = n;
  std::vector<std::uint8_t> input;
  c.streamed = tally::streamable(in, args.pixelType);
  // Declared outside the lambda because require_loaded needs the outcome and error code after it
  // has ended.
  tally::LoadResult loaded = tally::LoadResult::ok;
  int error = 0;
  std::vector<std::uint8_t> table;
  if (!console::allocated([&] {
        if (!c.streamed) {
          loaded = tally::load_raster(in, args.pixelType, n, input, c.landscape, &error);
          return;
        }
        tally::StreamedImage image;
        // Only mode 2 builds the byte table and passes an image on; in any other mode the pass
        // gets a null pointer and has no image to write.
        if (args.outputMode == 2) {
          table =
              tally::byte_table(args.pixelType, [&rule](std::int32_t v) { return rule.byte(v); });
          image = {&table, args.outputFile};
        }
        const tally::StreamedPass pass = tally::count_streamed(
            in, args.pixelType, n, c.blocks, c.tally, args.outputMode == 2 ? &image : nullptr);
        loaded = pass.loaded;
        error = pass.read_error;
        // A failed write is not thrown here: require_loaded judges the read alone, so the caller
        // has to check written and writeError.
        c.written = pass.written;
        c.writeError = pass.write_error;
      }))
    throw no_tally_memory();
  require_loaded(loaded, error, args, n, out);
  // On this route c.landscape stays empty, so callers must look at streamed before using it.
  if (c.streamed) {
    count_background(rule, c);
    return c;
  }
  // Guarded separately from the load, because the tally is filled only here on the in-memory
  // route.
  if (!console::allocated([&] { convert_pixels(args.pixelType, input.data(), n, rule, c); }))
    throw no_tally_memory();
  return c;
}

}  // namespace gridprep
