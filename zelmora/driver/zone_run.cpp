#include "zelmora/driver/zone_run.h"

#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <exception>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/progress.h"
#include "zelmora/driver/discard.h"
#include "zelmora/driver/run_driver.h"
#include "zelmora/formats/gdal_image.h"
#include "zelmora/formats/intake.h"
#include "zelmora/grid/landscape.h"
#include "zelmora/params/prepare.h"
#include "zelmora/reports/report_file.h"
#include "zelmora/reports/run_outputs.h"
#include "zelmora/support/executor.h"
#include "zelmora/zones/part_deal.h"
#include "zelmora/zones/part_files.h"
#include "zelmora/zones/zone_plan.h"

namespace zelmora {
namespace {

// A zone larger than this many cells in its box is run with all the run's
// threads, alone; smaller ones run side by side, one a thread.
constexpr std::int64_t kLargeZoneCells = std::int64_t{1} << 22;
// The fewest cells in its box of a zone worth starting threads for when
// threads go idle at the end of a block of zones.
constexpr std::int64_t kLentZoneCells = std::int64_t{1} << 16;

// A stream kept in memory: a zone's warnings, shown in zone order.
class Kept {
 public:
  Kept() {
    stream_ = open_memstream(&buf_, &len_);
    if (stream_ == nullptr) throw std::bad_alloc{};
  }
  ~Kept() {
    if (stream_ != nullptr) std::fclose(stream_);
    std::free(buf_);
  }
  Kept(const Kept&) = delete;
  Kept& operator=(const Kept&) = delete;
  std::FILE* stream() const { return stream_; }
  std::string text() {
    std::fflush(stream_);
    return buf_ != nullptr ? std::string(buf_, len_) : std::string();
  }

 private:
  char* buf_ = nullptr;
  std::size_t len_ = 0;
  std::FILE* stream_ = nullptr;
};

std::string hex64(std::uint64_t v) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(v));
  return text;
}

// FNV-1a, 64 bits, from seed.
std::uint64_t fnv(std::string_view text, std::uint64_t seed = 14695981039346656037ULL) {
  std::uint64_t h = seed;
  for (const char c : text) {
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211ULL;
  }
  return h;
}

// What one landscape of the run left: its line on standard output, its
// warnings, its texts for the reports and the files it wrote whole.
struct Outcome {
  enum class Kind { run, empty, failed };
  Kind kind = Kind::failed;
  std::string line;
  std::string notes;     // its warnings on standard output (the background check's)
  std::string warnings;  // on standard error
  std::vector<RunOutputs::Captured> texts;
  // A zone run's texts by the run's report (in its order), as the reports
  // or the part file take them: made on the zone's thread, so that the
  // writer, which takes the zones one at a time, only writes them.
  std::vector<std::string> report_texts;
  std::unique_ptr<RunOutputs> files;
};

// A failure's text on one line.
std::string failure_line(const Fatal& fatal) {
  if (!fatal.message.empty()) return joined_line(fatal.message);
  if (!fatal.what.empty()) return fatal.what;
  return "the run failed";
}

template <typename Work>
void run_caught(Outcome& o, const std::string& what, Work work) {
  try {
    work();
  } catch (const zones::ZoneError& e) {
    o.kind = Outcome::Kind::failed;
    o.line = what + " failed: " + e.what;
  } catch (const Fatal& fatal) {
    o.kind = Outcome::Kind::failed;
    o.line = what + " failed: " + failure_line(fatal);
  } catch (const console::Fatal& fatal) {
    o.kind = Outcome::Kind::failed;
    o.line = what + " failed: " + (fatal.what.empty() ? "the run failed" : fatal.what);
  } catch (const std::bad_alloc&) {
    o.kind = Outcome::Kind::failed;
    o.line = what + " failed: ERROR! Out of memory";
  } catch (const std::exception& e) {
    o.kind = Outcome::Kind::failed;
    o.line = what + " failed: ERROR! " + e.what();
  }
}

// ---- zones ----

struct ZonePlan {
  std::string raster;
  zones::Grid grid;
  std::vector<zones::Zone> zones;
  std::string source;  // the run block's line: where the zones come from
  // The image's category names by code, read once for every zone when no
  // class-names file names them.
  std::vector<std::string> code_names;
};

