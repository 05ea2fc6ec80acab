#include "zelmora/formats/svf.h"

#include <algorithm>
#include <new>

#include "common/allocate.h"
#include "zelmora/formats/file_io.h"
#include "zelmora/formats/intake.h"
#include "zelmora/reports/report_file.h"

namespace zelmora {

namespace {

// As a signed byte this is -1, which is how the message in svf_read names it.
constexpr std::uint8_t ROW_FLAG = 0xFF;
// A pair's length is one byte, so a longer run has to be split.
constexpr int MAX_RUN = 255;

// Joins the bytes low first whatever the machine's byte order, then takes the 16 bits as signed:
// 0x19, 0xFC gives 0xFC19, or -999.
std::int16_t load16(const std::uint8_t* p) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | (p[1] << 8)));
}

}  // namespace

void svf_read_size(RunParams& p, std::FILE* out) {
  const std::string& path = p.in_image;
  ByteReader in;
  if (!in.open(path)) fail("\nERROR opening image file: %s\n", path.c_str());
  std::uint8_t header[4];
  if (!in.read_exact(header, sizeof header)) {
    if (in.error() != 0) read_error(path, in.error());
    fail("\nERROR! File %s is too short to hold an SVF header\n", path.c_str());
  }
  in.close();
  p.rows = load16(header);
  p.cols = load16(header + 2);
  std::fprintf(out, "\nNumber of rows, cols: %d, %d", p.rows, p.cols);
}

namespace {

// Reads the rows of an SVF file whose header gave rows x cols into cell
// through intake or, with cell null, only checks them, ending the run as the
// read would. A file that goes on after its last row is refused: its header
// gives a wrong size.
void scan_rows(Landscape* land, std::FILE* out, ByteReader& in, const std::string& path, int rows,
               int cols, Cell* cell, CellIntake* intake) {
  const std::int64_t cells = static_cast<std::int64_t>(rows) * cols;
  for (int r = 0; r < rows; ++r) {
    const std::int64_t row_start = static_cast<std::int64_t>(r) * cols;
    int flag = in.get();
    if (flag < 0) short_image_error(in, path, row_start, cells);
    if (flag != ROW_FLAG) {
      const std::string text =
          format_text("\nROWFLAG not -1:  %d", static_cast<int>(static_cast<std::int8_t>(flag)));
      if (land != nullptr)
        say_of_read(*land, out, text);
      else
        std::fputs(text.c_str(), out);
      fail("\nFile [%s] probably not an SVF file\n", path.c_str());
    }
    std::uint8_t count_bytes[2];
    if (!in.read_exact(count_bytes, 2)) short_image_error(in, path, row_start, cells);
    const int pairs = load16(count_bytes);
    long covered = 0;
    for (int p = 0; p < pairs; ++p) {
      std::uint8_t pair[3];
      if (!in.read_exact(pair, 3))
        short_image_error(in, path, row_start + std::min<long>(covered, cols), cells);
      const int n = pair[0];
      const int v = load16(pair + 1);
      // Cells beyond the row's end are never stored; the row is refused below.
      if (!cell) {
        covered += n;
        continue;
      }
      for (int k = 0; k < n; ++k, ++covered)
        if (covered < cols) *cell++ = intake->take(v);
    }
    if (covered != cols)
      fail(
          "\nERROR! Row %d of SVF file %s: its runs add up to %ld cells,"
          "\n  not to the %d columns of the image\n",
          r + 1, path.c_str(), covered, cols);
  }
  if (in.get() >= 0)
    fail(
        "\nERROR! SVF file %s goes on after the last of the %d rows its header gives;"
        " the header's size is wrong\n",
        path.c_str(), rows);
  if (in.error() != 0) read_error(path, in.error());
}

// Opens an SVF file and reads its header.
void open_svf(ByteReader& in, const std::string& path, int& rows, int& cols) {
  if (!in.open(path)) fail("\nERROR reading file: %s\n", path.c_str());
  std::uint8_t header[4];
  if (!in.read_exact(header, sizeof header)) {
    if (in.error() != 0) read_error(path, in.error());
    fail("\nERROR! File %s is too short to hold an SVF header\n", path.c_str());
  }
  rows = load16(header);
  cols = load16(header + 2);
}

}  // namespace

