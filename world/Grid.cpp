#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <limits>

#include "world/Primitives.h"
#include "world/World.h"

namespace zk {

int World::cellCoord(float p, int axis) const {
  // Clamp in floating point: positions may be NaN, infinite or huge (they can
  // come from the network through prediction). Below 0 (or NaN) the floor
  // clamps to 0 and from the top cell up to it; in between the floor of a
  // non-negative value is its truncation.
  const float c = (p - gridMin[axis]) * invCellSize[axis];
  const float top = static_cast<float>(cellsPerAxis - 1);
  if (!(c >= 0)) return 0;
  if (c >= top) return std::max(cellsPerAxis - 1, 0);
  return static_cast<int>(c);
}

namespace {

// How far the plane a segment test intersects (the derived normal and plane
// distance) strays from the surface's points, measured along the dominant
// normal axis: 0 for a flat polygon, more for one bent by moving single
// vertices. The first three points are measured too: the normal is taken from
// them, but where they lie nearly in a line its rounding tilts the plane away
// from the second and third by far more than the walk's margin. Infinite when
// a measure is not finite.
float bendOf(const Surface& s) {
  const double n[3] = {s.normal[0], s.normal[1], s.normal[2]};
  // The dominant axis as point_in_surface picks it (ties: the earlier axis).
  const double along = std::max({std::fabs(n[0]), std::fabs(n[1]), std::fabs(n[2])});
  if (!(along > 0)) return 0;  // no plane (also fewer than three points): never met
  double worst = 0;
  for (const Vertex& p : s.points) {
    const double off = std::fabs(n[0] * p.x + n[1] * p.y + n[2] * p.z + s.planeDist);
    if (std::isnan(off)) return std::numeric_limits<float>::infinity();
    worst = std::max(worst, off);
  }
  const double bend = worst / along;
  return bend < FLT_MAX ? static_cast<float>(bend) : std::numeric_limits<float>::infinity();
}

}  // namespace

void World::buildGrid() {
  float lo[3], hi[3];
  if (surfs.empty()) {
    for (int a = 0; a < 3; ++a) {
      lo[a] = -1;
      hi[a] = 1;
    }
  } else {
    for (int a = 0; a < 3; ++a) {
      lo[a] = FLT_MAX;
      hi[a] = -FLT_MAX;
    }
    for (const Surface& s : surfs) {
      for (int a = 0; a < 3; ++a) {
        lo[a] = std::min(s.boundsMin[a], lo[a]);
        hi[a] = std::max(s.boundsMax[a], hi[a]);
      }
    }
  }

  for (auto& cell : cells) cell.clear();

  cellsPerAxis = 10;
  for (int a = 0; a < 3; ++a) {
    gridMin[a] = lo[a] - 1.0f;
    gridMax[a] = hi[a] + 1.0f;
    invCellSize[a] = 10.0f / (gridMax[a] - gridMin[a]);
  }
  const int n = cellsPerAxis;
  cells.resize(static_cast<size_t>(n) * n * n);

  for (uint32_t i = 0; i < surfs.size(); ++i) {
    const Surface& s = surfs[i];
    int lo3[3], hi3[3];
    bool empty = false;
    for (int a = 0; a < 3; ++a) {
      lo3[a] = cellCoord(s.boundsMin[a], a);
      hi3[a] = cellCoord(s.boundsMax[a], a);
      if (hi3[a] < lo3[a]) empty = true;
    }
    if (empty) continue;
    for (int x = lo3[0]; x <= hi3[0]; ++x)
      for (int y = lo3[1]; y <= hi3[1]; ++y)
        for (int z = lo3[2]; z <= hi3[2]; ++z)
          cells[static_cast<size_t>((x * n + y) * n + z)].push_back(i);
  }

  SegmentIndex& ix = segmentIndex;
  ix.pad = 0;
  for (const Surface& s : surfs) ix.pad = std::max(ix.pad, bendOf(s));
  ix.first.resize(cells.size() + 1);
  size_t entries = 0;
  for (size_t c = 0; c < cells.size(); ++c) {
    ix.first[c] = static_cast<uint32_t>(entries);
    entries += cells[c].size();
  }
  ix.first[cells.size()] = static_cast<uint32_t>(entries);
  for (auto& b : ix.bounds) b.resize(entries);
  size_t e = 0;
  for (const auto& cell : cells)
    for (uint32_t i : cell) {
      for (int a = 0; a < 3; ++a) {
        ix.bounds[a][e] = surfs[i].boundsMin[a];
        ix.bounds[3 + a][e] = surfs[i].boundsMax[a];
      }
      ++e;
    }
}

namespace {

// One mark per surface, all clear between queries: candidates are
// de-duplicated with it instead of sorting every cell entry (a trace across
// the whole arena visits most cells, and that sort cost twenty times the
// exact tests of the query).
std::vector<uint8_t>& marks(size_t count) {
  thread_local std::vector<uint8_t> mark;
  if (mark.size() < count) mark.resize(count, 0);
  return mark;
}

// Clears the marks of `result` and puts it in ascending order.
void finish(std::vector<uint8_t>& mark, size_t count, std::vector<uint32_t>& result) {
  if (result.size() * 8 > count) {
    // Dense: one pass over the marks gives the ascending order.
    result.clear();
    for (uint32_t i = 0; i < count; ++i)
      if (mark[i]) {
        mark[i] = 0;
        result.push_back(i);
      }
  } else {
    for (uint32_t i : result) mark[i] = 0;
    std::sort(result.begin(), result.end());
  }
}

// Calls visit(c) for the cells c of the ranges lo..hi, x outermost, until it
// returns false.
template <class Visit>
void forBoxCells(const World& w, const int lo[3], const int hi[3], Visit visit) {
  const int n = w.cellsPerAxis;
  for (int x = lo[0]; x <= hi[0]; ++x)
    for (int y = lo[1]; y <= hi[1]; ++y)
      for (int z = lo[2]; z <= hi[2]; ++z)
        if (!visit(static_cast<size_t>((x * n + y) * n + z))) return;
}

// Cell ranges of a box by the cell-coordinate rule; false when empty.
bool boxCells(const World& w, const float boxMin[3], const float boxMax[3], int lo[3], int hi[3]) {
  for (int a = 0; a < 3; ++a) {
    lo[a] = w.cellCoord(boxMin[a], a);
    hi[a] = w.cellCoord(boxMax[a], a);
    if (hi[a] < lo[a]) return false;
  }
  return true;
}

bool gridUsable(const World& w) {
  const int n = w.cellsPerAxis;
  return n > 0 && w.cells.size() == static_cast<size_t>(n) * n * n;  // else no grid (moved-from)
}

// Box covered by start + dir*t for t in [0, tmax].
void segmentBox(const float start[3], const float dir[3], float tmax, float bmin[3], float bmax[3]) {
  for (int a = 0; a < 3; ++a) {
    if (dir[a] > 0) {
      bmin[a] = start[a];
      bmax[a] = start[a] + dir[a] * tmax;
    } else if (dir[a] < 0) {
      bmin[a] = start[a] + dir[a] * tmax;
      bmax[a] = start[a];
    } else {
      bmin[a] = bmax[a] = start[a];
    }
  }
}

// Parameters t of start + dir*t at which one coordinate lies in [lo, hi]
// (either may be infinite), intersected with [t0, t1]; false when none.
// inv is 1 / dir.
bool slab(double start, double dir, double inv, double lo, double hi, double& t0, double& t1) {
  if (dir == 0) return !(start < lo || start > hi);  // NaN bounds: kept
  double a = (lo - start) * inv, b = (hi - start) * inv;
  if (a > b) std::swap(a, b);
  if (a > t0) t0 = a;
  if (b < t1) t1 = b;
  return t0 <= t1;
}

}  // namespace

void World::collectSurfacesInBox(const float boxMin[3], const float boxMax[3],
                                 std::vector<uint32_t>& result) const {
  result.clear();
  int lo[3], hi[3];
  if (!gridUsable(*this) || !boxCells(*this, boxMin, boxMax, lo, hi)) return;
  if (lo[0] == hi[0] && lo[1] == hi[1] && lo[2] == hi[2]) {
    // One cell (most sphere queries): its list is already ascending and unique.
    const size_t count = surfs.size();
    for (uint32_t i : cells[static_cast<size_t>((lo[0] * cellsPerAxis + lo[1]) * cellsPerAxis + lo[2])])
      if (i < count) result.push_back(i);  // stale grid: never yield past the list
    return;
  }
  const size_t count = surfs.size();
  std::vector<uint8_t>& mark = marks(count);
  forBoxCells(*this, lo, hi, [&](size_t c) {
    for (uint32_t i : cells[c]) {
      if (i >= count || mark[i]) continue;  // stale grid: never yield past the list
      mark[i] = 1;
      result.push_back(i);
    }
    return true;
  });
  finish(mark, count, result);
}

namespace {

// Walks the cells along the segment instead of every cell of its box (a long
// diagonal crosses a few dozen of the box's up to 1000 cells), and keeps of
// their surfaces those whose bounds the segment comes near. A segment test
// meets a surface only at a point inside the surface's bounds across its
// dominant normal axis, and along that axis off the bounds by no more than
// the surface's bend (SegmentIndex::pad), up to single-precision rounding. So
// the walk visits every cell of the box, and keeps every surface, that comes
// within that bend plus a wide rounding margin (`pad`, computed in double) of
// the segment: only surfaces that cannot be met are left out, and the
// queries' results stay exactly those of the box.
//
// Each surface found goes to `found` (which the caller empties) and then to
// `visit`, in walk order; when `visit` returns true the walk stops there.
// Before a slab of cells that the segment enters at parameter t, `beyond`(t)
// may end the walk. Returns whether `visit` stopped it.
template <class Visit, class Beyond>
bool walkSegment(const World& w, const float start[3], const float dir[3], float tmax,
                 std::vector<uint32_t>& found, Visit visit, Beyond beyond) {
  float bmin[3], bmax[3];
  segmentBox(start, dir, tmax, bmin, bmax);
  int lo[3], hi[3];
  if (!gridUsable(w) || !boxCells(w, bmin, bmax, lo, hi)) return false;
  const World::SegmentIndex& ix = w.segmentIndex;
  const auto& cells = w.cells;
  const float* gridMin = w.gridMin;
  const float* gridMax = w.gridMax;
  const float* invCellSize = w.invCellSize;
  const size_t count = w.surfs.size();
  std::vector<uint8_t>& mark = marks(count);
  bool stopped = false;
  // Takes surface i once; false when the walk is to stop.
  auto take = [&](uint32_t i) {
    if (i >= count || mark[i]) return true;  // stale grid: never yield past the list
    mark[i] = 1;
    found.push_back(i);
    stopped = visit(i);
    return !stopped;
  };
  double scale = 1;  // magnitude of the coordinates a hit is computed from
  bool usable = std::isfinite(tmax) && tmax > 0 && ix.first.size() == cells.size() + 1;
  for (int a = 0; a < 3; ++a) {
    usable = usable && std::isfinite(start[a]) && std::isfinite(dir[a]) && invCellSize[a] > 0 &&
             std::isfinite(invCellSize[a]);
    scale = std::max({scale, std::fabs(double(start[a])), std::fabs(double(gridMin[a])),
                      std::fabs(double(gridMax[a]))});
  }
  // Thousands of times the single-precision rounding of a hit point.
  const double pad = double(ix.pad) + 1e-4 * scale;
  if (!usable || !std::isfinite(pad)) {
    // Nothing to walk along sensibly (or no index): the box answers.
    forBoxCells(w, lo, hi, [&](size_t c) {
      for (uint32_t i : cells[c])
        if (!take(i)) return false;
      return true;
    });
    for (uint32_t i : found) mark[i] = 0;
    return stopped;
  }
  const int n = w.cellsPerAxis;
  const double T = tmax;
  double s[3], d[3], inv[3];
  float reachLo[3], reachHi[3];  // the padded box in single precision, rounded outwards
  for (int a = 0; a < 3; ++a) {
    s[a] = start[a];
    d[a] = dir[a];
    inv[a] = d[a] == 0 ? 0 : 1 / d[a];
    const double e = s[a] + d[a] * T;
    const double rlo = std::min(s[a], e) - pad, rhi = std::max(s[a], e) + pad;
    // Widened by far more than the rounding to float; beyond the float range
    // the bound is open.
    const double wlo = rlo - std::fabs(rlo) * 1e-6, whi = rhi + std::fabs(rhi) * 1e-6;
    reachLo[a] = wlo > -FLT_MAX ? static_cast<float>(wlo) : -std::numeric_limits<float>::infinity();
    reachHi[a] = whi < FLT_MAX ? static_cast<float>(whi) : std::numeric_limits<float>::infinity();
  }

  const float* lox = ix.bounds[0].data();
  const float* loy = ix.bounds[1].data();
  const float* loz = ix.bounds[2].data();
  const float* hix = ix.bounds[3].data();
  const float* hiy = ix.bounds[4].data();
  const float* hiz = ix.bounds[5].data();
  // Takes the surfaces of cell c whose bounds the padded segment meets: first
  // against its box, a block of entries at a time, then exactly. False when
  // the walk is to stop.
  auto visitCell = [&](size_t c) {
    const std::vector<uint32_t>& list = cells[c];
    const size_t f = ix.first[c];
    const bool indexed = ix.first[c + 1] - f == list.size();
    for (size_t k0 = 0; k0 < list.size(); k0 += 64) {
      const size_t m = std::min<size_t>(64, list.size() - k0);
      uint8_t inBox[64];
      if (indexed) {
        const size_t b = f + k0;
        for (size_t k = 0; k < m; ++k)
          inBox[k] = (hix[b + k] >= reachLo[0]) & (lox[b + k] <= reachHi[0]) & (hiy[b + k] >= reachLo[1]) &
                     (loy[b + k] <= reachHi[1]) & (hiz[b + k] >= reachLo[2]) & (loz[b + k] <= reachHi[2]);
      } else {
        std::fill(inBox, inBox + m, 1);  // an index not rebuilt: the exact test below decides
      }
      for (size_t k = 0; k < m; ++k) {
        if (!inBox[k]) continue;
        const uint32_t i = list[k0 + k];
        if (i >= count || mark[i]) continue;
        const size_t e = f + k0 + k;
        double t0 = 0, t1 = T;
        bool met = true;
        for (int a = 0; a < 3 && met; ++a) {
          const double lo = indexed ? ix.bounds[a][e] : w.surfs[i].boundsMin[a];
          const double hi = indexed ? ix.bounds[3 + a][e] : w.surfs[i].boundsMax[a];
          met = slab(s[a], d[a], inv[a], lo - pad, hi + pad, t0, t1);
        }
        if (met && !take(i)) return false;
      }
    }
    return true;
  };

  if ((hi[0] - lo[0] + 1) * (hi[1] - lo[1] + 1) * (hi[2] - lo[2] + 1) <= 4) {
    // A box of a few cells is visited whole: the walk would save nothing.
    for (int x = lo[0]; x <= hi[0] && !stopped; ++x)
      for (int y = lo[1]; y <= hi[1] && !stopped; ++y)
        for (int z = lo[2]; z <= hi[2] && !stopped; ++z) visitCell(static_cast<size_t>((x * n + y) * n + z));
  } else {
    double g[3], ic[3], size[3];
    for (int a = 0; a < 3; ++a) {
      g[a] = gridMin[a];
      ic[a] = invCellSize[a];
      size[a] = 1 / ic[a];
    }
    // Extent of cell i on axis a, padded. Every surface's bounds lie inside
    // the grid, so the parts of a segment beyond it, which the box clamps onto
    // the border cells, come near nothing there.
    auto lower = [&](int a, int i) { return g[a] + i * size[a] - pad; };
    auto upper = [&](int a, int i) { return g[a] + (i + 1) * size[a] + pad; };
    // Cells of axis a met by the coordinate range [p0, p1] widened by pad,
    // within the box's cells.
    auto cellRange = [&](int a, double p0, double p1, int& c0, int& c1) {
      if (p0 > p1) std::swap(p0, p1);
      const double f0 = std::floor((p0 - pad - g[a]) * ic[a]);
      const double f1 = std::floor((p1 + pad - g[a]) * ic[a]);
      c0 = f0 < lo[a] ? lo[a] : f0 > hi[a] ? hi[a] + 1 : int(f0);
      c1 = f1 > hi[a] ? hi[a] : f1 < lo[a] ? lo[a] - 1 : int(f1);
    };
    // Slabs across the axis the segment runs along most, in the order it
    // passes them, so that a caller looking for the nearest hit can stop once
    // the next slab begins beyond it; inside a slab the order does not matter.
    const int a0 = std::fabs(d[0]) >= std::fabs(d[1]) && std::fabs(d[0]) >= std::fabs(d[2]) ? 0
                   : std::fabs(d[1]) >= std::fabs(d[2])                                    ? 1
                                                                                           : 2;
    const int a1 = (a0 + 1) % 3, a2 = (a0 + 2) % 3;
    int c[3];
    int first0, last0;
    cellRange(a0, s[a0], s[a0] + d[a0] * T, first0, last0);
    for (int k = 0; k <= last0 - first0 && !stopped; ++k) {
      c[a0] = d[a0] < 0 ? last0 - k : first0 + k;
      double t00 = 0, t01 = T;
      if (!slab(s[a0], d[a0], inv[a0], lower(a0, c[a0]), upper(a0, c[a0]), t00, t01)) continue;
      if (beyond(t00)) break;
      int first1, last1;
      cellRange(a1, s[a1] + d[a1] * t00, s[a1] + d[a1] * t01, first1, last1);
      for (c[a1] = first1; c[a1] <= last1 && !stopped; ++c[a1]) {
        double t10 = t00, t11 = t01;
        if (!slab(s[a1], d[a1], inv[a1], lower(a1, c[a1]), upper(a1, c[a1]), t10, t11)) continue;
        int first2, last2;
        cellRange(a2, s[a2] + d[a2] * t10, s[a2] + d[a2] * t11, first2, last2);
        for (c[a2] = first2; c[a2] <= last2 && !stopped; ++c[a2])
          visitCell(static_cast<size_t>((c[0] * n + c[1]) * n + c[2]));
      }
    }
  }
  for (uint32_t i : found) mark[i] = 0;
  return stopped;
}

}  // namespace

void World::collectSurfacesOnSegment(const float start[3], const float dir[3], float tmax,
                                     std::vector<uint32_t>& result) const {
  result.clear();
  walkSegment(
      *this, start, dir, tmax, result, [](uint32_t) { return false; }, [](double) { return false; });
  std::sort(result.begin(), result.end());
}

namespace {

// The least float above t (t >= 0): a test limit that t itself passes.
float justAbove(float t) {
  if (t == 0) return std::numeric_limits<float>::denorm_min();  // also for -0
  if (!(t < std::numeric_limits<float>::infinity())) return t;
  return std::bit_cast<float>(std::bit_cast<uint32_t>(t) + 1);
}

// The nearest hit of `test` along the segment, exactly as the nearest-hit
// loop over the box's candidates in ascending order finds it: the least t,
// and the lowest index among equal t. Candidates come in walk order, so each
// is tried with a limit just above the best t so far (an equal t must still be
// seen), and the walk ends before a slab that the segment enters beyond the
// best t: nothing met there can come nearer.
template <class Test>
bool nearestOnSegment(const World& w, const float start[3], const float dir[3], float tmax, Hit& out,
                      uint32_t* index, Test test) {
  thread_local std::vector<uint32_t> found;
  found.clear();
  Hit best;
  uint32_t bestIndex = 0;
  bool any = false;
  size_t tested = 0;
  // Tries the candidates found since the last call.
  auto testFound = [&] {
    for (; tested < found.size(); ++tested) {
      const uint32_t i = found[tested];
      const float limit = any ? justAbove(best.t) : tmax;
      Hit h;
      if (test(w.surfs[i], h, limit) && (!any || h.t < best.t || i < bestIndex)) {
        best = h;
        bestIndex = i;
        any = true;
      }
    }
  };
  walkSegment(
      w, start, dir, tmax, found, [](uint32_t) { return false; },
      [&](double t) {
        testFound();
        return any && t > best.t;
      });
  testFound();
  if (!(best.t < FLT_MAX)) return false;
  out = best;
  if (index) *index = bestIndex;
  return true;
}

}  // namespace

bool World::traceSegment(const float start[3], const float dir[3], Hit& out, float tmax) const {
  return nearestOnSegment(*this, start, dir, tmax, out, nullptr, [&](const Surface& S, Hit& h, float limit) {
    return S.solid && segment_hits_surface(S, start, dir, h, limit);
  });
}

bool World::pickSurface(const float start[3], const float dir[3], Hit& out, uint32_t& index,
                        float tmax) const {
  return nearestOnSegment(*this, start, dir, tmax, out, &index, [&](const Surface& S, Hit& h, float limit) {
    return S.visible && (segment_hits_surface(S, start, dir, h, limit) ||
                         segment_hits_surface_back(S, start, dir, h, limit));
  });
}

bool World::segmentBlocked(const float start[3], const float dir[3], float tmax) const {
  // traceSegment finds a hit exactly when some candidate meets the segment
  // below tmax (and below FLT_MAX, which means no hit); which one comes first
  // does not matter here.
  const float limit = std::min(tmax, FLT_MAX);
  thread_local std::vector<uint32_t> found;
  found.clear();
  return walkSegment(
      *this, start, dir, tmax, found,
      [&](uint32_t i) {
        Hit h;
        return surfs[i].solid && segment_hits_surface(surfs[i], start, dir, h, limit);
      },
      [](double) { return false; });
}


}  // namespace zk
