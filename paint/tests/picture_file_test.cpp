// PNG pictures read back with libpng against the PPM of the same run, and
// what every renderer's command line answers besides a picture.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "paint/tests/helpers.h"
#include "testkit/testkit.h"

namespace {

using testkit::read_file;
using testkit::run;
using testkit::write_file;

struct Decoded {
  bool ok = false;
  png_uint_32 width = 0, height = 0;
  int bit_depth = 0, colour_type = 0;
  std::string rgb;
};

Decoded read_png(const std::string& path) {
  Decoded d;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return d;
  d.width = image.width;
  d.height = image.height;
  image.format = PNG_FORMAT_RGB;
  d.rgb.resize(PNG_IMAGE_SIZE(image));
  d.ok = png_image_finish_read(&image, nullptr, d.rgb.data(), 0, nullptr) != 0;
  // The file's own header, to see it holds 8-bit RGB and not a converted form.
  std::FILE* f = std::fopen(path.c_str(), "rb");
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (!setjmp(png_jmpbuf(png))) {
    png_init_io(png, f);
    png_read_info(png, info);
    d.bit_depth = png_get_bit_depth(png, info);
    d.colour_type = png_get_color_type(png, info);
  }
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(f);
  return d;
}

// The pixels of a PPM file: what follows the third separator.
std::string ppm_pixels(const std::string& ppm) {
  std::size_t at = 0;
  for (int i = 0; i < 4; ++i) at = ppm.find_first_of("\r\n ", at) + 1;
  return ppm.substr(at);
}

struct Program {
  const char* bin;
  std::vector<std::string> args;  // with PICTURE for the picture's name
  std::string stream;             // with PICTURE too
};

std::string with_picture(std::string s, const std::string& picture) {
  for (std::size_t at; (at = s.find("PICTURE")) != std::string::npos;) s.replace(at, 7, picture);
  return s;
}

// A picture wider than a streamed block holds rows of (1311 cells) split
// across blocks, with a varied raster.
constexpr long kRows = 300, kCols = 1311;

std::vector<Program> programs(const testkit::TempDir& dir) {
  std::string r16, r32, floats;
  for (long i = 0; i < kRows * kCols; ++i) {
    const auto v = static_cast<std::uint16_t>((i * 7919) % 61);
    r16.append(reinterpret_cast<const char*>(&v), 2);
    const std::uint32_t w = v * 100003u;
    r32.append(reinterpret_cast<const char*>(&w), 4);
    const float f = static_cast<float>(v) * 1.5f;
    floats.append(reinterpret_cast<const char*>(&f), 4);
  }
  std::string r8;
  for (std::size_t i = 0; i < r16.size(); i += 2) r8.push_back(static_cast<char>(r16[i] % 12));
  write_file(dir.file("r8"), r8);
  write_file(dir.file("r16"), r16);
  write_file(dir.file("r32"), r32);
  write_file(dir.file("f"), floats);
  write_file(dir.file("pal"), "P3 5 1 255\n10 20 30  40 50 60  70 80 90  255 0 128  1 2 3\n");
  const std::string size = std::to_string(kRows) + " " + std::to_string(kCols);
  std::string colours;
  for (int c = 0; c <= 20; ++c)
    colours += std::to_string(c * 12) + " 3 " + std::to_string(c) + "\n";
  return {
      {MAPPAINT_BIN,
       {},
       "r8 PICTURE " + size +
           " 3 0 -99 8\n1 200 0 0\n2 0 200 0\n5 0 0 200\n"
           "9 9 9\n4 4 4\n"},
      {RASTPAINT16_BIN,
       {"r16", "PICTURE", "pal", std::to_string(kRows), std::to_string(kCols)},
       ""},
      {RASTPAINT32_BIN,
       {"r32", "PICTURE", "pal", std::to_string(kRows), std::to_string(kCols)},
       ""},
      {COSTPAINT_BIN, {}, "f PICTURE " + size + " 20 7 -1 -2\n" + colours + "7 7 7\n9 9 9\n"},
      {FLOWPAINT_BIN, {}, "f PICTURE " + size + " 20 7 -1\n" + colours + "9 9 9\n"},
      {BRIDGEPAINT_BIN, {}, "f PICTURE " + size + " 20 0\n" + colours + "9 9 9\n"},
  };
}

testkit::RunResult run_with(const Program& p, const std::string& dir, const std::string& picture) {
  std::vector<std::string> args;
  for (const std::string& a : p.args) args.push_back(with_picture(a, picture));
  return run(p.bin, args, dir, with_picture(p.stream, picture));
}

TEST(PngPicture, HoldsThePpmPixelsForEveryRenderer) {
  testkit::TempDir dir;
  for (const Program& p : programs(dir)) {
    auto ppm_run = run_with(p, dir.path(), "out.ppm");
    ASSERT_EQ(ppm_run.status, 0) << p.bin << ppm_run.err;
    for (const char* name : {"out.png", "OUT.PnG"}) {
      auto png_run = run_with(p, dir.path(), name);
      ASSERT_EQ(png_run.status, 0) << p.bin << png_run.err;
      // Standard output names the picture as given; otherwise it is the same.
      std::string out = png_run.out;
      for (std::size_t at; (at = out.find(name)) != std::string::npos;)
        out.replace(at, std::string(name).size(), "out.ppm");
      EXPECT_TRUE(out == ppm_run.out) << p.bin;
      Decoded d = read_png(dir.file(name));
      ASSERT_TRUE(d.ok) << p.bin;
      EXPECT_EQ(d.width, static_cast<png_uint_32>(kCols));
      EXPECT_EQ(d.height, static_cast<png_uint_32>(kRows));
      EXPECT_EQ(d.bit_depth, 8);
      EXPECT_EQ(d.colour_type, PNG_COLOR_TYPE_RGB);
      EXPECT_TRUE(d.rgb == ppm_pixels(read_file(dir.file("out.ppm")))) << p.bin << " " << name;
    }
  }
}

// A .png name on a full disk fails as a PPM does; a name with png elsewhere
// is a PPM.
TEST(PngPicture, FailedWriteAndOtherNames) {
  testkit::TempDir dir;
  for (const Program& p : programs(dir)) {
    auto r = run_with(p, dir.path(), "/dev/full");
    EXPECT_NE(r.status, 0) << p.bin;
    EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
    ASSERT_EQ(run_with(p, dir.path(), "out.png.ppm").status, 0);
    EXPECT_EQ(read_file(dir.file("out.png.ppm")).substr(0, 2), "P6") << p.bin;
    ASSERT_EQ(run_with(p, dir.path(), "outpng").status, 0);
    EXPECT_EQ(read_file(dir.file("outpng")).substr(0, 2), "P6") << p.bin;
  }
}

// No temporary file stays beside the picture, and a link to the picture
// stays a link to the new one.
TEST(PngPicture, RenameLeavesNoTemporaryFileAndKeepsLinks) {
  testkit::TempDir dir;
  const Program p = programs(dir)[0];
  ASSERT_EQ(symlink("real.ppm", dir.file("link.ppm").c_str()), 0);
  write_file(dir.file("real.ppm"), "earlier");
  ASSERT_EQ(run_with(p, dir.path(), "link.ppm").status, 0);
  char target[64] = {};
  ASSERT_GT(readlink(dir.file("link.ppm").c_str(), target, sizeof target - 1), 0);
  EXPECT_STREQ(target, "real.ppm");
  EXPECT_EQ(read_file(dir.file("real.ppm")).substr(0, 2), "P6");
  auto listing = run("/bin/ls", {"-a", dir.path()});
  EXPECT_EQ(listing.out.find(".tmp"), std::string::npos) << listing.out;
}

TEST(RendererCommandLine, HelpPrintsTheUsageAndEndsWithZero) {
  for (const char* bin : {MAPPAINT_BIN, RASTPAINT16_BIN, RASTPAINT32_BIN, COSTPAINT_BIN,
                          FLOWPAINT_BIN, BRIDGEPAINT_BIN}) {
    auto r = run(bin, {"--help"});
    EXPECT_EQ(r.status, 0) << bin;
    EXPECT_EQ(r.out.rfind("usage: ", 0), 0u) << bin << r.out;
    EXPECT_NE(r.out.find(".png"), std::string::npos) << bin;
    EXPECT_EQ(r.err, "") << bin;
  }
}

// Standard output on a full disk: the echo block cannot be written.
TEST(RendererCommandLine, FailedStandardOutputIsAFailure) {
  testkit::TempDir dir;
  for (const Program& p : programs(dir)) {
    if (p.stream.empty()) continue;  // rastpaint prints nothing
    write_file(dir.file("stream"), with_picture(p.stream, "out.ppm"));
    write_file(dir.file("out.ppm"), "earlier");
    const std::string command =
        "cd " + dir.path() + " && " + p.bin + " < stream > /dev/full 2> err";
    const int raw = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), 33) << p.bin;
    const std::string err = read_file(dir.file("err"));
    EXPECT_NE(err.find(": cannot write standard output: No space left on device\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(read_file(dir.file("out.ppm")), "earlier");
  }
}

}  // namespace

