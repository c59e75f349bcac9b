// Spheres through one shared GLU quadric and tori from quad strips, drawn
// about the origin of the current modelview frame.
#pragma once

#include <stdexcept>

// Thrown with "out of memory." when the shared quadric cannot be created;
// it reaches main as a runtime error and ends the program with a failure.
struct ShapeError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

void solidSphere(double radius, int slices, int stacks);
void wireSphere(double radius, int slices, int stacks);
void solidTorus(double innerRadius, double outerRadius, int sides, int rings);
void wireTorus(double innerRadius, double outerRadius, int sides, int rings);

// Tube radius r around a centre line of radius R in the xy plane.
void torusMesh(float r, float R, int sides, int rings);

// Receives the torus strips; torusMesh draws through a GL sink.
struct TorusSink {
    virtual void beginStrip() = 0;
    virtual void normal(float x, float y, float z) = 0;
    virtual void vertex(float x, float y, float z) = 0;
    virtual void endStrip() = 0;
    virtual ~TorusSink() = default;
};
void torusMesh(float r, float R, int sides, int rings, TorusSink& sink);
