#pragma once
// Exact tests between points, segments, spheres and convex surfaces. The
// collision queries of zk::World are built on them, and the game simulation
// calls them directly, so client and server must compute them identically:
// everything is single precision, dot products and squared lengths are summed
// x, then y, then z.
//
// Every test that fills a Hit does so only when it returns true.

#include <array>
#include <cstdint>

#include "world/Geometry.h"
#include "world/World.h"

namespace zk {

// p lies inside the convex surface S, boundary included (only the two
// coordinates across the surface's dominant normal axis matter). False for
// fewer than 3 points.
bool point_in_surface(const Surface& S, const float p[3]);

// p lies inside s or on its surface.
bool point_in_sphere(const Sphere& s, const float p[3]);

// The two spheres overlap or touch.
bool spheres_overlap(const Sphere& a, const Sphere& b);

// The centre of s projects onto the edge A..A+e and lies within sqrt(r2) of
// its line. len2 = |e|^2, invLen2 = 1 / len2.
bool sphere_touches_edge(const Sphere& s, const float A[3], const float e[3], float len2,
                         float invLen2, float r2);

// A resting sphere s touches S (face, vertex or edge).
bool sphere_touches_surface(const Surface& S, const Sphere& s);

// start + dir*t meets the front of S with 0 <= t < limit.
bool segment_hits_surface(const Surface& S, const float start[3], const float dir[3], Hit& h,
                          float limit);

// start + dir*t meets the back of S with 0 <= t < limit; h.normal is -normal.
bool segment_hits_surface_back(const Surface& S, const float start[3], const float dir[3],
                               Hit& h, float limit);

// p + v*t meets the surface of s with 0 < t < limit; h.normal points from the
// sphere's centre to the contact.
bool sweep_point_sphere(const Sphere& s, const float p[3], const float v[3], Hit& h,
                        float limit);

// mover, moving by v*t, touches target with 0 < t < limit; h.point lies on the
// target's surface.
bool sweep_sphere_sphere(const Sphere& target, const Sphere& mover, const float v[3], Hit& h,
                         float limit);

// s, moving by v*t, touches the segment A..B with 0 < t < limit; h.point is the
// sphere's centre at contact, h.normal points from the edge's line to it.
bool sweep_sphere_edge(const float A[3], const float B[3], const Sphere& s, const float v[3],
                       Hit& h, float limit);

// p minus its nearest point on the line through A along e.
std::array<float, 3> offset_from_line(const float p[3], const float A[3], const float e[3]);

// Squared distance from p to the segment A..B, or -1 when p does not project
// onto the segment or the distance exceeds limit.
float edge_distance_sq(const float p[3], const float A[3], const float B[3], float limit);

// s moving by v*t touches the front of S (face, edge or vertex) with t <= limit
// (a face contact may equal limit, swept edge and vertex contacts must be
// below it, contacts that already touch have t = 0). h.normal points from the
// contact point towards the sphere's centre.
bool sweep_sphere_surface(const Surface& S, const Sphere& s, const float v[3], Hit& h,
                          float limit);

// Depth by which s penetrates S, with the direction N that pushes it out.
// Meant for surfaces that sphere_touches_surface reports as touched.
float sphere_surface_penetration(const Surface& S, const Sphere& s, float N[3]);

}  // namespace zk
