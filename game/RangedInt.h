#pragma once
// An integer whose value is checked against [Min, Max] when it is made.

#include <stdexcept>

namespace ranged_int {

template <class T, T Min, T Max>
class RangedInt {
 public:
  class Error : public std::runtime_error {
   public:
    Error() : std::runtime_error("invalid ranged integer") {}
    ~Error() override = default;
  };

  static constexpr T min = Min;
  static constexpr T max = Max;

  // Throws Error when v lies outside [Min, Max].
  constexpr RangedInt(T v) : value_(v) {  // NOLINT: implicit by design
    if (v < Min || v > Max) throw Error();
  }

  constexpr T value() const noexcept { return value_; }
  constexpr operator T() const noexcept { return value_; }

 private:
  T value_;
};

}  // namespace ranged_int
