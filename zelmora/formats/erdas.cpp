#include "zelmora/formats/erdas.h"

#include <algorithm>
#include <cstring>

#include "zelmora/formats/file_io.h"
#include "zelmora/formats/intake.h"
#include "zelmora/reports/report_file.h"

namespace zelmora {

namespace {

constexpr std::size_t PACK_TYPE_AT = 6;
constexpr std::size_t BANDS_AT = 8;
constexpr std::size_t COLS_AT = 16;
constexpr std::size_t ROWS_AT = 20;

// Joins two bytes, low one first, and reads them as signed: 0x2C 0x01 gives 300, while 0xFF 0xFF
// gives -1, which as a pack type fails the range check.
std::int16_t field16(const std::array<std::uint8_t, ERDAS_HEADER_BYTES>& h, std::size_t at) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(h[at] | (h[at + 1] << 8)));
}

// The low 16 bits of the 32-bit field, as the grid keeps its size in 16 bits.
std::int16_t low16_of_field32(const std::array<std::uint8_t, ERDAS_HEADER_BYTES>& h,
                              std::size_t at) {
  // With little-endian storage the low half comes first, so the 16-bit read at the same offset
  // gets it.
  return field16(h, at);
}

void read_header(FormatFacts& facts, ByteReader& in, const std::string& path) {
  if (!in.read_exact(facts.erdas_header.data(), ERDAS_HEADER_BYTES)) {
    if (in.error() != 0) read_error(path, in.error());
    fail("\nERROR! File %s is too short to hold an ERDAS header\n", path.c_str());
  }
  facts.erdas_header_saved = true;
}

std::int64_t field32(const std::array<std::uint8_t, ERDAS_HEADER_BYTES>& h, std::size_t at) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(h[at]) | (h[at + 1] << 8) |
                                   (h[at + 2] << 16) |
                                   (static_cast<std::uint32_t>(h[at + 3]) << 24));
}

// Ends the run for a header of more than one band or of a pack type without
// a pixel layout (3 has none either).
void check_layout(const std::array<std::uint8_t, ERDAS_HEADER_BYTES>& header) {
  if (field16(header, BANDS_AT) != 1)
    fail(
        "\nERROR!  This image has more than 1 band!"
        "\n  This program can only read single band images!");
  const int pack_type = field16(header, PACK_TYPE_AT);
  if (pack_type < 0 || pack_type > 2) fail("\nERROR! Invalid pack type: %d", pack_type);
}

// The bytes of pixels that cells take in a pack type, and the cells that
// bytes of pixels hold.
std::int64_t pixel_bytes(int pack_type, std::int64_t cells) {
  return pack_type == 0 ? cells : pack_type == 1 ? (cells + 1) / 2 : 2 * cells;
}
int pixel_bits(int pack_type) { return pack_type == 0 ? 8 : pack_type == 1 ? 4 : 16; }
std::int64_t cells_held(int pack_type, std::int64_t bytes, std::int64_t cells) {
  return std::min(cells, pack_type == 0 ? bytes : pack_type == 1 ? 2 * bytes : bytes / 2);
}

// Ends the run for a file that holds more pixels than its header's size:
// most often the header lies (columns beyond the 16 bits the grid keeps
// give their low 16 bits, a far smaller image).
void refuse_longer(const std::string& path,
                   const std::array<std::uint8_t, ERDAS_HEADER_BYTES>& header,
                   std::int64_t file_bytes) {
  const int pack_type = field16(header, PACK_TYPE_AT);
  const int rows = low16_of_field32(header, ROWS_AT);
  const int cols = low16_of_field32(header, COLS_AT);
  const std::int64_t need =
      pixel_bytes(pack_type, static_cast<std::int64_t>(std::max(rows, 0)) * std::max(cols, 0));
  const std::int64_t held = file_bytes - static_cast<std::int64_t>(ERDAS_HEADER_BYTES);
  if (held <= need) return;
  const std::int64_t rows32 = field32(header, ROWS_AT);
  const std::int64_t cols32 = field32(header, COLS_AT);
  const std::string read_as =
      rows32 != rows || cols32 != cols ? format_text(" (read as %d x %d)", rows, cols) : "";
  fail(
      "\nERROR! ERDAS file %s: its header's %lld rows x %lld columns%s of %d-bit pixels"
      " take %lld bytes, but %lld follow the header\n",
      path.c_str(), static_cast<long long>(rows32), static_cast<long long>(cols32), read_as.c_str(),
      pixel_bits(pack_type), static_cast<long long>(need), static_cast<long long>(held));
}

}  // namespace

void erdas_check_holds(const RunParams& p, const FormatFacts& facts) {
  const std::string& path = p.in_image;
  const FileSize size = file_size_of(path);
  refuse_directory(path, size);
  const std::int64_t cells = declared_cells(p);
  if (!size.known || cells == 0) return;
  const auto& header = facts.erdas_header;
  const std::int64_t held = size.bytes - static_cast<std::int64_t>(ERDAS_HEADER_BYTES);
  const int pack_type = field16(header, PACK_TYPE_AT);
  if (field16(header, BANDS_AT) != 1 || pack_type < 0 || pack_type > 2) {
    // The read refuses this header; it is refused now when its pixels could
    // not fill the grid even at 4 bits a cell, before the grid is sized.
    if (held < pixel_bytes(1, cells)) check_layout(header);
    return;
  }
  if (held < pixel_bytes(pack_type, cells))
    short_image_error(path, cells_held(pack_type, held, cells), cells);
  refuse_longer(path, header, size.bytes);
}

