/*
 * Draws the crosshair in window pixel coordinates. It sets an orthographic projection over the
 * current viewport, reads colour code, size, line width and style from console variables, and
 * draws the lines and optional centre point that crosshairShape returns. Matrix and attribute
 * state is pushed before drawing and popped afterwards.
 */
#include "render/Crosshair.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <cstdlib>

#include "render/HudRules.h"
#include "render/OverlayDepth.h"

namespace zk {

Crosshair::Crosshair(Console& console) {
  Parameters& v = console.variables;
  v.init("crosshair_color", 3);
  v.init("crosshair_size", 32.0);
  v.init("crosshair_style", 5);
  v.init("crosshair_width", 1.0);
}

void Crosshair::draw(Console& console, GlApp& /*app*/) {
  const Parameters& v = console.variables;
  // Nothing is drawn while ui_condown is true.
  if (parseBool(v.get("ui_condown"))) return;
  const OverlayDepthOff depthOff;
  int vp[4];
  glGetIntegerv(GL_VIEWPORT, vp);
  // This push acts on the current matrix mode, while the restore at the end pops the modelview
  // stack, so the function expects to be entered in modelview mode.
  glPushMatrix();
  glLoadIdentity();
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  // One unit maps to one pixel of the viewport, with the origin at its lower-left corner.
  gluOrtho2D(vp[0], vp[0] + vp[2], vp[1], vp[1] + vp[3]);
  glMatrixMode(GL_MODELVIEW);
  glPushAttrib(GL_CURRENT_BIT | GL_POINT_BIT | GL_LINE_BIT | GL_LIGHTING_BIT);

  // Values with no digits parse as 0.
  const long code = std::strtol(v.get("crosshair_color").c_str(), nullptr, 10);
  const double size = std::strtod(v.get("crosshair_size").c_str(), nullptr);
  const float width = static_cast<float>(std::strtod(v.get("crosshair_width").c_str(), nullptr));
  const auto colour = crosshairColour(code);
  glColor3f(colour[0], colour[1], colour[2]);
  // The width sets both line width and point size, so the centre dot matches the lines.
  glLineWidth(width);
  glPointSize(width);
  glDisable(GL_LIGHTING);

  const auto c = crosshairCentre(vp);
  const long style = std::strtol(v.get("crosshair_style").c_str(), nullptr, 10);
  const CrosshairShape shape = crosshairShape(style, c[0], c[1], size);
  if (!shape.lines.empty()) {
    glBegin(GL_LINES);
    for (const auto& l : shape.lines) {
      glVertex2f(l[0], l[1]);
      glVertex2f(l[2], l[3]);
    }
    glEnd();
  }
  if (shape.point) {
    glBegin(GL_POINTS);
    glVertex2f(static_cast<float>(c[0]), static_cast<float>(c[1]));
    glEnd();
  }

  // Attributes are popped first, then the projection and modelview matrices in reverse order of
  // their pushes.
  glPopAttrib();
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
}

}  // namespace zk
