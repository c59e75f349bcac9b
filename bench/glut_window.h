#pragma once
// A 640 x 480 double-buffered GLUT window with a depth buffer, its GL context
// current and its viewport set, for the drawing benchmarks under Xvfb.

#include <GL/freeglut.h>
#include <GL/gl.h>

#include <string>

inline void openGlutWindow(const char* title) {
  int argc = 1;
  std::string name = title;
  char* argv[] = {name.data(), nullptr};
  glutInit(&argc, argv);
  glutInitDisplayMode(GLUT_RGBA | GLUT_DEPTH | GLUT_DOUBLE);
  glutInitWindowSize(640, 480);
  glutCreateWindow(title);
  glutDisplayFunc([] {});
  glutMainLoopEvent();
  glViewport(0, 0, 640, 480);
}
