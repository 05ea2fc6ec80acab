// Whole runs on several threads: a fuzzed landscape of up to 40 x 40 cells
// run once on one thread and once on two to four (classes in parts from a
// few cells on), with the CSV tables, the ID image and, now and then, index
// surfaces. Both runs must end alike and write the same bytes: messages,
// reports (but the date line), tables, ID image and surfaces. No report may
// hold "inf" or "nan", and every row of a CSV table has the fields of its
// header. Byte 0 and 1: rows and columns; byte 2: the run's switches; byte
// 3: threads, windows; byte 4: class names, max_classes, a window beyond the
// raster; the rest the cells.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "fuzz/csv_fields.h"
#include "fuzz/zelmora_load.h"
#include "zelmora/patch/class_parts.h"
#include "zelmora/driver/run_driver.h"

namespace {

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "(none)";
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

const std::string& weight_file() {
  static const std::string path = [] {
    std::string text;
    const int codes[] = {1, 2, 3, 4, 5, 6, 99, -99};
    for (int a : codes)
      for (int b : codes)
        if (a < b)
          text += std::to_string(a) + "," + std::to_string(b) + ",0." +
                  std::to_string((a * 3 + b * 7 + 100) % 10) + "\n";
    const std::string p = fuzz::scratch("threads.weights");
    fuzz::write_file(p, text);
    return p;
  }();
  return path;
}

// Names with the characters a CSV field must quote (the names file splits
// at commas, so none of those).
const std::string& names_file() {
  static const std::string path = [] {
    const std::string p = fuzz::scratch("threads.names");
    fuzz::write_file(p, "1 Say\"hi\"\n2 Plain\n3 \"\n4 semi;colon\n6 Open_Water\n");
    return p;
  }();
  return path;
}

// Whether a CSV table is whole: each record with the header's fields.
bool whole_table(const std::string& text) {
  if (text == "(none)") return true;
  std::vector<std::vector<std::string>> rows;
  if (!fuzz::split_csv_table(text, rows) || rows.empty()) return false;
  for (const auto& r : rows)
    if (r.size() != rows[0].size()) return false;
  return true;
}

struct Outcome {
  int status = 0;
  std::string messages;
  std::vector<std::string> files;
};

const char* const kOutputs[] = {".patch",     ".class",    ".land",     ".full",   ".patch.csv",
                                ".class.csv", ".land.csv", ".SHDI.tif", ".ED.tif", ".NP.tif"};

Outcome run_once(const std::vector<std::string>& args, int part_cells) {
  std::vector<std::string> a = args;
  std::vector<char*> argv;
  for (auto& s : a) argv.push_back(s.data());
  argv.push_back(nullptr);
  Outcome o;
  char* buf = nullptr;
  std::size_t len = 0;
  std::FILE* out = open_memstream(&buf, &len);
  if (!out) std::abort();
  {
    fuzz::QuietRun q;
    q.run.out = out;
    q.run.err = fuzz::sink();
    zelmora::SpareThreads sizes;
    sizes.part_cells = part_cells;
    q.run.spare = &sizes;
    o.status = zelmora::run_zelmora(q.run, static_cast<int>(argv.size()) - 1, argv.data());
  }
  std::fclose(out);
  o.messages.assign(buf, len);
  std::free(buf);
  const std::string base = fuzz::scratch("threads");
  for (const char* ext : kOutputs) {
    std::string text = read_all(base + ext);
    std::remove((base + ext).c_str());
    // The date of the run block is the one difference allowed.
    for (std::size_t at = 0; (at = text.find("\nDate:  ", at)) != std::string::npos;) {
      const std::size_t end = text.find('\n', at + 1);
      text.erase(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
      ++at;
    }
    o.files.push_back(std::move(text));
  }
  o.files.push_back(read_all(fuzz::scratch("threads.ID")));
  std::remove(fuzz::scratch("threads.ID").c_str());
  return o;
}

bool has_inf_or_nan(std::string text) {
  for (std::size_t at; (at = text.find(fuzz::scratch_dir())) != std::string::npos;)
    text.erase(at, fuzz::scratch_dir().size());
  for (const char* bad : {"inf", "nan", "INF", "NAN"})
    if (text.find(bad) != std::string::npos) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 6) return 0;
  const int rows = 1 + data[0] % 40, cols = 1 + data[1] % 40;
  const std::uint8_t sw = data[2], opt = data[3], more = data[4];
  std::string cells(static_cast<std::size_t>(rows * cols), '\1');
  // Classes 1 to 6 (6 mostly), backgrounds 99 and -99, border cells -2.
  static const signed char codes[] = {1, 2, 3, 4, 5, 6, 99, -99, 6, 6, 1, -2, 6, 2, 6, 3};
  for (std::size_t i = 0; i < cells.size(); ++i)
    cells[i] = static_cast<char>(codes[data[5 + i % (size - 5)] % 16]);
  const std::string image = fuzz::scratch("threads.u8");
  fuzz::write_file(image, cells);

  std::vector<std::string> lead = {"zelmora", "--csv"};
  // A window beyond the raster, on small rasters only: every window is then
  // the whole raster.
  const bool beyond = (more & 4) && rows * cols <= 196;
  if ((opt & 64) || beyond) {
    lead.insert(lead.end(),
                {"--window", beyond ? "100000" : std::to_string(30 * (opt & 3) + 15), "--step",
                 std::to_string(1 + ((opt >> 2) & 1)), "--indices", "SHDI,ED,NP"});
    if (opt & 128) lead.insert(lead.end(), {"--window-shape", "circle"});
  }
  const std::vector<std::string> positional = {image,
                                               fuzz::scratch("threads"),
                                               "30",
                                               std::to_string((sw % 3) * 30),
                                               "3",
                                               std::to_string(rows),
                                               std::to_string(cols),
                                               "99",
                                               (more & 2) ? "9" : "$",
                                               (sw & 8) ? weight_file() : "$",
                                               (sw & 16) ? "1" : "2",
                                               (more & 1) ? names_file() : "$",
                                               (sw & 32) ? "0.5" : "0",
                                               (sw & 64) ? "y" : "n",
                                               (sw & 128) ? "60" : "$",
                                               "y",
                                               "y",
                                               "y"};
  auto args_for = [&](int threads) {
    std::vector<std::string> a = lead;
    a.insert(a.begin() + 1, {"--threads", std::to_string(threads)});
    a.insert(a.end(), positional.begin(), positional.end());
    return a;
  };
  const Outcome one = run_once(args_for(1), 1 << 16);
  const Outcome many = run_once(args_for(2 + (opt >> 4) % 3), 1 + (opt >> 3) % 16);
  if (one.status != many.status || one.messages != many.messages || one.files != many.files)
    __builtin_trap();
  for (std::size_t k = 0; k < 7; ++k)
    if (has_inf_or_nan(one.files[k])) __builtin_trap();
  for (std::size_t k = 4; k < 7; ++k)
    if (!whole_table(one.files[k])) __builtin_trap();
  return 0;
}
