// Progress over a run of many pieces of work (zelmora's zones, a tool's
// files): a stage reports what it has done through a Progress, a plain
// function and its data in the manner of GDAL's pfnProgress, and does not
// know whether anyone draws it. A ProgressBar draws it on a terminal.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

namespace console {

struct Progress {
  // Told, from any thread, the pieces done so far and their cells (or any
  // other weight) done so far.
  using Function = void (*)(std::int64_t pieces_done, std::int64_t cells_done, void* data);
  Function function = nullptr;
  void* data = nullptr;

  void operator()(std::int64_t pieces_done, std::int64_t cells_done) const {
    if (function != nullptr) function(pieces_done, cells_done, data);
  }
};

// The bar's one line for so much done after elapsed seconds: the bar, the
// pieces and cells done, the share done (by cells, or by pieces when there
// are no cells) and the time left at the pace so far ("--:--" until there
// is a pace to go by).
std::string progress_line(std::int64_t pieces_done, std::int64_t pieces, std::int64_t cells_done,
                          std::int64_t cells, double elapsed_seconds, const char* unit = "zones");

class ProgressBar {
 public:
  // A bar over pieces of cells in all, drawn on out when draw is set.
  ProgressBar(std::int64_t pieces, std::int64_t cells, std::FILE* out, bool draw,
              const char* unit = "zones");
  // Drawn on standard error when it is a terminal; else silent.
  static ProgressBar on_standard_error(std::int64_t pieces, std::int64_t cells,
                                       const char* unit = "zones");
  ~ProgressBar() { finish(); }
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  // What a stage is handed: updates this bar.
  Progress progress() { return Progress{&ProgressBar::told, this}; }
  // Redraws the line at most five times a second, and always for the first
  // and the last piece.
  void update(std::int64_t pieces_done, std::int64_t cells_done);
  // Ends the bar's line, once, if it was drawn.
  void finish();

 private:
  static void told(std::int64_t pieces_done, std::int64_t cells_done, void* self) {
    static_cast<ProgressBar*>(self)->update(pieces_done, cells_done);
  }

  std::int64_t pieces_;
  std::int64_t cells_;
  std::FILE* out_;
  bool draw_;
  const char* unit_;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point last_drawn_{};
  bool drawn_ = false;
  bool finished_ = false;
  std::mutex mutex_;
};

}  // namespace console
