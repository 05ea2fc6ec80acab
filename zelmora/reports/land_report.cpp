/*
 * Turns one landscape's figures into a block for .full, a row for .land and, when asked for, a CSV
 * row. The texts are built whole in memory and handed over in one call at the end, so all
 * formatting is finished before the report files are touched. The header writer stands apart and
 * works on a stream that is already open.
 */
#include "zelmora/reports/land_report.h"

#include <string>

#include "zelmora/reports/csv_report.h"
#include "zelmora/reports/patch_report.h"
#include "zelmora/reports/report_file.h"
#include "zelmora/reports/report_rows.h"

namespace zelmora {

void write_land_header(std::FILE* f) {
  // The pieces join into one line, since only the last holds a line end.
  static const char* const pieces[] = {"        LID           TA    LPI    NP       PD",
                                       "         MPS        PSSD       PSCV",
                                       "           TE        ED      CWED",
                                       "   TECI   MECI AWMECI",
                                       "    LSI    MSI  AWMSI  DFLD  MPFD AWMPFD",
                                       "        TCA   NCA      CAD",
                                       "        MCA1       CASD1    CACV1 ",
                                       "       MCA2       CASD2    CACV2",
                                       "   TCAI   MCAI  ",
                                       "       MNN      NNSD     NNCV          MPI ",
                                       "  SHDI   SIDI  MSIDI",
                                       "   PR      PRD    RPR   ",
                                       "SHEI   SIEI  MSIEI",
                                       "     IJI  CONTAG  ",
                                       "\n"};
  for (const char* p : pieces) write_format_text(f, p);
}

void write_land_report(const ReportTarget& target, const LandFigures& figures) {
  const RunParams& par = target.params;
  const std::vector<ReportRow>& rows = figures.rows;
  // Each file takes its text in one piece: the landscape row is whole or
  // absent.
  std::string full = "\n\nLANDSCAPE INDICES";
  std::string table = landscape_id(par);
  append_report_rows(full, table, rows);
  full += "\n";
  table += "\n";
  std::string csv;
  if (target.csv) {
    csv_landscape_id(csv, par);
    csv_figures(csv, rows);
    // Pattern figures go to the CSV row alone, after the report rows; the .full block and the
    // .land row are already complete here.
    if (figures.with_pattern) csv_figures(csv, figures.pattern);
    csv += "\r\n";
  }
  // With CSV off the path is empty, which makes append_report_texts skip the third file.
  append_report_texts(target.outputs, par.full_file, full, par.land_file, table,
                      target.csv ? csv_path(par.land_file) : std::string(), csv);
}

}  // namespace zelmora
