// What every small tool answers through its executable: -h and --help (the
// usage, status 0), --version (its name and the suite's version) only as the
// one argument, and a warning on standard error when the raw raster it reads
// is a TIFF, the run going on as before.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/version.h"
#include "testkit/testkit.h"

namespace {

struct Tool {
  std::string name, path;
};

// SMALL_TOOLS is "name=path,name=path,...".
std::vector<Tool> tools() {
  std::vector<Tool> all;
  const std::string list = SMALL_TOOLS;
  for (std::size_t at = 0; at < list.size();) {
    std::size_t end = list.find(',', at);
    if (end == std::string::npos) end = list.size();
    const std::string entry = list.substr(at, end - at);
    const std::size_t eq = entry.find('=');
    if (eq != std::string::npos) all.push_back({entry.substr(0, eq), entry.substr(eq + 1)});
    at = end + 1;
  }
  return all;
}

std::string path_of(const std::string& name) {
  for (const Tool& t : tools())
    if (t.name == name) return t.path;
  return "";
}

TEST(SmallTools, HelpAndVersionAsTheOneArgument) {
  ASSERT_GE(tools().size(), 12u);
  testkit::TempDir dir;
  for (const Tool& t : tools()) {
    SCOPED_TRACE(t.name);
    const auto help = testkit::run(t.path, {"--help"}, dir.path());
    const auto h = testkit::run(t.path, {"-h"}, dir.path());
    const auto version = testkit::run(t.path, {"--version"}, dir.path());
    EXPECT_EQ(help.status, 0);
    EXPECT_FALSE(help.out.empty());
    EXPECT_EQ(h.status, 0);
    EXPECT_EQ(h.out, help.out);
    EXPECT_EQ(h.err, "");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, t.name + " " + console::kSuiteVersion + "\n");
    EXPECT_EQ(version.err, "");
  }
}

// The flags among a run's arguments are file names as before: a raster
// called -h is opened as the input, and a second word after the flag makes
// the usage case (status 1) it always was.
TEST(SmallTools, FlagsAmongOtherArgumentsAreNoFlags) {
  testkit::TempDir dir;
  testkit::write_file(dir.file("-h"), std::string(4, '\7'));
  const auto gridprep =
      testkit::run(path_of("gridprep"), {"-h", "1", "2", "2", "", "", "out.u8", "2"}, dir.path());
  EXPECT_EQ(gridprep.status, 0);
  EXPECT_EQ(testkit::read_file(dir.file("out.u8")), std::string(4, '\7'));
  const auto valcount = testkit::run(path_of("valcount"), {"-h", "2", "2", "1"}, dir.path());
  EXPECT_EQ(valcount.status, 0);
  EXPECT_NE(valcount.out.find("Class: 7    4\n"), std::string::npos) << valcount.out;
  const auto usage = testkit::run(path_of("gridprep"), {"--version", "x"}, dir.path());
  EXPECT_EQ(usage.status, 1);
  EXPECT_EQ(usage.out.find("\nUsage:  gridprep"), 0u);
}

// The sample GeoTIFF handed to each tool as its raw raster.
TEST(SmallTools, TiffAsARawRasterIsWarnedAbout) {
  const std::string tif = std::string(EXAMPLES_DIR) + "/nlcd_400x500.tif";
  const std::string advice =
      "; convert it to a raw raster first (gdal_translate -of ENVI IN.tif OUT.raw), or give it "
      "to zelmora as data_type 7\n";
  testkit::TempDir dir;
  testkit::write_file(dir.file("stands.txt"), "1 1\n");
  testkit::write_file(dir.file("palette.ppm"), "P3 1 1 255\n1 2 3\n");
  struct Case {
    std::string tool;
    std::vector<std::string> args;
    std::string stream;
    std::string what;  // as the warning names the reading
  } cases[] = {
      {"gridprep", {tif, "1", "10", "10", "", "", "out.u8", "2"}, "", "raw 8-bit integer pixels"},
      {"valcount", {tif, "10", "10", "2"}, "", "raw pixels of format 2"},
      {"standmap16", {}, tif + " land.raw stands.txt 10 10 5 99 -99\n", "raw 16-bit identifiers"},
      {"mappaint",
       {},
       tif + " m.ppm 10 10 1 99 -99 8\n11 1 2 3\n4 5 6\n7 8 9\n",
       "raw 8-bit pixels"},
      {"rastpaint16", {tif, "r.ppm", "palette.ppm", "10", "10"}, "", "raw 16-bit pixels"},
      {"bridgepaint", {}, tif + " b.ppm 10 10 1 -1\n1 1 1\n2 2 2\n3 3 3\n", "raw 32-bit floats"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool);
    const auto r = testkit::run(path_of(c.tool), c.args, dir.path(), c.stream);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find(c.tool + ": warning: " + tif + " is a TIFF file, read here as " + c.what +
                         advice),
              std::string::npos)
        << r.err;
  }
}

}  // namespace
