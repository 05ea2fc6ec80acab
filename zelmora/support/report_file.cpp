#include "zelmora/support/report_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/fd_io.h"

#include "zelmora/driver/fatal.h"

namespace zelmora {

void append_report(std::FILE* out, const std::string& path, std::string_view text) {
  append_report(out, path, text, "\nERROR! Can not open file: %s\n");
}

void append_report(std::FILE* out, const std::string& path, std::string_view text,
                   const char* open_message) {
  console::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666));
  if (fd.get() < 0) {
    std::fprintf(out, open_message, path.c_str());
    throw Fatal{};
  }
  struct stat st {};
  const bool regular = ::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode);
  const off_t before = regular ? st.st_size : 0;
  bool ok = console::write_fully(fd.get(), text.data(), text.size());
  // A row cut short is taken back, so that the table keeps only whole rows.
  if (!ok && regular) (void)::ftruncate(fd.get(), before);
  if (fd.close() != 0) ok = false;
  if (!ok) {
    std::fprintf(out, "\nERROR! Can not write file: %s\n", path.c_str());
    throw Fatal{};
  }
}

void append_report_texts(std::FILE* out, const std::string& full_file, std::string_view full,
                         const std::string& table_file, std::string_view table,
                         const std::string& csv_file, std::string_view csv) {
  append_report(out, full_file, full);
  append_report(out, table_file, table);
  if (!csv_file.empty()) append_report(out, csv_file, csv);
}

}  // namespace zelmora
