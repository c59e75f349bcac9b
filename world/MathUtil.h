#pragma once
// Small numeric helpers, each in single and double precision. Angles in radians.
// Axis convention: yaw 0 points along +z, yaw pi/2 along +x; pitch is positive
// towards +y.

namespace zk {

// Smallest root of a*t^2 + b*t + c = 0 with 0 < t < tmax, written to t; false
// (t untouched) when there is none.
bool smallestRoot(float& t, float a, float b, float c, float tmax);
bool smallestRoot(double& t, double a, double b, double c, double tmax);

void fromYawPitchLength(float& x, float& y, float& z, float yaw, float pitch, float length);
void fromYawPitchLength(double& x, double& y, double& z, double yaw, double pitch, double length);

void toYawPitchLength(float& yaw, float& pitch, float& length, float x, float y, float z);
void toYawPitchLength(double& yaw, double& pitch, double& length, double x, double y, double z);

}  // namespace zk
