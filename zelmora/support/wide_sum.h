// A 32-bit running sum of side counts with a 64-bit shadow that stands in for
// it once the sum is past 2^24, where a 32-bit float can no longer add 1.
// Below that the value is the 32-bit sum itself, bit for bit.
#pragma once

namespace zelmora {

class WideSum {
 public:
  WideSum& operator+=(float v) {
    narrow_ += v;
    wide_ += v;
    return *this;
  }
  WideSum& operator=(float v) {
    narrow_ = v;
    wide_ = v;
    return *this;
  }
  float value() const { return wide_ < kExactLimit ? narrow_ : static_cast<float>(wide_); }
  // The exact sum (of whole side counts: a double holds every one).
  double exact() const { return wide_; }
  // The running sum that adding whole counts up to exact, in any order,
  // leaves: below 2^24 the 32-bit sum is exact; above it the shadow stands in.
  static WideSum of_count(double exact) {
    WideSum s;
    s.narrow_ = static_cast<float>(exact);
    s.wide_ = exact;
    return s;
  }
  operator float() const { return value(); }

 private:
  static constexpr double kExactLimit = 16777216.0;
  float narrow_ = 0.0f;
  double wide_ = 0.0;
};

}  // namespace zelmora
