// Loads the GDAL module the first time a run needs it.
#pragma once

#include "zelmora/formats/gdal_api.h"

namespace zelmora {

// The module zelmora_gdal: the one linked into this program if it is, else
// the file named by ZELMORA_GDAL_MODULE, else zelmora_gdal.so beside the
// running executable, else the installed one in ../lib/zelmora from it. The
// first call loads it; once loaded it stays for the life of the process.
// When it can not be loaded the run ends saying why.
const gdal::Api& gdal_api();

// The module as gdal_api loads it, or null when it can not be loaded.
const gdal::Api* gdal_api_or_null();

}  // namespace zelmora
