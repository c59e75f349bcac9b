/*
 * Holds a replaceable sphere routine, solidSphere by default; drawEditorSphere forwards to
 * whichever one is set.
 */
#include "editor/SphereDraw.h"

#include "gfx/Shapes.h"

namespace zk {

namespace {

SphereDrawer g_drawer = solidSphere;

}  // namespace

void setEditorSphereDrawer(SphereDrawer drawer) { g_drawer = drawer ? drawer : solidSphere; }

void drawEditorSphere(double radius, int slices, int stacks) { g_drawer(radius, slices, stacks); }

}  // namespace zk
