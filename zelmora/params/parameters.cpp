/*
 * Holds one constant table of the positional parameters and builds the command line's usage and
 * help text from it. Lookup goes through parameter(), which turns a command-line position into a
 * table index; the usage and help functions walk the positions in order through it. The table's
 * rows must stay in the order of the Position enum, because nothing but the row's place ties a
 * description to its argument. The table is constexpr and never changes, so the functions share no
 * mutable state and can be called in any order.
 */
#include "zelmora/params/parameters.h"

#include <string>

#include "zelmora/params/arguments.h"

namespace zelmora {
namespace {

// Room for the dialogue's answers: file names fill their fields, other
// answers a short line buffer.
constexpr std::size_t kNameChars = kMaxNameLength;
// The same limit that check_names applies to out_file before a run, so an answer that fits here
// passes there too.
constexpr std::size_t kBasenameChars = kMaxBasenameLength;
// Covers numbers, y/n answers and the choice of ID image method. The name asked for by id_image's
// follow-up question is a file name, which check_names holds to kMaxNameLength.
constexpr std::size_t kAnswerChars = 99;

// In position order, from kInImage.
constexpr std::array<Parameter, kMaxArguments> kParameters = {{
    {"in_image", false, "name of input image file {char}", nullptr,
     "\n\nEnter name of landscape image: ", nullptr, nullptr, kNameChars},
    {"out_file", false, "basename for output files {char}", nullptr,
     "\n\nEnter base name for output files.  The extensions"
     "\n   .patch, .class, .land, .full will be added to the"
     "\n   basename to create the output files."
     "\nEnter base name: ",
     nullptr, nullptr, kBasenameChars},
    {"cellsize", false, "size of cells in meters in in_image {float}", nullptr,
     "\n\nEnter size of grid cells in meters {must be square}: ", nullptr, nullptr, kAnswerChars},
    {"edge_dist", false, "distance from edge in meters for core area {float}", nullptr,
     "\n\nEnter distance from edge in meters to use in core"
     "\n   area determination: ",
     nullptr, nullptr, kAnswerChars},
    {"data_type", false,
     "type of input image file {int}:"
     "\n             1 - SVF             2 - ascii  3 - 8 bit binary"
     "\n             4 - 16 bit binary   5 - ERDAS  6 - IDRISI",
     "data_type 7 - GeoTIFF, or any single-band raster GDAL reads: rows and cols\n"
     "             come from the file (give $ $); a cellsize of $ or 0 is taken\n"
     "             from its geotransform (square cells, projected CRS in meters\n"
     "             whose areas are true within 1% at the raster's centre).\n"
     "             Nodata cells lie outside the landscape; the ID image is\n"
     "             the file name of in_image up to its first \".\" followed by\n"
     "             \".ID.tif\", in in_image's folder (beside the reports for /vsi...).\n\n",
     "\n\nEnter type of input image file:"
     "\n   1 - SVF file            2 - ascii file"
     "\n   3 - 8 bit binary file   4 - 16 bit binary file"
     "\n   5 - ERDAS file          6 - IDRISI image"
     "\n   7 - GeoTIFF or other GDAL raster (cell size 0: from the file)"
     "\n\nEnter choice {1-7}: ",
     nullptr, nullptr, kAnswerChars},
    {"rows", true, "optional; #rows in image; required if data_type 2,3,4 {int}", nullptr,
     "\n\nEnter number of rows, columns in image: ", nullptr, nullptr, kAnswerChars},
    {"cols", true, "optional; #cols in image; required if data_type 2,3,4 {int}", nullptr, nullptr,
     nullptr, nullptr, kAnswerChars},
    {"background", true, "optional; value of background cells (positive) {int} {NONE]", nullptr,
     "\n\nEnter the value for interior (positive) background cells (even"
     "\nif you only have exterior background) {NONE}: ",
     "\n\n   Zelmora expects a positive value for background cells"
     "\n   inside the landscape, and the negative of this value for"
     "\n   cells outside the landscape and in the landscape border."
     "\n   If your landscape does not follow this convention, zelmora"
     "\n   will attempt to correct it for you.",
     nullptr, kAnswerChars},
    {"max_classes", true, "optional; max possible classes in landscape {int} [NONE]", nullptr,
     "\n\nEnter the maximum possible number of patch types in "
     "the\n   landscape {for relative patch richness} {NONE}: ",
     nullptr, nullptr, kAnswerChars},
    {"wt_file", true,
     "optional; name of file containing weights for each"
     "\n             combination of patch type {char} [NONE]",
     nullptr,
     "\n\nEnter name of file containing weights for each"
     "\n   combination of patch type {NONE}: ",
     nullptr, nullptr, kNameChars},
    {"id_image", true,
     "optional; method for assigning patch IDs:"
     "\n             1 - create and output ID image"
     "\n             2 - do not output an ID image [default]"
     "\n               - name of ID image; data_type must be same as in_image",
     nullptr,
     "\n\nEnter option for patch ID image: "
     "\n   1.  create and output ID image [output file"
     " is in_image.ID]"
     "\n   2.  do not output ID image"
     "\n   3.  input ID image"
     "\nEnter option [1,2,3] {default is 2}: ",
     nullptr,
     "\n\nEnter name of image containing unique ID's for"
     "\n   each patch: ",
     kAnswerChars},
    {"desc_file", true,
     "optional; name of file containing character descriptors"
     "\n             for each patch type {char} [NONE]",
     nullptr,
     "\n\nEnter name of ascii file containing character"
     "\n   descriptors for each patch type {NONE}: ",
     nullptr, nullptr, kNameChars},
    {"bound_wght", true,
     "optional; proportion of landscape boundary and background"
     "\n             class edges to be considered edge {float} [0.0]",
     nullptr,
     "\n\nWhat proportion (equivalent to contrast weight) of "
     "the\n   landscape boundary and background class edges "
     "should be\n   considered edge? This affects all edge indices."
     "\n   0.  None; do not count any boundary/background as edge"
     "\n       (weight = 0.0)"
     "\n   1.  All; count all boundary/background as maximum edge "
     "\n       contrast (weight = 1.0)"
     "\n   2.  Other; specify a fraction between 0 and 1"
     "\n\nEnter choice (0,1,or other) [default is 0]: ",
     nullptr, nullptr, kAnswerChars},
    {"diags", true, "optional; use diagonals in patch finding {y/n} [YES]", nullptr,
     "\nUse diagonals in patch finding [y/n] {YES}: ", nullptr, nullptr, kAnswerChars},
    {"prox_dist", true, "optional; search radius in meters for proximity {float} [NONE]", nullptr,
     "\n\nEnter search radius for proximity index (meters) {NONE}: ", nullptr, nullptr,
     kAnswerChars},
    {"nndist", true, "optional; calculate nearest neighbor {y/n} [YES] ", nullptr,
     "\nCalculate nearest neighbor distance [y/n] {YES}: ", nullptr, nullptr, kAnswerChars},
    {"patch_stats", true, "optional; print patch level stats {y/n} [YES]", nullptr,
     "\nOutput patch level statistics [y/n] {YES}: ", nullptr, nullptr, kAnswerChars},
    {"class_stats", true, "optional; print class level stats {y/n} [YES]", nullptr,
     "\nOutput class level statistics [y/n] {YES}: ", nullptr, nullptr, kAnswerChars},
}};

// The synopsis starts a new line at these positions.
bool starts_line(int position) { return position == kCols || position == kBoundWght; }

}  // namespace

// Positions count from 1 and the table from 0, so kCellsize (3) reads row 2. The index is not
// checked: position 0 would become a huge unsigned index, so callers must stay within kInImage to
// kClassStats. The reference points into static storage and stays valid for the whole program. A
// new position needs its row too: with a row too few the array still compiles, its last entry
// zeroed with a null name, while a row too many does not compile.
const Parameter& parameter(int position) {
  return kParameters[static_cast<std::size_t>(position - kInImage)];
}

// Walks the table twice, first for the synopsis and then for the descriptions, so that the whole
// command line stands above the details. Both passes need a non-null name, and the second a
// non-null usage, in each row.
std::string parameter_usage() {
  std::string text = "\n\nUSAGE: \n   zelmora";
  // The bound is inclusive because kMaxArguments is itself the last position, kClassStats (18),
  // not one past it.
  for (int k = kInImage; k <= kMaxArguments; ++k) {
    const Parameter& p = parameter(k);
    // The separator goes before each name, so no line ends in a space. Breaks fall before cols and
    // bound_wght, giving synopsis lines of 6, 6 and 6 names.
    text += starts_line(k) ? "\n   " : " ";
    text += p.optional ? std::string("[") + p.name + "]" : std::string(p.name);
  }
  // Ends the synopsis; with the newline that opens each description it leaves one blank line
  // between the two.
  text += "\n";
  for (int k = kInImage; k <= kMaxArguments; ++k) {
    const Parameter& p = parameter(k);
    // The name and its colon in 13 columns.
    const std::string label = std::string(p.name) + ":";
    // "in_image:" has 9 characters and gets 4 spaces, "max_classes:" has 12 and gets 1. The size
    // is unsigned, so without the test a label longer than 13 would wrap the subtraction into an
    // enormous count; from 13 characters on, the description follows the colon directly.
    // Continuation lines inside the usage strings are indented by the same 13 columns, so a change
    // of width must be made there as well.
    text += "\n" + label + std::string(label.size() < 13 ? 13 - label.size() : 0, ' ') + p.usage;
  }
  // The closing blank line sets the text off from what print_parameter_help may add.
  text += "\n\nNOTE:  use a $ in place of skipped optional parameters\n\n";
  return text;
}

// The temporary string lives until fputs returns, so its pointer stays valid for the call.
void print_parameter_usage(std::FILE* out) { std::fputs(parameter_usage().c_str(), out); }

// Only data_type has such a text at present. Nothing is added between texts, so each must bring
// its own line ends. They are written with fputs and not as a printf format, since a text may hold
// a bare percent sign, as "within 1%" does.
void print_parameter_help(std::FILE* out) {
  for (int k = kInImage; k <= kMaxArguments; ++k)
    if (parameter(k).help) std::fputs(parameter(k).help, out);
}

}  // namespace zelmora
