#include "zelmora/formats/gdal_loader.h"

#include <dlfcn.h>

#include <string>

#include "zelmora/formats/file_io.h"
#include "zelmora/support/fatal.h"
#include "zelmora/support/module_path.h"

// Set only in a program that links the module's code itself.
extern "C" const zelmora::gdal::Api* zelmora_gdal_api() __attribute__((weak));

namespace zelmora {
namespace {

struct Loaded {
  const gdal::Api* api = nullptr;
  std::string path;  // the file tried
  std::string why;   // why it failed
};

Loaded load() {
  Loaded l;
  if (zelmora_gdal_api != nullptr) {
    l.api = zelmora_gdal_api();
    return l;
  }
  l.path = gdal_module_path();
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
