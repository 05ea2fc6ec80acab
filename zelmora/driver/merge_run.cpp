#include "zelmora/driver/merge_run.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "common/replace_file.h"
#include "zelmora/driver/run.h"
#include "zelmora/reports/report_file.h"
#include "zelmora/reports/run_outputs.h"
#include "zelmora/support/fatal.h"
#include "zelmora/zones/part_files.h"
#include "zelmora/zones/zone_plan.h"

namespace zelmora::zones {
namespace {

// The reports and tables any run on a basename may write, by suffix.
constexpr const char* kReportSuffixes[] = {".patch",     ".class",     ".land",    ".full",
                                           ".patch.csv", ".class.csv", ".land.csv"};

}  // namespace

void merge_run(RunState& run) {
  const std::string& basename = run.options.merge;
  // Every part checked whole before a report is opened.
  std::optional<PartMerge> merge;
  try {
    merge.emplace(basename);
  } catch (const ZoneError& e) {
    fail("\nERROR! %s\n", e.what.c_str());
  }
  const std::vector<PartReport>& reports = merge->reports();

  // Outputs of the merge's own: should it fail, they go with it, adding
  // nothing to the reports.
  RunOutputs outputs(run.err, run.options.overwrite);
  std::vector<std::string> files;
  for (const char* suffix : kReportSuffixes) files.push_back(basename + suffix);
  for (const PartReport& r : reports)
    if (std::find(files.begin(), files.end(), basename + r.suffix) == files.end())
      files.push_back(basename + r.suffix);
  outputs.lock_basename(basename + ".full", basename);
  finish_cut_appends(files);
  console::remove_stale_temporaries(files);

  for (const PartReport& r : reports) {
    const std::string path = basename + r.suffix;
    start_report(&outputs, path, r.header, !r.header.empty());
    if (!r.lead.empty()) append_report(&outputs, path, r.lead, "\nERROR opening file: %s\n");
  }
  // A zone at a time, in zone order, to the reports' rows.
  std::size_t zones = 0;
  PartZone z;
  for (;;) {
    try {
      if (!merge->next(z)) break;
    } catch (const ZoneError& e) {
      fail("\nERROR! %s\n", e.what.c_str());
    }
    for (std::size_t i = 0; i < reports.size(); ++i)
      if (!z.texts[i].empty())
        append_report(&outputs, basename + reports[i].suffix, z.texts[i],
                      "\nERROR opening file: %s\n");
    ++zones;
  }
  // A replacing merge leaves no report of another run beside those of this
  // one, as a replacing run does not.
  if (outputs.overwrite())
    for (const char* suffix : kReportSuffixes)
      if (std::none_of(reports.begin(), reports.end(),
                       [&](const PartReport& r) { return r.suffix == suffix; }))
        outputs.remove_when_done(basename + suffix);

  std::string failed;
  int error = 0;
  if (!outputs.commit_reports(false, &failed, &error))
    fail_for(format_text("\nERROR! Can not write file: %s\n", failed.c_str()), error);
  if (!run.options.quiet) {
    std::fprintf(run.out, "\nMerged the parts of %s: %zu %s\n", basename.c_str(), zones,
                 zones == 1 ? "zone" : "zones");
    std::fflush(run.out);
  }
}

}  // namespace zelmora::zones
