// The CSV writer's fields: texts, figures of both widths and counts taken
// from the fuzzer's bytes, written as one row and read back by a plain CSV
// reader. Every text must come back as it was, every float as the very
// float, every double as the double its 15 significant digits give (or 0
// where it is not finite, with -0 as 0), and the row must split into as
// many fields as were written.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/csv_fields.h"
#include "fuzz/harness.h"
#include "zelmora/reports/csv_report.h"

namespace {

// The one value a field must read back as.
float expected(float v) { return std::isfinite(v) ? v + 0.0f : 0.0f; }

// A double is written to 15 significant digits, but for those whose 15
// digits would name no double (next to the largest), which keep theirs.
double expected(double v) {
  if (!std::isfinite(v)) return 0.0;
  char text[40];
  std::snprintf(text, sizeof text, "%.15g", v);
  const double rounded = std::strtod(text, nullptr) + 0.0;
  return std::isfinite(rounded) ? rounded : v;
}

template <typename T>
bool reads_back(const std::string& field, T v) {
  // Fixed notation, no exponent, no sign on zero.
  if (field.find_first_of("eEinfa") != std::string::npos) return false;
  // strtod, not from_chars: libstdc++ 12's from_chars misreads some fields of
  // some hundred digits (179769313486231 and 294 zeros) by a few units in
  // the last place.
  if (field.empty()) return false;
  const std::string text(field);
  char* end = nullptr;
  T back{};
  if constexpr (sizeof(T) == sizeof(float))
    back = std::strtof(text.c_str(), &end);
  else
    back = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size()) return false;
  const T want = expected(v);
  return std::memcmp(&back, &want, sizeof back) == 0 ||
         (back == 0 && want == 0 && !std::signbit(back));
}

struct Written {
  enum Kind { text, real64, real32, integer, absent } kind;
  std::string s;
  double d = 0;
  float f = 0;
  long long n = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string row;
  std::vector<Written> written;
  std::size_t i = 0;
  while (i < size && written.size() < 64) {
    const std::uint8_t tag = data[i++];
    Written w{};
    auto take = [&](void* to, std::size_t n) {
      std::memset(to, 0, n);
      std::memcpy(to, data + i, std::min(n, size - i));
      i += std::min(n, size - i);
    };
    switch (tag % 5) {
      case 0: {
        const std::size_t want = i < size ? data[i++] % 32 : 0;
        const std::size_t n = std::min(want, size - i);
        w.kind = Written::text;
        w.s.assign(reinterpret_cast<const char*>(data + i), n);
        i += n;
        break;
      }
      case 1:
        w.kind = Written::real64;
        take(&w.d, sizeof w.d);
        break;
      case 2:
        w.kind = Written::real32;
        take(&w.f, sizeof w.f);
        break;
      case 3: {
        w.kind = Written::integer;
        take(&w.n, sizeof w.n);
        break;
      }
      default:
        w.kind = Written::absent;
        break;
    }
    if (!written.empty()) row += ',';
    switch (w.kind) {
      case Written::text:
        zelmora::csv_text(row, w.s);
        break;
      case Written::real64:
        zelmora::csv_figure(row, zelmora::real_row("%f", "%f", w.d));
        break;
      case Written::real32:
        zelmora::csv_figure(row, zelmora::real_row("%f", "%f", w.f));
        break;
      case Written::integer:
        zelmora::csv_integer(row, w.n);
        break;
      case Written::absent:
        zelmora::csv_figure(row, zelmora::maybe_row("%f", "%f", 0.0, true, "NA", "NA"));
        break;
    }
    written.push_back(std::move(w));
  }
  if (written.empty()) return 0;

  std::vector<std::string> fields;
  if (!fuzz::split_csv(row, fields) || fields.size() != written.size()) __builtin_trap();
  for (std::size_t k = 0; k < written.size(); ++k) {
    const Written& w = written[k];
    const std::string& f = fields[k];
    bool ok = true;
    switch (w.kind) {
      case Written::text:
        ok = f == w.s;
        break;
      case Written::real64:
        ok = reads_back(f, w.d);
        break;
      case Written::real32:
        ok = reads_back(f, w.f);
        break;
      case Written::integer:
        ok = f == std::to_string(w.n);
        break;
      case Written::absent:
        ok = f.empty();
        break;
    }
    if (!ok) __builtin_trap();
  }

  // The header of the texts as column names: one line, the names as given.
  std::vector<const char*> names;
  std::vector<std::string> kept;
  for (const Written& w : written)
    if (w.kind == Written::text && w.s.find('\0') == std::string::npos) kept.push_back(w.s);
  for (const std::string& s : kept) names.push_back(s.c_str());
  const std::size_t lead = names.size() / 2;
  const std::string header =
      zelmora::csv_header(std::span<const char* const>(names.data(), lead),
                          std::span<const char* const>(names.data() + lead, names.size() - lead));
  if (header.size() < 2 || header.compare(header.size() - 2, 2, "\r\n") != 0) __builtin_trap();
  if (!names.empty()) {
    if (!fuzz::split_csv(std::string_view(header).substr(0, header.size() - 2), fields) ||
        fields.size() != kept.size())
      __builtin_trap();
    for (std::size_t k = 0; k < kept.size(); ++k)
      if (fields[k] != kept[k]) __builtin_trap();
  }
  return 0;
}
