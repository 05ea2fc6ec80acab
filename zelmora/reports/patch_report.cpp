#include "zelmora/reports/patch_report.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdarg>
#include <optional>
#include <string_view>
#include <vector>

#include "zelmora/indices/pattern_figures.h"
#include "zelmora/reports/csv_report.h"
#include "zelmora/reports/report_file.h"
#include "zelmora/reports/report_format.h"
#include "zelmora/support/class_names.h"

namespace zelmora {

namespace {

// Appends format's text as snprintf into a buffer of `limit` bytes would
// leave it (cut to limit - 1 characters).
void append_cut(std::string& out, std::size_t limit, const char* format, va_list args) {
  const std::size_t start = out.size();
  append_vformat(out, format, args);
  if (out.size() - start > limit - 1) out.resize(start + limit - 1);
}

void appendf(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void appendf(std::string& out, const char* format, ...) {
  va_list args;
  va_start(args, format);
  append_cut(out, 512, format, args);
  va_end(args);
}

// One value of a patch: a number, or absent ("NA", "." in the row) or, for
// the nearest-neighbour distance, none found ("NONE", ".").
// A real value keeps its type for the CSV table's digits.
struct Value {
  enum class State { number, na, none };
  State state = State::number;
  double real = 0.0;
  long long integer = 0;
  bool is_float = false;
};
Value real(double v) { return {Value::State::number, v, 0, false}; }
Value real(float v) { return {Value::State::number, v, 0, true}; }
Value integer(long long v) { return {Value::State::number, 0.0, v, false}; }
Value na() { return {Value::State::na, 0.0, 0, false}; }
Value none() { return {Value::State::none, 0.0, 0, false}; }

// A column of the report: its long form in .full and its field in the
// .patch row. A format with a %s conversion takes its value as text, formed
// with the matching value format, so "NA", "NONE" and "." can stand there.
struct Column {
  bool is_integer;
  const char* full;
  const char* full_value;
  const char* row;
  const char* row_value;
};

// The columns after the patch type, in the order of both reports.
constexpr std::array<Column, 11> columns = {{
    {false, "\nArea (ha):            %13.3f", nullptr, "%10.2f ", nullptr},
    {false, "   Landscape Similarity (%%):%9.3f", nullptr, "%6.2f ", nullptr},
    {false, "\nPerimeter (m):        %13.3f", nullptr, "%10.1f ", nullptr},
    {false, "   Edge Contrast (%%):       %9s", "%9.3f", "%9s ", "%9.2f"},
    {false, "\nShape Index:              %9.3f", nullptr, "%5.2f ", nullptr},
    {false, "   Fractal Dimension:       %9.3f", nullptr, "%5.2f ", nullptr},
    {false, "\nCore Area (ha):          %10.3f", nullptr, "%10.2f ", nullptr},
    {true, "   Num Core Areas:          %9d", nullptr, "%3d ", nullptr},
    {false, "\nCore Area Index (%%):      %9.3f", nullptr, "%6.2f ", nullptr},
    {false, "   Near Neigh Dist (m):  %12s", "%12.3f", "%12s ", "%12.2f"},
    {false, "\nProximity Index:       %12s", "%12.3f", "%12s", "%12.2f"},
}};

// Areas and lengths of cell sizes far outside any sense (beyond about 1e18 m
// or below 1e-20 m) leave the 32-bit range and would read inf; a report
// never shows inf or nan, so such a figure is written as 0, as in the class
// and landscape reports. + 0.0 writes -0 (a fractal of 2 ln 1 over a
// negative logarithm) as 0, as they do.
double finite(double v) { return std::isfinite(v) ? v + 0.0 : 0.0; }

// A column's formats taken apart once for the rows of a class: the long
// form and the row field, and the value formats of the columns that take
// their value as text (formed as into a buffer of 64 bytes).
struct ColumnFormats {
  FieldFormat full, row;
  std::optional<FieldFormat> full_value, row_value;
  bool is_integer;
  explicit ColumnFormats(const Column& c) : full(c.full), row(c.row), is_integer(c.is_integer) {
    if (c.full_value != nullptr) full_value.emplace(c.full_value, 64);
    if (c.row_value != nullptr) row_value.emplace(c.row_value, 64);
  }
};

// The texts that stand for a missing value, readable for a whole chunk.
struct ChunkText {
  char text[FieldFormat::kChunk];
  std::size_t len;
};
constexpr ChunkText kDot = {".", 1}, kNone = {"NONE", 4}, kNa = {"NA", 2};

// Writes the column's text of v at p (room for format.most() + kSlack bytes).
char* put(char* p, const FieldFormat& format, const std::optional<FieldFormat>& value_format,
          bool is_integer, bool long_form, const Value& v) {
  if (v.state != Value::State::number) {
    const ChunkText& t = !long_form ? kDot : v.state == Value::State::none ? kNone : kNa;
    return format.put_chunked(p, std::string_view(t.text, t.len));
  }
  if (value_format) {
    // As into a buffer of 64 bytes, with room for reading a chunk.
    char text[64 + FieldFormat::kSlack];
    const char* end = value_format->put(text, finite(v.real));
    return format.put_chunked(p, std::string_view(text, static_cast<std::size_t>(end - text)));
  }
  if (is_integer) return format.put(p, static_cast<int>(v.integer));
  return format.put(p, finite(v.real));
}

// The value's CSV field: empty where the row shows ".".
void put_csv(std::string& out, const Column& col, const Value& v) {
  out += ',';
  if (v.state != Value::State::number) return;
  if (col.is_integer)
    csv_integer(out, v.integer);
  else if (v.is_float)
    csv_real(out, static_cast<float>(v.real));
  else
    csv_real(out, v.real);
}

// The patch's PARA, GYRATE, CONTIG and CIRCLE fields; empty where the class
// stage left no form figures.
void append_patch_pattern(std::string& out, const PatchValues& a, std::size_t i, float cellsize) {
  const bool measured = i < a.patch_cells.size() && i < a.patch_sides.size() &&
                        i < a.gyrate.size() && i < a.contig.size() && i < a.circle.size();
  if (!measured) {
    out.append(kPatchPatternFigures, ',');
    return;
  }
  for (const double v : {patch_para(a.patch_cells[i], a.patch_sides[i], cellsize), a.gyrate[i],
                         a.contig[i], a.circle[i]}) {
    out += ',';
    csv_real(out, v);
  }
}

}  // namespace

const std::array<const char*, kPatchFigures> kPatchColumns = {
    "AREA", "LSIM", "PERIM", "EDGECON", "SHAPE", "FRACT", "CORE", "NCORE", "CAI", "NEAR", "PROXIM"};

void write_patch_header(std::FILE* f) {
  std::fputs("       LID      PID ", f);
  for (int i = 0; i < 6; ++i) std::fputs(" ", f);
  std::fputs("TYPE", f);
  std::fputs("       AREA   LSIM      PERIM   EDGECON", f);
  std::fputs(" SHAPE FRACT       CORE NCORE  CAI", f);
  std::fputs("         NEAR       PROXIM", f);
  std::fputs("\n", f);
}

std::string landscape_id(const std::string& in_image) {
  if (in_image.size() > 12) return in_image.substr(0, 12) + " ";
  std::string id;
  appendf(id, "%12s ", in_image.c_str());
  return id;
}

std::string landscape_id(const RunParams& params) {
  if (params.zone.empty()) return landscape_id(params.in_image);
  // Whole, but one field of the row: blanks and control characters inside
  // it are '_' (the CSV tables keep it as it is).
  std::string id(params.zone.size() < 12 ? 12 - params.zone.size() : 0, ' ');
  for (const char c : params.zone) {
    const auto u = static_cast<unsigned char>(c);
    id += u <= ' ' || u == 0x7f ? '_' : c;
  }
  return id + ' ';
}

void csv_landscape_id(std::string& out, const RunParams& params) {
  csv_text(out, params.in_image);
  if (params.zone.empty()) return;
  out += ',';
  csv_text(out, params.zone);
}

namespace {

// Appends patches begin to end - 1 of the class to text; the long form's
// title comes before the class's first patch.
void append_patches(const ReportTarget& target, const ClassPatches& patches, std::int32_t begin,
                    std::int32_t end, PatchReportText& text) {
  const RunParams& par = target.params;
  const PatchValues& a = patches.values;
  const int k = patches.code;
  const int j = patches.position;

  const float cellsize = par.cellsize;
  const auto ta = static_cast<float>(static_cast<float>(patches.landscape_cells) * cellsize *
                                     cellsize * 0.0001);
  const double lsim = patches.class_area / ta * 100;
  const std::string name =
      par.use_names ? class_name(target.tables, par.use_names, j, 10) : std::string();
  const std::string lid = landscape_id(par);
  const std::string pad(name.size() < 22 ? 22 - name.size() : 0, ' ');
  const std::string row_pad(name.size() < 10 ? 10 - name.size() : 0, ' ');
  // The CSV row's LID and, after the PID, its CLASS and NAME.
  std::string csv_lid, csv_class;
  if (text.with_csv) {
    csv_landscape_id(csv_lid, par);
    csv_lid += ',';
    csv_class += ',';
    csv_integer(csv_class, k);
    csv_class += ',';
    csv_text(csv_class, csv_class_name(target.tables, par.use_names, j));
  }

  // The class's formats, and the texts that are the same for all its
  // patches: the patch type and the landscape similarity.
  std::vector<ColumnFormats> formats;
  formats.reserve(columns.size());
  for (const Column& c : columns) formats.emplace_back(c);
  const FieldFormat id_full("\n\nPatch ID:                 %9d");
  const FieldFormat id_row("%6d ");
  std::string type_full, type_row;
  if (par.use_names) {
    appendf(type_full, "   Patch Type: %s%s", pad.c_str(), name.c_str());
    appendf(type_row, "%s%s ", row_pad.c_str(), name.c_str());
  } else {
    appendf(type_full, "   Patch Type:              %9d", k);
    appendf(type_row, "%10d ", k);
  }
  constexpr std::size_t kLsim = 1;
  std::string lsim_full, lsim_row;
  {
    char buf[512 + FieldFormat::kSlack];
    const ColumnFormats& f = formats[kLsim];
    lsim_full.assign(buf, put(buf, f.full, f.full_value, f.is_integer, true, real(lsim)));
    lsim_row.assign(buf, put(buf, f.row, f.row_value, f.is_integer, false, real(lsim)));
  }

  if (begin == 0) appendf(text.full, "\nPATCH INDICES");
  // Each patch's block and row are formed in a buffer and appended whole;
  // every field takes at most 511 bytes, and the last one its slack.
  constexpr std::size_t kFields = columns.size() + 2;
  std::vector<char> buffer(kFields * 512 + FieldFormat::kSlack + lid.size() + 8);
  for (std::int32_t p = begin; p < end; ++p) {
    const auto i = static_cast<std::size_t>(p);
    const float perimeter = a.perimeter[i];
    Value edge_con = na();
    // A float product: edge_contrast / perimeter * 100 in 32 bits.
    if (par.use_weights)
      edge_con = real(perimeter > 0 ? a.edge_contrast[i] / perimeter * 100 : 0.0f);
    Value near = na();
    if (par.nn_on) near = a.near_neigh_dist[i] == 0 ? none() : real(a.near_neigh_dist[i]);
    const Value prox = par.prox_on ? real(a.prox[i]) : na();
    const std::array<Value, columns.size()> values = {real(a.area[i]),
                                                      real(lsim),
                                                      real(perimeter),
                                                      edge_con,
                                                      real(a.shape[i]),
                                                      real(a.fractal[i]),
                                                      real(a.core_area[i]),
                                                      integer(a.core_area_patches[i]),
                                                      real(a.core_area_index[i]),
                                                      near,
                                                      prox};

    char* const start = buffer.data();
    char* out = id_full.put(start, a.patchid[i]);
    out = std::copy(type_full.begin(), type_full.end(), out);
    for (std::size_t c = 0; c < columns.size(); ++c) {
      const ColumnFormats& f = formats[c];
      if (c == kLsim)
        out = std::copy(lsim_full.begin(), lsim_full.end(), out);
      else
        out = put(out, f.full, f.full_value, f.is_integer, true, values[c]);
    }
    text.full.append(start, static_cast<std::size_t>(out - start));

    out = std::copy(lid.begin(), lid.end(), start);
    out = id_row.put(out, a.patchid[i]);
    out = std::copy(type_row.begin(), type_row.end(), out);
    for (std::size_t c = 0; c < columns.size(); ++c) {
      const ColumnFormats& f = formats[c];
      if (c == kLsim)
        out = std::copy(lsim_row.begin(), lsim_row.end(), out);
      else
        out = put(out, f.row, f.row_value, f.is_integer, false, values[c]);
    }
    *out++ = '\n';
    text.patch.append(start, static_cast<std::size_t>(out - start));
    if (text.with_csv) {
      text.csv += csv_lid;
      csv_integer(text.csv, a.patchid[i]);
      text.csv += csv_class;
      for (std::size_t c = 0; c < columns.size(); ++c) put_csv(text.csv, columns[c], values[c]);
      if (par.pattern_on) append_patch_pattern(text.csv, a, i, par.cellsize);
      text.csv += "\r\n";
    }
  }
}

}  // namespace

PatchReportText patch_report_text(const ReportTarget& target, const ClassPatches& patches) {
  PatchReportText text;
  text.with_csv = target.csv;
  append_patches(target, patches, 0, patches.count, text);
  return text;
}

void write_patch_report(const ReportTarget& target, const ClassPatches& patches) {
  const RunParams& par = target.params;
  const std::int32_t num_patches = patches.count;
  const std::string csv_file = csv_path(par.patch_file);
  // The text goes out a block of patches at a time, so that a class of many
  // patches needs no more memory than the block. Each block is appended in
  // one piece and checked through the close: on a failure the file is cut
  // back to its last whole row and the run fails.
  constexpr std::int32_t block = 4096;
  PatchReportText text;
  text.with_csv = target.csv;
  for (std::int32_t begin = 0; begin == 0 || begin < num_patches; begin += block) {
    text.full.clear();
    text.patch.clear();
    text.csv.clear();
    append_patches(target, patches, begin, std::min(num_patches, begin + block), text);
    append_report_texts(target.outputs, par.full_file, text.full, par.patch_file, text.patch,
                        text.with_csv ? csv_file : std::string(), text.csv);
  }
}

}  // namespace zelmora