// A code the grid can hold: the background values, or a 16-bit value that
// is no mark the stages write.
bool fits_grid(std::int32_t v, int background) {
  if (v == background || v == -background) return true;
  return v >= -32767 && v <= 32767 && !is_reserved_code(v);
}

// The zone's landscape through the cell intake, as a raster cropped to the
// zone's box, with the cells outside the zone as nodata, is read.
Landscape zone_landscape(const RunState& base, const zones::Zone& zone, const zones::BoxCodes& box,
                         std::FILE* out) {
  Landscape land;
  land.rows = static_cast<int>(box.rows);
  land.cols = static_cast<int>(box.cols);
  land.codes.resize(box.codes.size());
  const int b = base.params.background;
  CellIntake intake(b, land, out);
  for (std::size_t i = 0; i < box.codes.size(); ++i) {
    const std::int32_t v = box.codes[i];
    if (!fits_grid(v, b)) {
      const auto cols = static_cast<std::size_t>(box.cols);
      fail(
          "\nERROR! Image %s holds the value %d at row %lld, column %lld (counted from 1);"
          "\n  a cell must be the band's nodata value or an integer from -32767 to 32767"
          "\n  that is no reserved mark (-990, -999, -777, -890, -899, -888, -800, -998)\n",
          base.params.in_image.c_str(), v,
          static_cast<long long>(zone.box.first_row + static_cast<std::int64_t>(i / cols) + 1),
          static_cast<long long>(zone.box.first_col + static_cast<std::int64_t>(i % cols) + 1));
    }
    land.codes[i] = intake.take(v);
  }
  intake.finish(base.params.in_image);
  return land;
}

std::string zone_name(const zones::Zone& z, std::size_t index, std::size_t count) {
  return "Zone " + z.id + " (" + std::to_string(index + 1) + " of " + std::to_string(count) + ")";
}

Outcome run_zone(const RunState& base, const ZonePlan& plan, std::size_t index,
                 const Executor& executor) {
  const zones::Zone& zone = plan.zones[index];
  Outcome o;
  const std::string name = zone_name(zone, index, plan.zones.size());
  if (zone.cells == 0) {
    o.kind = Outcome::Kind::empty;
    o.line = name + ": no cell of the image; skipped";
    return o;
  }
  if (zone.box.rows > 32767 || zone.box.cols > 32767) {
    o.line = name + " failed: its box of " + std::to_string(zone.box.rows) + " rows and " +
             std::to_string(zone.box.cols) +
             " columns is larger than a landscape may be (32767 rows and columns)";
    return o;
  }
  run_caught(o, name, [&] {
    const Discard discard;
    if (discard.stream() == nullptr) throw std::bad_alloc{};
    Kept notes;
    Kept warnings;
    zones::BoxCodes box = zones::read_zone_box(plan.raster, zone, base.params.background);
    Landscape land = zone_landscape(base, zone, box, discard.stream());
    const std::size_t box_cells = box.codes.size();
    // The codes as read go before the analysis takes its memory.
    std::vector<std::int32_t>().swap(box.codes);
    if (land.landscape_cells == 0) {
      o.kind = Outcome::Kind::empty;
      o.line = name + ": no landscape cell; skipped";
      return;
    }
    RunState zr;
    zr.out = discard.stream();
    zr.warnings = notes.stream();
    zr.err = warnings.stream();
    zr.in = nullptr;
    zr.options = base.options;
    zr.params = base.params;
    RunParams& p = zr.params;
    p.rows = static_cast<std::int16_t>(box.rows);
    p.cols = static_cast<std::int16_t>(box.cols);
    p.zone = zone.id;
    land.facts.gdal_driver = base.grid.facts.gdal_driver;
    land.facts.gdal_code_names = &plan.code_names;
    land.facts.geo = base.grid.facts.geo;
    if (land.facts.geo.valid) {
      // The box's top left corner.
      auto& t = land.facts.geo.transform;
      const auto r0 = static_cast<double>(zone.box.first_row);
      const auto c0 = static_cast<double>(zone.box.first_col);
      t[0] += c0 * t[1] + r0 * t[2];
      t[3] += c0 * t[4] + r0 * t[5];
    }
    // A zone of a zone file, masked out of its box, has nodata cells, as its
    // crop masked by hand has, whether or not any cell of the box lies
    // outside it; a tile has those of the image.
    land.facts.gdal_nodata = std::move(box.exterior);
    if (land.facts.gdal_nodata.empty() && !base.options.zones.empty())
      land.facts.gdal_nodata.assign(box_cells, false);
    if (p.id_mode == IdMode::write)
      zr.options.id_image = p.out_file + ".ID/" + zone_file_name(zone.id) + ".tif";
    zr.executor = &executor;
    o.files = std::make_unique<RunOutputs>(nullptr, base.options.overwrite, RunOutputs::Capture{});
    zr.outputs = o.files.get();
    prepare_zone_run(zr, std::move(land));
    const std::int64_t cells = zr.grid.landscape_cells;
    drive_run(zr);
    o.texts = o.files->take_captured();
    o.kind = Outcome::Kind::run;
    o.line = name + ": " + std::to_string(box.rows) + " rows, " + std::to_string(box.cols) +
             " columns, " + grouped(cells) + " landscape cells";
    o.notes = notes.text();
    o.warnings = warnings.text();
  });
  if (o.kind == Outcome::Kind::failed && o.files) {
    o.files->discard_files();
    o.files.reset();
  }
  return o;
}

