// Pictures larger than one streamed block, against the same picture painted
// whole in memory by the per-pixel rules.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "paint/bridgepaint.h"
#include "paint/costpaint.h"
#include "paint/flowpaint.h"
#include "paint/mappaint.h"
#include "paint/rastpaint.h"
#include "paint/stream.h"
#include "paint/surface.h"
#include "testkit/testkit.h"

namespace {

using testkit::read_file;
using testkit::run;
using testkit::write_file;

// The classing rules one value at a time, written plainly: the renderers'
// block rules (costpaint_slots, flowpaint_colour_slots, bridgepaint_slots)
// must give the same slots.
std::int32_t costpaint_slot(const paint::SurfaceJob& job, float v) {
  if (v == job.internal_background) return job.inert_slot();
  if (v == job.external_background) return job.background_slot();
  // Not a number, or infinite: no class can hold it.
  if (!std::isfinite(v)) return job.background_slot();
  std::int32_t k = paint::truncate_class(v / static_cast<float>(job.width));
  if (k > job.classes) k = job.classes;
  if (k < 0) return paint::stop_run;
  return k;
}

// A classed pixel at a 1-based position that is a multiple of 100 adds its
// sample.
std::int32_t flowpaint_slot(const paint::SurfaceJob& job, float v, std::size_t position,
                            paint::ProgressSamples& samples) {
  if (v == job.internal_background || !std::isfinite(v)) return job.background_slot();
  std::int32_t k = paint::truncate_class(v / static_cast<float>(job.width));
  if (k > job.classes) k = job.classes;
  if (position % 100 == 0) samples.add(v, k);
  if (k < 0) return job.background_slot();
  return k;
}

std::int32_t bridgepaint_slot(const paint::SurfaceJob& job, float v) {
  // 0.0 means not reached.
  if (v == job.internal_background || v == 0.0 || !std::isfinite(v)) return job.background_slot();
  std::int32_t k = paint::truncate_class(v - 1.0);
  if (k > job.classes) k = job.classes;
  if (k < 0) return job.background_slot();
  return k;
}

// Paints every cell with the slot rule(value, 1-based position) gives; false
// as soon as it gives stop_run.
template <typename Rule>
bool class_surface(const paint::SurfaceJob& job, const std::uint8_t* surface,
                   paint::Picture& picture, Rule&& rule) {
  for (std::size_t i = 0; i < picture.cells(); ++i) {
    const std::int32_t slot = rule(console::load_le<float>(surface + 4 * i), i + 1);
    if (slot == paint::stop_run) return false;
    std::memcpy(picture.rgb() + 3 * i, &job.palette[static_cast<std::size_t>(slot)], 3);
  }
  return true;
}

// Three blocks and a part, so block edges fall inside rows and between the
// hundredth-pixel samples.
constexpr long kRows = 700, kCols = 1311;
constexpr std::size_t kCells = static_cast<std::size_t>(kRows) * kCols;
static_assert(kCells > 3 * paint::stream_block_cells);

std::string header(char sep) {
  return "P6" + std::string(1, sep) + std::to_string(kCols) + " " + std::to_string(kRows) +
         std::string(1, sep) + "255" + std::string(1, sep);
}

std::string bytes_of(const std::vector<std::uint8_t>& v) { return {v.begin(), v.end()}; }

std::vector<std::uint8_t> random_bytes(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> v(n);
  for (auto& b : v) b = static_cast<std::uint8_t>(rng());
  return v;
}

TEST(StreamedPicture, MappaintAndRastpaintMatchTheWholePicture) {
  testkit::TempDir dir;
  // mappaint, 16 bits: small values so that the classes are hit.
  std::vector<std::uint8_t> land = random_bytes(kCells * 2, 3);
  for (std::size_t i = 1; i < land.size(); i += 2) land[i] &= 0x01;
  write_file(dir.file("land"), bytes_of(land));
  paint::ClassColours table;
  table.internal_code = 99;
  table.internal = {1, 2, 3};
  table.external = {4, 5, 6};
  table.colours = {{}, {10, 20, 30}, {40, 50, 60}};
  table.lookup[7] = 1;
  table.lookup[300] = 2;
  std::vector<std::uint8_t> rgb(kCells * 3);
  paint::paint_landscape(table, 16, land.data(), kCells, rgb.data());
  auto r = run(MAPPAINT_BIN, {}, dir.path(),
               "land out.ppm " + std::to_string(kRows) + " " + std::to_string(kCols) +
                   " 2 99 -99 16\n7 10 20 30\n300 40 50 60\n1 2 3\n4 5 6\n");
  ASSERT_EQ(r.status, 0);
  EXPECT_TRUE(read_file(dir.file("out.ppm")) == header('\r') + bytes_of(rgb));

  // rastpaint16 and rastpaint32 over random values with a 7-colour palette.
  std::vector<console::Rgb> palette;
  std::string palette_text = "P3 7 1 255\n";
  for (int i = 0; i < 7; ++i) {
    palette.push_back({static_cast<std::uint8_t>(i * 30), static_cast<std::uint8_t>(255 - i),
                       static_cast<std::uint8_t>(i)});
    palette_text +=
        std::to_string(i * 30) + " " + std::to_string(255 - i) + " " + std::to_string(i) + "\n";
  }
  write_file(dir.file("pal"), palette_text);
  for (int width : {2, 4}) {
    std::vector<std::uint8_t> raster = random_bytes(kCells * width, 5);
    write_file(dir.file("r"), bytes_of(raster));
    paint::paint_raster(palette, width, raster.data(), kCells, rgb.data());
    auto rr =
        run(width == 2 ? RASTPAINT16_BIN : RASTPAINT32_BIN,
            {"r", "out.ppm", "pal", std::to_string(kRows), std::to_string(kCols)}, dir.path());
    ASSERT_EQ(rr.status, 0);
    EXPECT_TRUE(read_file(dir.file("out.ppm")) == header('\r') + bytes_of(rgb)) << width;
  }
}

// The surface job the streams below describe: 5 classes of width 10,
// backgrounds -1 and -2, class colours c*10, inert 7, background 9.
paint::SurfaceJob job_for(long classes) {
  paint::SurfaceJob job;
  job.rows = kRows;
  job.cols = kCols;
  job.classes = static_cast<std::int32_t>(classes);
  job.width = 10;
  job.internal_background = -1.0f;
  job.external_background = -2.0f;
  for (int c = 0; c <= classes; ++c)
    job.palette.push_back({static_cast<std::uint8_t>(c * 10), static_cast<std::uint8_t>(c * 10),
                           static_cast<std::uint8_t>(c * 10)});
  return job;
}

std::string colour_lines(int classes) {
  std::string s;
  for (int c = 0; c <= classes; ++c)
    s +=
        std::to_string(c * 10) + " " + std::to_string(c * 10) + " " + std::to_string(c * 10) + "\n";
  return s;
}

// Values 0 to 60 and the two backgrounds in the first `held` cells, the rest
// 0.0.
std::vector<std::uint8_t> surface_values(std::size_t held, bool negatives) {
  std::mt19937 rng(11);
  std::vector<std::uint8_t> s(kCells * 4, 0);
  for (std::size_t i = 0; i < held; ++i) {
    unsigned pick = rng() % 20;
    float v = pick == 0                  ? -1.0f
              : pick == 1                ? -2.0f
              : (negatives && pick == 2) ? -15.0f
                                         : static_cast<float>(rng() % 6000) / 100.0f;
    std::memcpy(&s[4 * i], &v, 4);
  }
  return s;
}

TEST(StreamedPicture, SurfaceRenderersMatchTheWholePicture) {
  testkit::TempDir dir;
  const std::size_t held = kCells - 300000;  // the zero cells span a block edge
  std::vector<std::uint8_t> surface = surface_values(held, true);
  write_file(dir.file("s"), std::string(surface.begin(), surface.end()));
  const std::string size = std::to_string(kRows) + " " + std::to_string(kCols);

  // costpaint: no negative values.
  std::vector<std::uint8_t> plain = surface_values(held, false);
  write_file(dir.file("c"), std::string(plain.begin(), plain.end()));
  paint::SurfaceJob cost = job_for(5);
  cost.palette.push_back({7, 7, 7});
  cost.palette.push_back({9, 9, 9});
  paint::Picture picture;
  ASSERT_TRUE(picture.allocate(kRows, kCols));
  ASSERT_TRUE(class_surface(cost, plain.data(), picture,
                            [&](float v, std::size_t) { return costpaint_slot(cost, v); }));
  const std::string cost_stream =
      "c out.ppm " + size + " 5 10 -1.0 -2.0\n" + colour_lines(5) + "7 7 7\n9 9 9\n";
  ASSERT_EQ(run(COSTPAINT_BIN, {}, dir.path(), cost_stream).status, 0);
  EXPECT_TRUE(read_file(dir.file("out.ppm")) ==
              header('\n') + std::string(picture.rgb(), picture.rgb() + kCells * 3));

  // A negative class in the last block still ends the run before the PPM.
  write_file(dir.file("out.ppm"), "earlier");
  float negative = -15.0f;
  std::memcpy(&plain[4 * (held - 5)], &negative, 4);
  write_file(dir.file("c"), std::string(plain.begin(), plain.end()));
  EXPECT_EQ(run(COSTPAINT_BIN, {}, dir.path(), cost_stream).status,
            static_cast<int>(paint::SurfaceStatus::negative_class));
  EXPECT_EQ(read_file(dir.file("out.ppm")), "earlier");

  // flowpaint: samples across block edges, negative classes as background.
  paint::SurfaceJob flow = job_for(5);
  flow.external_background = 0;
  flow.palette.push_back({9, 9, 9});
  std::FILE* samples_file = std::tmpfile();
  ASSERT_NE(samples_file, nullptr);
  {
    paint::ProgressSamples samples(samples_file);
    class_surface(flow, surface.data(), picture, [&](float v, std::size_t position) {
      return flowpaint_slot(flow, v, position, samples);
    });
  }
  std::fflush(samples_file);
  std::string samples_text(static_cast<std::size_t>(std::ftell(samples_file)), '\0');
  std::rewind(samples_file);
  ASSERT_EQ(std::fread(samples_text.data(), 1, samples_text.size(), samples_file),
            samples_text.size());
  std::fclose(samples_file);
  auto r = run(FLOWPAINT_BIN, {}, dir.path(),
               "s out.ppm " + size + " 5 10 -1.0\n" + colour_lines(5) + "9 9 9\n");
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.out.substr(r.out.size() - samples_text.size()), samples_text);
  EXPECT_TRUE(read_file(dir.file("out.ppm")) ==
              header('\n') + std::string(picture.rgb(), picture.rgb() + kCells * 3));
}

