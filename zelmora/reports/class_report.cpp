/*
 * Turns the figures of one class into three texts: a block for the full report, a row for the
 * class table and, when asked for, a CSV row. All three are built in memory first and then handed
 * over together in a single append_report_texts call. The column header is written separately and
 * has to stay in step with the layout of the table row.
 */
#include "zelmora/reports/class_report.h"

#include <span>
#include <string>

#include "zelmora/reports/csv_report.h"
#include "zelmora/reports/patch_report.h"
#include "zelmora/reports/report_file.h"
#include "zelmora/reports/report_rows.h"
#include "zelmora/support/class_names.h"

namespace zelmora {

void write_class_header(std::FILE* f) {
  std::fprintf(f, "         LID ");
  // Six blanks and TYPE make ten characters, the width of the right-aligned class name or code in
  // the table row.
  for (int i = 0; i < 6; ++i) std::fprintf(f, " ");
  std::fprintf(f, "TYPE          CA          TA");
  std::fprintf(f, "  %%LAND    LPI    NP       PD         MPS");
  std::fprintf(f, "     PSSD     PSCV");
  std::fprintf(f, "           TE        ED");
  std::fprintf(f, "      CWED   TECI   MECI AWMECI");
  std::fprintf(f, "   LSI   MSI AWMSI  DLFD  MPFD AWMPFD");
  std::fprintf(f, " C%%LAND         TCA   NCA      ");
  std::fprintf(f, "CAD        MCA1       CASD1    CACV1        ");
  std::fprintf(f, "MCA2       CASD2    CACV2   TCAI   MCAI");
  std::fprintf(f, "         MNN      NNSD     NNCV       MPI     IJI");
  std::fprintf(f, "\n");
}

void write_class_report(const ReportTarget& target, const ClassFigures& figures) {
  const int k = figures.code;
  const int j = figures.position;
  const std::array<ReportRow, kClassFigures>& rows = figures.rows;
  // Stays empty without pattern figures, and csv_figures then adds no fields for it.
  const std::span<const ReportRow> csv_only = figures.with_pattern
                                                  ? std::span<const ReportRow>(figures.pattern)
                                                  : std::span<const ReportRow>();
  const RunParams& par = target.params;
  std::string full = "\n\nCLASS INDICES\n";
  std::string table = landscape_id(par);
  if (par.use_names) {
    const std::string name = class_name(target.tables, target.params.use_names, j, 10);
    full += "\nPatch Type:  ";
    // The size test keeps the unsigned subtraction from wrapping when a name is longer than the
    // field; such a name is written whole. A name of 5 letters gets 17 blanks here and 5 in the
    // table row.
    full.append(name.size() < 22 ? 22 - name.size() : 0, ' ');
    full += name;
    table.append(name.size() < 10 ? 10 - name.size() : 0, ' ');
    table += name;
    table += ' ';
  } else {
    char buf[64];
    std::snprintf(buf, sizeof buf, "\nPatch Type:              %10d", k);
    full += buf;
    std::snprintf(buf, sizeof buf, "%10d ", k);
    table += buf;
  }
  append_report_rows(full, table, rows);
  full += "\n";
  table += "\n";
  std::string csv;
  if (target.csv) {
    csv_landscape_id(csv, par);
    csv += ',';
    csv_integer(csv, k);
    csv += ',';
    // Without names this yields an empty field, but its comma is still written, so the later
    // columns keep their places.
    csv_text(csv, csv_class_name(target.tables, target.params.use_names, j));
    // No comma is added before this call because csv_figures puts one ahead of each figure.
    csv_figures(csv, rows);
    csv_figures(csv, csv_only);
    csv += "\r\n";
  }
  append_report_texts(target.outputs, par.full_file, full, par.class_file, table,
                      target.csv ? csv_path(par.class_file) : std::string(), csv);
}

}  // namespace zelmora
