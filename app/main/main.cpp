// The client program: a window of the given size (640 x 480 by default)
// driven by the client application.

#include <cstdlib>
#include <iostream>
#include <memory>
#include <stdexcept>

#include "app/ClientApp.h"
#include "gfx/Exit.h"
#include "gfx/GlApp_GLUT.h"

int main(int argc, char** argv) {
  int width = 640;
  int height = 480;
  if (argc > 2) {
    width = static_cast<int>(std::strtol(argv[1], nullptr, 10));
    height = static_cast<int>(std::strtol(argv[2], nullptr, 10));
  }
  try {
    // Both are gone, the application first, before a handler below runs.
    auto window = std::make_unique<GlApp_GLUT>(width, height);
    auto app = std::make_unique<zk::ClientApp>(false, *window);
    GlApp::Args args{argc, argv, false, false};
    window->run(args, *app);
  } catch (const Exit& e) {
    return e.code();
  } catch (const std::runtime_error& e) {
    std::cerr << "fatal runtime error: " << e.what() << std::endl;
    return -1;
  }
  return 0;
}
