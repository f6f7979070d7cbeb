#pragma once
// The drawing surface of one open renderer: colour (with coverage), depth and
// pick-name buffers over the view rectangle, the transform stack, the projection and the
// drawing state. The operations of the record (GlimraOps.cpp) forward here.

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/glimra/Renderer.h"

namespace glimra {

using Mat = std::array<double, 16>;

// A vertex after projection: screen x, y in pixels, depth, and a shade 0..1.
struct ScreenVertex {
  double x;
  double y;
  double z;
  double shade;
};

// How polygons and lines are drawn in the current style.
enum class DrawKind { Overlay, Points, Box, Wire, Hidden, Flat, Smooth };

// The faces a final render gathers while the program walks its scene (GlimraFinal.h).
struct FinalScene;

class Device {
 public:
  // Sizes the buffers for the rectangle; false when it is empty, too large or memory
  // runs out.
  bool Open(const RdrRect& rect);

  // ---- state the operations set ----
  RdrRect viewRect{};
  RdrRect updateRect{};
  int32_t width = 0;
  int32_t height = 0;
  int32_t style = RSTYLE_WIRE;
  int32_t drawMode = 1;
  uint32_t colour = 0xFFFFFF;  // 0x00rrggbb
  int32_t hilite = -1;         // colour key or -1
  uint32_t background = 0x000000;
  int32_t projectionKind = 2;  // 1 parallel
  int32_t clipFlags = -1;
  int32_t objectFlags = 0;
  int32_t finalAttr = 0;
  int32_t finalResult = 0;
  int32_t pickingMode = 0;
  int32_t outputWidth = 0;
  int32_t outputHeight = 0;
  int32_t viewDepth = 0;  // nesting of view passes
  int32_t lineBatch = 0;
  uint32_t dc = 0;
  uint32_t documentPalette = 0;
  int32_t enterCount = 0;
  // Between the two calls of a material preview (a plug-in render without a hook).
  bool previewPending = false;
  RdrRedrawProc redrawProc = nullptr;
  RdrAbortProc abortProc = nullptr;
  void* imageFormat = nullptr;
  void* exportSettings = nullptr;
  void* backdrop = nullptr;
  void* shader = nullptr;
  void* globalShader = nullptr;
  std::vector<void*> lights;
  // The scene's lights in view space, made again when the lights or the camera change.
  struct ViewLight {
    int32_t type;
    double place[3];  // a point light's position, a distant light's way to the light
    double strength;
    double axis[3];         // a spot light's beam, in view space
    RdrLightInstance beam;  // its cone and reach
  };
  std::vector<ViewLight> viewLights;
  bool lightsStale = true;
  double sceneBounds[6] = {0, 0, 0, 0, 0, 0};
  double objectBox[6] = {0, 0, 0, 0, 0, 0};
  bool haveObjectBox = false;
  Mat camera{};
  RdrRect invalid{65536, 65536, -65536, -65536};

  // ---- transforms ----
  Mat current{};
  std::vector<Mat> matrixStack;
  std::vector<int32_t> names;
  void LoadIdentity();
  void PreMultiply(const double* m);  // current := m x current
  void PushMatrix();
  void PopMatrix();

