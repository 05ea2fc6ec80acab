// The report formatter against snprintf: the same bytes for the formats of
// the reports and for the values that make rounding hard.
#include "zelmora/reports/report_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>

namespace zelmora {
namespace {

std::string formatted(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string formatted(const char* format, ...) {
  std::string out;
  va_list args;
  va_start(args, format);
  append_vformat(out, format, args);
  va_end(args);
  return out;
}

std::string printf_text(const char* format, double v) {
  char buf[512];
  std::snprintf(buf, sizeof buf, format, v);
  return buf;
}

TEST(ReportFormat, FixedFiguresMatchPrintf) {
  // Exact ties (round half to even), values just beside them, floats widened
  // to double, negative zero, tiny and huge values.
  const double special[] = {0.125,  0.375,
                            2.5,    0.0005,
                            0.0015, 1.0005,
                            -0.0,   0.0,
                            -0.001, 5e-324,
                            1e-300, 0.5,
                            1e15,   999999999999999.9,
                            1e300,  std::numeric_limits<double>::max(),
                            0.1f,   12.345f};
  const char* formats[] = {"%.0f",  "%.1f",   "%.2f", "%.3f", "%13.3f",
                           "%5.2f", "%-9.3f", "%.6f", "%f"};
  for (const char* f : formats)
    for (double v : special) EXPECT_EQ(formatted(f, v), printf_text(f, v)) << f << " " << v;

  std::mt19937_64 rng(20261221);
  for (int i = 0; i < 200000; ++i) {
    double v = 0;
    switch (i % 4) {
      case 0:  // binary fractions, often exact ties at some precision
        v = std::ldexp(static_cast<double>(rng() >> 11), -static_cast<int>(rng() % 70));
        break;
      case 1:  // 32-bit figures as the reports hold them
        v = static_cast<float>(std::uniform_real_distribution<double>(0, 1e7)(rng));
        break;
      case 2:  // decimals a half unit off the last digit
        v = static_cast<double>(rng() % 1000000) / 1000.0 + 0.0005;
        break;
      default:
        v = std::ldexp(static_cast<double>(rng() >> 11), static_cast<int>(rng() % 50) - 40);
    }
    if (rng() & 1) v = -v;
    const char* f = formats[i % 6];
    ASSERT_EQ(formatted(f, v), printf_text(f, v)) << f << " " << v;
  }
}

TEST(ReportFormat, TextIntegersAndLiteralsMatchPrintf) {
  char buf[256];
  std::snprintf(buf, sizeof buf, "\nPatch ID:   %9d   %-6d|%3d %% %s|%12s|%-5s|%.3s", 42, -7,
                123456, "NA", "NONE", ".", "Forest");
  EXPECT_EQ(formatted("\nPatch ID:   %9d   %-6d|%3d %% %s|%12s|%-5s|%.3s", 42, -7, 123456, "NA",
                      "NONE", ".", "Forest"),
            buf);
  // Conversions it does not form itself go to vsnprintf.
  std::snprintf(buf, sizeof buf, "%+05d %x %e", 7, 255, 1.5);
  EXPECT_EQ(formatted("%+05d %x %e", 7, 255, 1.5), buf);
}

TEST(ReportFormat, FieldFormatMatchesSnprintfIntoItsBuffer) {
  // Formats of one conversion with text around it, "%%" in it, left and
  // right alignment, and buffers that cut the text (the 64-byte value texts
  // and smaller), for figures, counts and texts.
  const char* reals[] = {"\nArea (ha):            %13.3f",
                         "   Similarity (%%):%9.3f",
                         "%10.2f ",
                         "%-9.3f|",
                         "%.0f",
                         "%5.2f %% end",
                         "%12.3f",
                         "no conversion %%"};
  const double values[] = {0.125,    -0.0, 2.5,    99.995,
                           1e-310,   1e20, -1e300, std::numeric_limits<double>::max(),
                           INFINITY, NAN,  12.345f};
  for (const std::size_t limit : {512, 64, 8, 1})
    for (const char* f : reals)
      for (const double v : values) {
        char want[512];
        std::snprintf(want, limit, f, v);
        EXPECT_EQ(FieldFormat(f, limit).text(v), want) << f << " " << v << " " << limit;
      }
  const char* ints[] = {"\n\nPatch ID:   %9d", "%3d ", "%-6d|", "%d"};
  for (const std::size_t limit : {512, 6})
    for (const char* f : ints)
      for (const int v : {0, -7, 42, 123456, std::numeric_limits<int>::min()}) {
        char want[512];
        std::snprintf(want, limit, f, v);
        EXPECT_EQ(FieldFormat(f, limit).text(v), want) << f << " " << v << " " << limit;
      }
  const char* texts[] = {"%12s ", "%-5s|", "%.3s", "   Type: %s", "%9s"};
  for (const std::size_t limit : {512, 5})
    for (const char* f : texts)
      for (const char* v : {"", "NA", "NONE", ".", "Developed_Medium"}) {
        char want[512];
        std::snprintf(want, limit, f, v);
        EXPECT_EQ(FieldFormat(f, limit).text(std::string_view(v)), want)
            << f << " " << v << " " << limit;
      }
}

}  // namespace
}  // namespace zelmora
