#pragma once
// The solid sphere behind the editor's markers: the shared shape routine,
// which tests may replace.

namespace zk {

using SphereDrawer = void (*)(double radius, int slices, int stacks);

// Null restores the shared shape routine.
void setEditorSphereDrawer(SphereDrawer drawer);
// Draws a solid sphere at the current model-view origin.
void drawEditorSphere(double radius, int slices, int stacks);

}  // namespace zk
