// The zone calls' entry in the GDAL module: the one linked into this program
// if it is, else the module that zelmora's GDAL loader loads (see
// gdal_module_path). Loaded once, on first use; it stays for the life of the
// process.
#include <dlfcn.h>

#include <string>

#include "zelmora/support/module_path.h"
#include "zelmora/zones/zones_api.h"

// Set only in a program that links the module's code itself.
extern "C" const zelmora::zones::Api* zelmora_zones_api() __attribute__((weak));

namespace zelmora::zones {
namespace {

struct Loaded {
  const Api* api = nullptr;
  std::string why;
};

Loaded load() {
  Loaded l;
  if (zelmora_zones_api != nullptr) {
    l.api = zelmora_zones_api();
    return l;
  }
  const std::string path = gdal_module_path();
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* e = dlerror();
    l.why = path + ": " + (e != nullptr ? e : "no reason given");
    return l;
  }
  using Entry = const Api* (*)();
  auto entry = reinterpret_cast<Entry>(dlsym(handle, "zelmora_zones_api"));
  const Api* api = entry != nullptr ? entry() : nullptr;
  if (api == nullptr || api->version != kZonesApiVersion) {
    l.why = path + ": it belongs to another version of zelmora";
    return l;
  }
  l.api = api;
  return l;
}

}  // namespace

const Api* zones_api(std::string& why) {
  static const Loaded l = load();
  why = l.why;
  return l.api;
}

}  // namespace zelmora::zones
