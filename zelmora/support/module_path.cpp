/*
 * Chooses the module's path by testing candidates relative to the folder that holds the
 * executable. The result may name a file that does not exist, so a caller must expect loading it
 * to fail.
 */
#include "zelmora/support/module_path.h"

#include <unistd.h>

#include <cstdlib>

namespace zelmora {

std::string gdal_module_path() {
  if (const char* given = std::getenv("ZELMORA_GDAL_MODULE"); given != nullptr && *given != '\0')
    return given;
  std::string exe(4096, '\0');
  // readlink cuts a long path without notice, so a full buffer leaves dir at ".".
  const ssize_t n = readlink("/proc/self/exe", exe.data(), exe.size());
  std::string dir = ".";
  if (n > 0 && static_cast<std::size_t>(n) < exe.size()) {
    exe.resize(static_cast<std::size_t>(n));
    const std::size_t slash = exe.rfind('/');
    if (slash != std::string::npos) dir = exe.substr(0, slash == 0 ? 1 : slash);
  }
  if (dir.back() != '/') dir += '/';
  const std::string beside = dir + "zelmora_gdal.so";
  const std::string installed = dir + "../lib/zelmora/zelmora_gdal.so";
  if (access(beside.c_str(), F_OK) == 0) return beside;
  if (access(installed.c_str(), F_OK) == 0) return installed;
  const bool in_bin = dir.size() >= 5 && dir.compare(dir.size() - 5, 5, "/bin/") == 0;
  return in_bin ? installed : beside;
}

}  // namespace zelmora
