#include "zelmora/reports/csv_report.h"

#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "zelmora/reports/report_file.h"

namespace zelmora {

void csv_text(std::string& out, std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
    out.append(text);
    return;
  }
  out += '"';
  for (const char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

namespace {

template <typename T>
void append_shortest(std::string& out, T v) {
  // + 0 turns -0 into 0, as in the text reports.
  const T value = std::isfinite(v) ? v + T{0} : T{0};
  char buf[400];
  const std::to_chars_result r =
      std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  out.append(buf, r.ec == std::errc{} ? r.ptr : buf);
}

}  // namespace

namespace {

// Reads to_chars' scientific text [-]d[.ddd]e(+|-)xx at [p, end): its
// digits into d (room for 17), their count and the exponent. False when the
// text is not that.
bool read_scientific(const char* p, const char* end, char* d, int& count, int& e) {
  const char* const mark = static_cast<const char*>(std::memchr(p, 'e', end - p));
  if (mark == nullptr || mark == p || end - mark < 3) return false;
  d[0] = *p;
  count = 1;
  if (mark - p > 2) {
    const auto more = static_cast<std::size_t>(mark - p - 2);
    if (more > 16) return false;
    std::memcpy(d + 1, p + 2, more);
    count += static_cast<int>(more);
  }
  const bool below = mark[1] == '-';
  int x = 0;
  for (const char* q = mark + 2; q < end; ++q) x = 10 * x + (*q - '0');
  e = below ? -x : x;
  return true;
}

// The exact product a * b as hi + lo (Dekker's product over Veltkamp's
// halves; the build never fuses a multiply and an add).
void exact_product(double a, double b, double& hi, double& lo) {
  auto split = [](double x, double& h, double& l) {
    const double c = 134217729.0 * x;  // 2^27 + 1
    h = c - (c - x);
    l = x - h;
  };
  double ah, al, bh, bl;
  split(a, ah, al);
  split(b, bh, bl);
  hi = a * b;
  lo = ((ah * bh - hi) + ah * bl + al * bh) + al * bl;
}

// 10^k for k from 0 to 20, exact in a double.
constexpr double kPowers[21] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9, 1e10,
                                1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20};

// a's 15 significant digits (1e-5 <= a < 1e15) as an integer of 15 digits
// and the exponent of its first: a * 10^(14 - e) taken exactly and rounded
// to an integer. False for a tie or near one, which to_chars decides.
bool fifteen_digits_of(double a, std::uint64_t& digits, int& e) {
  if (!(a >= 1e-5 && a < 1e15)) return false;
  // log10(a) from the binary exponent, then put right by the product.
  const auto bits = std::bit_cast<std::uint64_t>(a);
  const int binary = static_cast<int>((bits >> 52) & 0x7ff) - 1023;
  e = (binary * 78913) >> 18;  // floor(binary log10 2) near enough: put right below
  double hi = 0;
  double lo = 0;
  for (int tries = 0;; ++tries) {
    const int k = 14 - e;
    if (k < 0 || k > 20 || tries > 3) return false;
    exact_product(a, kPowers[k], hi, lo);
    if (hi < 1e14 || (hi == 1e14 && lo < 0)) {
      --e;
    } else if (hi > 1e15 || (hi == 1e15 && lo >= 0)) {
      ++e;
    } else {
      break;
    }
  }
  // hi lies in [1e14, 1e15]: its integer part by truncation.
  double whole = static_cast<double>(static_cast<std::uint64_t>(hi));
  double part = (hi - whole) + lo;
  if (part < 0) {
    whole -= 1;
    part += 1;
  } else if (part >= 1) {
    whole += 1;
    part -= 1;
  }
  if (std::fabs(part - 0.5) < 1e-6) return false;
  digits = static_cast<std::uint64_t>(whole) + (part > 0.5 ? 1u : 0u);
  if (digits >= 1000000000000000u) {
    digits /= 10;
    ++e;
  }
  return digits >= 100000000000000u && digits < 1000000000000000u;
}

}  // namespace

// A double's 15 significant digits, rounded as %.15g rounds them. v's
// shortest digits serve when they are 15 or fewer (then they are %.15g's:
// two decimals of 15 digits never read as one double) or when, 16 or 17 of
// them, the 16th is not a lone 5: no rounding boundary then lies between
// them and v, they being the nearest to v of their length. Otherwise
// to_chars rounds v itself. The digits are written in fixed notation,
// without trailing zeros.
void csv_real(std::string& out, double v) {
  // + 0 turns -0 into 0, as in the text reports.
  const double value = std::isfinite(v) ? v + 0.0 : 0.0;
  const bool negative = value < 0;
  const double a = negative ? -value : value;
  // From here up, 15 digits would name a number beyond the largest double:
  // the shortest digits that read back as the value serve instead.
  if (a >= 1.7976931348623151e308) {
    char big[400];
    const std::to_chars_result whole =
        std::to_chars(big, big + sizeof big, value, std::chars_format::fixed);
    out.append(big, whole.ptr);
    return;
  }
  char buf[48];
  char d[20];
  int count = 0;
  int e = 0;
  std::uint64_t digits = 0;
  std::to_chars_result r{};
  bool ok = false;
  if (fifteen_digits_of(a, digits, e)) {
    // Two digits at a time, in 32-bit halves of 7 and 8 digits.
    static constexpr char kPairs[] =
        "000102030405060708091011121314151617181920212223242526272829303132333435363738394041424344"
        "4546"
        "474849505152535455565758596061626364656667686970717273747576777879808182838485868788899091"
        "9293"
        "949596979899";
    auto put_pairs = [](char* at, std::uint32_t v, int pairs) {
      for (int i = pairs - 1; i >= 0; --i) {
        const std::uint32_t q = v % 100;
        v /= 100;
        at[2 * i] = kPairs[2 * q];
        at[2 * i + 1] = kPairs[2 * q + 1];
      }
      return v;
    };
    const auto high = static_cast<std::uint32_t>(digits / 100000000u);
    const auto low = static_cast<std::uint32_t>(digits % 100000000u);
    put_pairs(d + 7, low, 4);
    d[0] = static_cast<char>('0' + put_pairs(d + 1, high, 3));
    count = 15;
    ok = true;
  } else {
    r = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific);
    ok = r.ec == std::errc{} && read_scientific(buf, r.ptr, d, count, e);
  }
  if (ok && count == 16 && d[15] == '5') ok = false;
  if (ok && count > 15) {
    const bool up = d[15] >= '5';
    count = 15;
    if (up) {
      int i = 14;
      while (i >= 0 && d[i] == '9') d[i--] = '0';
      if (i >= 0) {
        ++d[i];
      } else {
        d[0] = '1';
        ++e;
      }
    }
  }
  if (!ok) {
    r = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific, 14);
    if (r.ec != std::errc{} || !read_scientific(buf, r.ptr, d, count, e)) {
      d[0] = '0';
      count = 1;
      e = 0;
    }
  }
  while (count > 1 && d[count - 1] == '0') --count;
  // Fixed notation, at most 330 characters for a double.
  char text[400];
  char* p = text;
  if (negative) *p++ = '-';
  const auto n = static_cast<std::size_t>(count);
  if (e >= 0) {
    const auto lead = static_cast<std::size_t>(e) + 1;
    if (lead >= n) {
      std::memcpy(p, d, n);
      std::memset(p + n, '0', lead - n);
      p += lead;
    } else {
      std::memcpy(p, d, lead);
      p[lead] = '.';
      std::memcpy(p + lead + 1, d + lead, n - lead);
      p += n + 1;
    }
  } else {
    const auto zeros = static_cast<std::size_t>(-e - 1);
    *p++ = '0';
    *p++ = '.';
    std::memset(p, '0', zeros);
    std::memcpy(p + zeros, d, n);
    p += zeros + n;
  }
  out.append(text, p);
}

