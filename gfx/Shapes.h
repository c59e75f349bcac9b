// Spheres through one shared GLU quadric and tori from quad strips, drawn
// about the origin of the current modelview frame.
#pragma once

#include <stdexcept>
#include <vector>

// Thrown with "out of memory." when the shared quadric cannot be created;
// it reaches main as a runtime error and ends the program with a failure.
struct ShapeError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// solidSphere draws the mesh of sphereMesh from vertex arrays when it has one
// (from a small cache of the radii and counts in use), else through gluSphere.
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

// The solid sphere of gluSphere with smooth outward normals and no texture
// coordinates: the same vertices and normals in the same primitives and order,
// so drawing it from arrays gives the same picture as the quadric. The pole
// fans come first (the +z pole, then the -z pole), then a quad strip per
// stack between them.
struct SphereMesh {
    struct Vertex {
        float normal[3];
        float position[3];
    };
    struct Run {
        bool fan;  // a triangle fan, else a quad strip
        int first, count;
    };
    std::vector<Vertex> vertices;
    std::vector<Run> runs;
};
// False (mesh untouched) for counts and radii where gluSphere reports an
// error, clamps the counts, or reads normals it never set (more stacks than
// slices); a radius that is not finite also gives false.
bool sphereMesh(double radius, int slices, int stacks, SphereMesh& mesh);
