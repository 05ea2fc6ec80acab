// Report text formed as printf would form it, without printf's per-call
// cost: the reports write many thousands of rows of fixed-width figures.
#pragma once

#include <cstdarg>
#include <string>

namespace zelmora {

// Writes finite v with p digits after the point exactly as printf's "%.*f"
// does and returns the end of the text, or nullptr when it does not fit
// between buf and end.
char* fixed_text(char* buf, char* end, double v, int p);

// Appends what vsnprintf into an unbounded buffer would write for format and
// args. The conversions %d, %f and %s with a width, a precision and the flag
// -, and %%, are formed here; any other format is handed to vsnprintf.
void append_vformat(std::string& out, const char* format, va_list args);

}  // namespace zelmora
