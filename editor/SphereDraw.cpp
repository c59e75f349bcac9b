#include "editor/SphereDraw.h"

#include <GL/gl.h>
#include <GL/glu.h>

namespace zk {

namespace {

void quadricSphere(double radius, int slices, int stacks) {
  // One quadric for the program's lifetime, made on first use in a GL context.
  static GLUquadric* quadric = nullptr;
  if (!quadric) {
    quadric = gluNewQuadric();
    if (!quadric) return;
    gluQuadricDrawStyle(quadric, GLU_FILL);
    gluQuadricNormals(quadric, GLU_SMOOTH);
  }
  gluSphere(quadric, radius, slices, stacks);
}

SphereDrawer g_drawer = quadricSphere;

}  // namespace

void setEditorSphereDrawer(SphereDrawer drawer) { g_drawer = drawer ? drawer : quadricSphere; }

void drawEditorSphere(double radius, int slices, int stacks) { g_drawer(radius, slices, stacks); }

}  // namespace zk