void erdas_read_size(RunParams& p, std::FILE* out, FormatFacts& header) {
  const std::string& path = p.in_image;
  ByteReader in;
  if (!in.open(path)) fail("\nERROR opening image file: %s\n", path.c_str());
  read_header(header, in, path);
  in.close();
  p.rows = low16_of_field32(header.erdas_header, ROWS_AT);
  p.cols = low16_of_field32(header.erdas_header, COLS_AT);
  std::fprintf(out, "\nNumber of rows, cols: %d, %d", p.rows, p.cols);
}

void erdas_read(const RunParams& p, const std::string& path, std::FILE* out, Landscape& land) {
  std::vector<Cell>& dest = land.codes;
  ByteReader in;
  if (!in.open(path)) fail("\n\tERROR!! Can not open file: %s", path.c_str());
  read_header(land.facts, in, path);
  const auto& header = land.facts.erdas_header;
  // Pack type 3 has no pixel layout: refused like any other unknown type.
  check_layout(header);
  const int pack_type = field16(header, PACK_TYPE_AT);
  check_image_size(p, path, low16_of_field32(header, ROWS_AT), low16_of_field32(header, COLS_AT));
  if (const FileSize size = file_size_of(path); size.known) refuse_longer(path, header, size.bytes);
  size_destination(p, dest);

  CellIntake intake(p.background, land, out);
  const std::int64_t cells = static_cast<std::int64_t>(dest.size());
  Cell* cell = dest.data();
  if (pack_type == 0) {
    say_of_read(land, out, "\nReading 8 bit ERDAS image ....\n");
    for (std::int64_t i = 0; i < cells; ++i) {
      int b = in.get();
      if (b < 0) short_image_error(in, path, i, cells);
      cell[i] = intake.take(b);
    }
  } else if (pack_type == 1) {
    say_of_read(land, out, "\nReading 4 bit ERDAS image ...\n");
    // Two pixels a byte, the first in the low half; they run on across rows.
    for (std::int64_t i = 0; i < cells; i += 2) {
      int b = in.get();
      if (b < 0) short_image_error(in, path, i, cells);
      cell[i] = intake.take(b & 0x0F);
      if (i + 1 < cells) cell[i + 1] = intake.take(b >> 4);
    }
  } else {
    say_of_read(land, out, "\nReading 16 bit ERDAS image ...\n");
    std::vector<std::uint8_t> row(1 << 16);
    for (std::int64_t i = 0; i < cells;) {
      std::size_t want = std::min<std::size_t>(row.size(), static_cast<std::size_t>(cells - i) * 2);
      std::size_t got = in.read(row.data(), want);
      for (std::size_t k = 0; k + 1 < got; k += 2, ++i)
        cell[i] = intake.take(
            static_cast<std::int16_t>(static_cast<std::uint16_t>(row[k] | (row[k + 1] << 8))));
      if (got < want) short_image_error(in, path, i, cells);
    }
  }
  in.close();
  intake.finish(path);
}

void erdas_write(const IdImageTarget& t, const std::string& id_name,
                 const std::vector<PatchId>& id_map, int pack_type) {
  ByteWriter out;
  if (!out.open(output_name(t.outputs, id_name)))
    fail("\n\tERROR!! Can not open file: %s", id_name.c_str());
  // The landscape's header, its pack type set to the ID image's.
  std::array<std::uint8_t, ERDAS_HEADER_BYTES> header = t.facts.erdas_header;
  if (!t.facts.erdas_header_saved) {
    // No ERDAS file was read: a plain single-band header of the grid's size.
    header.fill(0);
    std::memcpy(header.data(), "HEAD74", 6);
    header[BANDS_AT] = 1;
    for (int b = 0; b < 2; ++b) {
      header[COLS_AT + b] =
          static_cast<std::uint8_t>(static_cast<std::uint16_t>(t.params.cols) >> (8 * b));
      header[ROWS_AT + b] =
          static_cast<std::uint8_t>(static_cast<std::uint16_t>(t.params.rows) >> (8 * b));
    }
  }
  header[PACK_TYPE_AT] = static_cast<std::uint8_t>(pack_type & 0xff);
  header[PACK_TYPE_AT + 1] = static_cast<std::uint8_t>((pack_type >> 8) & 0xff);
  out.write(header.data(), header.size());
  const std::size_t cells = static_cast<std::size_t>(t.params.rows) * t.params.cols;
  if (pack_type == 0) {
    std::fprintf(t.out, "\nWriting ID image -- 8 bit ERDAS file ....\n");
    for (std::size_t i = 0; i < cells; ++i) out.put(static_cast<std::uint8_t>(id_map[i]));
  } else if (pack_type == 1) {
    std::fprintf(t.out, "\nWriting ID image -- 4 bit ERDAS file ...\n");
    for (std::size_t i = 0; i < cells; i += 2) {
      unsigned first = static_cast<std::uint16_t>(id_map[i]);
      unsigned second = i + 1 < cells ? static_cast<std::uint16_t>(id_map[i + 1]) : 0;
      out.put(static_cast<std::uint8_t>(second * 16 + first));
    }
  } else {
    for (std::size_t i = 0; i < cells; ++i) out.put16(id_map[i]);
  }
  finish_written_file(out, id_name);
}

}  // namespace zelmora
