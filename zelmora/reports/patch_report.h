// The patch report: .patch rows and the .full patch blocks.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

#include "zelmora/patch/patch_arrays.h"
#include "zelmora/reports/report_file.h"

namespace zelmora {

// The column header of a new .patch file.
void write_patch_header(std::FILE* f);

// What the patch report of a class reads: the class's patch values (the
// first count of them), its area (ha), the landscape's class cells, its code
// and its position in patchtype.
struct ClassPatches {
  const PatchValues& values;
  double class_area = 0.0;
  std::int64_t landscape_cells = 0;
  int code = 0;
  int position = 0;
  std::int32_t count = 0;
};

// Appends the class's patches to the .full and .patch files (and the CSV
// patch table).
void write_patch_report(const ReportTarget& target, const ClassPatches& patches);

// The texts appended to the two files, without touching them.
struct PatchReportText {
  std::string full;
  std::string patch;
  std::string csv;        // the CSV rows, with_csv only
  bool with_csv = false;  // --csv
};

// The column names of the patch row after LID, PID and TYPE, in row order.
inline constexpr std::size_t kPatchFigures = 11;
extern const std::array<const char*, kPatchFigures> kPatchColumns;
PatchReportText patch_report_text(const ReportTarget& target, const ClassPatches& patches);

// The landscape ID that starts a table row: in_image right-aligned in 12
// characters, or its first 12 characters when longer, then a blank.
std::string landscape_id(const std::string& in_image);
// The LID of a run's rows: a zone's identifier whole (padded as the image's
// name is), else landscape_id of the image.
std::string landscape_id(const RunParams& params);
// The CSV rows' lead: the image's name, then, in a run over zones, the
// ZONE column; without the comma after it.
void csv_landscape_id(std::string& out, const RunParams& params);

}  // namespace zelmora
