// The columns of the landscape row after LID: the text report's figures,
// then the pattern figures the CSV table adds. The one list of their names
// and positions: a pass that computes a column by position takes it from
// land_column.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace zelmora {

inline constexpr std::size_t kLandFigures = 45;

// In the order of landscape_rows.
inline constexpr std::array<const char*, kLandFigures> kLandColumns = {
    "TA",     "LPI",  "NP",   "PD",     "MPS",  "PSSD",  "PSCV",  "TE",   "ED",
    "CWED",   "TECI", "MECI", "AWMECI", "LSI",  "MSI",   "AWMSI", "DFLD", "MPFD",
    "AWMPFD", "TCA",  "NCA",  "CAD",    "MCA1", "CASD1", "CACV1", "MCA2", "CASD2",
    "CACV2",  "TCAI", "MCAI", "MNN",    "NNSD", "NNCV",  "MPI",   "SHDI", "SIDI",
    "MSIDI",  "PR",   "PRD",  "RPR",    "SHEI", "SIEI",  "MSIEI", "IJI",  "CONTAG"};

inline constexpr std::size_t kLandPatternFigures = 11;

// In the order of land_pattern_rows; they follow kLandColumns.
inline constexpr std::array<const char*, kLandPatternFigures> kLandPatternColumns = {
    "PLADJ",     "AI",        "COHESION", "MESH",    "DIVISION", "SPLIT",
    "GYRATE_AM", "CONTIG_MN", "PARA_MN",  "AREA_MD", "ENN_MD"};

// The position of the column named name among kLandColumns and then
// kLandPatternColumns; -1 for none.
constexpr int land_column(std::string_view name) {
  for (std::size_t k = 0; k < kLandFigures; ++k)
    if (name == kLandColumns[k]) return static_cast<int>(k);
  for (std::size_t k = 0; k < kLandPatternFigures; ++k)
    if (name == kLandPatternColumns[k]) return static_cast<int>(kLandFigures + k);
  return -1;
}

}  // namespace zelmora
