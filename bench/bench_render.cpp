// Speed of the renderer library: triangles per second for 100,000 small shaded
// triangles and the fill rate of 100 full-screen triangles at 1024 x 768, both with
// the z-buffer. Each has a peer that draws the same triangles through Mesa's
// software rasteriser (OSMesa, loaded at run time when it is installed), so that
// bench/osmesa_compare can report the ratio of the two from one run.

#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/glimra/Renderer.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Memory.h"
#include "render/RendererFacade.h"
#include "render/RendererLibrary.h"

namespace {

constexpr int32_t kW = 1024, kH = 768;
// Distance d from the eye to the plane z = 0, with the eye at z = -1000. A point is scaled by d /
// (d + z), so z = 0 is drawn at one pixel per unit and z = 400 at 1000/1400, about 0.71. The
// peer's projection matrix is built from the same constant and has to stay so for the two pictures
// to match.
constexpr double kEye = 1000.0;

// View-space triangles (three points each) with one normal per triangle.
struct Triangles {
  std::vector<double> points;  // 9 per triangle
  // Three doubles per triangle; MeshOf and RunPeer copy them to all three corners.
  std::vector<double> normals;
  int32_t count = 0;
};

Triangles SmallTriangles() {
  Triangles t;
  std::mt19937 random(12345);
  std::uniform_real_distribution<double> x(-480, 480), y(-360, 360), z(0, 400), a(0, 6.283);
  t.count = 100000;
  for (int32_t i = 0; i < t.count; ++i) {
    // Declarators are initialised from left to right, so the random numbers are drawn in a fixed
    // order; reordering them changes the scene.
    double cx = x(random), cy = y(random), cz = z(random), phi = a(random);
    for (int k = 0; k < 3; ++k) {
      double ang = phi + k * 2.094;
      t.points.insert(t.points.end(), {cx + 4 * std::cos(ang), cy + 4 * std::sin(ang), cz + k});
    }
    // The normal comes from phi, not from the corners. It leans slightly off -z, the direction
    // towards the eye, so the shade varies between triangles.
    double nx = std::cos(phi) * 0.3, ny = std::sin(phi) * 0.3;
    t.normals.insert(t.normals.end(), {nx, ny, -1});
  }
  return t;
}

// Each triangle covers the whole screen even after perspective. At z = 400 its long edge is the
// line x + y = 2000 * 0.71, about 1429 pixels, while the farthest screen corner is at 512 + 384 =
// 896. The pixel rate relies on this, counting width times height for every triangle.
Triangles FullScreenTriangles() {
  Triangles t;
  t.count = 100;
  for (int32_t i = 0; i < t.count; ++i) {
    double z = 400 - 4 * i;  // back to front: every triangle passes the depth test
    t.points.insert(t.points.end(), {-4000, -4000, z, 6000, -4000, z, -4000, 6000, z});
    t.normals.insert(t.normals.end(), {0.2, 0.3, -1});
  }
  return t;
}

// ---- Our renderer ----------------------------------------------------------------

std::string ProgramFolder() {
  char buffer[4096];
  // readlink writes no terminating zero, so the string is built from the returned length.
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return ".";
  std::string path(buffer, static_cast<size_t>(n));
  return path.substr(0, path.rfind('/'));
}

// Owns the loaded library and one open renderer. The constructor may stop early; ok becomes true
// only after the whole setup ran with no renderer error.
struct Glimra {
  bool ok = false;
  MemHandle handle = 0;
  // Address of the locked handle, valid while the lock is held. Null means the library did not
  // load, and the destructor then has no renderer to close.
  Renderer* record = nullptr;

