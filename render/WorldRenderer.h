#pragma once
// Draws the visible polygons of a world, textured through the texture cache or
// in flat colours.

#include "gfx/TextureManager.h"
#include "world/World.h"

namespace zk {

// The eye is not used. A texture that fails to load has its name cleared in
// the world, so it is tried once.
void drawWorld(World& world, ITextureManager& textures, const float* eye, bool notex, bool nolight);

}  // namespace zk
