#include <algorithm>
#include <cfloat>
#include <cmath>

#include "world/World.h"

namespace zk {

int World::cellCoord(float p, int axis) const {
  // Clamp in floating point: positions may be NaN, infinite or huge (they can
  // come from the network through prediction).
  float c = std::floor((p - gridMin[axis]) * invCellSize[axis]);
  const float top = static_cast<float>(cellsPerAxis - 1);
  if (c > top) c = top;
  if (!(c >= 0)) c = 0;
  return static_cast<int>(c);
}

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
}

// De-duplicated with a per-thread mark per surface instead of sorting every
// cell entry: a trace across the whole arena visits most cells, and that sort
// cost twenty times the exact tests of the query.
void World::collectSurfacesInBox(const float boxMin[3], const float boxMax[3],
                                 std::vector<uint32_t>& result) const {
  result.clear();
  const int n = cellsPerAxis;
  if (n <= 0 || cells.size() != static_cast<size_t>(n) * n * n) return;  // no grid (moved-from)
  int lo[3], hi[3];
  for (int a = 0; a < 3; ++a) {
    lo[a] = cellCoord(boxMin[a], a);
    hi[a] = cellCoord(boxMax[a], a);
    if (hi[a] < lo[a]) return;
  }
  thread_local std::vector<uint8_t> mark;
  const size_t count = surfs.size();
  if (mark.size() < count) mark.resize(count, 0);
  for (int x = lo[0]; x <= hi[0]; ++x)
    for (int y = lo[1]; y <= hi[1]; ++y)
      for (int z = lo[2]; z <= hi[2]; ++z)
        for (uint32_t i : cells[static_cast<size_t>((x * n + y) * n + z)]) {
          if (i >= count || mark[i]) continue;  // stale grid: never yield past the list
          mark[i] = 1;
          result.push_back(i);
        }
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

}  // namespace zk