  Glimra() {
    MemInit();
    ErrInit();
    // The benchmark runs from BUILD/bench; the library lies in BUILD/bin.
    if (!getenv("ZENTORA_RENDERER_DIR")) SetRendererLibraryFolder((ProgramFolder() + "/../bin").c_str());
    // A nonzero result means failure.
    if (LoadRendererLibrary("glimra8.dll")) return;
    handle = MemNewHandle(kRendererRecordSize);
    record = static_cast<Renderer*>(MemHandleLock(handle));
    RendererInitEntryFor(BUILTIN_INTERACTIVE_RENDERER, 32, nullptr)(handle);
    // The setup calls below that take no handle rely on a current renderer, so this comes first.
    RdrSetCurrent(record);
    RdrRect rect{0, 0, kW - 1, kH - 1};
    RdrOpen(handle, 6000, &rect);
    RdrSetRenderStyle(RSTYLE_SHADE);
    RdrSetEyeDistance(kEye);
    RdrSetProjection(2);
    int32_t centre[2] = {kW / 2, kH / 2};
    RdrSetViewCenter(centre);
    RdrSetColor(RdrRGB(200, 150, 90));
    ok = RdrGetError() == 0;
  }
  ~Glimra() {
    if (record) {
      RdrClose(handle);
      RdrSetCurrent(nullptr);
      MemHandleUnlock(handle);
      MemHandleRelease(handle);
    }
    UnloadRendererLibrary();
  }
};

// Built on first use, so a run filtered to the peer's benchmarks never loads this library.
Glimra& OurRenderer() {
  static Glimra g;
  return g;
}

// A PolyMeshRecord of the triangles (points and per-vertex normals).
MemHandle MeshOf(const Triangles& t) {
  // No corners are shared: n is three points per triangle, and m is five face entries per triangle
  // plus one closing entry. For 100,000 triangles that is 300,000 and 500,001.
  int32_t n = t.count * 3, m = t.count * 5 + 1;
  // Layout: 72 bytes of header, n points of 24 bytes, n normals of 24 bytes, then m face entries
  // of 4 bytes. The offsets used below must agree with this sum.
  size_t size = 72 + static_cast<size_t>(n) * 48 + static_cast<size_t>(m) * 4;
  MemHandle h = MemNewHandle(static_cast<int32_t>(size));
  auto* b = static_cast<uint8_t*>(MemHandleLock(h));
  int32_t header[6] = {0, 3, 0, n, m, 0};
  std::memcpy(b, header, sizeof header);
  std::memcpy(b + 72, t.points.data(), static_cast<size_t>(n) * 24);
  auto* normals = reinterpret_cast<double*>(b + 72 + static_cast<size_t>(n) * 24);
  for (int32_t i = 0; i < t.count; ++i)
    for (int k = 0; k < 3; ++k) std::memcpy(normals + 9 * i + 3 * k, &t.normals[3 * i], 24);
  std::vector<int32_t> faces;
  faces.reserve(static_cast<size_t>(m));
  // Triangle 1 becomes -1, 3, 4, 5, -2: point indices count from zero between two markers. The
  // single -4 after the loop brings the length to m.
  for (int32_t i = 0; i < t.count; ++i) faces.insert(faces.end(), {-1, 3 * i, 3 * i + 1, 3 * i + 2, -2});
  faces.push_back(-4);
  std::memcpy(b + 72 + static_cast<size_t>(n) * 48, faces.data(), faces.size() * 4);
  // The caller gets the mesh unlocked and has to release it.
  MemHandleUnlock(h);
  return h;
}

// The mesh is built before the timed loop, so an iteration costs only the clearing and drawing.
void RunOurs(benchmark::State& state, const Triangles& t) {
  Glimra& g = OurRenderer();
  if (!g.ok) {
    state.SkipWithError("the renderer library did not load");
    return;
  }
  MemHandle mesh = MeshOf(t);
  // Identity, because the points are already in view space.
  double view[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  for (auto _ : state) {
    RdrClearRect(nullptr);
    RdrBeginView();
    RdrSetViewMatrix(view);
    RdrDrawFacets(mesh);
    RdrEndView();
    benchmark::ClobberMemory();
  }
  MemHandleRelease(mesh);
  // A speed of drawing nothing would be no speed at all.
  RdrImage* image = RdrGetImage();
  // Counts pixels with nonzero alpha in the last frame. A missing image leaves the count at zero
  // and is reported as an error too.
  int64_t covered = 0;
  for (int64_t i = 0; image && i < int64_t{image->columns} * image->rows; ++i) covered += image->alpha[i] != 0;
  RdrReleaseImage();
  state.counters["covered_pixels"] = static_cast<double>(covered);
  if (covered == 0) state.SkipWithError("the renderer drew nothing");
  state.SetItemsProcessed(state.iterations() * t.count);
}

void BM_GlimraSmallTriangles(benchmark::State& state) {
  // Static, because the library may call this function several times while settling the iteration
  // count.
  static const Triangles t = SmallTriangles();
  RunOurs(state, t);
}

void BM_GlimraFullScreenFill(benchmark::State& state) {
  static const Triangles t = FullScreenTriangles();
  RunOurs(state, t);
  // One iteration fills 100 * 1024 * 768 = 78,643,200 pixels; kIsRate divides the total by the
  // elapsed time.
  state.counters["pixels_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * t.count * kW * kH, benchmark::Counter::kIsRate);
}

// ---- The peer: Mesa's software rasteriser through OSMesa -------------------------

using GLenum = unsigned int;
using GLint = int;
using GLsizei = int;
using GLfloat = float;
using GLbitfield = unsigned int;

// Declared by hand so that the build needs no OpenGL headers; the values must equal OpenGL's own.
constexpr GLenum GL_RGBA = 0x1908, GL_UNSIGNED_BYTE = 0x1401, GL_DEPTH_TEST = 0x0B71, GL_TRIANGLES = 4,
                 GL_VERTEX_ARRAY = 0x8074, GL_NORMAL_ARRAY = 0x8075, GL_FLOAT = 0x1406, GL_LIGHTING = 0x0B50,
                 GL_LIGHT0 = 0x4000, GL_FLAT = 0x1D00, GL_PROJECTION = 0x1701, GL_MODELVIEW = 0x1700,
                 GL_LEQUAL = 0x0203, GL_POSITION = 0x1203, GL_DIFFUSE = 0x1201, GL_AMBIENT = 0x1200,
                 GL_FRONT_AND_BACK = 0x0408, GL_AMBIENT_AND_DIFFUSE = 0x1602, GL_LIGHT_MODEL_TWO_SIDE = 0x0B52;
constexpr GLbitfield GL_COLOR_BUFFER_BIT = 0x4000, GL_DEPTH_BUFFER_BIT = 0x0100;

// Holds the peer's library, context and image. Every early return in the constructor leaves ok
// false, and RunPeer then skips.
struct OsMesa {
  bool ok = false;
  void* lib = nullptr;
  void* ctx = nullptr;
  // OSMesa draws straight into this memory, four bytes a pixel, so it must not be resized while
  // the context is in use.
  std::vector<uint8_t> buffer;
  void (*glClear)(GLbitfield) = nullptr;
  void (*glDrawArrays)(GLenum, GLint, GLsizei) = nullptr;
  void (*glFinish)() = nullptr;
  void (*glVertexPointer)(GLint, GLenum, GLsizei, const void*) = nullptr;
  void (*glNormalPointer)(GLenum, GLsizei, const void*) = nullptr;
  void (*destroy)(void*) = nullptr;

  // Asks OSMesa's own lookup first, then the library's symbol table. F comes from the pointer
  // passed in, so that pointer's declared signature must match the named function.
  template <class F>
  bool Get(F& f, const char* name, void* (*getProc)(const char*)) {
    f = reinterpret_cast<F>(getProc ? getProc(name) : nullptr);
    if (!f) f = reinterpret_cast<F>(dlsym(lib, name));
    return f != nullptr;
  }

  OsMesa() {
    for (const char* name : {"libOSMesa.so.8", "libOSMesa.so.6", "libOSMesa.so"})
      if ((lib = dlopen(name, RTLD_NOW | RTLD_LOCAL))) break;
    if (!lib) return;
    auto create = reinterpret_cast<void* (*)(GLenum, GLint, GLint, GLint, void*)>(dlsym(lib, "OSMesaCreateContextExt"));
    auto makeCurrent =
        reinterpret_cast<unsigned char (*)(void*, void*, GLenum, GLsizei, GLsizei)>(dlsym(lib, "OSMesaMakeCurrent"));
    auto getProc = reinterpret_cast<void* (*)(const char*)>(dlsym(lib, "OSMesaGetProcAddress"));
    destroy = reinterpret_cast<void (*)(void*)>(dlsym(lib, "OSMesaDestroyContext"));
    // getProc is left out of this test because Get copes without it.
    if (!create || !makeCurrent || !destroy) return;
    // 24 bits of depth, no stencil or accumulation buffer, no shared context.
    ctx = create(GL_RGBA, 24, 0, 0, nullptr);
    if (!ctx) return;
    buffer.assign(static_cast<size_t>(kW) * kH * 4, 0);
    if (!makeCurrent(ctx, buffer.data(), GL_UNSIGNED_BYTE, kW, kH)) return;

    void (*glEnable)(GLenum) = nullptr;
    void (*glDepthFunc)(GLenum) = nullptr;
    void (*glViewport)(GLint, GLint, GLsizei, GLsizei) = nullptr;
    void (*glMatrixMode)(GLenum) = nullptr;
    void (*glLoadIdentity)() = nullptr;
    void (*glLoadMatrixf)(const GLfloat*) = nullptr;
    void (*glEnableClientState)(GLenum) = nullptr;
    void (*glShadeModel)(GLenum) = nullptr;
    void (*glLightfv)(GLenum, GLenum, const GLfloat*) = nullptr;
    void (*glMaterialfv)(GLenum, GLenum, const GLfloat*) = nullptr;
    void (*glLightModeli)(GLenum, GLint) = nullptr;
    void (*glClearColor)(GLfloat, GLfloat, GLfloat, GLfloat) = nullptr;
    // Stops at the first function not found, before any OpenGL call is made.
    bool all = Get(glClear, "glClear", getProc) && Get(glDrawArrays, "glDrawArrays", getProc) &&
               Get(glFinish, "glFinish", getProc) && Get(glVertexPointer, "glVertexPointer", getProc) &&
               Get(glNormalPointer, "glNormalPointer", getProc) && Get(glEnable, "glEnable", getProc) &&
               Get(glDepthFunc, "glDepthFunc", getProc) && Get(glViewport, "glViewport", getProc) &&
               Get(glMatrixMode, "glMatrixMode", getProc) && Get(glLoadIdentity, "glLoadIdentity", getProc) &&
               Get(glLoadMatrixf, "glLoadMatrixf", getProc) &&
               Get(glEnableClientState, "glEnableClientState", getProc) && Get(glShadeModel, "glShadeModel", getProc) &&
               Get(glLightfv, "glLightfv", getProc) && Get(glMaterialfv, "glMaterialfv", getProc) &&
               Get(glLightModeli, "glLightModeli", getProc) && Get(glClearColor, "glClearColor", getProc);
    if (!all) return;
    glViewport(0, 0, kW, kH);
    // The renderer's projection: screen = centre + p * d / (d + z), as a clip matrix
    // (column-major).
    const float d = static_cast<float>(kEye), a = 2.0f * (kW / 2) / kW - 1, b = 1 - 2.0f * (kH / 2) / kH;
    const float F = 1.0e4f;
    // With the centre in mid-screen a and b are 0. The point (100, 50, 0) gets clip x 200/1024 and
    // w 1, which is column 612 = 512 + 100. At z = 1000 w is 2 and the offset halves. The minus
    // sign turns y downwards, as OpenGL's rows count from the bottom. F only scales depth, keeping
    // nearer points smaller.
    GLfloat projection[16] = {2.0f / kW, 0, 0, 0, 0, -2.0f / kH, 0, 0, a / d, b / d, 1 / F, 1 / d, a, b, 0, 1};
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(projection);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glShadeModel(GL_FLAT);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    // Turning y over reverses the winding, so these triangles show their back faces, which are lit
    // with the normal negated. For the normal (0.2, 0.3, -1) the product with the light direction
    // is then +0.43; one-sided lighting would use -0.43 and leave only the ambient part.
    glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, 1);
    GLfloat position[4] = {0.4f, 0.6f, 0.69f, 0}, white[4] = {0.75f, 0.75f, 0.75f, 1},
            ambient[4] = {0.25f, 0.25f, 0.25f, 1}, colour[4] = {0.78f, 0.59f, 0.35f, 1};
    // The last component 0 makes this a directional light. OpenGL transforms it by the current
    // modelview matrix, so the identity must be loaded before.
    glLightfv(GL_LIGHT0, GL_POSITION, position);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, white);
    glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE, colour);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    glClearColor(0, 0, 0, 1);
    ok = true;
  }
  ~OsMesa() {
    // Runs before the members are destroyed, so the buffer still exists when the context goes.
    if (ctx && destroy) destroy(ctx);
    // The library stays loaded: its threads may outlive the context.
  }
};