// A surface that is not a regular file is read whole and painted by the same
// block rules: through a pipe, every renderer gives the picture and the
// samples it gives from the file.
TEST(StreamedPicture, SurfaceThroughAPipeMatchesTheFile) {
  testkit::TempDir dir;
  const std::size_t held = kCells - 300000;
  std::vector<std::uint8_t> surface = surface_values(held, true);
  std::vector<std::uint8_t> plain = surface_values(held, false);
  write_file(dir.file("s"), bytes_of(surface));
  write_file(dir.file("c"), bytes_of(plain));
  const std::string size = std::to_string(kRows) + " " + std::to_string(kCols);
  struct Case {
    const char* program;
    const char* surface;
    std::string rest;  // the stream after the surface and picture names
  } cases[] = {
      {COSTPAINT_BIN, "c", size + " 5 10 -1.0 -2.0\n" + colour_lines(5) + "7 7 7\n9 9 9\n"},
      {FLOWPAINT_BIN, "s", size + " 5 10 -1.0\n" + colour_lines(5) + "9 9 9\n"},
      {BRIDGEPAINT_BIN, "s", size + " 5 -1.0\n" + colour_lines(5) + "9 9 9\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    auto from_file = run(c.program, {}, dir.path(), std::string(c.surface) + " f.ppm " + c.rest);
    ASSERT_EQ(from_file.status, 0) << from_file.err;
    auto piped =
        run("/bin/bash", {"-c", std::string("exec ") + c.program + " 3< <(cat " + c.surface + ")"},
            dir.path(), "/dev/fd/3 p.ppm " + c.rest);
    ASSERT_EQ(piped.status, 0) << piped.err;
    EXPECT_TRUE(read_file(dir.file("p.ppm")) == read_file(dir.file("f.ppm")));
    // The echo block names the files; everything after it is the same.
    const std::size_t after = from_file.out.find("---------------");
    ASSERT_NE(after, std::string::npos);
    EXPECT_EQ(piped.out.substr(piped.out.find("---------------")), from_file.out.substr(after));
  }
}

// A raster that is not a regular file is read whole: /dev/zero is all 0.
TEST(StreamedPicture, DeviceRasterIsReadWhole) {
  testkit::TempDir dir;
  auto r = run(MAPPAINT_BIN, {}, dir.path(),
               "/dev/zero out.ppm 2 3 1 99 -99 8\n0 10 20 30\n1 2 3\n4 5 6\n");
  ASSERT_EQ(r.status, 0);
  std::string want = "P6\r3 2\r255\r";
  for (int i = 0; i < 6; ++i) want += "\x0a\x14\x1e";
  EXPECT_EQ(read_file(dir.file("out.ppm")), want);
  r = run(COSTPAINT_BIN, {}, dir.path(),
          "/dev/zero out.ppm 1 2 1 10 -1.0 -2.0\n10 20 30\n40 50 60\n7 7 7\n9 9 9\n");
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(read_file(dir.file("out.ppm")), "P6\n2 1\n255\n\x0a\x14\x1e\x0a\x14\x1e");
}

}  // namespace