// The reports a run over many landscapes opens, in order, each with its
// header: as start_reports opens them, caught rather than written.
std::vector<RunOutputs::Captured> report_heads(RunState& run, bool zones) {
  RunOutputs heads(nullptr, run.options.overwrite, RunOutputs::Capture{});
  // The run's own outputs back however start_reports ends: a failure there
  // settles them.
  struct Restore {
    RunState& run;
    RunOutputs* outputs;
    ~Restore() { run.outputs = outputs; }
  } restore{run, run.outputs};
  run.outputs = &heads;
  start_reports(run, zones);
  return heads.take_captured();
}

ZonePlan plan_zones(RunState& run) {
  const RunParams& p = run.params;
  const RunOptions& opt = run.options;
  if (p.data_type != ImageFormat::gdal)
    fail("\nERROR! %s takes an image that GDAL reads (data_type 7)\n",
         opt.tiles > 0 ? "--tiles" : "--zones");
  if (p.id_mode == IdMode::read)
    fail(
        "\nERROR! id_image 3 reads one ID image of the whole image; a run over zones numbers"
        "\n  the patches of each zone itself (id_image 1 or 2)\n");
  ZonePlan plan;
  plan.raster = p.in_image;
  std::fprintf(run.out, "\nProcessing image: %s", p.in_image.c_str());
  gdal_read_extent(run.params, p.in_image, run.err, run.grid.facts, plan.grid.rows, plan.grid.cols);
  std::fprintf(run.out, "\nNumber of rows, cols: %lld, %lld",
               static_cast<long long>(plan.grid.rows), static_cast<long long>(plan.grid.cols));
  plan.grid.name = p.in_image;
  plan.grid.has_transform = run.grid.facts.geo.valid;
  plan.grid.transform = run.grid.facts.geo.transform;
  plan.grid.wkt = run.grid.facts.geo.wkt;
  try {
    if (opt.tiles > 0) {
      plan.zones = zones::tile_zones(plan.grid, opt.tiles);
      plan.source =
          "Tiles: " + std::to_string(opt.tiles) + " x " + std::to_string(opt.tiles) + " cells";
    } else {
      plan.zones = zones::file_zones(plan.grid, opt.zones, opt.zone_field, &run_executor(run));
      plan.source =
          "Zones: " + opt.zones + (opt.zone_field.empty() ? "" : " (field " + opt.zone_field + ")");
    }
  } catch (const zones::ZoneError& e) {
    throw Fatal{"\nERROR! " + e.what + "\n"};
  }
  std::fprintf(run.out, "\n%s: %zu %s\n", opt.tiles > 0 ? "Tiles" : "Zones", plan.zones.size(),
               plan.zones.size() == 1 ? "zone" : "zones");
  if (!p.use_names) plan.code_names = gdal_code_names(p.in_image);
  return plan;
}

