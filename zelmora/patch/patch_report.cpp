/*
 * Both report functions have empty bodies, so calling them writes nothing.
 */
#include "zelmora/patch/patch_report.h"

namespace zelmora {

void write_patch_header(std::FILE*) {}
void write_patch_report(RunState&, int, int, std::int32_t) {}

}  // namespace zelmora
