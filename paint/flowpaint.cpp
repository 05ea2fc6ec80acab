/*
 * Classes a spread surface by class width and prints a text sample for every hundredth classed
 * cell besides writing the picture. The samples go through ProgressSamples, which gathers them,
 * and must be flushed before the picture is written. A regular file is therefore passed over
 * twice, once for samples and once for colours; other input is held in memory and serves both.
 */
#include "paint/flowpaint.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "paint/steps.h"

namespace paint {

const SurfaceLayout flowpaint_layout{"flowpaint", "Spread file:       %s\n", true, false};

namespace {

// Appends text right-aligned in width columns, as printf's field width does.
void append_padded(std::string& out, const char* text, std::size_t length, std::size_t width) {
  if (length < width) out.append(width - length, ' ');
  out.append(text, length);
}

}  // namespace

// "Friction: %8.2f Class: %2d   ", without printf's cost per sample; the
// fixed conversion rounds the exact value as printf does.
void ProgressSamples::add(float v, std::int32_t k) {
  // The longest value, the largest negative float, takes a sign, 39 digits, a point and 2
  // decimals: 43 characters, so the conversions cannot run out of room.
  char number[64];
  pending_.append("Friction: ");
  auto value_end = std::to_chars(number, number + sizeof number, static_cast<double>(v),
                                 std::chars_format::fixed, 2)
                       .ptr;
  append_padded(pending_, number, static_cast<std::size_t>(value_end - number), 8);
  pending_.append(" Class: ");
  auto class_end = std::to_chars(number, number + sizeof number, k).ptr;
  append_padded(pending_, number, static_cast<std::size_t>(class_end - number), 2);
  pending_.append("   ");
  if (pending_.size() >= (1u << 20)) flush();
}

// The early return lets the destructor follow an explicit flush without writing anything more.
void ProgressSamples::flush() {
  if (pending_.empty()) return;
  std::fwrite(pending_.data(), 1, pending_.size(), out_);
  pending_.clear();
}

void add_samples(const SurfaceJob& job, const std::uint8_t* block, std::size_t first,
                 std::size_t count, ProgressSamples& samples) {
  // Finds the first cell of the block whose 1-based position is a multiple of 100. With first 0
  // the start is index 99; with first 250 it is 49, cell 299, position 300; with first 99 the
  // outer remainder turns 100 into 0.
  for (std::size_t i = (100 - (first + 1) % 100) % 100; i < count; i += 100) {
    const float v = console::load_le<float>(block + 4 * i);
    // A value that is not a finite number has no class and prints no sample.
    if (v == job.internal_background || !std::isfinite(v)) continue;
    // A negative class is printed as it stands, although flowpaint_colour_slots gives the same
    // cell the background slot.
    std::int32_t k = truncate_class(v / static_cast<float>(job.width));
    if (k > job.classes) k = job.classes;
    samples.add(v, k);
  }
}

__attribute__((target_clones("avx2", "default"))) void flowpaint_colour_slots(
    const SurfaceJob& job, const std::uint8_t* surface, std::size_t count, std::int32_t* slots) {
  const float width = static_cast<float>(job.width), internal = job.internal_background;
  const std::int32_t classes = job.classes, background = job.background_slot();
  for (std::size_t i = 0; i < count; ++i) {
    std::uint32_t bits;
    std::memcpy(&bits, surface + 4 * i, 4);
    float v;
    std::memcpy(&v, &bits, 4);
    const bool classed = finite_bits(bits) & (v != internal);
    // Zero stands in for values without a class, so NaN and infinity never reach the integer
    // conversion; the last line of the loop gives them the background.
    std::int32_t k = truncate_class_lanes((classed ? v : 0.0f) / width);
    k = k > classes ? classes : k;
    slots[i] = (classed & (k >= 0)) ? k : background;
  }
}

void flowpaint(std::FILE* in, std::FILE* out) {
  const SurfaceJob job = read_surface_job(flowpaint_layout, in, out);
  const auto colour_slots = [&job](const std::uint8_t* block, std::size_t count,
                                   std::int32_t* slots) {
    flowpaint_colour_slots(job, block, count, slots);
    return true;
  };
  RasterFile file;
  open_surface(job, file);
  if (!file.regular()) {
    const std::vector<std::uint8_t> surface = load_surface(job, file);
    Picture picture = allocate_picture(job);
    ProgressSamples samples(out);
    add_samples(job, surface.data(), 0, picture.cells(), samples);
    paint_surface(job, surface.data(), picture, colour_slots);
    // Must come before flush_output, which cannot see text still held in samples.
    samples.flush();
    flush_output(out, SurfaceStatus::output_write_failed);
    write_surface_picture(job, picture);
    return;
  }
  // Every sample is printed before the PPM file is created, so a first pass
  // over the surface reads the hundredth cells alone.
  {
    ProgressSamples samples(out);
    scan_surface(job, file, [&](const std::uint8_t* block, std::size_t first, std::size_t count) {
      // Passing first on keeps the count of hundredths running across block borders.
      add_samples(job, block, first, count, samples);
      return true;
    });
    samples.flush();
    flush_output(out, SurfaceStatus::output_write_failed);
  }
  stream_slots(job, file, colour_slots);
}

}  // namespace paint