void csv_real(std::string& out, float v) { append_shortest(out, v); }

void csv_integer(std::string& out, long long v) {
  char buf[24];
  out.append(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

void csv_figure(std::string& out, const ReportRow& row) {
  if (row.absent) return;
  if (row.is_count)
    csv_integer(out, row.count);
  else if (row.is_float)
    csv_real(out, static_cast<float>(row.value));
  else
    csv_real(out, row.value);
}

void csv_figures(std::string& out, std::span<const ReportRow> rows) {
  for (const ReportRow& r : rows) {
    out += ',';
    csv_figure(out, r);
  }
}

std::string csv_header(std::span<const char* const> lead, std::span<const char* const> figures) {
  std::string s;
  // A comma before every name but the first: an empty name is a field too.
  bool first = true;
  for (const auto names : {lead, figures})
    for (const char* name : names) {
      if (!first) s += ',';
      first = false;
      csv_text(s, name);
    }
  s += "\r\n";
  return s;
}

void prepare_csv_file(RunOutputs* outputs, const std::string& path, const std::string& header) {
  start_report(outputs, path, header);
}

std::string csv_class_name(const ClassTables& tables, bool use_names, int position) {
  const auto& names = tables.name;
  if (!use_names || position < 0 || static_cast<std::size_t>(position) >= names.size())
    return {};
  return names[static_cast<std::size_t>(position)];
}

}  // namespace zelmora
