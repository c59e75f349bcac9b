#pragma once
// A GlApp with no window behind it, for driving a client or a scene by hand:
// frames are called by the caller, never by a main loop.

#include "gfx/GlApp.h"

namespace zk::test {

class NoWindow : public GlApp {
 public:
  void run(const Args&, Handler&) override {}
  void setMouseGrab(bool) override {}
  void setFullscreen(bool) override {}
  int fps() override { return 60; }
};

}  // namespace zk::test
