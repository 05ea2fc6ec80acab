// Exit statuses. Each program names its statuses in an enum class of its
// own; the console helpers take one of those or a plain number.
#pragma once

#include <type_traits>

namespace console {

// An exit status: a program's status enumerator or a plain number.
class ExitStatus {
 public:
  constexpr ExitStatus(int number) : number_(number) {}
  template <typename Enum>
  requires std::is_enum_v<Enum>
  constexpr ExitStatus(Enum status) : number_(static_cast<int>(status)) {}

  constexpr int number() const { return number_; }

 private:
  int number_;
};

}  // namespace console