OsMesa& Peer() {
  static OsMesa m;
  return m;
}

void RunPeer(benchmark::State& state, const Triangles& t) {
  OsMesa& m = Peer();
  if (!m.ok) {
    state.SkipWithError("OSMesa is not installed (Debian: libosmesa6-dev); bench/osmesa_compare installs it");
    return;
  }
  // OpenGL keeps only the addresses of these arrays, so both vectors must live unchanged until the
  // last draw.
  std::vector<float> points(t.points.begin(), t.points.end());
  std::vector<float> normals;
  normals.reserve(t.normals.size() * 3);
  for (int32_t i = 0; i < t.count; ++i)
    for (int k = 0; k < 3; ++k)
      for (int c = 0; c < 3; ++c) normals.push_back(static_cast<float>(t.normals[3 * i + c]));
  m.glVertexPointer(3, GL_FLOAT, 0, points.data());
  m.glNormalPointer(GL_FLOAT, 0, normals.data());
  for (auto _ : state) {
    m.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    m.glDrawArrays(GL_TRIANGLES, 0, t.count * 3);
    // Waits for the drawing to end; without it the time could cover little more than handing over
    // the commands.
    m.glFinish();
  }
  int64_t covered = 0;
  // Tests colour rather than alpha, since the clear colour is black with alpha 1 and alpha would
  // count every pixel.
  for (size_t i = 0; i < m.buffer.size(); i += 4) covered += (m.buffer[i] | m.buffer[i + 1] | m.buffer[i + 2]) != 0;
  state.counters["covered_pixels"] = static_cast<double>(covered);
  if (covered == 0) state.SkipWithError("OSMesa drew nothing");
  state.SetItemsProcessed(state.iterations() * t.count);
}

void BM_OsMesaSmallTriangles(benchmark::State& state) {
  static const Triangles t = SmallTriangles();
  RunPeer(state, t);
}

void BM_OsMesaFullScreenFill(benchmark::State& state) {
  static const Triangles t = FullScreenTriangles();
  RunPeer(state, t);
  // Same formula as for the other renderer, so the two rates compare directly.
  state.counters["pixels_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * t.count * kW * kH, benchmark::Counter::kIsRate);
}

}  // namespace

// Wall-clock time: Mesa may rasterise on several threads.
BENCHMARK(BM_GlimraSmallTriangles)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OsMesaSmallTriangles)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GlimraFullScreenFill)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OsMesaFullScreenFill)->Unit(benchmark::kMillisecond)->UseRealTime();
