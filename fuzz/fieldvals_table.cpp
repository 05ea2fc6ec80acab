// fieldvals: the first line holds the field triples (name, start column,
// width), the rest is the table.
#include <sstream>

#include "fieldvals/fieldvals.h"
#include "fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes = fuzz::bytes_of(data, size);
  const std::size_t eol = bytes.find('\n');
  if (eol == std::string_view::npos) return 0;
  const std::string table = fuzz::scratch("table.txt");
  fuzz::write_file(table, bytes.substr(eol + 1));
  std::vector<std::string> args{table};
  std::istringstream words{std::string(bytes.substr(0, eol))};
  for (std::string w; words >> w && args.size() < 64;) args.push_back(w);
  (void)fieldvals::run_fieldvals(args, fuzz::sink());
  return 0;
}