// Names the run: its parameters, the image and its grid, the zones (their
// identifiers and cells), so that the parts of one run agree on every
// machine and those of another run do not.
std::string fingerprint(const RunState& run, const ZonePlan& plan) {
  const RunParams& p = run.params;
  const RunOptions& o = run.options;
  std::string s = "zelmora zones 1\n";
  auto add = [&](const std::string& key, const std::string& value) {
    s += key + '=' + std::to_string(value.size()) + ':' + value + '\n';
  };
  auto real = [](double v) {
    char t[64];
    std::snprintf(t, sizeof t, "%a", v);
    return std::string(t);
  };
  add("image", p.in_image);
  add("basename", p.out_file);
  add("cellsize", real(p.cellsize));
  add("edge", real(p.edge_dist));
  add("background", std::to_string(p.background));
  add("max_classes", p.max_classes_given ? std::to_string(p.max_classes) : "NA");
  add("weights", p.use_weights ? p.wt_file : "");
  add("id_mode", std::to_string(static_cast<int>(p.id_mode)));
  add("names", p.use_names ? "1:" + p.desc_file : "0");
  add("bound", real(p.bound_wght));
  add("prox", p.prox_on ? real(p.prox_dist) : "off");
  add("switches", std::string{p.nn_on ? '1' : '0', p.patch_out ? '1' : '0', p.class_out ? '1' : '0',
                              p.diag_on ? '1' : '0', o.csv ? '1' : '0'});
  add("zones", o.zones);
  add("zone_field", o.zone_field);
  add("tiles", std::to_string(o.tiles));
  add("grid", std::to_string(plan.grid.rows) + "x" + std::to_string(plan.grid.cols));
  add("count", std::to_string(plan.zones.size()));
  for (const zones::Zone& z : plan.zones) add("zone", z.id + "\t" + std::to_string(z.cells));
  return hex64(fnv(s)) + hex64(fnv(s, 0x84222325cbf29ce4ULL));
}

// A zone's entry of the part file, placed: its bytes still to be written.
struct PartEntry {
  zones::PartZone zone;
  std::uint64_t at = 0;
};

// The zones' texts in zone order, as soon as those before are done: to
// the run's reports, or to the part file.
class ZoneWriter {
 public:
  ZoneWriter(RunState& run, const ZonePlan& plan, const std::vector<RunOutputs::Captured>& reports,
             zones::PartFileWriter* part, console::ProgressBar* bar)
      : run_(run), plan_(plan), reports_(reports), part_(part), bar_(bar) {}

  // Writes zone index's outcome: its lines, and its texts to the reports or
  // to the part file. With entry, a part file's entry is only placed, for
  // put_entry to write (on any thread).
  void write(std::size_t index, Outcome& o, std::optional<PartEntry>* entry = nullptr) {
    entry_ = entry;
    const zones::Zone& zone = plan_.zones[index];
    std::FILE* const shown =
        o.kind == Outcome::Kind::failed && run_.warnings != nullptr ? run_.warnings : run_.out;
    std::fprintf(shown, "\n%s", o.line.c_str());
    if (!o.notes.empty()) {
      std::FILE* const notes = run_.warnings != nullptr ? run_.warnings : run_.out;
      std::fprintf(notes, "\n%s", o.notes.c_str());
      if (o.notes.back() == '\n') std::fflush(notes);
    }
    if (!o.warnings.empty() && run_.err != nullptr) {
      std::fputs(o.warnings.c_str(), run_.err);
      std::fflush(run_.err);
    }
    switch (o.kind) {
      case Outcome::Kind::run:
        ++run_count;
        break;
      case Outcome::Kind::empty:
        ++empty_count;
        break;
      case Outcome::Kind::failed:
        ++failed_count;
        break;
    }
    // Every zone has its place in a part, with no text when it ran not.
    if (o.kind != Outcome::Kind::run && part_ != nullptr)
      add_to_part(zones::PartZone{index, zone.id, std::vector<std::string>(reports_.size())});
    if (o.kind == Outcome::Kind::run) {
      if (o.report_texts.size() != reports_.size()) form_texts(index, o);
      std::vector<std::string>& texts = o.report_texts;
      if (part_ != nullptr) {
        add_to_part(zones::PartZone{index, zone.id, std::move(texts)});
      } else {
        for (std::size_t r = 0; r < reports_.size(); ++r)
          if (!texts[r].empty()) append_report(run_.outputs, reports_[r].path, texts[r]);
      }
      std::string failed;
      int error = 0;
      if (o.files && !o.files->commit_files(&failed, &error))
        fail_for(format_text("\nERROR! Can not write file: %s\n", failed.c_str()), error);
    }
    ++done_;
    cells_done_ += zone.cells;
    if (bar_ != nullptr) bar_->update(done_, cells_done_);
  }

