#pragma once
// The solid sphere behind the editor's markers. By default a GLU quadric of
// the editor's own; the application may route it to the shared shape routine
// instead, so that the editor does not depend on the graphics library.

namespace zk {

using SphereDrawer = void (*)(double radius, int slices, int stacks);

// Null restores the editor's own sphere.
void setEditorSphereDrawer(SphereDrawer drawer);
// Draws a solid sphere at the current model-view origin.
void drawEditorSphere(double radius, int slices, int stacks);

}  // namespace zk
