// The zone calls' entry in the GDAL module: the one linked into this program
// if it is, else the module that zelmora's GDAL loader loads (the file named
// by ZELMORA_GDAL_MODULE, else zelmora_gdal.so beside the running
// executable). Loaded once, on first use; it stays for the life of the
// process.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "zelmora/zones/zones_api.h"

// Set only in a program that links the module's code itself.
extern "C" const zelmora::zones::Api* zelmora_zones_api() __attribute__((weak));

namespace zelmora::zones {
namespace {

struct Loaded {
  const Api* api = nullptr;
  std::string why;
};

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
  return dir + (dir.back() == '/' ? "" : "/") + "zelmora_gdal.so";
}

Loaded load() {
  Loaded l;
  if (zelmora_zones_api != nullptr) {
    l.api = zelmora_zones_api();
    return l;
  }
  const std::string path = module_path();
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
