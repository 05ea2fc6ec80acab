// Helpers of the class and landscape report tests: a run of the program on a
// landscape written as text, and the figures read back from its reports.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "testkit/testkit.h"

namespace zelmora::test {

struct Reports {
  std::string out, full, cls, land;
  int status = -1;
};

// Runs zelmora on text (ASCII image, data_type 2) with cell size 30 and the
// given edge depth; extra are the arguments from background on.
inline Reports run_on(const testkit::TempDir& dir, const std::string& text,
                      const std::string& edge_dist, const std::vector<std::string>& extra = {}) {
  const testkit::TextGrid g = testkit::parse_grid(text);
  testkit::write_file(dir.file("land.txt"), text + "\n");
  std::vector<std::string> args{
      "land.txt", "out", "30", edge_dist, "2", std::to_string(g.rows), std::to_string(g.cols)};
  args.insert(args.end(), extra.begin(), extra.end());
  Reports r;
  const testkit::RunResult res = testkit::run(ZELMORA_BIN, args, dir.path());
  r.out = res.out;
  r.status = res.status;
  r.full = testkit::read_file(dir.file("out.full"));
  if (testkit::file_exists(dir.file("out.class")))
    r.cls = testkit::read_file(dir.file("out.class"));
  r.land = testkit::read_file(dir.file("out.land"));
  return r;
}

// The whitespace-separated fields of line `line` (0 is the header) of a
// table report.
inline std::vector<std::string> fields(const std::string& table, int line) {
  std::istringstream in(table);
  std::string l;
  for (int i = 0; i <= line; ++i)
    if (!std::getline(in, l)) return {};
  std::istringstream words(l);
  std::vector<std::string> f;
  for (std::string w; words >> w;) f.push_back(w);
  return f;
}

inline bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The text of ".full" after the last occurrence of label, up to its line end.
inline std::string after(const std::string& full, const std::string& label) {
  const std::size_t at = full.rfind(label);
  if (at == std::string::npos) return "";
  const std::size_t from = at + label.size();
  const std::size_t end = full.find_first_of("\n", from);
  return full.substr(from, end == std::string::npos ? std::string::npos : end - from);
}

// Column index of the landscape table row.
enum LandColumn {
  kLandTA = 1,
  kLandNP = 3,
  kLandPSSD = 6,
  kLandPSCV = 7,
  kLandDLFD = 17,
  kLandMNN = 31,
  kLandNNSD = 32,
  kLandMPI = 34,
  kLandSHDI = 35,
  kLandSIDI = 36,
  kLandMSIDI = 37,
  kLandPR = 38,
  kLandRPR = 40,
  kLandSHEI = 41,
  kLandSIEI = 42,
  kLandMSIEI = 43,
  kLandIJI = 44,
  kLandCONTAG = 45
};

}  // namespace zelmora::test