namespace {

// A stream tool whose standard input is a terminal says what it reads on
// standard error; ended at once (Ctrl-D), it fails with its line.
TEST(RendererCommandLine, TerminalInputShowsWhatIsExpected) {
  for (const char* bin : {MAPPAINT_BIN, COSTPAINT_BIN, FLOWPAINT_BIN, BRIDGEPAINT_BIN}) {
    testkit::TempDir dir;
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const std::string slave_name = ptsname(master);
    const std::string err_path = dir.file("err");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      setsid();
      const int slave = open(slave_name.c_str(), O_RDWR);
      const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
      const int null = open("/dev/null", O_WRONLY);
      if (slave < 0 || err < 0 || null < 0) _exit(127);
      dup2(slave, 0);
      dup2(null, 1);
      dup2(err, 2);
      execl(bin, bin, static_cast<char*>(nullptr));
      _exit(127);
    }
    // End of input on the terminal: the end-of-file character at a line's start.
    ASSERT_EQ(write(master, "\x04", 1), 1);
    int raw = 0;
    ASSERT_EQ(waitpid(child, &raw, 0), child);
    close(master);
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), 60) << bin;
    const std::string err = read_file(err_path);
    const std::string name = std::string(bin).substr(std::string(bin).rfind('/') + 1);
    EXPECT_EQ(err.rfind("usage: " + name, 0), 0u) << err;
    EXPECT_TRUE(err.ends_with(name + ": parameter stream: no valid " +
                              (name == "mappaint" ? "landscape" : "surface") + " file\n"))
        << err;
  }
}

// An earlier picture that could not be truncated is not replaced.
TEST(PngPicture, ReadOnlyPictureStays) {
  if (geteuid() == 0) GTEST_SKIP() << "the superuser may write any file";
  testkit::TempDir dir;
  const Program p = programs(dir)[0];
  write_file(dir.file("out.ppm"), "earlier");
  ASSERT_EQ(chmod(dir.file("out.ppm").c_str(), 0444), 0);
  auto r = run_with(p, dir.path(), "out.ppm");
  EXPECT_EQ(r.status, 31);
  EXPECT_EQ(read_file(dir.file("out.ppm")), "earlier");
}

}  // namespace