  // Forms the texts of zone index's outcome for the reports from its
  // captured ones: reads only the plan, so that zones' threads may form
  // their own side by side while another zone is written.
  void form_texts(std::size_t index, Outcome& o) const {
    if (o.kind != Outcome::Kind::run) return;
    const zones::Zone& zone = plan_.zones[index];
    auto text_of = [&](const std::string& path) -> std::string {
      for (RunOutputs::Captured& c : o.texts)
        if (c.path == path) return std::move(c.text);
      return {};
    };
    o.report_texts.clear();
    for (const RunOutputs::Captured& r : reports_) {
      std::string text = text_of(r.path);
      // The long form names the zone before its figures.
      if (r.path == run_.params.full_file)
        text = "\n\nZone: " + zone.id + "   Rows: " + std::to_string(zone.box.rows) +
               "   Cols: " + std::to_string(zone.box.cols) +
               "   First Row: " + std::to_string(zone.box.first_row + 1) +
               "   First Col: " + std::to_string(zone.box.first_col + 1) + "\n" + text;
      o.report_texts.push_back(std::move(text));
    }
    o.texts.clear();
  }

  std::int64_t run_count = 0;
  std::int64_t empty_count = 0;
  std::int64_t failed_count = 0;

  // Writes an entry placed by write; entries placed apart may be written
  // side by side.
  void put_entry(const PartEntry& e) const {
    try {
      part_->put(e.zone, e.at);
    } catch (const zones::ZoneError& error) {
      throw Fatal{"\nERROR! " + error.what + "\n"};
    }
  }

 private:
  void add_to_part(zones::PartZone z) {
    try {
      if (entry_ != nullptr) {
        const std::uint64_t at = part_->place(z);
        entry_->emplace(PartEntry{std::move(z), at});
      } else {
        part_->add(z);
      }
    } catch (const zones::ZoneError& e) {
      throw Fatal{"\nERROR! " + e.what + "\n"};
    }
  }

  RunState& run_;
  const ZonePlan& plan_;
  const std::vector<RunOutputs::Captured>& reports_;
  zones::PartFileWriter* part_;
  console::ProgressBar* bar_;
  std::optional<PartEntry>* entry_ = nullptr;  // the one write is placing
  std::int64_t done_ = 0;
  std::int64_t cells_done_ = 0;
};

// How many threads a zone taken with left zones of its block still to be
// taken (itself among them) runs on, of a run of threads threads of which
// lent are already lent to zones before it: one while at least as many
// zones are left as there are threads. In a block's last round the threads
// that find no zone to take go idle one by one as the zones before end; a
// zone taken with left zones to go is still running for about half of the
// threads - left that do, shared with the left - 1 after it: so that the
// later zones, which run longest alone, get the most, and no more are lent
// at once than the threads beside the zone's own (for a zone worth
// starting threads for).
int zone_threads(std::int64_t box_cells, std::size_t left, int threads, int lent) {
  if (threads <= 1 || left == 0 || left >= static_cast<std::size_t>(threads) ||
      box_cells < kLentZoneCells)
    return 1;
  const int l = static_cast<int>(left);
  const int wanted = 1 + (threads - l) / (2 * l);
  return std::max(1, std::min(wanted, threads - lent));
}

