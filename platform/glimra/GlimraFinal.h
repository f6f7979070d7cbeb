#pragma once
// The final render: while the program walks its scene the shaded faces are gathered in
// view space with their materials; then they are rendered on every core in bands of
// rows, each pixel lit per sample point by the scene's lights with the material's
// colour, shading and texture map, with several samples per pixel when the final style
// asks for anti-aliasing. The abort procedure is polled while the bands render.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/glimra/GlimraDevice.h"

namespace glimra {

struct ImageRows;  // GlimraImage.h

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

// Room of at least `bytes` on pages of 2 MB where the system gives them: the faces are
// read at random while the pixels are shaded, and small pages would cost a walk of the
// page tables at nearly every face. Given back with FinalLargeFree.
void* FinalLargeAlloc(size_t bytes);
void FinalLargeFree(void* room);

// Grows a list without first filling the new entries with zeros: the faces gathered on
// the workers are written once, where they land. Large lists lie on large pages.
template <class T>
struct FinalUnfilled : std::allocator<T> {
  static constexpr size_t kLarge = size_t{4} << 20;
  template <class U>
  struct rebind {
    using other = FinalUnfilled<U>;
  };
  FinalUnfilled() = default;
  template <class U>
  FinalUnfilled(const FinalUnfilled<U>&) {}
  T* allocate(size_t n) {
    if (n * sizeof(T) < kLarge) return std::allocator<T>::allocate(n);
    return static_cast<T*>(FinalLargeAlloc(n * sizeof(T)));
  }
  void deallocate(T* room, size_t n) {
    if (n * sizeof(T) < kLarge)
      std::allocator<T>::deallocate(room, n);
    else
      FinalLargeFree(room);
  }
  template <class U>
  void construct(U* at) {
    ::new (static_cast<void*>(at)) U;
  }
  template <class U, class... Args>
  void construct(U* at, Args&&... args) {
    ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
  }
};

struct FinalScene {
  std::vector<FinalTriangle, FinalUnfilled<FinalTriangle>> triangles;
  std::vector<FinalMark> marks;
  std::vector<FinalMaterial> materials;
  // The last material's source, so that a run of faces shares one entry.
  const void* lastShader = nullptr;
  uint32_t lastColour = 0xFFFFFFFFu;
  std::vector<FinalVertex> corners;  // work space of one polygon
  std::vector<int32_t> meshFaces;    // work space of a mesh: per face its start, corners, triangles
  std::vector<int64_t> meshRuns;     // work space of a mesh: per run of faces its first triangle
};

// Called by Device::Polygon in a final render: the polygon of n view-space points
// (with view-space normals, or null for the face's own) joins the scene.
void GatherFinalPolygon(Device& device, const double* points, const double* normals, int32_t n);

// Gathers the faces of a mesh record (its n points and normals, 24 bytes each, as they
// lie in its bytes, normals null when it has none; its face list of m entries) on the
// final render's workers, each corner taken through the current transform as its face
// is gathered: each worker takes runs of faces and writes their triangles where the
// faces' order puts them, so that the scene is the same as face by face, for any
// number of threads. Answers false, having gathered nothing, when the mesh wants the
// face-by-face way or is not good: a value not finite, a point behind the near limit,
// holes, two-cornered faces or a list that is not well formed.
bool GatherFinalMeshRecord(Device& device, const uint8_t* points, const uint8_t* normals, int64_t n,
                           const int32_t* faces, int32_t m);

// Runs task(0) .. task(count - 1) on the final render's workers and this thread, and
// returns once all are done.
void RunFinalPieces(int32_t count, const std::function<void(int32_t)>& task);

// The threads a final render uses: the cores the process may run on, or fewer when
// ZENTORA_RENDER_THREADS asks for fewer.
int32_t FinalThreads();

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
// Answers false when the abort procedure stopped it. With image rows started
// (StartImageRows), each band makes its rows of the image once it is drawn; `built`
// tells whether all were.
bool RenderFinalScene(Device& device, const FinalScene& scene, RdrProgressProc progress,
                      const FinalFrame* frame = nullptr, ImageRows* image = nullptr);

// Empties the view (background, far depth, no pick name) as ClearRect does, but only
// notes it: the render's bands clear their rows as they render them, and whatever
// draws into the view or reads it before then clears it all (ClearFinalRows).
void ClearFinalView(Device& device);

// Clears every row of the view's buffers, there at its size, to the pending
// background: on the final render's workers when the view is large.
void ClearFinalRows(Device& device);

// Samples per pixel side for a style and final level: 1 without anti-aliasing.
int32_t FinalSamplesPerSide(int32_t style, int32_t level);

}  // namespace glimra
