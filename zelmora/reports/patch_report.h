// The patch report: .patch rows and the .full patch blocks.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

#include "zelmora/driver/run.h"

namespace zelmora {

// The column header of a new .patch file.
void write_patch_header(std::FILE* f);

// Appends the class's patches 0 to num_patches - 1 (class k at position j of
// patchtype) to the .full and .patch files.
void write_patch_report(RunState& run, int k, int j, std::int32_t num_patches);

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
PatchReportText patch_report_text(const RunState& run, int k, int j, std::int32_t num_patches);

// The landscape ID that starts a table row: in_image right-aligned in 12
// characters, or its first 12 characters when longer, then a blank.
std::string landscape_id(const std::string& in_image);

}  // namespace zelmora
