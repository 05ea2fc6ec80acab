// Built twice: STANDMAP_ID is the identifier type of the basedata raster
// (std::uint16_t for standmap16, std::int32_t for standmap32).
#include "standmap/standmap.h"

int main() { return standmap::run_standmap<STANDMAP_ID>(stdin, stdout); }