  // ---- buffers ----
  // 0xccrrggbb, top row first; cc is kDrawn's byte where something was drawn, so
  // that coverage costs no memory traffic of its own.
  std::vector<uint32_t> pixels;
  std::vector<float> depth;
  std::vector<int32_t> pick;
  // Open only takes the size: the buffers are made, cleared to `pendingBackground`,
  // when something first draws or reads them, so a view opened and closed again (a
  // document read and closed, a view sized twice) costs no memory traffic. A final
  // render's clear only notes it too, keeping the buffers: its bands clear their own
  // rows as they render them, while the rows are in the cache. Whoever touches the
  // buffers directly calls EnsureBuffers first, which clears them when a clear is
  // pending; false when there is no memory for them (nothing is drawn then).
  bool buffersPending = false;
  uint32_t pendingBackground = 0;
  bool EnsureBuffers() {
    const bool made = !buffersPending || MakeBuffers();
    ink.known = false;
    return made;
  }
  // The same for one who only reads them.
  bool EnsureBuffersToRead() { return !buffersPending || MakeBuffers(); }
  bool MakeBuffers();
  // Where each row may hold anything but a cleared row's values, known while only
  // clears and final renders' bands (each keeping to the columns it names) wrote the
  // buffers: a clear then writes only those columns again, not the whole view. Anyone
  // else who writes goes through EnsureBuffers, which forgets it.
  struct RowInk {
    std::vector<int32_t> from, to;  // per row; none where to < from
    bool known = false;
    uint32_t background = 0;  // what the rest of the rows hold
  };
  RowInk ink;
  // The rows' record sized to the view (known only once every row is recorded).
  void SizeRowInk();
  // Every row cleared to the pending background.
  void KnowRowsClear();
  // The whole view emptied (background, far depth, no pick name), left pending.
  void ClearLater() {
    buffersPending = true;
    pendingBackground = background;
  }
  // The buffers are there at the view's size, whatever they hold.
  bool BuffersKept() const {
    const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
    return pixels.size() == n && depth.size() == n && pick.size() == n;
  }
  // Rows y0..y1 of the view (from its top) cleared as a pending clear would.
  void ClearRows(int32_t y0, int32_t y1);
  // Row y cleared so: columns x0..x1 (from the view's left; none when x1 < x0), about to
  // be drawn into, through the cache, the rest past it.
  void ClearRow(int32_t y, int32_t x0, int32_t x1);
  // Row y cleared so but for columns x0..x1 (inside the view, x0 <= x1), which the caller
  // writes whole itself.
  void ClearRowOutside(int32_t y, int32_t x0, int32_t x1);
  void ClearRect(const RdrRect* rect);
  int32_t PickAt(int32_t x, int32_t y) const;
  double DepthAt(int32_t x, int32_t y) const;  // kFarDepth where nothing was drawn

  // ---- projection (the record holds eye distance, centre, parallel flag) ----
  Renderer* record = nullptr;
  // View point (already through `current`) to the screen; false behind the near limit.
  bool Project(const double* view, ScreenVertex& out) const;
  void Transform(const double* point, double* view) const;  // point x current
  double NearLimit() const;

  // ---- primitives, in the current transform ----
  DrawKind Kind() const;
  void DrawPoint3D(const double* point, uint32_t rgb, int32_t radius);
  void Line3D(const double* a, const double* b);
  // A polygon of view-space points with optional view-space normals (n points).
  void Polygon(const double* points, const double* normals, int32_t n, bool drawEdges);
  // One filled triangle already on the screen.
  void FillTriangle(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c, uint32_t rgb, bool shaded,
                    bool depthWrite);
  void ScreenLine(const ScreenVertex& a, const ScreenVertex& b, uint32_t rgb, float bias, bool test);
  // The line and the dot as drawn, without joining a final scene: a final picture at
  // another size draws the scene's lines and dots again with these.
  void RasterLine(const ScreenVertex& a, const ScreenVertex& b, uint32_t rgb, float bias, bool test, bool write);
  void RasterDot(const ScreenVertex& at, uint32_t rgb, int32_t radius, bool write);

  // Pen of BeginPolyline / MoveTo3D / LineTo3D.
  bool penDown = false;
  double pen[3] = {0, 0, 0};

  // While a final render gathers its scene, shaded faces go to it instead of the
  // buffers (GlimraFinal.cpp renders them afterwards).
  FinalScene* finalScene = nullptr;

  // Triangles drawn since open (for statistics and tests).
  int64_t trianglesDrawn = 0;

  // Work arrays of the mesh drawing, kept so that each call does not allocate.
  std::vector<double> scratchView;
  std::vector<double> scratchNormals;
  std::vector<ScreenVertex> scratchScreen;
  std::vector<int32_t> scratchFaces;
  std::vector<double> indexedPoints;
  std::vector<double> indexedNormals;
  std::vector<double> polyPoints;
  std::vector<double> polyNormals;
  std::vector<ScreenVertex> polyScreen;

  // The image answered by RdrGetImage, built from the colour buffer on demand.
  RdrImage image{};
  std::vector<uint8_t> imagePixels;
  std::vector<uint8_t> imageAlpha;
  // A one-bit image's two colours: the background, and ink that stands out on it.
  RdrPalette monoPalette{};
  bool imageBuilt = false;

