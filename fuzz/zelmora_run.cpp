// A whole zelmora run on a small fuzzed landscape: every stage from the
// patch search to the landscape row, with the switches taken from the first
// bytes. No report may hold "inf" or "nan". The landscape is 8-bit raw with
// classes 1 to 5, interior background 99 and exterior background -99.
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <vector>

#include "fuzz/zelmora_load.h"
#include "zelmora/driver/run_driver.h"

namespace {

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Every pair of the classes and the border class, with weights 0 to 1.
const std::string& weight_file() {
  static const std::string path = [] {
    std::string text;
    const int codes[] = {1, 2, 3, 4, 5, 99, -99};
    for (int a : codes)
      for (int b : codes)
        if (a < b)
          text += std::to_string(a) + "," + std::to_string(b) + ",0." +
                  std::to_string((a * 7 + b * 3 + 100) % 10) + "\n";
    const std::string p = fuzz::scratch("run.weights");
    fuzz::write_file(p, text);
    return p;
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const int rows = 1 + data[0] % 16, cols = 1 + data[1] % 16;
  const std::uint8_t sw = data[2], depth = data[3];
  std::string cells(static_cast<std::size_t>(rows * cols), '\1');
  static const signed char codes[] = {1, 2, 3, 4, 5, 99, -99, 1};
  for (std::size_t i = 0; i < cells.size() && size > 4; ++i)
    cells[i] = static_cast<char>(codes[data[4 + i % (size - 4)] % 8]);
  const std::string image = fuzz::scratch("run.u8"), base = fuzz::scratch("run");
  fuzz::write_file(image, cells);

  std::vector<std::string> args = {"zelmora",
                                   "--threads",
                                   "1",
                                   image,
                                   base,
                                   "30",
                                   std::to_string((depth % 4) * 30),
                                   "3",
                                   std::to_string(rows),
                                   std::to_string(cols),
                                   "99",
                                   "$",
                                   (sw & 8) ? weight_file() : "$",
                                   (sw & 16) ? "1" : "2",
                                   "$",
                                   (sw & 32) ? "0.5" : "0",
                                   (sw & 1) ? "y" : "n",
                                   (sw & 4) ? std::to_string(30 * (1 + depth / 64)) : "$",
                                   (sw & 2 || sw & 4) ? "y" : "n",
                                   "y",
                                   "y"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  {
    fuzz::QuietRun q;
    (void)zelmora::run_zelmora(q.run, static_cast<int>(args.size()), argv.data());
  }
  for (const char* ext : {".patch", ".class", ".land", ".full"}) {
    const std::string path = base + ext;
    // The file names in the run block are no figures.
    std::string text = read_all(path);
    for (std::size_t at; (at = text.find(fuzz::scratch_dir())) != std::string::npos;)
      text.erase(at, fuzz::scratch_dir().size());
    if (text.find("inf") != std::string::npos || text.find("nan") != std::string::npos ||
        text.find("INF") != std::string::npos || text.find("NAN") != std::string::npos)
      __builtin_trap();
    unlink(path.c_str());
  }
  return 0;
}
