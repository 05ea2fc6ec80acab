#include "zelmora/formats/gdal_loader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "zelmora/formats/file_io.h"

// Set only in a program that links the module's code itself.
extern "C" const zelmora::gdal::Api* zelmora_gdal_api() __attribute__((weak));

namespace zelmora {
namespace {

struct Loaded {
  const gdal::Api* api = nullptr;
  std::string path;  // the file tried
  std::string why;   // why it failed
};

// The module beside the executable (the build tree, a copied pair), else
// where make install puts it, PREFIX/lib/zelmora beside PREFIX/bin. When
// neither is there the message names the one that belongs: the installed
// one for an executable in a bin folder.
std::string module_path() {
  if (const char* given = std::getenv("ZELMORA_GDAL_MODULE"); given != nullptr && *given != '\0')
    return given;
  std::string exe(4096, '\0');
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

Loaded load() {
  Loaded l;
  if (zelmora_gdal_api != nullptr) {
    l.api = zelmora_gdal_api();
    return l;
  }
  l.path = module_path();
  // The module stays loaded: GDAL keeps threads and drivers of its own
  // that must not lose their code.
  void* handle = dlopen(l.path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* e = dlerror();
    l.why = e != nullptr ? e : "no reason given";
    return l;
  }
  using Entry = const gdal::Api* (*)();
  auto entry = reinterpret_cast<Entry>(dlsym(handle, "zelmora_gdal_api"));
  if (entry == nullptr) {
    l.why = "it has no entry zelmora_gdal_api";
    return l;
  }
  const gdal::Api* api = entry();
  if (api == nullptr || api->version != gdal::kApiVersion) {
    l.why = "it belongs to another version of zelmora";
    return l;
  }
  l.api = api;
  return l;
}

// Loaded once, on first use, from whichever thread comes first; constant
// afterwards.
const Loaded& loaded() {
  static const Loaded l = load();
  return l;
}

}  // namespace

const gdal::Api& gdal_api() {
  const Loaded& l = loaded();
  if (l.api == nullptr)
    fail("\nERROR! Can not load the GDAL module %s\n  %s\n", l.path.c_str(), l.why.c_str());
  return *l.api;
}

const gdal::Api* gdal_api_or_null() { return loaded().api; }

}  // namespace zelmora
