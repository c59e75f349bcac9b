#pragma once
// 2-D overlays lie over the 3-D view: a wall or floor near the eye must not
// hide them, whatever the depth buffer holds.

#include <GL/gl.h>

namespace zk {

// Turns the depth test off for its lifetime and then brings back the enable
// flags as they were, so the next 3-D drawing finds its depth test again
// (also when the drawing throws).
class OverlayDepthOff {
 public:
  OverlayDepthOff() {
    glPushAttrib(GL_ENABLE_BIT);
    glDisable(GL_DEPTH_TEST);
  }
  ~OverlayDepthOff() { glPopAttrib(); }
  OverlayDepthOff(const OverlayDepthOff&) = delete;
  OverlayDepthOff& operator=(const OverlayDepthOff&) = delete;
};

}  // namespace zk