  // The buffers of the last picture rendered at the output size (RenderOutputPicture),
  // kept for the next one: a render node renders frame after frame at one size, and
  // fresh buffers cost a clear and a page fault on every page of each frame.
  struct OutputBuffers {
    std::vector<uint32_t> pixels;
    std::vector<float> depth;
    std::vector<int32_t> pick;
    std::vector<uint8_t> imagePixels;
    std::vector<uint8_t> imageAlpha;
    RowInk ink;
  };
  OutputBuffers outputBuffers;

  uint32_t DrawColour() const;  // the colour of the current style
  // The colour of lines (the wire of curves and grids): the key colour in every
  // style, since only faces take their surface's colour; the working plane's grid in
  // the construction grey.
  uint32_t LineColour() const;
  // The light falling on a face with this view-space normal at this view-space point
  // (null: unknown) from the scene's lights; without lights of our own, ShadeOf. A
  // face normal (from the winding, either way round) is turned to the viewer first;
  // a vertex normal is taken as given.
  double Shade(const double* point, double nx, double ny, double nz, bool faceNormal = true);
  // A vertex normal on a face: taken to the side of the face the viewer sees (the
  // face normal, already turned to the viewer), then shaded.
  double ShadeVertex(const double* point, const double* normal, const double* faceNormal);
  // Turns a normal to the viewer's side at the point.
  void TowardViewer(const double* point, double* n) const;
  // True when the scene's own lights shade (they are made ready first).
  bool OwnLights();
  int32_t CurrentName() const { return names.empty() ? 0 : names.back(); }

 private:
  bool Clip(int32_t& x0, int32_t& y0, int32_t& x1, int32_t& y1) const;  // scissor box, inclusive
  void Plot(int32_t x, int32_t y, float z, uint32_t rgb, bool test, bool write);
};

// The light falling on a face with this view-space normal: 0.25 .. 1.
double ShadeOf(double nx, double ny, double nz);

// The colour of a colour key or direct colour, 0x00rrggbb.
// Selected objects, and the working plane's grid (draw mode 5): the first is no
// key's colour, the second lighter than every key's.
inline constexpr uint32_t kHighlightColour = 0xFF2020;
inline constexpr uint32_t kConstructionColour = 0xC0C0C0;
inline constexpr int32_t kWorkPlaneDrawMode = 5;

uint32_t ColourOf(int32_t colour);
// The 256-entry palette of 8-bit images and its nearest entry to a colour.
const RdrPalette* Palette();
uint8_t PaletteIndex(uint32_t rgb);

// Per vertex in every walk and set-up: inline, so that the loops can keep their values in registers.
inline double Device::NearLimit() const { return record ? record->nearLimit : -900.0; }

inline void Device::Transform(const double* p, double* v) const {
  const Mat& m = current;
  v[0] = p[0] * m[0] + p[1] * m[4] + p[2] * m[8] + m[12];
  v[1] = p[0] * m[1] + p[1] * m[5] + p[2] * m[9] + m[13];
  v[2] = p[0] * m[2] + p[1] * m[6] + p[2] * m[10] + m[14];
}

inline bool Device::Project(const double* v, ScreenVertex& out) const {
  if (!std::isfinite(v[0]) || !std::isfinite(v[1]) || !std::isfinite(v[2])) return false;
  double cx = record ? record->centreX : 0, cy = record ? record->centreY : 0;
  if (projectionKind == 1 || (record && record->parallel)) {
    out.x = v[0] + cx;
    out.y = v[1] + cy;
    out.z = v[2];
    return true;
  }
  double d = record ? record->eyeDistance : 1000.0;
  if (v[2] < NearLimit() || d + v[2] <= 0) return false;
  double s = d / (d + v[2]);
  out.x = v[0] * s + cx;
  out.y = v[1] * s + cy;
  out.z = v[2] * s;
  return true;
}

inline constexpr double kFarDepth = 1.0e6;
inline constexpr uint32_t kDrawn = 0xFF000000u;

// A point light's beam, its frame's -z axis, turned into view space by the camera
// matrix as a unit; false when the frame has no such axis.
inline bool BeamInView(const float* frame, const Mat& camera, double* axis) {
  double len = 0;
  for (int k = 0; k < 3; ++k) {
    axis[k] = -(frame[6] * camera[k] + frame[7] * camera[4 + k] + frame[8] * camera[8 + k]);
    len += axis[k] * axis[k];
  }
  len = std::sqrt(len);
  if (!(len > 0)) return false;
  for (int k = 0; k < 3; ++k) axis[k] /= len;
  return true;
}

}  // namespace glimra
