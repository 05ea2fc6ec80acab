// Built twice: STANDMAP_ID is the identifier type of the basedata raster
// (std::uint16_t for standmap16, std::int32_t for standmap32).
#include "standmap/standmap.h"

int main(int argc, char** argv) { return standmap::standmap_main<STANDMAP_ID>(argc, argv); }
