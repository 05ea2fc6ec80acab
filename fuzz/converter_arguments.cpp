// The command lines of gridprep and valcount (CONVERTER names which): the
// fuzzer's text up to its first NUL gives the arguments, one a line, and
// the bytes after it the input raster. The file arguments always name files
// in the scratch folder: "@in" the raster, any other text a file named after
// it (so that long names, and the input given as the output, are tried).
// The background value lists, sizes, types and modes are taken as given.
#include <filesystem>
#include <string>
#include <vector>

#include "common/fatal.h"
#include "fuzz/harness.h"

#if defined(CONVERTER_GRIDPREP)
#include "gridprep/gridprep.h"
namespace {
constexpr int kFileArgs[] = {1, 7};
void run(int argc, const char* const* argv) { gridprep::run_gridprep(argc, argv, fuzz::sink()); }
}  // namespace
#else
#include "valcount/valcount.h"
namespace {
constexpr int kFileArgs[] = {1, 5};
void run(int argc, const char* const* argv) { valcount::run_valcount(argc, argv, fuzz::sink()); }
}  // namespace
#endif

namespace {

std::string file_argument(const std::string& text, const std::string& in) {
  if (text == "@in") return in;
  std::string name = "f_";
  for (char c : text) name += c == '/' ? '_' : c;
  return fuzz::scratch(name);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes = fuzz::bytes_of(data, size);
  const std::size_t cut = std::min(bytes.find('\0'), bytes.size());
  const std::string_view text = bytes.substr(0, cut);
  const std::string in = fuzz::scratch("raster.in");
  fuzz::write_file(in, bytes.substr(std::min(cut + 1, bytes.size())));

  std::vector<std::string> args = {"converter"};
  for (std::size_t at = 0; at <= text.size() && args.size() < 12;) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    args.emplace_back(text.substr(at, end - at));
    at = end + 1;
  }
  for (int i : kFileArgs)
    if (static_cast<std::size_t>(i) < args.size())
      args[static_cast<std::size_t>(i)] = file_argument(args[static_cast<std::size_t>(i)], in);
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  try {
    run(static_cast<int>(args.size()), argv.data());
  } catch (const console::Fatal&) {
  }
  // Everything but the input goes, so that no run sees another's output.
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(fuzz::scratch_dir(), ignored))
    if (entry.path().filename().string().rfind("f_", 0) == 0)
      std::filesystem::remove(entry.path(), ignored);
  return 0;
}