namespace {

// The vector-lane classing of the three surface renderers against their
// per-value rules, on
// random bit patterns (NaN, infinities, huge and tiny values), both
// background values, values near class edges, and several widths and class
// counts (a negative width, N = -1 where every classed value is negative).
TEST(StreamedPicture, CostpaintLanesMatchThePerValueRule) {
  std::mt19937 rng(17);
  for (auto [classes, width] :
       {std::pair{5, 10}, {0, 1}, {-1, 3}, {300, -7}, {2147483647, 1}, {1000, 2147483647}}) {
    paint::SurfaceJob job;
    job.classes = classes;
    job.width = width;
    job.internal_background = -1.0f;
    job.external_background = 2.5f;
    job.palette.resize(10);  // only the slot numbers are compared
    std::vector<std::uint8_t> surface(4 * 5000);
    for (std::size_t i = 0; i < 5000; ++i) {
      float v;
      std::uint32_t bits = rng();
      std::memcpy(&v, &bits, 4);
      switch (rng() % 7) {
        case 0:
          v = job.internal_background;
          break;
        case 1:
          v = job.external_background;
          break;
        case 2:
          v = static_cast<float>(static_cast<int>(rng() % 20001) - 10000) / 4.0f;
          break;
        case 5:
          v = rng() % 2 ? 0.0f : -0.0f;
          break;
        case 3:
          v = std::ldexp(static_cast<float>(rng() % 1000) - 500.0f, 25 + rng() % 10);
          break;
        default:
          break;
      }
      std::memcpy(&surface[4 * i], &v, 4);
    }
    std::vector<std::int32_t> slots(5000), flow(5000), bridge(5000);
    bool none_negative = paint::costpaint_slots(job, surface.data(), 5000, slots.data());
    paint::flowpaint_colour_slots(job, surface.data(), 5000, flow.data());
    paint::bridgepaint_slots(job, surface.data(), 5000, bridge.data());
    bool any_stop = false;
    paint::ProgressSamples no_samples(nullptr);
    for (std::size_t i = 0; i < 5000; ++i) {
      float v;
      std::memcpy(&v, &surface[4 * i], 4);
      std::int32_t want = costpaint_slot(job, v);
      any_stop |= want == paint::stop_run;
      if (want == paint::stop_run)
        ASSERT_LT(slots[i], 0) << v;
      else
        ASSERT_EQ(slots[i], want) << v << " " << classes << " " << width;
      // Position 1 prints no sample.
      ASSERT_EQ(flow[i], flowpaint_slot(job, v, 1, no_samples)) << v << " " << classes;
      ASSERT_EQ(bridge[i], bridgepaint_slot(job, v)) << v << " " << classes;
    }
    EXPECT_EQ(none_negative, !any_stop);
  }
}

}  // namespace