// Runs the zones of order (indices into the plan, ascending) and writes
// each in that order: small zones side by side, one a thread, at most as
// many in hand as there are threads; a large zone alone on every thread.
// The zones of a block's last round, where threads go idle, borrow them:
// each on an executor of its own, so that its stages never wait for the
// run's workers, which are taken by the zones.
void run_zones(RunState& run, const ZonePlan& plan, const std::vector<std::size_t>& order,
               ZoneWriter& writer) {
  const Executor& executor = run_executor(run);
  const int threads = executor.threads();
  // A zone of more than a thread's share of all the boxes' cells, or of
  // more than kLargeZoneCells, would keep the others waiting on one thread.
  std::int64_t all = 0;
  for (const std::size_t z : order) all += plan.zones[z].box.area();
  const std::int64_t share = all / std::max(threads, 1);
  auto large = [&](std::size_t z) {
    const std::int64_t area = plan.zones[z].box.area();
    return area > kLargeZoneCells || (threads > 1 && area > share);
  };
  std::size_t at = 0;
  while (at < order.size()) {
    if (threads <= 1 || large(order[at])) {
      Outcome o = run_zone(run, plan, order[at], executor);
      writer.write(order[at], o);
      ++at;
      continue;
    }
    std::size_t end = at;
    while (end < order.size() && !large(order[end])) ++end;
    const std::size_t count = end - at;
    // Zones are taken in order, so that the next to be written is always in
    // hand: a thread waits to take one until no more than threads zones are
    // in hand. One thread at a time writes the zones done, in order, outside
    // the lock, while the others go on with theirs; a part file's entries
    // are only placed in order, and written by every thread that comes.
    std::mutex mutex;
    std::condition_variable moved;
    std::vector<std::optional<Outcome>> done(count);
    std::size_t next = 0;      // the next zone to be written
    std::size_t released = 0;  // zones written whole, their texts gone
    bool writing = false;
    std::deque<PartEntry> placed;  // entries to be written
    int lent = 0;                  // threads of zones' own executors beside their own
    std::exception_ptr failure;
    const auto reach = static_cast<std::size_t>(threads);
    executor.for_blocks(count, threads, [&](std::size_t k) {
      const std::size_t z = order[at + k];
      int own_threads = 1;
      {
        std::unique_lock<std::mutex> lock(mutex);
        moved.wait(lock, [&] { return k < released + reach || failure != nullptr; });
        if (failure != nullptr) return;
        own_threads = zone_threads(plan.zones[z].box.area(), count - k, threads, lent);
        lent += own_threads - 1;
      }
      Outcome o;
      try {
        // Its executor's workers start with it and end with it; those the
        // system can not start are left out.
        std::optional<Executor> own;
        if (own_threads > 1) own.emplace(own_threads);
        o = run_zone(run, plan, z, own ? *own : one_thread());
        writer.form_texts(z, o);
      } catch (...) {
        // Its outcome could not be formed: memory ran out.
        o = Outcome{};
        o.line = zone_name(plan.zones[z], z, plan.zones.size()) + " failed: ERROR! Out of memory";
      }
      std::unique_lock<std::mutex> lock(mutex);
      lent -= own_threads - 1;
      done[k].emplace(std::move(o));
      if (!writing) {
        writing = true;
        while (failure == nullptr && next < count && done[next].has_value()) {
          Outcome written = std::move(*done[next]);
          done[next].reset();
          lock.unlock();
          std::optional<PartEntry> entry;
          std::exception_ptr failed;
          try {
            writer.write(order[at + next], written, &entry);
          } catch (...) {
            failed = std::current_exception();
          }
          // Its texts go (or go to the entry) before the lock is taken again.
          written = Outcome{};
          lock.lock();
          if (failed != nullptr) failure = failed;
          if (entry)
            placed.push_back(std::move(*entry));
          else
            ++released;
          ++next;
          moved.notify_all();
        }
        writing = false;
      }
      while (failure == nullptr && !placed.empty()) {
        PartEntry entry = std::move(placed.front());
        placed.pop_front();
        lock.unlock();
        std::exception_ptr failed;
        try {
          writer.put_entry(entry);
        } catch (...) {
          failed = std::current_exception();
        }
        entry = PartEntry{};
        lock.lock();
        if (failed != nullptr) failure = failed;
        ++released;
      }
      moved.notify_all();
    });
    if (failure != nullptr) std::rethrow_exception(failure);
    at = end;
  }
}

