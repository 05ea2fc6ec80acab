/*
 * Turns counts of finished pieces and cells into one line of text and redraws that line in place
 * on a stream. update decides under the mutex whether a redraw is due, then has progress_line
 * build the text from its arguments alone. Once finish has run, later updates draw nothing.
 */
#include "common/progress.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>

namespace console {
namespace {

// 1234 as 1234, 12345 as 12.3K, then M, G, T.
std::string amount(std::int64_t n) {
  if (n < 10000) return std::to_string(n);
  const char* units = "KMGTPE";
  double v = static_cast<double>(n) / 1000.0;
  int u = 0;
  // The limit is 999.95 because "%.1f" would round that up to 1000.0: 999949 gives 999.9K, 999950
  // gives 1.0M.
  while (v >= 999.95 && u < 5) {
    v /= 1000.0;
    ++u;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.1f%c", v, units[u]);
  return text;
}

std::string time_left(double seconds) {
  // Written as a negated comparison so that NaN is caught along with negative values.
  if (!(seconds >= 0.0) || !std::isfinite(seconds)) return "--:--";
  if (seconds >= 100.0 * 3600.0) return ">99h";
  // Rounding comes before the split into fields, so 59.6 seconds reads 1:00, not 0:60.
  const long s = std::lround(seconds);
  char text[32];
  if (s >= 3600)
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  else
    std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
  return text;
}

}  // namespace

std::string progress_line(std::int64_t pieces_done, std::int64_t pieces, std::int64_t cells_done,
                          std::int64_t cells, double elapsed_seconds, const char* unit) {
  // Clamping keeps share within 0 to 1, so neither run of bar characters below gets a negative
  // length.
  pieces_done = std::clamp<std::int64_t>(pieces_done, 0, std::max<std::int64_t>(pieces, 0));
  cells_done = std::clamp<std::int64_t>(cells_done, 0, std::max<std::int64_t>(cells, 0));
  // With neither cells nor pieces to do, the share stays 1 and the bar is full.
  double share = 1.0;
  if (cells > 0)
    share = static_cast<double>(cells_done) / static_cast<double>(cells);
  else if (pieces > 0)
    share = static_cast<double>(pieces_done) / static_cast<double>(pieces);
  constexpr int kWidth = 24;
  const int full = static_cast<int>(share * kWidth);
  std::string line(1, '[');
  line.append(static_cast<std::size_t>(full), '#');
  line.append(static_cast<std::size_t>(kWidth - full), '.');
  line += "] ";
  line += std::to_string(pieces_done);
  line += '/';
  line += std::to_string(pieces);
  line += ' ';
  line += unit;
  line += ", ";
  line += amount(cells_done);
  line += '/';
  line += amount(cells);
  line += " cells, ";
  char percent[16];
  std::snprintf(percent, sizeof percent, "%d%%", static_cast<int>(share * 100.0));
  line += percent;
  double left = -1.0;
  if (share >= 1.0)
    left = 0.0;
  else if (share > 0.0 && elapsed_seconds >= 0.0)
    left = elapsed_seconds * (1.0 - share) / share;
  line += ", " + time_left(left) + " left";
  return line;
}

ProgressBar::ProgressBar(std::int64_t pieces, std::int64_t cells, std::FILE* out, bool draw,
                         const char* unit)
    : pieces_(pieces),
      cells_(cells),
      out_(out),
      draw_(draw && out != nullptr),
      unit_(unit),
      start_(std::chrono::steady_clock::now()) {}

ProgressBar ProgressBar::on_standard_error(std::int64_t pieces, std::int64_t cells,
                                           const char* unit) {
  // The class cannot be copied, so the bar is built directly in the caller's object.
  return ProgressBar(pieces, cells, stderr, isatty(STDERR_FILENO) == 1, unit);
}

void ProgressBar::update(std::int64_t pieces_done, std::int64_t cells_done) {
  if (!draw_) return;
  const std::lock_guard<std::mutex> lock(mutex_);
  if (finished_) return;
  const auto now = std::chrono::steady_clock::now();
  const bool last = pieces_done >= pieces_;
  // The last piece skips the 200 ms wait, or the line could stop short of the full count.
  if (drawn_ && !last && now - last_drawn_ < std::chrono::milliseconds(200)) return;
  const double elapsed = std::chrono::duration<double>(now - start_).count();
  const std::string line = progress_line(pieces_done, pieces_, cells_done, cells_, elapsed, unit_);
  // Back to the line's start, the line, the rest of the old one cleared.
  std::fprintf(out_, "\r%s\x1b[K", line.c_str());
  std::fflush(out_);
  drawn_ = true;
  last_drawn_ = now;
}

void ProgressBar::finish() {
  if (!draw_) return;
  const std::lock_guard<std::mutex> lock(mutex_);
  if (finished_) return;
  finished_ = true;
  // A bar that never drew leaves no empty line behind.
  if (drawn_) {
    std::fputc('\n', out_);
    std::fflush(out_);
  }
}

}  // namespace console
