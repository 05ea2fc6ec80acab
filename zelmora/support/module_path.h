// Where zelmora's GDAL module is: the file named by ZELMORA_GDAL_MODULE, else
// zelmora_gdal.so beside the running executable (the build tree, a copied
// pair), else where make install puts it, PREFIX/lib/zelmora beside
// PREFIX/bin. When neither file is there, the one that belongs: the
// installed one for an executable in a bin folder.
#pragma once

#include <string>

namespace zelmora {

std::string gdal_module_path();

}  // namespace zelmora
