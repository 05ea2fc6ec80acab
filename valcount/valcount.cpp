/*
 * Tallies the class values of a raw raster, prints the tally and, on request, writes the raster as
 * one byte per pixel. A run moves from arguments through echo and checks to the count, then sorts,
 * reports and writes the image. A Count carries the results between these steps. Counting takes
 * one of two paths: a streamable file is counted in blocks, with its image written meanwhile,
 * while any other file is loaded whole, counted from memory and written at the end. Failures leave
 * as a Fatal holding the exit status and message.
 */
#include "valcount/valcount.h"

#include <string>

#include "common/allocate.h"
#include "common/failure.h"
#include "common/output_file.h"
#include "common/raster_size.h"
#include "common/standard_flags.h"
#include "common/tiff_signature.h"
#include "tally/raster_tally.h"
#include "valcount/arguments.h"

namespace valcount {

// Negative values all become 157, while others keep their low 8 bits: 200 stays 200, but 300
// becomes 44.
static std::uint8_t image_byte(std::int32_t v) {
  return v < 0 ? kNegativeByte : static_cast<std::uint8_t>(v);
}

// Works from the tally's records rather than the pixels, so it serves both counting paths but must
// run once the tally is complete. It starts again from zero on each call.
static void count_negative(Count& c) {
  c.negativeCount = 0;
  for (const tally::classValueTally& r : c.tally.records())
    if (r.classValue < 0) c.negativeCount += r.pixelCount;
}

void count_pixels(console::PixelType type, const std::uint8_t* data, std::size_t n, Count& c) {
  // The image needs its full size first, because the tally call gets a bare pointer to its bytes.
  c.image.resize(n);
  tally::tally_raster(type, data, n, c.tally, c.image.data(), image_byte);
  count_negative(c);
}

// Must pass before args.format is cast to a PixelType, as the later steps do without checking
// again.
static void check_format(const Arguments& args, std::FILE* out) {
  if (args.format < 1 || args.format > 4) {
    std::fprintf(out, "Error: Invalid format number: %d\n", args.format);
    throw Fatal{Status::bad_format,
                "invalid format number " + std::to_string(args.format) + ": valid are 1 to 4"};
  }
}

// Refuses an input file that is also the output file (any link or spelling
// of it) before the output is opened for writing.
static void refuse_input_as_output(const Arguments& args) {
  // Without an image outfile is not used, so there is nothing to compare.
  if (args.writeImage)
    console::refuse_input_as_output(args.infile, args.outfile, "output", Status::input_is_output);
}

// Nothing when the raster was read; otherwise its fatal error. The reading
// failures print nothing on standard output: only the status and the failure
// line tell them apart.
static void require_loaded(tally::LoadResult loaded, int error, const Arguments& args,
                           std::size_t n, const Fatal& no_memory) {
  const auto type = static_cast<console::PixelType>(args.format);
  // The size the file should have, for the message: 30000 x 30000 pixels of 4 bytes make
  // 3600000000.
  const std::size_t bytes = n * static_cast<std::size_t>(console::pixel_bytes(type));
  switch (loaded) {
    case tally::LoadResult::ok:
      return;
    case tally::LoadResult::no_input_memory:
    case tally::LoadResult::no_image_memory:
      throw no_memory;
    case tally::LoadResult::cannot_open:
      throw Fatal{Status::cannot_open_input,
                  args.infile + ": cannot open the input file: " + console::error_text(error)};
    case tally::LoadResult::too_short:
      throw Fatal{Status::short_input, args.infile + ": shorter than " + std::to_string(bytes) +
                                           " bytes (" + std::to_string(args.numRows) + " x " +
                                           std::to_string(args.numCols) + " pixels of format " +
                                           std::to_string(args.format) + ")"};
    case tally::LoadResult::read_failed:
      throw Fatal{Status::short_input,
                  args.infile + ": cannot read the input file: " + console::error_text(error)};
  }
}

static Count read_and_count(const Arguments& args, std::FILE* out) {
  const auto n = static_cast<std::size_t>(
      console::pixel_count_or_refuse(args.numRows, args.numCols, out, Status::no_memory));
  auto type = static_cast<console::PixelType>(args.format);
  console::warn_if_tiff(kProgram, args.infile,
                        "raw pixels of format " + std::to_string(args.format),
                        console::kTiffToRawAdvice);
  // One error serves every way memory can run out below: a load result that says so, or an
  // allocation failing in either step.
  const Fatal no_memory{Status::no_memory, "not enough memory for the raster of " +
                                               std::to_string(n) + " pixels and the class tally"};
  Count c;
  c.pixels = n;
  std::vector<std::uint8_t> input;
  c.streamed = tally::streamable(args.infile, type);
  tally::LoadResult loaded = tally::LoadResult::ok;
  int error = 0;
  std::vector<std::uint8_t> table;
  // The lambda hands its results out through captured references, so they can be judged after the
  // allocation check.
  if (!console::allocated([&] {
        if (!c.streamed) {
          loaded = tally::load_raster(args.infile, type, n, input, c.image, &error);
          return;
        }
        tally::StreamedImage image;
        if (args.writeImage) {
          // The streamed path takes its bytes from a table built with image_byte, so negative
          // values follow the same rule as in count_pixels.
          table = tally::byte_table(type, image_byte);
          image = {&table, args.outfile};
        }
        const tally::StreamedPass pass = tally::count_streamed(
            args.infile, type, n, c.blocks, c.tally, args.writeImage ? &image : nullptr);
        loaded = pass.loaded;
        error = pass.read_error;
        // A failed write is only recorded here, so that the report still gets printed before
        // write_image raises it.
        c.written = pass.written;
        c.writeError = pass.write_error;
      }))
    throw no_memory;
  // Must come before any counting: after a failed load, input can't be relied on to hold n pixels.
  require_loaded(loaded, error, args, n, no_memory);
  // The streamed pass has already filled the tally, so only the negative count is left, and
  // c.image stays empty.
  if (c.streamed) {
    count_negative(c);
    return c;
  }
  if (!console::allocated([&] { count_pixels(type, input.data(), n, c); })) throw no_memory;
  return c;
}

static void print_report(const Arguments& args, const Count& c, std::FILE* out) {
  std::string text;
  tally::append_plain_lines(text, c.tally);
  std::fwrite(text.data(), 1, text.size(), out);
  std::fprintf(out, "\nNumber of classes: %zu\n", c.tally.size());
  // Without an image nothing was converted, so the line is left out even when negatives were
  // counted.
  if (c.negativeCount > 0 && args.writeImage)
    std::fprintf(out, "Number of negative values (converted to -99): %d\n", c.negativeCount);
}

static void write_image(const Arguments& args, Count& c, std::FILE* out) {
  console::WriteResult result;
  int error = 0;
  // The streamed image was already written during the count, so only its stored outcome is taken
  // up here.
  if (c.streamed) {
    result = c.written;
    error = c.writeError;
  } else {
    result = console::write_whole_file(args.outfile, {{c.image.data(), c.image.size()}}, &error);
  }
  console::require_written(result, out, Status::output_failed, args.outfile, error);
  std::fprintf(out, "Output file created: %s\n", args.outfile.c_str());
}

void run_valcount(int argc, const char* const* argv, std::FILE* out) {
  switch (console::standard_flag(argc, argv)) {
    case console::StandardFlag::help:
      print_usage(out);
      return;
    case console::StandardFlag::version:
      console::print_version(out, kProgram);
      return;
    case console::StandardFlag::none:
      break;
  }
  Arguments args = read_arguments(argc, argv, out);
  print_echo(args, out);
  check_format(args, out);
  // Has to precede read_and_count, which on the streamed path already writes the output while
  // reading the input.
  refuse_input_as_output(args);
  Count c = read_and_count(args, out);
  // Sorting comes before the report, which prints the records as the tally holds them.
  c.tally.sort();
  print_report(args, c, out);
  if (args.writeImage) write_image(args, c, out);
}

}  // namespace valcount
