#pragma once
// Lookup tables for 16-bit angles. One unit is 2*pi/65535 radians: a full turn
// is 65535 units, so index 65535 is exactly 360 degrees (same direction as 0).
// Signed 16-bit angles index the tables by their bit pattern.

#include <cstdint>

namespace zk {

template <class T>
class ShortTrig {
 public:
  static constexpr int size = 65536;
  ShortTrig();
  virtual ~ShortTrig() = default;

  T sin[size];
  T cos[size];
  T deg[size];
  T rad[size];
};

extern template class ShortTrig<float>;
extern template class ShortTrig<double>;

// Filled during static initialisation, before other initialisers run, and
// constant afterwards.
extern const ShortTrig<float> shortTrigF;
extern const ShortTrig<double> shortTrigD;

}  // namespace zk
