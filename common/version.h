// The suite's version, printed by every program's --version.
#pragma once

namespace console {

// The release of the whole suite (zelmora, the converters and the renderers).
inline constexpr const char* kSuiteVersion = "1.0.0";

}  // namespace console
