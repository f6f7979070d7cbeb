// Speed of the renderer library's final render (faces gathered, then rendered on every
// core in bands) beside Mesa's software rasteriser (OSMesa, llvmpipe with its own
// threads) drawing the same triangles: 100,000 small triangles and 100 full-screen
// triangles at 1024 x 768, and a lit sphere of 40,000 triangles at 1920 x 1080 with a
// point and a distant light. Both sides report the pixels they covered
// (covered_pixels), so that a run shows they drew the same picture, and the processor
// time of all their threads per render (all_threads_ms).
//
//   cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DZENTORA_TESTS=OFF -DZENTORA_BENCH=ON
//   cmake --build build-bench --target bench_final glimra8 && build-bench/bench/bench_final

#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/glimra/Renderer.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Memory.h"
#include "render/RendererFacade.h"
#include "render/RendererLibrary.h"

namespace {

// Both sides use this one distance, so their perspectives agree: a point is scaled by 1000 / (1000
// + z), which is 1 at z = 0 and about 0.71 at z = 400.
constexpr double kFinalEye = 1000.0;

// Triangles share no vertices: corner k of triangle i starts at element 9 * i + 3 * k in both
// arrays. The two arrays and count must grow together, because the mesh builder and the peer's
// draw call take their sizes from count alone.
struct FinalBenchScene {
  int32_t width, height;
  std::vector<double> points;   // 9 per triangle, view space
  std::vector<double> normals;  // 9 per triangle
  int32_t count = 0;
  bool lit = false;  // the sphere: two lights, smooth
};

void FinalBenchAdd(FinalBenchScene& s, const double* a, const double* b, const double* c, const double* na,
                   const double* nb, const double* nc) {
  s.points.insert(s.points.end(), {a[0], a[1], a[2], b[0], b[1], b[2], c[0], c[1], c[2]});
  s.normals.insert(s.normals.end(), {na[0], na[1], na[2], nb[0], nb[1], nb[2], nc[0], nc[1], nc[2]});
  ++s.count;
}

// The fixed seed gives both sides and repeated runs the same triangles.
FinalBenchScene SmallTrianglesScene() {
  FinalBenchScene s{1024, 768, {}, {}, 0, false};
  std::mt19937 random(12345);
  std::uniform_real_distribution<double> x(-480, 480), y(-360, 360), z(0, 400), a(0, 6.283);
  for (int32_t i = 0; i < 100000; ++i) {
    const double cx = x(random), cy = y(random), cz = z(random), phi = a(random);
    double p[3][3];
    for (int k = 0; k < 3; ++k) {
      // 2.094 is about a third of a turn, so the corners lie evenly on a circle of radius 4. That
      // gives an area near 21 square units, or about 21 pixels at z = 0 and 11 at z = 400.
      const double ang = phi + k * 2.094;
      p[k][0] = cx + 4 * std::cos(ang);
      p[k][1] = cy + 4 * std::sin(ang);
      p[k][2] = cz + k;
    }
    // One normal for all three corners keeps the triangle evenly shaded. Its length is about 1.04,
    // not 1, so the peer has to normalise.
    const double n[3] = {std::cos(phi) * 0.3, std::sin(phi) * 0.3, -1};
    FinalBenchAdd(s, p[0], p[1], p[2], n, n, n);
  }
  return s;
}

FinalBenchScene FullScreenScene() {
  FinalBenchScene s{1024, 768, {}, {}, 0, false};
  for (int32_t i = 0; i < 100; ++i) {
    // Depth runs from 400 down to 4, so the triangles come back to front and each one lies in
    // front of all before it. Drawn in this order, depth testing rejects none, and the scene
    // measures pure overdraw.
    const double z = 400 - 4 * i;
    // The long side is the line x + y = 2000. At z = 400 it shrinks to about 1429, still beyond
    // the screen corner at 512 + 384 = 896, so even the farthest triangle fills the screen.
    const double a[3] = {-4000, -4000, z}, b[3] = {6000, -4000, z}, c[3] = {-4000, 6000, z}, n[3] = {0.2, 0.3, -1};
    FinalBenchAdd(s, a, b, c, n, n, n);
  }
  return s;
}

FinalBenchScene LitSphereScene() {
  FinalBenchScene s{1920, 1080, {}, {}, 0, true};
  constexpr int32_t kSlices = 200, kStacks = 100;
  constexpr double kRadius = 420, kDepth = 600, kPi = 3.141592653589793;
  // Gives the point and unit normal at slice i and stack j. Slice 200 comes back to slice 0 but
  // for rounding, which closes the seam without wrapping the index.
  auto at = [&](int32_t i, int32_t j, double* p, double* n) {
    const double theta = kPi * j / kStacks, phi = 2 * kPi * i / kSlices;
    n[0] = std::sin(theta) * std::cos(phi);
    n[1] = std::cos(theta);
    n[2] = std::sin(theta) * std::sin(phi);
    p[0] = kRadius * n[0];
    p[1] = kRadius * n[1];
    // The sphere spans z = 180 to 1020, wholly in front of the eye at z = -1000. In perspective it
    // appears as a disc of about 272 pixels in radius, roughly 232,000 pixels.
    p[2] = kDepth + kRadius * n[2];
  };
  for (int32_t j = 0; j < kStacks; ++j)
    for (int32_t i = 0; i < kSlices; ++i) {
      double p[4][3], n[4][3];
      at(i, j, p[0], n[0]);
      at(i + 1, j, p[1], n[1]);
      at(i + 1, j + 1, p[2], n[2]);
      at(i, j + 1, p[3], n[3]);
      // Each of the 200 * 100 patches gives two triangles. At the poles two corners of a patch
      // coincide, so one triangle of the pair has practically no area there; it still counts
      // towards the 40,000.
      FinalBenchAdd(s, p[0], p[1], p[2], n[0], n[1], n[2]);
      FinalBenchAdd(s, p[0], p[2], p[3], n[0], n[2], n[3]);
    }
  return s;
}

// ---- Ours -----------------------------------------------------------------------------

std::string FinalBenchFolder() {
  char buffer[4096];
  // readlink writes no terminating zero, so the string below is built from the returned length.
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return ".";
  const std::string path(buffer, static_cast<size_t>(n));
  return path.substr(0, path.rfind('/'));
}

bool FinalBenchLibrary() {
  // The static initialiser runs once, at the first call; later benchmarks reuse its result,
  // including a failure.
  static const bool loaded = [] {
    MemInit();
    ErrInit();
    // Without the variable the library is looked for beside the program's own folder:
    // build-bench/bench/bench_final gives build-bench/bench/../bin.
    if (!getenv("ZENTORA_RENDERER_DIR")) SetRendererLibraryFolder((FinalBenchFolder() + "/../bin").c_str());
    return LoadRendererLibrary("glimra8.dll") == 0;
  }();
  return loaded;
}

// The processor time of every thread of the process, in milliseconds: on a busy machine
// the work done says more than the wall clock.
double FinalBenchProcessMs() {
  rusage use{};
  getrusage(RUSAGE_SELF, &use);
  // User and system time are added, so 2 s and 500,000 µs give 2500 ms. The total runs from the
  // start of the process, so callers must subtract an earlier reading.
  return (use.ru_utime.tv_sec + use.ru_stime.tv_sec) * 1e3 + (use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e3;
}

// The walk function takes no arguments, so the mesh reaches it through this global. It must be set
// before the render starts and stay alive until the last render ends.
MemHandle gFinalBenchMesh = 0;
const FinalBenchScene* gFinalBenchScene = nullptr;

// Handed to RdrRenderFinal as the function that draws the scene. The points are already in view
// space, so the view matrix is the identity.
void FinalBenchWalk() {
  const double identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  RdrSetViewMatrix(identity);
  RdrDrawFacets(gFinalBenchMesh);
}

// Packs the scene into one block: 72 bytes of header, the points, the normals, then the face list.
// A vertex takes 48 bytes and a triangle five list entries, with one more to end the list; a
// single triangle needs 72 + 3 * 48 + 6 * 4 = 240 bytes. The size is passed as a 32-bit integer,
// which limits a scene to about 13 million triangles. The caller must release the handle.
MemHandle FinalBenchMeshOf(const FinalBenchScene& t) {
  const int32_t n = t.count * 3, m = t.count * 5 + 1;
  const size_t size = 72 + static_cast<size_t>(n) * 48 + static_cast<size_t>(m) * 4;
  MemHandle h = MemNewHandle(static_cast<int32_t>(size));
  auto* b = static_cast<uint8_t*>(MemHandleLock(h));
  const int32_t header[6] = {0, 3, 0, n, m, 0};
  std::memcpy(b, header, sizeof header);
  std::memcpy(b + 72, t.points.data(), static_cast<size_t>(n) * 24);
  std::memcpy(b + 72 + static_cast<size_t>(n) * 24, t.normals.data(), static_cast<size_t>(n) * 24);
  std::vector<int32_t> faces;
  faces.reserve(static_cast<size_t>(m));
  // Triangle 1 becomes -1, 3, 4, 5, -2: its zero-based vertex numbers between two markers. A
  // single -4 follows the last triangle. This layout must stay in step with the entry count m
  // above.
  for (int32_t i = 0; i < t.count; ++i) faces.insert(faces.end(), {-1, 3 * i, 3 * i + 1, 3 * i + 2, -2});
  faces.push_back(-4);
  std::memcpy(b + 72 + static_cast<size_t>(n) * 48, faces.data(), faces.size() * 4);
  MemHandleUnlock(h);
  return h;
}

void RunFinalOurs(benchmark::State& state, const FinalBenchScene& s) {
  if (!FinalBenchLibrary()) {
    state.SkipWithError("the renderer library did not load");
    return;
  }
  // The built-in renderer's record: its final render is the one measured.
  const RendererInitEntry init = RendererInitEntryFor(BUILTIN_INTERACTIVE_RENDERER, 32, nullptr);
  if (init == nullptr) {
    state.SkipWithError("the renderer library has no true-colour entry");
    return;
  }
  // The record lives inside this handle, which stays locked for the whole run because the renderer
  // works through the raw pointer set as current.
  MemHandle handle = MemNewHandle(kRendererRecordSize);
  auto* record = static_cast<Renderer*>(MemHandleLock(handle));
  init(handle);
  RdrSetCurrent(record);
  // The rectangle names the last column and row, so 1024 x 768 becomes 0, 0, 1023, 767.
  const RdrRect rect{0, 0, s.width - 1, s.height - 1};
  RdrOpen(handle, 6000, &rect);
  RdrSetRenderStyle(s.lit ? RSTYLE_SMOOTH : RSTYLE_SHADE);
  RdrSetEyeDistance(kFinalEye);
  RdrSetProjection(2);
  const int32_t centre[2] = {s.width / 2, s.height / 2};
  RdrSetViewCenter(centre);
  const double identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  RdrSetCameraMatrix(identity);
  // As fractions of 255 this is 0.78, 0.59, 0.35, the material colour given to the peer.
  RdrSetColor(RdrRGB(200, 150, 90));
  RdrLightInstance point, distant;
  if (s.lit) {
    point.type = kRdrLightPoint;
    point.intensity = 0.6f;
    point.transform[9] = -600;
    point.transform[10] = -400;
    // Elements 9 to 11 carry the same position as the peer's first light, -600, -400, -200.
    point.transform[11] = -200;
    distant.type = kRdrLightDistant;
    distant.intensity = 0.5f;
    // The last row is the direction the peer uses for its second light; it has unit length, as
    // 0.09 + 0.16 + 0.75 = 1.
    const float frame[9] = {1, 0, 0, 0, 1, 0, 0.3f, 0.4f, -0.866f};
    std::copy(frame, frame + 9, distant.transform);
    RdrBeginScene();
    RdrAddLight(&point);
    RdrAddLight(&distant);
  }
  gFinalBenchMesh = FinalBenchMeshOf(s);
  gFinalBenchScene = &s;
  // Read after all the setup, so that building the mesh and opening the renderer do not count as
  // render time.
  const double cpuBefore = FinalBenchProcessMs();
  for (auto _ : state) {
    RdrRenderFinal(&FinalBenchWalk, nullptr, 0, s.count, 1);
    benchmark::ClobberMemory();
  }
  // The lower bound of 1 avoids a division by zero when no iteration ran.
  state.counters["all_threads_ms"] =
      (FinalBenchProcessMs() - cpuBefore) / static_cast<double>(std::max<int64_t>(1, state.iterations()));
  RdrImage* image = RdrGetImage();
  int64_t covered = 0;
  // A pixel counts as covered when its alpha is not zero. A null image leaves the count at 0,
  // which is reported as an error below. The image has to be read before RdrReleaseImage.
  for (int64_t i = 0; image != nullptr && i < int64_t{image->columns} * image->rows; ++i) covered += image->alpha[i] != 0;
  // The picture's bytes, for comparing two builds: BENCH_FINAL_PICTURES names a folder.
  if (const char* folder = getenv("BENCH_FINAL_PICTURES"); folder != nullptr && image != nullptr) {
    // The small-triangle scene gives final-100000-1024.rgb. The write takes whole rows of
    // bytesPerRow, so any row padding is in the file too.
    const std::string path = std::string(folder) + "/final-" + std::to_string(s.count) + "-" + std::to_string(s.width) + ".rgb";
    if (FILE* out = fopen(path.c_str(), "wb")) {
      fwrite(image->pixels, 1, static_cast<size_t>(image->bytesPerRow) * image->rows, out);
      fclose(out);
    }
  }
  RdrReleaseImage();
  state.counters["covered_pixels"] = static_cast<double>(covered);
  if (covered == 0 || RdrGetFinalResult() != kRdrFinalFinished) state.SkipWithError("the final render drew nothing");
  state.SetItemsProcessed(state.iterations() * s.count);
  // The mesh can go only now that no render will walk it. The renderer is then closed and made no
  // longer current before its record is unlocked and released, so no current pointer outlives the
  // record.
  MemHandleRelease(gFinalBenchMesh);
  RdrClose(handle);
  RdrSetCurrent(nullptr);
  MemHandleUnlock(handle);
  MemHandleRelease(handle);
}

// ---- The peer: OSMesa -------------------------------------------------------------------

using FbEnum = unsigned int;
using FbInt = int;
using FbFloat = float;
// The standard OpenGL values, written out so that the benchmark builds without the GL headers.
constexpr FbEnum kFbRgba = 0x1908, kFbUnsignedByte = 0x1401, kFbDepthTest = 0x0B71, kFbTriangles = 4,
                 kFbVertexArray = 0x8074, kFbNormalArray = 0x8075, kFbFloat = 0x1406, kFbLighting = 0x0B50,
                 kFbLight0 = 0x4000, kFbLight1 = 0x4001, kFbFlat = 0x1D00, kFbSmooth = 0x1D01,
                 kFbProjection = 0x1701, kFbModelview = 0x1700, kFbLequal = 0x0203, kFbPosition = 0x1203,
                 kFbDiffuse = 0x1201, kFbAmbient = 0x1200, kFbFrontAndBack = 0x0408,
                 kFbAmbientAndDiffuse = 0x1602, kFbTwoSide = 0x0B52, kFbNormalize = 0x0BA1;
constexpr unsigned kFbClearBits = 0x4000 | 0x0100;

// Loads OSMesa at run time, so the program needs no link to it and still runs our side where it is
// absent. The pointers stay null if loading fails, and RunFinalPeer checks them before use.
struct FinalBenchMesa {
  void* lib = nullptr;
  unsigned char (*makeCurrent)(void*, void*, FbEnum, FbInt, FbInt) = nullptr;
  void* (*create)(FbEnum, FbInt, FbInt, FbInt, void*) = nullptr;
  void (*destroy)(void*) = nullptr;
  void* (*getProc)(const char*) = nullptr;
  template <class F>
  F Get(const char* name) {
    void* f = getProc != nullptr ? getProc(name) : nullptr;
    if (f == nullptr) f = dlsym(lib, name);
    return reinterpret_cast<F>(f);
  }
  FinalBenchMesa() {
    for (const char* name : {"libOSMesa.so.8", "libOSMesa.so.6", "libOSMesa.so"})
      if ((lib = dlopen(name, RTLD_NOW | RTLD_LOCAL)) != nullptr) break;
    if (lib == nullptr) return;
    create = reinterpret_cast<decltype(create)>(dlsym(lib, "OSMesaCreateContextExt"));
    makeCurrent = reinterpret_cast<decltype(makeCurrent)>(dlsym(lib, "OSMesaMakeCurrent"));
    destroy = reinterpret_cast<decltype(destroy)>(dlsym(lib, "OSMesaDestroyContext"));
    getProc = reinterpret_cast<decltype(getProc)>(dlsym(lib, "OSMesaGetProcAddress"));
  }
};

// Built on first use, so a run filtered to our own benchmarks never loads OSMesa.
FinalBenchMesa& FinalMesa() {
  static FinalBenchMesa m;
  return m;
}

void RunFinalPeer(benchmark::State& state, const FinalBenchScene& s) {
  FinalBenchMesa& m = FinalMesa();
  if (m.create == nullptr || m.makeCurrent == nullptr || m.destroy == nullptr) {
    state.SkipWithError("OSMesa is not installed (Debian: libosmesa6-dev)");
    return;
  }
  void* ctx = m.create(kFbRgba, 24, 0, 0, nullptr);
  // Four bytes per pixel. OSMesa draws straight into this memory, so it must outlive the context,
  // which is destroyed at the end while the buffer still exists.
  std::vector<uint8_t> buffer(static_cast<size_t>(s.width) * s.height * 4, 0);
  if (ctx == nullptr || !m.makeCurrent(ctx, buffer.data(), kFbUnsignedByte, s.width, s.height)) {
    if (ctx != nullptr) m.destroy(ctx);
    state.SkipWithError("no OSMesa context");
    return;
  }
  // The entries are fetched once a context is current, and all are checked before the first is
  // called.
  auto glClear = m.Get<void (*)(unsigned)>("glClear");
  auto glDrawArrays = m.Get<void (*)(FbEnum, FbInt, FbInt)>("glDrawArrays");
  auto glFinish = m.Get<void (*)()>("glFinish");
  auto glVertexPointer = m.Get<void (*)(FbInt, FbEnum, FbInt, const void*)>("glVertexPointer");
  auto glNormalPointer = m.Get<void (*)(FbEnum, FbInt, const void*)>("glNormalPointer");
  auto glEnable = m.Get<void (*)(FbEnum)>("glEnable");
  auto glDepthFunc = m.Get<void (*)(FbEnum)>("glDepthFunc");
  auto glViewport = m.Get<void (*)(FbInt, FbInt, FbInt, FbInt)>("glViewport");
  auto glMatrixMode = m.Get<void (*)(FbEnum)>("glMatrixMode");
  auto glLoadIdentity = m.Get<void (*)()>("glLoadIdentity");
  auto glLoadMatrixf = m.Get<void (*)(const FbFloat*)>("glLoadMatrixf");
  auto glEnableClientState = m.Get<void (*)(FbEnum)>("glEnableClientState");
  auto glShadeModel = m.Get<void (*)(FbEnum)>("glShadeModel");
  auto glLightfv = m.Get<void (*)(FbEnum, FbEnum, const FbFloat*)>("glLightfv");
  auto glMaterialfv = m.Get<void (*)(FbEnum, FbEnum, const FbFloat*)>("glMaterialfv");
  auto glLightModeli = m.Get<void (*)(FbEnum, FbInt)>("glLightModeli");
  auto glClearColor = m.Get<void (*)(FbFloat, FbFloat, FbFloat, FbFloat)>("glClearColor");
  if (!glClear || !glDrawArrays || !glFinish || !glVertexPointer || !glNormalPointer || !glEnable || !glDepthFunc ||
      !glViewport || !glMatrixMode || !glLoadIdentity || !glLoadMatrixf || !glEnableClientState || !glShadeModel ||
      !glLightfv || !glMaterialfv || !glLightModeli || !glClearColor) {
    m.destroy(ctx);
    state.SkipWithError("OSMesa lacks a GL entry");
    return;
  }
  glViewport(0, 0, s.width, s.height);
  // Our projection, screen = centre + p d / (d + z), as a clip matrix (column-major).
  const auto d = static_cast<float>(kFinalEye);
  // Scales depth into the clip range while keeping nearer points smaller: the sphere's far side at
  // z = 1020 gives 0.102 / 2.02, about 0.05.
  const float F = 1.0e4f;
  // The third column puts 1 + z / d into the clip w, and the division by w makes the perspective.
  // For x = 100 and z = 250, w is 1.25 and the point lands 80 pixels right of the centre. The
  // minus turns y downwards, as GL counts it upwards.
  const FbFloat projection[16] = {2.0f / s.width, 0, 0, 0, 0, -2.0f / s.height, 0, 0, 0, 0, 1 / F, 1 / d, 0, 0, 0, 1};
  glMatrixMode(kFbProjection);
  glLoadMatrixf(projection);
  glMatrixMode(kFbModelview);
  glLoadIdentity();
  glEnable(kFbDepthTest);
  glDepthFunc(kFbLequal);
  glShadeModel(s.lit ? kFbSmooth : kFbFlat);
  glEnable(kFbLighting);
  glEnable(kFbNormalize);
  glEnable(kFbLight0);
  // Lights back faces with the reversed normal, so a triangle's winding does not decide whether it
  // is lit.
  glLightModeli(kFbTwoSide, 1);
  // The ambient light also serves the pixel count: even the weakest channel gets 0.35 * 0.25,
  // about 22 of 255, so a drawn pixel does not come out black.
  const FbFloat colour[4] = {0.78f, 0.59f, 0.35f, 1}, ambient[4] = {0.25f, 0.25f, 0.25f, 1};
  glMaterialfv(kFbFrontAndBack, kFbAmbientAndDiffuse, colour);
  if (s.lit) {
    const FbFloat place[4] = {-600, -400, -200, 1}, strong[4] = {0.45f, 0.45f, 0.45f, 1};
    // A fourth component of 0 makes the light distant and 1 gives it a place. GL transforms both
    // by the modelview matrix current at the glLightfv call, so the identity must be loaded
    // before.
    const FbFloat way[4] = {0.3f, 0.4f, -0.866f, 0}, half[4] = {0.375f, 0.375f, 0.375f, 1};
    glLightfv(kFbLight0, kFbPosition, place);
    glLightfv(kFbLight0, kFbDiffuse, strong);
    glLightfv(kFbLight0, kFbAmbient, ambient);
    glEnable(kFbLight1);
    glLightfv(kFbLight1, kFbPosition, way);
    glLightfv(kFbLight1, kFbDiffuse, half);
  } else {
    const FbFloat way[4] = {0.4f, 0.6f, 0.69f, 0}, white[4] = {0.75f, 0.75f, 0.75f, 1};
    glLightfv(kFbLight0, kFbPosition, way);
    glLightfv(kFbLight0, kFbDiffuse, white);
    glLightfv(kFbLight0, kFbAmbient, ambient);
  }
  glEnableClientState(kFbVertexArray);
  glEnableClientState(kFbNormalArray);
  glClearColor(0, 0, 0, 1);
  // GL keeps only the pointers to these arrays, so the float copies must live until the last draw
  // call.
  const std::vector<float> points(s.points.begin(), s.points.end());
  const std::vector<float> normals(s.normals.begin(), s.normals.end());
  glVertexPointer(3, kFbFloat, 0, points.data());
  glNormalPointer(kFbFloat, 0, normals.data());
  const double cpuBefore = FinalBenchProcessMs();
  for (auto _ : state) {
    // Depth has to be cleared as well as colour; otherwise the last iteration's nearest surfaces
    // would reject most of the full-screen triangles and cut the work.
    glClear(kFbClearBits);
    glDrawArrays(kFbTriangles, 0, s.count * 3);
    // Waits until the drawing is complete, so that work done on llvmpipe's threads falls inside
    // the measured time.
    glFinish();
  }
  state.counters["all_threads_ms"] =
      (FinalBenchProcessMs() - cpuBefore) / static_cast<double>(std::max<int64_t>(1, state.iterations()));
  int64_t covered = 0;
  // Colour is tested rather than alpha, because the clear colour's alpha is already 1.
  for (size_t i = 0; i < buffer.size(); i += 4) covered += (buffer[i] | buffer[i + 1] | buffer[i + 2]) != 0;
  state.counters["covered_pixels"] = static_cast<double>(covered);
  if (covered == 0) state.SkipWithError("OSMesa drew nothing");
  state.SetItemsProcessed(state.iterations() * s.count);
  m.destroy(ctx);
}

// Each scene is made once, on first use, and shared by both sides, outside the timed loops.
const FinalBenchScene& SmallScene() {
  static const FinalBenchScene s = SmallTrianglesScene();
  return s;
}
const FinalBenchScene& FillScene() {
  static const FinalBenchScene s = FullScreenScene();
  return s;
}
const FinalBenchScene& SphereScene() {
  static const FinalBenchScene s = LitSphereScene();
  return s;
}

void BM_FinalSmallTriangles(benchmark::State& state) { RunFinalOurs(state, SmallScene()); }
void BM_OsMesaFinalSmallTriangles(benchmark::State& state) { RunFinalPeer(state, SmallScene()); }
void BM_FinalFullScreenFill(benchmark::State& state) { RunFinalOurs(state, FillScene()); }
void BM_OsMesaFinalFullScreenFill(benchmark::State& state) { RunFinalPeer(state, FillScene()); }
void BM_FinalLitSphere1080(benchmark::State& state) { RunFinalOurs(state, SphereScene()); }
void BM_OsMesaFinalLitSphere1080(benchmark::State& state) { RunFinalPeer(state, SphereScene()); }

}  // namespace

// Wall-clock time: both sides render on several threads.
BENCHMARK(BM_FinalSmallTriangles)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OsMesaFinalSmallTriangles)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FinalFullScreenFill)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OsMesaFinalFullScreenFill)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FinalLitSphere1080)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OsMesaFinalLitSphere1080)->Unit(benchmark::kMillisecond)->UseRealTime();