void summary(RunState& run, const char* what, const ZoneWriter& w) {
  std::fprintf(run.out, "\n\n%s: %lld run, %lld empty, %lld failed\n", what,
               static_cast<long long>(w.run_count), static_cast<long long>(w.empty_count),
               static_cast<long long>(w.failed_count));
}

int finish_status(RunState& run, std::int64_t failed, const char* what) {
  if (failed == 0) return 0;
  std::fflush(run.out);
  if (run.err != nullptr) {
    std::fprintf(run.err, "zelmora: %lld %s failed; %s on standard output\n",
                 static_cast<long long>(failed), what,
                 failed == 1 ? "its message is" : "their messages are");
    std::fflush(run.err);
  }
  return static_cast<int>(Status::failed);
}

int run_zoned(RunState& run) {
  std::optional<zones::Part> part;
  if (!run.options.part.empty()) {
    try {
      part = zones::parse_part(run.options.part);
    } catch (const zones::ZoneError& e) {
      throw Fatal{"\nERROR! " + e.what + "\n"};
    }
  }
  ZonePlan plan = plan_zones(run);
  name_reports(run.params);
  const RunParams& p = run.params;
  // The reports and their headers, in the order the run opens them.
  const std::vector<RunOutputs::Captured> reports = report_heads(run, true);
  const std::string lead =
      run_block(run, date_line_now(), plan.grid.rows, plan.grid.cols, plan.source);
  if (p.id_mode == IdMode::write) {
    // Two zones of one identifier would write one ID image.
    std::map<std::string, std::size_t> named;
    for (std::size_t z = 0; z < plan.zones.size(); ++z) {
      const auto [at, fresh] = named.emplace(zone_file_name(plan.zones[z].id), z);
      if (!fresh)
        fail(
            "\nERROR! Zones %zu and %zu of %s are both identified %s: their ID images would"
            " take one name\n",
            at->second + 1, z + 1, run.options.zones.c_str(), plan.zones[z].id.c_str());
    }
    const std::string folder = p.out_file + ".ID";
    std::error_code ec;
    std::filesystem::create_directory(folder, ec);
    if (!std::filesystem::is_directory(folder))
      fail_for(format_text("\nERROR! Can not make folder: %s\n", folder.c_str()),
               ec ? ec.value() : ENOTDIR);
  }
  std::vector<std::size_t> order;
  // A part's zones go to its part file as they are done, under a
  // temporary name until the part is whole.
  std::optional<zones::PartFileWriter> part_file;
  if (part) {
    zones::PartContents contents;
    std::vector<std::int64_t> cells;
    cells.reserve(plan.zones.size());
    for (const zones::Zone& z : plan.zones) cells.push_back(z.cells);
    order = zones::zones_of_part(cells, *part);
    contents.fingerprint = fingerprint(run, plan);
    contents.part = *part;
    contents.zone_count = plan.zones.size();
    for (const RunOutputs::Captured& r : reports)
      contents.reports.push_back(zones::PartReport{r.path.substr(p.out_file.size()), r.header,
                                                   r.path == p.full_file ? lead : ""});
    try {
      part_file.emplace(zones::part_path(p.out_file, *part), contents, order.size());
    } catch (const zones::ZoneError& e) {
      throw Fatal{"\nERROR! " + e.what + "\n"};
    }
    std::fprintf(run.out, "Part %d of %d: %zu %s\n", part->number, part->parts, order.size(),
                 order.size() == 1 ? "zone" : "zones");
  } else {
    order.resize(plan.zones.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    start_reports(run, true);
    remove_unwritten_reports(run);
    append_report(run.outputs, p.full_file, lead);
  }
  std::int64_t cells = 0;
  for (const std::size_t z : order) cells += plan.zones[z].cells;
  console::ProgressBar bar(static_cast<std::int64_t>(order.size()), cells, run.err,
                           run.err == stderr && isatty(STDERR_FILENO) == 1);
  ZoneWriter writer(run, plan, reports, part_file ? &*part_file : nullptr, &bar);
  run_zones(run, plan, order, writer);
  bar.finish();
  if (part) {
    const std::string path = zones::part_path(p.out_file, *part);
    try {
      part_file->commit();
    } catch (const zones::ZoneError& e) {
      throw Fatal{"\nERROR! " + e.what + "\n"};
    }
    std::fprintf(run.out, "\nPart file: %s", path.c_str());
  }
  summary(run, "Zones", writer);
  return finish_status(run, writer.failed_count, writer.failed_count == 1 ? "zone" : "zones");
}

// ---- lists ----

std::vector<std::string> list_names(const std::string& list) {
  std::ifstream in(list);
  if (!in) fail("\nERROR! Can not open the landscape list %s\n", list.c_str());
  std::vector<std::string> names;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find_first_not_of(" \t") == std::string::npos) continue;
    names.push_back(line);
  }
  if (in.bad()) fail("\nERROR! Can not read the landscape list %s\n", list.c_str());
  if (names.empty()) fail("\nERROR! The landscape list %s names no landscape\n", list.c_str());
  return names;
}

