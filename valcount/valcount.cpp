#include "valcount/valcount.h"

#include <new>
#include <string>

#include "common/output_file.h"
#include "common/raster_size.h"
#include "tally/raster_tally.h"
#include "valcount/arguments.h"

namespace valcount {

static std::uint8_t image_byte(std::int32_t v) {
  return v < 0 ? kNegativeByte : static_cast<std::uint8_t>(v);
}

static void count_negative(Count& c) {
  c.negativeCount = 0;
  for (const tally::classValueTally& r : c.tally.records())
    if (r.classValue < 0) c.negativeCount += r.pixelCount;
}

void count_pixels(console::PixelType type, const std::uint8_t* data, std::size_t n, Count& c) {
  c.image.resize(n);
  tally::tally_raster(type, data, n, c.tally, c.image.data(), image_byte);
  count_negative(c);
}

static void check_format(const Arguments& args, std::FILE* out) {
  if (args.format < 1 || args.format > 4) {
    std::fprintf(out, "Error: Invalid format number: %d\n", args.format);
    throw Fatal{status::bad_format};
  }
}

// The reading failures print nothing: only the status tells them apart.
static Count read_and_count(const Arguments& args, std::FILE* out) {
  const auto n = static_cast<std::size_t>(
      console::pixel_count_or_refuse(args.numRows, args.numCols, out, status::no_memory));
  auto type = static_cast<console::PixelType>(args.format);
  Count c;
  c.pixels = n;
  std::vector<std::uint8_t> input;
  c.streamed = tally::streamable(args.infile, type);
  tally::LoadResult loaded;
  try {
    loaded = c.streamed ? tally::count_streamed(args.infile, type, n, c.blocks, c.tally)
                        : tally::load_raster(args.infile, type, n, input, c.image);
  } catch (const std::bad_alloc&) {
    throw Fatal{status::no_memory};
  }
  switch (loaded) {
    case tally::LoadResult::ok:
      break;
    case tally::LoadResult::no_input_memory:
    case tally::LoadResult::no_image_memory:
      throw Fatal{status::no_memory};
    case tally::LoadResult::cannot_open:
      throw Fatal{status::cannot_open_input};
    case tally::LoadResult::too_short:
      throw Fatal{status::short_input};
  }
  if (c.streamed) {
    count_negative(c);
    return c;
  }
  try {
    count_pixels(type, input.data(), n, c);
  } catch (const std::bad_alloc&) {
    throw Fatal{status::no_memory};
  }
  return c;
}

static void print_report(const Arguments& args, const Count& c, std::FILE* out) {
  std::string text;
  tally::append_plain_lines(text, c.tally);
  std::fwrite(text.data(), 1, text.size(), out);
  std::fprintf(out, "\nNumber of classes: %zu\n", c.tally.size());
  if (c.negativeCount > 0 && args.writeImage)
    std::fprintf(out, "Number of negative values (converted to -99): %d\n", c.negativeCount);
}

static void write_image(const Arguments& args, Count& c, std::FILE* out) {
  console::WriteResult result;
  if (c.streamed) {
    auto type = static_cast<console::PixelType>(args.format);
    result = tally::convert_streamed(args.infile, type, c.pixels,
                                     tally::byte_table(type, c.tally, image_byte), c.blocks,
                                     args.outfile);
  } else {
    result = console::write_whole_file(args.outfile, {{c.image.data(), c.image.size()}});
  }
  console::require_written(result, out, status::output_failed);
  std::fprintf(out, "Output file created: %s\n", args.outfile.c_str());
}

void run_valcount(int argc, const char* const* argv, std::FILE* out) {
  Arguments args = read_arguments(argc, argv, out);
  print_echo(args, out);
  check_format(args, out);
  Count c = read_and_count(args, out);
  c.tally.sort();
  print_report(args, c, out);
  if (args.writeImage) write_image(args, c, out);
}

}  // namespace valcount
