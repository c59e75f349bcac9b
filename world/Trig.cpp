#include "world/Trig.h"

#include <cmath>

namespace zk {

template <class T>
ShortTrig<T>::ShortTrig() {
  sin[0] = 0;
  cos[0] = 1;
  deg[0] = 0;
  rad[0] = 0;
  for (int i = 1; i < size; ++i) {
    const double x = 6.283185307179586 * i / 65535.0;
    sin[i] = static_cast<T>(std::sin(x));
    cos[i] = static_cast<T>(std::cos(x));
    deg[i] = static_cast<T>(i * 360.0 / 65535.0);
    rad[i] = static_cast<T>(x);
  }
}

template class ShortTrig<float>;
template class ShortTrig<double>;

// Highest priority available to programs, so that any other static
// initialiser may already read the tables.
__attribute__((init_priority(101))) const ShortTrig<float> shortTrigF;
__attribute__((init_priority(101))) const ShortTrig<double> shortTrigD;

}  // namespace zk
