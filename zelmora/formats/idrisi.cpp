#include "zelmora/formats/idrisi.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>

#include "zelmora/formats/file_io.h"
#include "zelmora/formats/intake.h"
#include "zelmora/reports/report_file.h"
#include "zelmora/support/class_names.h"

namespace zelmora {

namespace {

// Lines of a documentation file are taken up to this many characters.
constexpr std::size_t DOC_LINE_CHARS = 99;
// The saved texts keep this many characters, the blank after the colon included.
constexpr std::size_t DOC_TEXT_CHARS = 19;

// The key keeps its padding: "columns     : 512" splits into "columns     " and " 512".
struct DocLine {
  std::string key;    // the text before the first ":"
  std::string value;  // the text after it, without the line's end
};

std::vector<DocLine> read_doc(const std::string& base) {
  const std::string path = base + ".doc";
  ByteReader in;
  if (!in.open(path)) fail("\nERROR reading file: %s\n", path.c_str());
  std::vector<DocLine> lines;
  std::string line;
  for (int c = in.get(); c >= 0;) {
    // Only the line's first characters are kept, so a file of one endless
    // line takes no more memory than a short one.
    line.clear();
    for (; c >= 0 && c != '\n'; c = in.get())
      if (line.size() < DOC_LINE_CHARS) line.push_back(static_cast<char>(c));
    if (c == '\n') c = in.get();
    while (!line.empty() && line.back() == '\r') line.pop_back();
    std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    lines.push_back({line.substr(0, colon), line.substr(colon + 1)});
  }
  if (in.error() != 0) read_error(path, in.error());
  return lines;
}

// Compares by prefix because the key still carries the blanks before its colon. Case and leading
// blanks count: " rows" does not match "rows".
bool has_key(const DocLine& l, const char* prefix) { return l.key.starts_with(prefix); }

// Skips leading blanks and ignores what follows the digits, so " 512 cells" gives 512. Without
// digits the result is empty and callers keep the value they had. An overflowing number is clamped
// by strtol to the limit of long, which doc_size then refuses.
std::optional<long> doc_integer(const std::string& text) {
  const char* s = text.c_str();
  char* end = nullptr;
  long v = std::strtol(s, &end, 10);
  if (end == s) return std::nullopt;
  return v;
}

// Works as doc_integer does, but strtod also accepts "inf" and "nan"; idrisi_read_size stops on
// the cell size these lead to.
std::optional<double> doc_double(const std::string& text) {
  const char* s = text.c_str();
  char* end = nullptr;
  double v = std::strtod(s, &end);
  if (end == s) return std::nullopt;
  return v;
}

std::string first_word(const std::string& text) {
  std::size_t b = text.find_first_not_of(" \t");
  if (b == std::string::npos) return "";
  std::size_t e = text.find_first_of(" \t", b);
  return text.substr(b, e == std::string::npos ? std::string::npos : e - b);
}

[[noreturn]] void missing_line(const std::string& base, const char* key) {
  fail("\nERROR! Documentation file %s.doc has no \"%s\" line\n", base.c_str(), key);
}

// The documentation's image size, refused outside what the grid holds.
int doc_size(const std::string& base, const char* key, const std::optional<long>& value) {
  if (!value) missing_line(base, key);
  if (*value < 1 || *value > 32767)
    fail("\nERROR! Documentation file %s.doc gives %s %ld; 1 to 32767 are possible\n", base.c_str(),
         key, *value);
  return static_cast<int>(*value);
}

// The order is shared: extent_index returns a position in this table, and both extent arrays below
// are laid out to match, minimum before maximum, X before Y.
const char* const EXTENT_KEYS[4] = {"min. X", "max. X", "min. Y", "max. Y"};

int extent_index(const DocLine& l) {
  for (int i = 0; i < 4; ++i)
    if (has_key(l, EXTENT_KEYS[i])) return i;
  return -1;
}

// ascii holds decimal numbers, binary one value a cell, and packed pairs of a 16-bit repeat count
// and a value.
enum class FileType { ascii, binary, packed };

// Reads a decimal number as "%d" would, from the next non-blank byte on.
// Returns false at the end of the file; sets no_number when text stands there.
bool read_ascii_number(ByteReader& in, long long& v, bool& no_number) {
  int c = in.get();
  while (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') c = in.get();
  if (c < 0) return false;
  bool negative = false;
  if (c == '-' || c == '+') {
    negative = c == '-';
    c = in.get();
  }
  if (c < '0' || c > '9') {
    no_number = true;
    return false;
  }
  // Unsigned, so that too many digits wrap instead of overflowing a signed type. The caller keeps
  // just the low 8 or 16 bits, and wrapping leaves those exact.
  unsigned long long u = 0;
  // The byte that ends the number is consumed too, so "12,13" yields 12 and then 13.
  while (c >= '0' && c <= '9') {
    u = u * 10 + static_cast<unsigned>(c - '0');
    c = in.get();
  }
  v = static_cast<long long>(negative ? 0 - u : u);
  return true;
}

}  // namespace

void idrisi_read_size(RunParams& p) {
  const std::string& base = p.in_image;
  const std::vector<DocLine> lines = read_doc(base);
  std::optional<long> columns, rows;
  std::optional<double> extent[4];
  for (const DocLine& l : lines) {
    if (has_key(l, "columns")) {
      if (auto v = doc_integer(l.value)) columns = v;
    } else if (has_key(l, "rows")) {
      if (auto v = doc_integer(l.value)) rows = v;
    } else if (int e = extent_index(l); e >= 0) {
      if (auto v = doc_double(l.value)) extent[e] = v;
    }
  }
  const int cols = doc_size(base, "columns", columns);
  const int nrows = doc_size(base, "rows", rows);
  for (int i = 0; i < 4; ++i)
    if (!extent[i]) missing_line(base, EXTENT_KEYS[i]);
  const double x_size = (*extent[1] - *extent[0]) / cols;
  const double y_size = (*extent[3] - *extent[2]) / nrows;
  if (x_size != y_size) fail("\nERROR  cells are not square\n");
  const float cellsize = static_cast<float>(x_size);
  if (!(cellsize > 0.0f) || !std::isfinite(cellsize))
    fail("\nERROR! Documentation file %s.doc gives the cell size %g; it must be positive\n",
         base.c_str(), x_size);
  p.cols = static_cast<std::int16_t>(cols);
  p.rows = static_cast<std::int16_t>(nrows);
  p.cellsize = cellsize;
}

namespace {

// What the documentation file says of the image's cells.
struct ImageLayout {
  bool wide = false;  // 16-bit integers, not bytes
  FileType file_type = FileType::binary;
  std::optional<long> columns, rows;
};

// Reads the documentation lines: the cells' layout, and the texts and
// extent kept in doc for the ID image's own documentation file; none for a
// bad type or a missing type or extent line, with error the message that
// refuses it. parse_doc_lines refuses it.
std::nullopt_t bad_type(const std::string& word, std::string& error) {
  error = format_text("\nERROR bad input data type %s\n", word.c_str());
  return std::nullopt;
}
std::nullopt_t missing(const std::string& base, const char* key, std::string& error) {
  error = format_text("\nERROR! Documentation file %s.doc has no \"%s\" line\n", base.c_str(), key);
  return std::nullopt;
}

std::optional<ImageLayout> layout_of(const std::string& path, const std::vector<DocLine>& lines,
                                     IdrisiDoc& doc, std::string& error) {
  doc = IdrisiDoc{};
  std::optional<bool> integer_data;
  std::optional<FileType> file_type;
  std::optional<long> columns, rows;
  bool extent_given[4] = {false, false, false, false};
  float* extent[4] = {&doc.min_x, &doc.max_x, &doc.min_y, &doc.max_y};
  auto saved_text = [](const std::string& value) { return value.substr(0, DOC_TEXT_CHARS); };

  for (const DocLine& l : lines) {
    if (has_key(l, "data type")) {
      std::string word = first_word(l.value);
      if (word.empty()) continue;
      if (word == "byte")
        integer_data = false;
      else if (word == "integer")
        integer_data = true;
      else
        return bad_type(word, error);
    } else if (has_key(l, "file type")) {
      std::string word = first_word(l.value);
      if (word.empty()) continue;
      if (word == "ascii")
        file_type = FileType::ascii;
      else if (word == "binary")
        file_type = FileType::binary;
      else if (word == "packed")
        file_type = FileType::packed;
      else
        return bad_type(word, error);
    } else if (has_key(l, "ref. system")) {
      doc.ref_system = saved_text(l.value);
    } else if (has_key(l, "ref. units")) {
      doc.ref_units = saved_text(l.value);
    } else if (has_key(l, "pos'n error")) {
      doc.posn_error = saved_text(l.value);
    } else if (has_key(l, "resolution")) {
      doc.resolution = saved_text(l.value);
    } else if (has_key(l, "unit dist.")) {
      if (doc_double(l.value)) doc.unit_dist = std::strtof(l.value.c_str(), nullptr);
    } else if (has_key(l, "columns")) {
      if (auto v = doc_integer(l.value)) columns = v;
    } else if (has_key(l, "rows")) {
      if (auto v = doc_integer(l.value)) rows = v;
    } else if (int e = extent_index(l); e >= 0) {
      if (doc_double(l.value)) {
        *extent[e] = std::strtof(l.value.c_str(), nullptr);
        extent_given[e] = true;
      }
    }
  }
  if (!integer_data) return missing(path, "data type", error);
  if (!file_type) return missing(path, "file type", error);
  for (int i = 0; i < 4; ++i)
    if (!extent_given[i]) return missing(path, EXTENT_KEYS[i], error);
  return ImageLayout{*integer_data, *file_type, columns, rows};
}

ImageLayout parse_doc_lines(const std::string& path, const std::vector<DocLine>& lines,
                            IdrisiDoc& doc) {
  std::string error;
  const std::optional<ImageLayout> layout = layout_of(path, lines, doc, error);
  if (!layout) fail("%s", error.c_str());
  return *layout;
}

[[noreturn]] void refuse_more(const std::string& img) {
  fail(
      "\nERROR! Image file %s holds more cells than the rows x columns of its"
      " documentation file\n",
      img.c_str());
}

// One cell value of a binary or packed file: a byte, or a 16-bit integer.
int read_binary_value(ByteReader& in, const std::string& img, bool wide, std::int64_t i,
                      std::int64_t cells) {
  if (wide) {
    std::uint16_t u;
    if (!in.read_u16(u)) short_image_error(in, img, i, cells);
    return static_cast<std::int16_t>(u);
  }
  const int value = in.get();
  if (value < 0) short_image_error(in, img, i, cells);
  return value;
}

// The readers of the three file types fill cell through intake, or with cell
// null only check that the file holds the cells, ending the run as the read
// would. A file that holds more than the cells of its documentation is
// refused: the documentation's size is wrong.
void read_ascii_cells(ByteReader& in, const std::string& img, bool wide, std::int64_t cells,
                      Cell* cell, CellIntake* intake) {
  for (std::int64_t i = 0; i < cells; ++i) {
    long long v = 0;
    bool no_number = false;
    if (!read_ascii_number(in, v, no_number)) {
      if (no_number)
        fail("\nERROR! File %s holds text that is no number at cell %lld\n", img.c_str(),
             static_cast<long long>(i + 1));
      short_image_error(in, img, i, cells);
    }
    int value = wide ? static_cast<std::int16_t>(static_cast<std::uint16_t>(v))
                     : static_cast<std::uint8_t>(v);
    if (cell) cell[i] = intake->take(value);
  }
  long long extra = 0;
  bool no_number = false;
  if (read_ascii_number(in, extra, no_number)) refuse_more(img);
  if (in.error() != 0) read_error(img, in.error());
}

void read_binary_cells(ByteReader& in, const std::string& img, bool wide, std::int64_t cells,
                       Cell* cell, CellIntake* intake) {
  for (std::int64_t i = 0; i < cells; ++i) {
    const int value = read_binary_value(in, img, wide, i, cells);
    if (cell) cell[i] = intake->take(value);
  }
  if (in.get() >= 0) refuse_more(img);
  if (in.error() != 0) read_error(img, in.error());
}

// Runs of a packed file continue across row ends; count 0 is skipped.
void read_packed_cells(ByteReader& in, const std::string& img, bool wide, std::int64_t cells,
                       Cell* cell, CellIntake* intake) {
  std::int64_t i = 0;
  while (i < cells) {
    std::uint16_t count;
    if (!in.read_u16(count)) short_image_error(in, img, i, cells);
    const int value = read_binary_value(in, img, wide, i, cells);
    // The last run may reach past the image's end; it fills what is left.
    const std::int64_t n = std::min<std::int64_t>(count, cells - i);
    if (cell)
      for (std::int64_t k = 0; k < n; ++k) cell[i + k] = intake->take(value);
    i += n;
  }
  if (in.get() >= 0) refuse_more(img);
  if (in.error() != 0) read_error(img, in.error());
}

}  // namespace

namespace {

// Reads the cells of image file img in layout into cell (or only checks them).
void read_cells(ByteReader& in, const std::string& img, const ImageLayout& layout,
                std::int64_t cells, Cell* cell, CellIntake* intake) {
  switch (layout.file_type) {
    case FileType::ascii:
      read_ascii_cells(in, img, layout.wide, cells, cell, intake);
      break;
    case FileType::binary:
      read_binary_cells(in, img, layout.wide, cells, cell, intake);
      break;
    case FileType::packed:
      read_packed_cells(in, img, layout.wide, cells, cell, intake);
      break;
  }
}

// The least bytes an image file of the layout takes for cells: a packed
// record covers at most 65535 cells, an ASCII cell takes a digit and a blank.
std::int64_t least_bytes(const ImageLayout& layout, std::int64_t cells) {
  const std::int64_t value_bytes = layout.wide ? 2 : 1;
  switch (layout.file_type) {
    case FileType::ascii:
      return 2 * cells - 1;
    case FileType::binary:
      return value_bytes * cells;
    case FileType::packed:
      return (cells + 65534) / 65535 * (2 + value_bytes);
  }
  return 0;
}

}  // namespace

void idrisi_check_holds(const RunParams& p) {
  const std::string& base = p.in_image;
  const std::vector<DocLine> lines = read_doc(base);
  IdrisiDoc doc;
  std::string error;
  const std::optional<ImageLayout> layout = layout_of(base, lines, doc, error);
  const std::string img = base + ".img";
  const std::int64_t cells = declared_cells(p);
  const FileSize size = file_size_of(img);
  // A pipe is opened once, by the read.
  if (size.exists && !size.known && !size.directory) return;
  ByteReader in;
  if (!in.open(img)) fail("\nERROR reading file: %s\n", img.c_str());
  refuse_directory(img, size);
  if (!size.known || cells == 0) return;
  if (!layout) {
    // The read refuses this documentation, in its place; it is refused now
    // when no layout could fill the grid from this file (a byte a cell, or a
    // packed byte record for 65535 cells at most), before the grid is sized.
    if (size.bytes < std::min(cells, (cells + 65534) / 65535 * 3)) fail("%s", error.c_str());
    return;
  }
  if (layout->file_type == FileType::binary) {
    const std::int64_t value_bytes = layout->wide ? 2 : 1;
    if (size.bytes < value_bytes * cells) short_image_error(img, size.bytes / value_bytes, cells);
    if (size.bytes > value_bytes * cells) refuse_more(img);
    return;
  }
  if (size.bytes < least_bytes(*layout, cells))
    read_cells(in, img, *layout, cells, nullptr, nullptr);
}

void idrisi_read(const RunParams& p, const std::string& path, std::FILE* out, Landscape& land) {
  std::vector<Cell>& dest = land.codes;
  const ImageLayout layout = parse_doc_lines(path, read_doc(path), land.facts.idrisi_doc);
  const int nrows = doc_size(path, "rows", layout.rows);
  const int cols = doc_size(path, "columns", layout.columns);
  check_image_size(p, path + ".img", nrows, cols);
  size_destination(p, dest);

  CellIntake intake(p.background, land, out);
  const std::string img = path + ".img";
  ByteReader in;
  if (!in.open(img)) fail("\nERROR reading file: %s\n", img.c_str());
  const std::int64_t cells = static_cast<std::int64_t>(dest.size());
  read_cells(in, img, layout, cells, dest.data(), &intake);
  in.close();
  intake.finish(img);
}

// Each inner blank gets its own underscore: " old  growth " becomes "old__growth".
std::string idrisi_category_name(const std::string& text) {
  const char* blanks = " \t";
  std::size_t b = text.find_first_not_of(blanks);
  if (b == std::string::npos) return "no_name";
  std::size_t e = text.find_last_not_of(blanks);
  std::string name = text.substr(b, e - b + 1);
  for (char& ch : name)
    if (ch == ' ' || ch == '\t') ch = '_';
  return name;
}

void idrisi_read_names(const std::string& base, const std::vector<std::int16_t>& patchtype,
                       std::int32_t num_classes, ClassTables& tables) {
  const std::vector<DocLine> lines = read_doc(base);
  for (const DocLine& l : lines) {
    if (!has_key(l, "category")) continue;
    const char* digits = l.key.c_str() + 8;
    char* end = nullptr;
    long code = std::strtol(digits, &end, 10);
    if (end == digits) continue;
    const std::string name = idrisi_category_name(l.value);
    for (std::size_t i = 0; i < patchtype.size() && i < static_cast<std::size_t>(num_classes); ++i)
      if (patchtype[i] == code) set_class_name(tables, static_cast<int>(i), name);
  }
}

void idrisi_write(const IdImageTarget& t, const std::string& id_name,
                  const std::vector<PatchId>& id_map, bool integer_data, int largest_id) {
  if (id_name.empty()) fail("\nERROR  Bad image name string\n");
  // The ID image's own ".doc" and ".img" beside the landscape's, never over them.
  const std::string doc_name = id_name + ".doc";
  const std::string img_name = id_name + ".img";
  const IdrisiDoc& doc = t.facts.idrisi_doc;

  ByteWriter out;
  if (!out.open(output_name(t.outputs, doc_name)))
    fail("\nERROR creating file: %s\n", doc_name.c_str());
  auto line = [&out](const std::string& text) { out.text(text + "\r\n"); };
  line("file title  : Patch id");
  line(integer_data ? "data type   : integer" : "data type   : byte");
  line("file type   : binary");
  line(format_text("columns     : %d", t.params.cols));
  line(format_text("rows        : %d", t.params.rows));
  line("ref. system :" + doc.ref_system);
  line("ref. units  :" + doc.ref_units);
  line(format_text("unit dist.  : %f", static_cast<double>(doc.unit_dist)));
  line(format_text("min. X      : %f", static_cast<double>(doc.min_x)));
  line(format_text("max. X      : %f", static_cast<double>(doc.max_x)));
  line(format_text("min. Y      : %f", static_cast<double>(doc.min_y)));
  line(format_text("max. Y      : %f", static_cast<double>(doc.max_y)));
  line("pos'n error :" + doc.posn_error);
  line("resolution  :" + doc.resolution);
  line("min. value  : 0");
  line(format_text("max. value  : %d", largest_id));
  line("value units : unspecified");
  line("value error : unknown");
  line("flag value  : none");
  line("flag def'n  : none");
  line("legend cats : 0");
  finish_written_file(out, doc_name);

  ByteWriter img;
  if (!img.open(output_name(t.outputs, img_name)))
    fail("\nERROR creating file: %s\n", img_name.c_str());
  const std::size_t cells = static_cast<std::size_t>(t.params.rows) * t.params.cols;
  if (integer_data) {
    std::fprintf(t.out, "\nWriting ID image -- IDRISI binary integer file %s....\n",
                 img_name.c_str());
    for (std::size_t i = 0; i < cells; ++i) img.put16(id_map[i]);
  } else {
    std::fprintf(t.out, "\nWriting ID image -- IDRISI binary byte file %s ....\n",
                 img_name.c_str());
    for (std::size_t i = 0; i < cells; ++i) img.put(static_cast<std::uint8_t>(id_map[i]));
  }
  finish_written_file(img, img_name);
}

}  // namespace zelmora
