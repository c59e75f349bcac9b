/*
 * Draws each visible surface of a world as one immediate-mode GL polygon. Each surface is coloured
 * in one of three ways: by its own flat colour, by the map's per-surface colour table when
 * textures are off, or by per-vertex colours under white. Textures come from the texture manager
 * through chooseTexture, which binds a cached texture, loads it on first use, or turns texturing
 * off.
 */
#include "render/WorldRenderer.h"

#include <GL/gl.h>

#include <iostream>

namespace zk {

namespace {

// The name doubles as the cache key and the file to load. On a failed load the name is cleared, so
// the next frame takes the empty-name branch and disables texturing.
void chooseTexture(Surface& s, ITextureManager& textures) {
  if (textures.has(s.texname)) {
    try {
      textures.bind(s.texname);
      glEnable(GL_TEXTURE_2D);
    } catch (const ITextureManager::Error& e) {
      std::cerr << "Couldn't load texture '" << s.texname << "':" << e.what() << "\n";
    }
  } else if (!s.texname.empty()) {
    try {
      textures.load(s.texname, s.texname, false);
      glEnable(GL_TEXTURE_2D);
    } catch (const ITextureManager::Error& e) {
      std::cerr << "couldn't load texture '" << s.texname << "':" << e.what() << "\n";
      s.texname.clear();
      glDisable(GL_TEXTURE_2D);
    }
  } else {
    glDisable(GL_TEXTURE_2D);
  }
}

}  // namespace

void drawWorld(World& world, ITextureManager& textures, const float* /*eye*/, bool notex,
               bool nolight) {
  static const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  glShadeModel(GL_SMOOTH);
  glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
  // Per-vertex colours apply only to lit, textured, non-flat surfaces; otherwise every vertex
  // keeps the colour set before glBegin.
  const bool plain = nolight || notex;
  for (size_t i = 0; i < world.surfs.size(); ++i) {
    Surface& s = world.surfs[i];
    if (!s.visible) continue;
    if (s.flat) {
      glColor3fv(s.color);
      if (notex)
        glDisable(GL_TEXTURE_2D);
      else
        chooseTexture(s, textures);
    } else if (notex) {
      // The map colours may be fewer than the surfaces (a damaged file).
      static const float none[3] = {0.0f, 0.0f, 0.0f};
      glColor3fv(i < world.colors.size() ? world.colors[i].data() : none);
      glDisable(GL_TEXTURE_2D);
    } else {
      glColor4fv(white);
      chooseTexture(s, textures);
    }
    glBegin(GL_POLYGON);
    glNormal3fv(s.normal);
    for (const Vertex& v : s.points) {
      if (!plain && !s.flat) glColor4f(v.r, v.g, v.b, v.a);
      glTexCoord2f(v.s, v.t);
      glVertex3f(v.x, v.y, v.z);
    }
    glEnd();
  }
  // Texturing is left off, so whatever is drawn next starts untextured whichever branch the last
  // surface took.
  glDisable(GL_TEXTURE_2D);
}

}  // namespace zk
