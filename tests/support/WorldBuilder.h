#pragma once
// Worlds built in code for tests and benchmarks.
//
// Every polygon is made through the zk::Surface setters (so normal, plane,
// bounds and texture coordinates are derived as in a loaded map), gets a
// (0, 0, 0) entry in `colors` like the map reader gives it, and every add*
// function below that touches `surfs` leaves the grid rebuilt.
//
// Orientation: a polygon's front (the side that collides) is the side from
// which its points run counter-clockwise, i.e. normal = (p1-p0) x (p2-p0).
// Quads given with an explicit facing are reordered to face that way.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "world/World.h"

namespace zk::testworld {

using P3 = std::array<float, 3>;

// A surface with these points in order (white, alpha 1, texture "debug.bmp").
Surface makeSurface(const std::vector<P3>& pts, const std::string& texname = "debug.bmp");

// Appends a polygon with the points in order; returns its index.
uint32_t addPolygon(World& w, const std::vector<P3>& pts,
                    const std::string& texname = "debug.bmp");

// Horizontal rectangle at height y over [x0, x1] x [z0, z1], facing up (+y)
// or, with up false, down.
uint32_t addFloor(World& w, float y, float x0, float z0, float x1, float z1, bool up = true);

// Axis-aligned rectangle in the plane coordinate[axis] = at, spanning lo..hi
// on the two other axes (lo[axis] and hi[axis] are ignored), facing +axis when
// facing > 0, else -axis.
uint32_t addAxisQuad(World& w, int axis, float at, const P3& lo, const P3& hi, float facing);

// Vertical wall standing on the floor segment from..to (at from's height),
// `height` tall, facing the given horizontal direction (only its sign per
// axis matters; use the direction towards the room).
uint32_t addWall(World& w, const P3& from, const P3& to, float height, const P3& facing);

// Closed box room: six walls facing inwards. Returns the index of the floor
// (the others follow it: ceiling, -x wall, +x wall, -z wall, +z wall).
uint32_t addBoxRoom(World& w, const P3& min, const P3& max);

// Solid block (pillar, step, platform): faces pointing outwards. With
// `bottom` false the bottom face is left out (blocks standing on a floor).
// Returns the index of its first face.
uint32_t addBlock(World& w, const P3& min, const P3& max, bool bottom = true);

// Trigger of the given kind ("trigger_teleport", "trigger_kill",
// "trigger_push") over the polygon pts, with destination, velocity and view
// angles (16-bit units). Returns its index in `triggers`.
uint32_t addTrigger(World& w, const std::string& name, const std::vector<P3>& pts,
                    const P3& dest = {0, 0, 0}, const P3& vel = {0, 0, 0}, int16_t yaw = 0,
                    int16_t pitch = 0);

void addSpawn(World& w, float x, float y, float z, int16_t yaw = 0);
void addItem(World& w, const std::string& name, float x, float y, float z, uint32_t rt = 10000,
             float val = 25);

// A world holding only a closed box room.
World boxRoom(const P3& min, const P3& max);

// Closed arena of about 2,000 polygons: a tiled box room of 8192 x 2048 x
// 8192 (x and z from -4096 to 4096, floor at y = 0) with pillars, staircases
// and raised platforms, eight spawns and twelve items in the open. The same
// seed always gives the same world.
World makeArena(uint32_t seed = 1);

// Extent of makeArena's room.
inline constexpr float kArenaHalf = 4096;
inline constexpr float kArenaHeight = 2048;

}  // namespace zk::testworld
