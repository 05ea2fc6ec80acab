// zelmora loads GDAL only for a run that reads or writes a GDAL raster: a
// copy of the program without its GDAL module still runs on every other
// input, and a run that needs GDAL then ends with a message saying so.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testkit/testkit.h"

namespace {

using testkit::TempDir;

const std::string kExamples = EXAMPLES_DIR;

// A TempDir holding a copy of zelmora and the sample inputs, no module.
struct LoneProgram {
  TempDir dir;
  std::string bin = dir.file("zelmora");
  LoneProgram() {
    std::filesystem::copy_file(ZELMORA_BIN, bin);
    for (const char* f :
         {"nlcd_400x500.tif", "nlcd_400x500.u8", "nlcd_contrast.txt", "nlcd_classes.txt"})
      testkit::write_file(dir.file(f), testkit::read_file(kExamples + "/" + f));
  }
  testkit::RunResult run(const std::vector<std::string>& args, const std::string& module = "") {
    if (module.empty()) return testkit::run(bin, args, dir.path());
    std::vector<std::string> with_env{"ZELMORA_GDAL_MODULE=" + module, bin};
    with_env.insert(with_env.end(), args.begin(), args.end());
    return testkit::run("/usr/bin/env", with_env, dir.path());
  }
};

std::vector<std::string> sample_args(const char* in, const char* out, const char* cellsize,
                                     const char* type, const char* rows, const char* cols) {
  return {in,       out,
          cellsize, "90",
          type,     rows,
          cols,     "$",
          "$",      "nlcd_contrast.txt",
          "1",      "nlcd_classes.txt",
          "0.5",    "y",
          "300",    "y",
          "y",      "y"};
}

TEST(GdalModule, OnlyRunsOnGdalRastersNeedIt) {
  LoneProgram p;
  const std::string missing = p.dir.file("zelmora_gdal.so");
  const std::string message = "\nERROR! Can not load the GDAL module " + missing + "\n  ";

  // A raw landscape needs no GDAL.
  const auto raw = p.run(sample_args("nlcd_400x500.u8", "raw", "30", "3", "400", "500"));
  EXPECT_EQ(raw.status, 0) << raw.out.substr(0, 2000);
  EXPECT_FALSE(testkit::read_file(p.dir.file("raw.land")).empty());

  struct Case {
    const char* what;
    std::vector<std::string> args;
  };
  const std::vector<Case> cases = {
      {"GeoTIFF landscape", sample_args("nlcd_400x500.tif", "tif", "$", "7", "$", "$")},
      {"surfaces of a raw landscape",
       {"--window", "5", "--indices", "SHDI", "nlcd_400x500.u8", "win", "30", "90", "3", "400",
        "500"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto r = p.run(c.args);
    EXPECT_EQ(r.status, 255);
    EXPECT_NE(r.out.find(message), std::string::npos) << r.out.substr(0, 3000);
    EXPECT_FALSE(std::filesystem::exists(p.dir.file("win.SHDI.tif")));
  }
  EXPECT_FALSE(std::filesystem::exists(p.dir.file("nlcd_400x500.ID.tif")));
}

// ZELMORA_GDAL_MODULE names the module wherever it lies; a file that is no
// module is refused with its name.
TEST(GdalModule, EnvironmentNamesTheModule) {
  LoneProgram p;
  const auto args = sample_args("nlcd_400x500.tif", "tif", "$", "7", "$", "$");
  const auto ok = p.run(args, ZELMORA_GDAL_MODULE_FILE);
  EXPECT_EQ(ok.status, 0) << ok.out.substr(0, 2000);
  EXPECT_TRUE(std::filesystem::exists(p.dir.file("nlcd_400x500.ID.tif")));

  const std::string wrong = p.dir.file("nlcd_classes.txt");
  const auto bad = p.run(args, wrong);
  EXPECT_EQ(bad.status, 255);
  EXPECT_NE(bad.out.find("\nERROR! Can not load the GDAL module " + wrong + "\n  "),
            std::string::npos)
      << bad.out.substr(0, 3000);
}

}  // namespace
