#include "zelmora/support/class_names.h"

namespace zelmora {

void read_class_names(RunState&, const std::string&) {}
void set_class_name(RunState&, int, const std::string&) {}
std::string class_name(const RunState&, int, int) { return "NULL"; }

}  // namespace zelmora
