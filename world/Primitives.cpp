/*
 * Exact single-precision contact tests between points, spheres, segments and convex polygon
 * surfaces; a contact fills a Hit with point, normal and parameter t. point_in_surface is the
 * shared inside test: segment tests intersect the plane and then check the point, and the
 * sphere-surface tests try the face before edges and vertices. Sweeps accept only t below the
 * caller's limit, and the edge and vertex loops lower that limit to each hit they find, so the hit
 * they keep is the earliest. Every plane distance except segment_hits_surface's is measured from
 * the surface's first point rather than from planeDist.
 */
#include "world/Primitives.h"

#include <cfloat>
#include <cmath>
#include <iostream>

#include "world/MathUtil.h"

// Client and server must agree bit for bit: the order of every sum and product
// below is deliberate (x, then y, then z; left to right), and nothing here may
// be rewritten into a mathematically equal but differently rounded form.
//
// Comparisons are written so that a NaN (a position from a corrupt or hostile
// peer) makes a test fail rather than report a contact.

namespace zk {

namespace {

struct V {
  float x, y, z;
};

inline V vec(const float p[3]) { return {p[0], p[1], p[2]}; }
inline V vec(const Vertex& p) { return {p.x, p.y, p.z}; }
inline V centre(const Sphere& s) { return {s.x, s.y, s.z}; }
inline V normalOf(const Surface& S) { return {S.normal[0], S.normal[1], S.normal[2]}; }

inline V operator+(V a, V b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline V operator-(V a, V b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline V operator-(V a) { return {-a.x, -a.y, -a.z}; }
inline V operator*(V a, float k) { return {a.x * k, a.y * k, a.z * k}; }
inline float dot(V a, V b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline V cross(V a, V b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// Scaled by the reciprocal of the length; the zero vector stays zero.
inline V normalised(V a) {
  const float len = std::sqrt(dot(a, a));
  if (len == 0) return {0, 0, 0};
  const float inv = 1.0f / len;
  return a * inv;
}

inline void store(float out[3], V a) {
  out[0] = a.x;
  out[1] = a.y;
  out[2] = a.z;
}

inline void setHit(Hit& h, V point, V normal, float t) {
  store(h.point, point);
  store(h.normal, normal);
  h.t = t;
}

// Component by axis index: 0 is x, 1 is y and any other value z.
inline float comp(V a, int i) { return i == 0 ? a.x : (i == 1 ? a.y : a.z); }

}  // namespace

bool point_in_surface(const Surface& S, const float p[3]) {
  const size_t n = S.points.size();
  if (n < 3) return false;

  // Dominant axis of the normal; ties go to the earlier axis.
  int axis = -1;
  float best = -1;
  const float ax = std::fabs(S.normal[0]), ay = std::fabs(S.normal[1]),
              az = std::fabs(S.normal[2]);
  if (ax > best) {
    best = ax;
    axis = 0;
  }
  if (ay > best) {
    best = ay;
    axis = 1;
  }
  if (az > best) axis = 2;
  // Only an all-NaN normal gets here, since any other absolute value exceeds the starting -1.
  if (axis < 0) {
    std::cerr << "primary_axis returned illegal value" << std::endl;
    return false;
  }

  // The two axes across the normal, ordered so that the edge test below sees
  // the outline counter-clockwise whichever way the surface faces.
  int u, v;
  switch (axis) {
    case 0:
      if (S.normal[0] > 0) u = 1, v = 2;
      else u = 2, v = 1;
      break;
    case 1:
      if (S.normal[1] > 0) u = 2, v = 0;
      else u = 0, v = 2;
      break;
    default:
      if (S.normal[2] > 0) u = 0, v = 1;
      else u = 1, v = 0;
      break;
  }

  // Negated comparisons: a NaN coordinate lies outside every surface.
  if (!(S.boundsMin[u] <= p[u]) || !(S.boundsMin[v] <= p[v]) || !(p[u] <= S.boundsMax[u]) ||
      !(p[v] <= S.boundsMax[v]))
    return false;

  const V P = vec(p);
  V a = P - vec(S.points[0]);
  // Each edge runs from point i-1 to point i % n, the last closing back to point 0; a negative
  // cross product of (a, b) in (u, v) rejects, so a point on an edge counts inside. For the square
  // (0,0),(1,0),(1,1),(0,1) and P=(0.5,0.5), the first edge gives a=(0.5,0.5), b=(-0.5,0.5), cross
  // 0.5, and it passes.
  for (size_t i = 1; i <= n; ++i) {
    const V b = P - vec(S.points[i % n]);
    if (comp(a, v) * comp(b, u) > comp(a, u) * comp(b, v)) return false;
    a = b;
  }
  return true;
}

bool point_in_sphere(const Sphere& s, const float p[3]) {
  const V d = centre(s) - vec(p);
  // Boundary inclusive: a point exactly r from the centre is inside, and spheres_overlap likewise
  // counts touching spheres.
  return s.r * s.r >= dot(d, d);
}

bool spheres_overlap(const Sphere& a, const Sphere& b) {
  const V d = centre(b) - centre(a);
  const float rr = a.r + b.r;
  return rr * rr >= dot(d, d);
}

bool sphere_touches_edge(const Sphere& s, const float A[3], const float e[3], float len2,
                         float invLen2, float r2) {
  const V w = centre(s) - vec(A);
  const V E = vec(e);
  // q is the centre's projection on the edge scaled by len2, so the foot of the perpendicular
  // falls on the segment only for q in [0, len2]; the squared distance to the line is then |w|^2 -
  // q^2/len2, using the caller's precomputed 1/len2.
  const float q = dot(E, w);
  if (q < 0 || q > len2) return false;
  return dot(w, w) - invLen2 * (q * q) <= r2;
}

bool sphere_touches_surface(const Surface& S, const Sphere& s) {
  const size_t n = S.points.size();
  if (n == 0) return false;  // nothing to touch, and no first point to measure from
  const V c = centre(s);
  const V N = normalOf(S);
  // Signed distance from the plane through the first point, so a sphere on either side is tested.
  const float dist = dot(N, c - vec(S.points[0]));
  if (std::fabs(dist) > s.r) return false;

  const V proj = c - N * dist;
  const float pp[3] = {proj.x, proj.y, proj.z};
  if (point_in_surface(S, pp)) return true;

  const float r2 = s.r * s.r;
  for (size_t i = 0; i < n; ++i) {
    const Vertex& Pi = S.points[i];
    const float A[3] = {Pi.x, Pi.y, Pi.z};
    if (point_in_sphere(s, A)) return true;
    const V e = vec(S.points[(i + 1) % n]) - vec(Pi);
    const float len2 = dot(e, e);
    if (len2 > 0) {
      const float ev[3] = {e.x, e.y, e.z};
      if (sphere_touches_edge(s, A, ev, len2, 1.0f / len2, r2)) return true;
    }
  }
  return false;
}

bool segment_hits_surface(const Surface& S, const float start[3], const float dir[3], Hit& h,
                          float limit) {
  if (S.points.size() < 3) return false;
  const V N = normalOf(S);
  const float den = dot(N, vec(dir));
  // Only a segment travelling into the front can hit it.
  if (!(den < -1e-5f)) return false;
  const V st = vec(start);
  // The plane is N.x + planeDist = 0: with N=(0,1,0), planeDist 0, start y=2 and dir y=-4, den is
  // -4 and t is 0.5, halfway along dir.
  const float t = -(dot(N, st) + S.planeDist) / den;
  if (!(t >= 0 && t < limit)) return false;
  const V q = st + vec(dir) * t;
  const float qq[3] = {q.x, q.y, q.z};
  if (!point_in_surface(S, qq)) return false;
  setHit(h, q, N, t);
  return true;
}

bool segment_hits_surface_back(const Surface& S, const float start[3], const float dir[3],
                               Hit& h, float limit) {
  if (S.points.size() < 3) return false;
  const V N = normalOf(S);
  const float den = dot(N, vec(dir));
  if (!(den > 0)) return false;  // no tolerance: any travel along the normal counts
  const V st = vec(start);
  // Here the plane is taken through the first point, and the reported normal is -N, facing back
  // towards the start on the rear side.
  const float t = dot(N, vec(S.points[0]) - st) / den;
  if (!(t >= 0 && t < limit)) return false;
  const V q = st + vec(dir) * t;
  const float qq[3] = {q.x, q.y, q.z};
  if (!point_in_surface(S, qq)) return false;
  setHit(h, q, -N, t);
  return true;
}

bool sweep_point_sphere(const Sphere& s, const float p[3], const float v[3], Hit& h,
                        float limit) {
  const V c = centre(s);
  const V w0 = vec(p) - c;
  const V vv = vec(v);
  // Solves |w0 + v t|^2 = r^2; a point starting inside has one negative and one positive root, so
  // its exit is returned. The normal w/r is the unit vector from the centre to the contact.
  const float a = dot(vv, vv);
  const float b = 2.0f * dot(vv, w0);
  const float cc = dot(w0, w0) - s.r * s.r;
  float t;
  if (!smallestRoot(t, a, b, cc, limit)) return false;
  const V w = w0 + vv * t;
  setHit(h, c + w, w * (1.0f / s.r), t);
  return true;
}

bool sweep_sphere_sphere(const Sphere& target, const Sphere& mover, const float v[3], Hit& h,
                         float limit) {
  // Growing the target by the mover's radius reduces the sweep to the mover's centre as a point;
  // the contact is then moved back from that centre by mover.r along the normal, onto the mover's
  // surface.
  Sphere grown;
  grown.x = target.x;
  grown.y = target.y;
  grown.z = target.z;
  grown.r = target.r + mover.r;
  const float mc[3] = {mover.x, mover.y, mover.z};
  if (!sweep_point_sphere(grown, mc, v, h, limit)) return false;
  const V point = vec(mc) + vec(v) * h.t - vec(h.normal) * mover.r;
  store(h.point, point);
  return true;
}

bool sweep_sphere_edge(const float A[3], const float B[3], const Sphere& s, const float v[3],
                       Hit& h, float limit) {
  const V a3 = vec(A);
  const V e = vec(B) - a3;
  const V w = centre(s) - a3;
  const V vv = vec(v);
  // The moving centre's distance from the infinite line through A and B is |(w + v t) x e| / |e|;
  // setting it to r gives |W + E t|^2 = r^2 e2, the quadratic below.
  const V E = cross(vv, e);
  const V W = cross(w, e);
  const float e2 = dot(e, e);
  const float a = dot(E, E);
  const float b = 2.0f * dot(E, W);
  const float c = dot(W, W) - (s.r * s.r) * e2;
  float t;
  if (!smallestRoot(t, a, b, c, limit)) return false;
  const V p = w + vv * t;
  const float ep = dot(e, p);
  if (ep < 0 || ep > e2) return false;  // beyond an end of the segment
  // The stored point a3 + p is the sphere's centre at time t, not the contact point; the normal is
  // p's part across the edge, from the line towards the centre.
  setHit(h, a3 + p, normalised(cross(e, cross(p, e))), t);
  return true;
}

std::array<float, 3> offset_from_line(const float p[3], const float A[3], const float e[3]) {
  const V w = vec(p) - vec(A);
  const V E = vec(e);
  const float q = dot(w, E) / dot(E, E);
  const V r = w - E * q;
  return {r.x, r.y, r.z};
}

float edge_distance_sq(const float p[3], const float A[3], const float B[3], float limit) {
  const V a = vec(A);
  const V e = vec(B) - a;
  const V w = vec(p) - a;
  const float q = dot(w, e);
  // -1 is the sentinel for a foot of the perpendicular outside the segment, a NaN comparison, or a
  // squared distance above limit.
  if (!(q >= 0)) return -1;
  const float len2 = dot(e, e);
  if (q > len2) return -1;
  const float d2 = dot(w, w) - (q * q) / len2;
  if (!(d2 <= limit)) return -1;
  return d2;
}

bool sweep_sphere_surface(const Surface& S, const Sphere& s, const float v[3], Hit& H,
                          float L) {
  const size_t n = S.points.size();
  if (n < 3) return false;
  const V c = centre(s);
  const V N = normalOf(S);
  const V vv = vec(v);
  const float r = s.r;

  const float dist = dot(N, c - vec(S.points[0]));
  if (!(dist >= 0)) return false;  // centre behind the plane (or NaN): passes through
  const float vn = dot(N, vv);

  float edgeLimit;
  if (std::fabs(vn) < 1e-5f) {
    // Parallel to the plane: only edges and vertices can be met.
    if (dist > r) return false;
    if (dot(vv, vv) < 1e-5f) return false;
    edgeLimit = L;
  } else {
    // Times at which the signed distance dist + vn t reaches -r and +r; with dist=5, r=1 and vn=-2
    // they are 3 and 2, so the sphere touches the plane at t=2 and is wholly behind it by t=3.
    const float a = -dist / vn - r / vn;
    const float b = -dist / vn + r / vn;
    float tEnter, tExit;
    if (b > a) {
      tEnter = a;
      tExit = b;
    } else {
      tEnter = b;
      tExit = a;
    }
    if (!(tEnter <= L)) return false;
    if (!(tExit >= 0)) return false;
    const float t0 = tEnter > 0 ? tEnter : 0.0f;

    // The sphere's point nearest the plane at t0.
    const V q = c + vv * t0 - N * r;
    const float qq[3] = {q.x, q.y, q.z};
    if (point_in_surface(S, qq)) {
      setHit(H, q, N, t0);
      return true;
    }
    // Edges and vertices can only be met while the sphere still reaches the plane, so their sweeps
    // end at tExit.
    edgeLimit = tExit < L ? tExit : L;
  }

  // Edges. An edge the sphere already touches ends the search at t = 0.
  Hit B;
  const float r2 = r * r;
  float lim = edgeLimit;
  for (size_t i = 0; i < n; ++i) {
    const Vertex& Pi = S.points[i];
    const Vertex& Pj = S.points[(i + 1) % n];
    const V e = vec(Pj) - vec(Pi);
    const float len2 = dot(e, e);
    if (len2 == 0) continue;
    const float A[3] = {Pi.x, Pi.y, Pi.z};
    const float ev[3] = {e.x, e.y, e.z};
    if (sphere_touches_edge(s, A, ev, len2, 1.0f / len2, r2)) {
      const float cc[3] = {c.x, c.y, c.z};
      const std::array<float, 3> w = offset_from_line(cc, A, ev);
      const V wv = {w[0], w[1], w[2]};
      // The contact is the foot of the perpendicular on the edge, with the normal pointing from it
      // to the centre.
      setHit(H, c - wv, normalised(wv), 0);
      return true;
    }
    const float Bp[3] = {Pj.x, Pj.y, Pj.z};
    // Each hit lowers lim, so a later edge is kept only if met earlier, and B ends as the earliest
    // edge hit.
    if (sweep_sphere_edge(A, Bp, s, v, B, lim)) lim = B.t;
  }
  if (B.t < FLT_MAX) {
    const V bn = vec(B.normal);
    // sweep_sphere_edge stored the centre at contact, so stepping back r along the normal gives
    // the point on the edge.
    setHit(H, vec(B.point) - bn * r, bn, B.t);
    return true;
  }

  // Vertices: a fixed sphere swept by the vertex moving the other way.
  lim = edgeLimit;
  const V back = -vv;
  const float vback[3] = {back.x, back.y, back.z};
  for (size_t i = 0; i < n; ++i) {
    const Vertex& Pi = S.points[i];
    const V d = c - vec(Pi);
    if (r2 >= dot(d, d)) {
      setHit(H, vec(Pi), normalised(d), 0);
      return true;
    }
    const float P[3] = {Pi.x, Pi.y, Pi.z};
    if (sweep_point_sphere(s, P, vback, B, lim)) lim = B.t;
  }
  if (B.t < FLT_MAX) {
    // The sweep's normal points from the sphere's centre out to the vertex; negated it faces the
    // moving sphere, and the centre at B.t minus r along it lands on the vertex.
    const V nn = -vec(B.normal);
    setHit(H, c + vv * B.t - nn * r, nn, B.t);
    return true;
  }
  return false;
}

float sphere_surface_penetration(const Surface& S, const Sphere& s, float Nout[3]) {
  const V N = normalOf(S);
  // Nout stays the face normal unless an edge or vertex contact replaces it, and it is written
  // even when nothing penetrates.
  store(Nout, N);
  const size_t n = S.points.size();
  if (n == 0) return 0;
  const V c = centre(s);
  const float r = s.r;

  const float dist = dot(N, c - vec(S.points[0]));
  const float depth = r - dist;
  const V p = c - N * dist;
  const float pp[3] = {p.x, p.y, p.z};
  if (depth >= 0 && point_in_surface(S, pp)) return depth;

  const float cc[3] = {c.x, c.y, c.z};
  const float r2 = r * r;
  // The first edge in point order lying within r of the centre decides, not the nearest; the depth
  // is r minus its distance.
  for (size_t i = 0; i < n; ++i) {
    const Vertex& Pi = S.points[i];
    const Vertex& Pj = S.points[(i + 1) % n];
    const V e = vec(Pj) - vec(Pi);
    if (dot(e, e) == 0) continue;
    const float A[3] = {Pi.x, Pi.y, Pi.z};
    const float B[3] = {Pj.x, Pj.y, Pj.z};
    const float d2 = edge_distance_sq(cc, A, B, r2);
    if (d2 != -1) {
      const V w = c - vec(Pi);
      store(Nout, normalised(cross(e, cross(w, e))));
      return r - std::sqrt(d2);
    }
  }

  for (size_t i = 0; i < n; ++i) {
    const V d = c - vec(S.points[i]);
    const float l2 = dot(d, d);
    // Vertices count only strictly inside the sphere, while the edges above also count at exactly
    // r.
    if (l2 < r2) {
      store(Nout, normalised(d));
      return r - std::sqrt(l2);
    }
  }
  return 0;
}

}  // namespace zk
