#pragma once
// The final render: while the program walks its scene the shaded faces are gathered in
// view space with their materials; then they are rendered on every core in bands of
// rows, each pixel lit per sample point by the scene's lights with the material's
// colour, shading and texture map, with several samples per pixel when the final style
// asks for anti-aliasing. The abort procedure is polled while the bands render.

#include <cstdint>
#include <vector>

#include "platform/glimra/GlimraDevice.h"

namespace glimra {

struct FinalMaterial {
  double colour[3];
  double ambient, diffuse, specular, shininess;
  int32_t textureMap;  // 0: none
};

struct FinalVertex {
  double p[3];  // view space
  double n[3];  // view space, not normalised
  double uv[2];
};

struct FinalTriangle {
  FinalVertex v[3];
  int32_t material;
  int32_t name;  // the pick name
};

// A line (radius -1) or a dot of the given radius drawn while the scene was walked,
// in the view's screen points, as the device drew it.
struct FinalMark {
  ScreenVertex a, b;
  uint32_t rgb;
  float bias;
  int32_t radius;
  bool test;
  bool write;
};

struct FinalScene {
  std::vector<FinalTriangle> triangles;
  std::vector<FinalMark> marks;
  std::vector<FinalMaterial> materials;
  // The last material's source, so that a run of faces shares one entry.
  const void* lastShader = nullptr;
  uint32_t lastColour = 0xFFFFFFFFu;
  std::vector<FinalVertex> corners;  // work space of one polygon
};

// Called by Device::Polygon in a final render: the polygon of n view-space points
// (with view-space normals, or null for the face's own) joins the scene.
void GatherFinalPolygon(Device& device, const double* points, const double* normals, int32_t n);

// Keeps a line or dot drawn during the walk (up to a bound, as the faces).
void KeepFinalMark(FinalScene& scene, const FinalMark& mark);

// Where the scene's screen points land on another device: a point (x, y) of the view
// goes to ((x - left) * scaleX, (y - top) * scaleY) of the device rendered into.
struct FinalFrame {
  double left, top;
  double scaleX, scaleY;
};

// Draws the scene's lines and dots onto a device at another size: ends mapped through
// the frame, one pixel wide as in the view, before the faces are rendered over them.
void DrawFinalMarks(Device& device, const FinalScene& scene, const FinalFrame& frame);

// Renders the gathered scene into the device's buffers over what the walk drew (the
// background and lines); with a frame, the view's picture stretched over the device.
// Answers false when the abort procedure stopped it.
bool RenderFinalScene(Device& device, const FinalScene& scene, RdrProgressProc progress,
                      const FinalFrame* frame = nullptr);

// Empties the view (background, far depth, no pick name) as ClearRect does, on the
// final render's workers when the view is large.
void ClearFinalView(Device& device);

// Samples per pixel side for a style and final level: 1 without anti-aliasing.
int32_t FinalSamplesPerSide(int32_t style, int32_t level);

}  // namespace glimra
