/*
 * Finds the first root of a quadratic strictly between 0 and a limit, and converts between
 * Cartesian vectors and yaw, pitch and length, each in float and double. The float variants take
 * sines, cosines, arctangents and the discriminant's square root in double and round to float; the
 * arithmetic around them stays in float.
 */
#include "world/MathUtil.h"

#include <cmath>

namespace zk {

namespace {

// Tries the smaller root first, then the larger; both bounds are open, so a root at exactly 0 or
// tmax is refused, and a NaN root fails both tests.
template <class T>
bool pickRoot(T& t, T r1, T r2, T tmax) {
  T first = r1, second = r2;
  if (r2 <= r1) {
    first = r2;
    second = r1;
  }
  if (first > 0 && first < tmax) {
    t = first;
    return true;
  }
  if (second > 0 && second < tmax) {
    t = second;
    return true;
  }
  return false;
}

}  // namespace

bool smallestRoot(float& t, float a, float b, float c, float tmax) {
  const float d = b * b - (4 * a) * c;
  if (0 > d) return false;
  // k is -1/(2a), so m is -b/(2a) and the roots are m plus or minus k*sqrt(d); for a=1, b=-3, c=2:
  // d=1, m=1.5, roots 1 and 2, so 1 is returned once tmax exceeds 1.
  const float k = -0.5f / a;
  const float m = b * k;
  if (d > 0) {
    const double s = std::sqrt(static_cast<double>(d));
    const float e = static_cast<float>(static_cast<double>(k) * s);
    return pickRoot(t, m + e, m - e, tmax);
  }
  if (m > 0 && m < tmax) {
    t = m;
    return true;
  }
  return false;
}

bool smallestRoot(double& t, double a, double b, double c, double tmax) {
  const double d = b * b - (4 * a) * c;
  if (0 > d) return false;
  const double k = -0.5 / a;
  const double m = b * k;
  if (d > 0) {
    const double e = k * std::sqrt(d);
    return pickRoot(t, m + e, m - e, tmax);
  }
  if (m > 0 && m < tmax) {
    t = m;
    return true;
  }
  return false;
}

void fromYawPitchLength(float& x, float& y, float& z, float yaw, float pitch, float length) {
  const float sy = static_cast<float>(std::sin(static_cast<double>(yaw)));
  const float cy = static_cast<float>(std::cos(static_cast<double>(yaw)));
  const float sp = static_cast<float>(std::sin(static_cast<double>(pitch)));
  const float cp = static_cast<float>(std::cos(static_cast<double>(pitch)));
  x = sy * cp * length;
  y = sp * length;
  z = cy * cp * length;
}

void fromYawPitchLength(double& x, double& y, double& z, double yaw, double pitch, double length) {
  x = std::sin(yaw) * std::cos(pitch) * length;
  y = std::sin(pitch) * length;
  z = std::cos(yaw) * std::cos(pitch) * length;
}

void toYawPitchLength(float& yaw, float& pitch, float& length, float x, float y, float z) {
  yaw = static_cast<float>(std::atan2(static_cast<double>(x), static_cast<double>(z)));
  const float h = x * x + z * z;
  pitch = static_cast<float>(
      std::atan2(static_cast<double>(y), std::sqrt(static_cast<double>(h))));
  length = std::sqrt(y * y + h);
}

void toYawPitchLength(double& yaw, double& pitch, double& length, double x, double y, double z) {
  yaw = std::atan2(x, z);
  const double h = x * x + z * z;
  pitch = std::atan2(y, std::sqrt(h));
  length = std::sqrt(y * y + h);
}

}  // namespace zk