int run_batch(RunState& run) {
  const std::vector<std::string> names = list_names(run.options.batch);
  name_reports(run.params);
  start_reports(run, false);
  remove_unwritten_reports(run);
  const std::vector<RunOutputs::Captured> reports = report_heads(run, false);
  std::int64_t ran = 0, failed = 0;
  for (std::size_t i = 0; i < names.size(); ++i) {
    Outcome o;
    const std::string name = "Landscape " + names[i] + " (" + std::to_string(i + 1) + " of " +
                             std::to_string(names.size()) + ")";
    run_caught(o, name, [&] {
      RunState lr;
      lr.out = run.out;
      lr.err = run.err;
      lr.warnings = run.warnings;
      lr.in = run.in;
      lr.options = run.options;
      lr.params = run.params;
      lr.params.in_image = names[i];
      lr.executor = run.executor;
      o.files = std::make_unique<RunOutputs>(nullptr, run.options.overwrite, RunOutputs::Capture{});
      lr.outputs = o.files.get();
      prepare_run(lr);
      drive_run(lr);
      o.texts = o.files->take_captured();
      o.kind = Outcome::Kind::run;
    });
    if (o.kind != Outcome::Kind::run) {
      if (o.files) o.files->discard_files();
      std::FILE* const shown = run.warnings != nullptr ? run.warnings : run.out;
      std::fprintf(shown, "\n%s\n", o.line.c_str());
      ++failed;
      continue;
    }
    ++ran;
    for (const RunOutputs::Captured& r : reports)
      for (const RunOutputs::Captured& c : o.texts)
        if (c.path == r.path && !c.text.empty()) append_report(run.outputs, r.path, c.text);
    std::string file;
    int error = 0;
    if (!o.files->commit_files(&file, &error))
      fail_for(format_text("\nERROR! Can not write file: %s\n", file.c_str()), error);
  }
  std::fprintf(run.out, "\nLandscapes: %lld run, %lld failed\n", static_cast<long long>(ran),
               static_cast<long long>(failed));
  return finish_status(run, failed, failed == 1 ? "landscape" : "landscapes");
}

}  // namespace

std::string zone_file_name(const std::string& id) {
  std::string name;
  for (std::size_t i = 0; i < id.size(); ++i) {
    const auto c = static_cast<unsigned char>(id[i]);
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '_' || (c == '.' && i > 0);
    if (plain) {
      name += static_cast<char>(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      name += hex;
    }
  }
  if (name.empty()) return "%";
  if (name.size() > 200) name = name.substr(0, 183) + "~" + hex64(fnv(id));
  return name;
}

bool runs_many(const RunOptions& options) { return options.zoned() || !options.batch.empty(); }

int run_many(RunState& run) { return run.options.zoned() ? run_zoned(run) : run_batch(run); }

}  // namespace zelmora