void svf_check_holds(const RunParams& p, std::FILE* out) {
  const std::string& path = p.in_image;
  const FileSize size = file_size_of(path);
  refuse_directory(path, size);
  const std::int64_t rows = p.rows;
  const std::int64_t cols = p.cols;
  if (!size.known || declared_cells(p) == 0) return;
  // A row takes its flag, its pair count and a pair for every 255 cells at
  // least; a file shorter than that is read (without a grid) to tell where
  // it ends.
  const std::int64_t least = 4 + rows * (3 + 3 * ((cols + 254) / 255));
  if (size.bytes >= least) return;
  ByteReader in;
  int r = 0, c = 0;
  open_svf(in, path, r, c);
  scan_rows(nullptr, out, in, path, r, c, nullptr, nullptr);
}

void svf_read(const RunParams& p, const std::string& path, std::FILE* out, Landscape& land) {
  std::vector<Cell>& dest = land.codes;
  ByteReader in;
  int rows = 0, cols = 0;
  open_svf(in, path, rows, cols);
  // The grid is sized for the landscape; an image of another size would shift
  // or overrun it.
  check_image_size(p, path, rows, cols);
  size_destination(p, dest);
  CellIntake intake(p.background, land, out);
  scan_rows(&land, out, in, path, rows, cols, dest.data(), &intake);
  in.close();
  intake.finish(path);
}

void write_svf(const IdImageTarget& t, const std::string& id_name,
               const std::vector<PatchId>& id_map) {
  const int rows = std::max<int>(t.params.rows, 0);
  const int cols = std::max<int>(t.params.cols, 0);
  std::vector<Cell> values;
  std::vector<Cell> pair_value;
  std::vector<int> pair_length;
  if (!console::allocated([&] { values.resize(cols); }))
    fail("\nERROR! write_svf: Can not allocate space for data");
  if (!console::allocated([&] {
        pair_value.resize(cols);
        pair_length.resize(cols);
      }))
    fail("\nERROR! write_svf: Can not allocate space for value");

  ByteWriter out;
  if (!out.open(output_name(t.outputs, id_name)))
    fail("\nERROR! Can not open file: %s\n", id_name.c_str());
  out.put16(static_cast<std::int16_t>(rows));
  out.put16(static_cast<std::int16_t>(cols));
  for (int r = 0; r < rows; ++r) {
    std::copy_n(id_map.begin() + static_cast<std::ptrdiff_t>(r) * cols, cols, values.begin());
    out.put(ROW_FLAG);
    int pairs = 0;
    for (int c = 0; c < cols; ++c) {
      if (pairs > 0 && values[c] == pair_value[pairs - 1] && pair_length[pairs - 1] < MAX_RUN) {
        ++pair_length[pairs - 1];
      } else {
        pair_value[pairs] = values[c];
        pair_length[pairs] = 1;
        ++pairs;
      }
    }
    out.put16(static_cast<std::int16_t>(pairs));
    long sum = 0;
    for (int p = 0; p < pairs; ++p) {
      out.put(static_cast<std::uint8_t>(pair_length[p]));
      out.put16(pair_value[p]);
      sum += pair_length[p];
    }
    // A guard only: the pairs above always cover the row.
    if (sum != cols) {
      std::string message =
          format_text("\nERROR!  More values than num_cols!\nsum,num_cols: %ld,%d\n", sum, cols);
      for (int p = 0; p < pairs; ++p)
        message += format_text("\n%d,%d", pair_length[p], pair_value[p]);
      throw Fatal{std::move(message)};
    }
  }
  finish_written_file(out, id_name);
}

}  // namespace zelmora
