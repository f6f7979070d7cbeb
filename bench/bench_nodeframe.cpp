// A render node's frame end to end: a document of one smooth vertex-grid mesh shown in
// an 800 x 450 render view, rendered final at a job's size (another size than the
// view's) and written as a Windows bitmap, as a node renders a frame of a job: the
// output size, the image format writing the bitmap and an output stream set around the
// model's final render (as netrender/front/NetJobs.cpp's NetOutputSize sets them), the
// frame written as the node's WriteNetFrame writes it (whole or not at all, not waited
// for on its way to the disk).
//
// The peer is Mesa's software rasteriser (OSMesa, llvmpipe on its own threads) drawing
// the same triangles, smooth and lit, in a frame of the same size, then a plain write of
// as many bytes as the bitmap holds (open, write, close). Both write new files, as a
// node writes each frame of a job to a file of its own. Each case runs the two in
// turns, one frame of each an iteration, so that a busy machine weighs on both alike,
// and reports their wall times (ours_ms, mesa_ms), the ratio (the goal is at most 0.5),
// the processor time of all threads a frame (ours_cpu_ms, mesa_cpu_ms) and the pixels
// each covered (the same to within the edge pixels). The bitmap written is read back
// and checked: its size, its header and its covered pixels.
//
// Cases: 100,000 triangles at 960 x 540, 1920 x 1080 and 3840 x 2160; 25,000 and
// 400,000 triangles at 1920 x 1080.
//
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DZENTORA_TESTS=OFF -DZENTORA_BENCH=ON
//   cmake --build build-bench --target bench_nodeframe glimra8 && build-bench/bench/bench_nodeframe
// BENCH_NODEFRAME_PICTURES=<folder> keeps each case's bitmap there, to compare two
// builds byte for byte.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/BenchDocument.h"
#include "interchange/ImageOutput.h"
#include "model/document/CGModel.h"
#include "model/views/CGView.h"
#include "model/services/RenderServices.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Mat.h"
#include "platform/korvath/Memory.h"
#include "platform/korvath/Stream.h"
#include "render/CGRenderView.h"
#include "render/RendererFacade.h"
#include "surfaces/meshes/CPolyMesh.h"
#include "surfaces/SurfaceRecordOps.h"
#include "surfaces/SurfaceRecords.h"

namespace {

constexpr int32_t kViewW = 800, kViewH = 450;
constexpr double kEye = 1000;

long PageFaults() {
  rusage use{};
  getrusage(RUSAGE_SELF, &use);
  return use.ru_minflt + use.ru_majflt;
}

double ProcessMs() {
  rusage use{};
  getrusage(RUSAGE_SELF, &use);
  return (use.ru_utime.tv_sec + use.ru_stime.tv_sec) * 1e3 + (use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e3;
}

// A rippled sheet of rows x columns points filling most of the view, with its normals.
MemHandle RippledGrid(int32_t rows, int32_t columns) {
  const MemHandle g = NewGridMesh(kMeshPoints | kMeshNormals, 0, rows, columns);
  double *p = nullptr, *n = nullptr;
  GetGridMeshArrays(MemHandleDref(g), &p, &n, nullptr, nullptr);
  for (int32_t r = 0; r < rows; ++r)
    for (int32_t c = 0; c < columns; ++c) {
      const int64_t i = int64_t{r} * columns + c;
      const double x = -5.2 + 10.4 * c / (columns - 1), y = -2.9 + 5.8 * r / (rows - 1);
      p[3 * i] = x;
      p[3 * i + 1] = y;
      p[3 * i + 2] = 0.3 * std::sin(1.7 * x) * std::cos(1.3 * y);
      const double dx = 0.51 * std::cos(1.7 * x) * std::cos(1.3 * y), dy = -0.39 * std::sin(1.7 * x) * std::sin(1.3 * y);
      const double len = std::sqrt(dx * dx + dy * dy + 1);
      n[3 * i] = -dx / len;
      n[3 * i + 1] = -dy / len;
      n[3 * i + 2] = 1 / len;
    }
  UpdateGridMeshBounds(MemHandleDref(g));
  return g;
}

const RenderServices* gRealServices = nullptr;
std::vector<double>* gMatrix = nullptr;

void TakeMatrix() {
  double m[16];
  gRealServices->getMatrix(m);
  gMatrix->assign(m, m + 16);
}

// One document of a mesh of rows x columns points; its triangles in view space for
// the peer.
struct Document {
  CGModel* model = nullptr;
  int32_t rows = 0, columns = 0;
  std::vector<float> points, normals;  // 9 a triangle, view space
  bool ok = false;

  Document(int32_t r, int32_t c) : rows(r), columns(c) {
    static const bool started = StartBenchDocuments() != nullptr;
    if (!started) return;
    double tilted[16];
    MatIdent(4, tilted);
    MatPostRotateX(-0.35, tilted);
    CGView* view = nullptr;
    model = NewBenchDocument(tilted, kViewW, kViewH, RSTYLE_SMOOTH, &view);
    if (model == nullptr) return;
    model->currentView = view;
    auto* mesh = CObject::New<CPolyMesh>();
    mesh->InitGeoObj(model->objectRoot);
    const MemHandle grid = RippledGrid(rows, columns);
    mesh->AttachGrid(grid);
    for (int32_t k = 1; k < kErrClassCount; ++k) ResetErrorHandler(k);

    // The whole matrix the mesh is drawn with, taken from one final render at the view's size.
    std::vector<double> matrix;
    static RenderServices collecting;
    gRealServices = GetRenderServices();
    collecting = *gRealServices;
    collecting.drawPolyMesh = [](MemHandle g) {
      TakeMatrix();
      gRealServices->drawPolyMesh(g);
    };
    gMatrix = &matrix;
    SetRenderServices(&collecting);
    model->RenderFinal();
    SetRenderServices(gRealServices);
    gMatrix = nullptr;
    if (matrix.size() != 16 || model->GetLastRenderResult() != kRdrFinalFinished) return;

    double *p = nullptr, *n = nullptr;
    GetGridMeshArrays(MemHandleDref(grid), &p, &n, nullptr, nullptr);
    const double* m = matrix.data();
    auto put = [&](int64_t i) {
      const double* q = p + 3 * i;
      const double* u = n + 3 * i;
      for (int k = 0; k < 3; ++k) {
        points.push_back(static_cast<float>(q[0] * m[k] + q[1] * m[4 + k] + q[2] * m[8 + k] + m[12 + k]));
        normals.push_back(static_cast<float>(u[0] * m[k] + u[1] * m[4 + k] + u[2] * m[8 + k]));
      }
    };
    for (int32_t y = 0; y + 1 < rows; ++y)
      for (int32_t x = 0; x + 1 < columns; ++x) {
        const int64_t a = int64_t{y} * columns + x, b = a + 1, d = a + columns, e = d + 1;
        for (int64_t i : {a, b, e, a, e, d}) put(i);
      }
    ok = true;
  }
  int64_t Triangles() const { return int64_t{rows - 1} * (columns - 1) * 2; }
  CGRenderView* View() const { return static_cast<CGRenderView*>(model->renderViews.front()); }
};

// ---- Ours: the node's frame ------------------------------------------------------------

std::string gFramePath;

int32_t WriteBitmapFrame(const RdrImage* image) {
  return image == nullptr ? 1 : WriteImageFile(*image, ImageFileKind::Bmp, gFramePath, FileSync::CacheOnly);
}
RdrImageFormat gBitmapFormat{&WriteBitmapFrame};

// The job's size, the bitmap writer and an output stream around the model's final
// render, as the node has them; true when the frame was rendered and written.
bool NodeFrame(Document& doc, int32_t width, int32_t height, const std::string& path) {
  gFramePath = path;
  CGRenderView* view = doc.View();
  view->EnterRenderView();
  int32_t savedWidth = 0, savedHeight = 0;
  RdrGetOutputResolution(&savedWidth, &savedHeight);
  const int32_t stream = NewStream(kStreamFile);
  if (stream >= 0) SetStreamName(stream, path.c_str());
  const int32_t savedStream = SetOutputStream(stream);
  RdrSetOutputResolution(width, height);
  RdrSetImageFormat(&gBitmapFormat);
  doc.model->RenderFinal();
  RdrSetImageFormat(nullptr);
  if (savedWidth > 0 && savedHeight > 0) RdrSetOutputResolution(savedWidth, savedHeight);
  SetOutputStream(savedStream);
  if (stream >= 0) ReleaseStream(stream);
  view->LeaveRenderView();
  return doc.model->GetLastRenderResult() == kRdrFinalFinished;
}

// ---- The peer: OSMesa, then a plain write ------------------------------------------------

using GlEnum = unsigned int;
constexpr GlEnum kGlRgba = 0x1908, kGlUnsignedByte = 0x1401, kGlDepthTest = 0x0B71, kGlTriangles = 4,
                 kGlVertexArray = 0x8074, kGlNormalArray = 0x8075, kGlFloat = 0x1406, kGlLighting = 0x0B50,
                 kGlLight0 = 0x4000, kGlSmooth = 0x1D01, kGlProjection = 0x1701, kGlModelview = 0x1700,
                 kGlLequal = 0x0203, kGlPosition = 0x1203, kGlDiffuse = 0x1201, kGlAmbient = 0x1200,
                 kGlFrontAndBack = 0x0408, kGlAmbientAndDiffuse = 0x1602, kGlTwoSide = 0x0B52, kGlNormalize = 0x0BA1;

struct Mesa {
  void* lib = nullptr;
  void* (*create)(GlEnum, int, int, int, void*) = nullptr;
  unsigned char (*makeCurrent)(void*, void*, GlEnum, int, int) = nullptr;
  void (*destroy)(void*) = nullptr;
  void* (*getProc)(const char*) = nullptr;
  void* Get(const char* name) const {
    void* f = getProc != nullptr ? getProc(name) : nullptr;
    return f != nullptr ? f : dlsym(lib, name);
  }
  Mesa() {
    for (const char* name : {"libOSMesa.so.8", "libOSMesa.so.6", "libOSMesa.so"})
      if ((lib = dlopen(name, RTLD_NOW | RTLD_LOCAL)) != nullptr) break;
    if (lib == nullptr) return;
    create = reinterpret_cast<decltype(create)>(dlsym(lib, "OSMesaCreateContextExt"));
    makeCurrent = reinterpret_cast<decltype(makeCurrent)>(dlsym(lib, "OSMesaMakeCurrent"));
    destroy = reinterpret_cast<decltype(destroy)>(dlsym(lib, "OSMesaDestroyContext"));
    getProc = reinterpret_cast<decltype(getProc)>(dlsym(lib, "OSMesaGetProcAddress"));
  }
};

struct MesaFrame {
  Mesa mesa;
  void* ctx = nullptr;
  std::vector<uint8_t> buffer;
  void (*clear)(unsigned) = nullptr;
  void (*drawArrays)(GlEnum, int, int) = nullptr;
  void (*finish)() = nullptr;
  int32_t count = 0;

  // False when OSMesa is missing or lacks an entry.
  bool Open(const Document& doc, int32_t width, int32_t height) {
    if (mesa.create == nullptr || mesa.makeCurrent == nullptr || mesa.destroy == nullptr) return false;
    ctx = mesa.create(kGlRgba, 24, 0, 0, nullptr);
    buffer.assign(static_cast<size_t>(width) * height * 4, 0);
    if (ctx == nullptr || !mesa.makeCurrent(ctx, buffer.data(), kGlUnsignedByte, width, height)) return false;
    clear = reinterpret_cast<decltype(clear)>(mesa.Get("glClear"));
    drawArrays = reinterpret_cast<decltype(drawArrays)>(mesa.Get("glDrawArrays"));
    finish = reinterpret_cast<decltype(finish)>(mesa.Get("glFinish"));
    auto viewport = reinterpret_cast<void (*)(int, int, int, int)>(mesa.Get("glViewport"));
    auto matrixMode = reinterpret_cast<void (*)(GlEnum)>(mesa.Get("glMatrixMode"));
    auto loadMatrix = reinterpret_cast<void (*)(const float*)>(mesa.Get("glLoadMatrixf"));
    auto loadIdentity = reinterpret_cast<void (*)()>(mesa.Get("glLoadIdentity"));
    auto enable = reinterpret_cast<void (*)(GlEnum)>(mesa.Get("glEnable"));
    auto depthFunc = reinterpret_cast<void (*)(GlEnum)>(mesa.Get("glDepthFunc"));
    auto shadeModel = reinterpret_cast<void (*)(GlEnum)>(mesa.Get("glShadeModel"));
    auto lightfv = reinterpret_cast<void (*)(GlEnum, GlEnum, const float*)>(mesa.Get("glLightfv"));
    auto materialfv = reinterpret_cast<void (*)(GlEnum, GlEnum, const float*)>(mesa.Get("glMaterialfv"));
    auto lightModeli = reinterpret_cast<void (*)(GlEnum, int)>(mesa.Get("glLightModeli"));
    auto clientState = reinterpret_cast<void (*)(GlEnum)>(mesa.Get("glEnableClientState"));
    auto vertexPointer = reinterpret_cast<void (*)(int, GlEnum, int, const void*)>(mesa.Get("glVertexPointer"));
    auto normalPointer = reinterpret_cast<void (*)(GlEnum, int, const void*)>(mesa.Get("glNormalPointer"));
    auto clearColor = reinterpret_cast<void (*)(float, float, float, float)>(mesa.Get("glClearColor"));
    if (!clear || !drawArrays || !finish || !viewport || !matrixMode || !loadMatrix || !loadIdentity || !enable ||
        !depthFunc || !shadeModel || !lightfv || !materialfv || !lightModeli || !clientState || !vertexPointer ||
        !normalPointer || !clearColor)
      return false;
    viewport(0, 0, width, height);
    // The view's projection, screen = centre + p d / (d + z), scaled as the final
    // render fits the view to the output: one scale, the largest showing the whole view.
    const double scale = std::min(static_cast<double>(width) / kViewW, static_cast<double>(height) / kViewH);
    const auto d = static_cast<float>(kEye);
    const float far = 1.0e4f;
    const float projection[16] = {static_cast<float>(2 * scale / width), 0, 0, 0, 0, static_cast<float>(-2 * scale / height),
                                  0, 0, 0, 0, 1 / far, 1 / d, 0, 0, 0, 1};
    matrixMode(kGlProjection);
    loadMatrix(projection);
    matrixMode(kGlModelview);
    loadIdentity();
    enable(kGlDepthTest);
    depthFunc(kGlLequal);
    shadeModel(kGlSmooth);
    enable(kGlLighting);
    enable(kGlNormalize);
    enable(kGlLight0);
    lightModeli(kGlTwoSide, 1);
    const float colour[4] = {0.78f, 0.59f, 0.35f, 1}, ambient[4] = {0.25f, 0.25f, 0.25f, 1};
    const float place[4] = {-600, -400, -200, 1}, strong[4] = {0.75f, 0.75f, 0.75f, 1};
    materialfv(kGlFrontAndBack, kGlAmbientAndDiffuse, colour);
    lightfv(kGlLight0, kGlPosition, place);
    lightfv(kGlLight0, kGlDiffuse, strong);
    lightfv(kGlLight0, kGlAmbient, ambient);
    clientState(kGlVertexArray);
    clientState(kGlNormalArray);
    clearColor(1, 1, 1, 0);
    vertexPointer(3, kGlFloat, 0, doc.points.data());
    normalPointer(kGlFloat, 0, doc.normals.data());
    count = static_cast<int32_t>(doc.points.size() / 3);
    return true;
  }
  void Draw() {
    clear(0x4000 | 0x0100);
    drawArrays(kGlTriangles, 0, count);
    finish();
  }
  int64_t Covered() const {
    int64_t covered = 0;
    for (size_t i = 3; i < buffer.size(); i += 4) covered += buffer[i] != 0;
    return covered;
  }
  ~MesaFrame() {
    if (ctx != nullptr) mesa.destroy(ctx);
  }
};

bool PlainWrite(const std::string& path, const std::vector<uint8_t>& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return ::close(fd) == 0 && done == bytes.size();
}

// ---- The check of our bitmap --------------------------------------------------------------

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

uint32_t At32(const std::vector<uint8_t>& b, size_t i) {
  return b[i] | (b[i + 1] << 8) | (b[i + 2] << 16) | (static_cast<uint32_t>(b[i + 3]) << 24);
}

// The pixels not of the white background in a 24- or 32-bit bitmap of the size; -1 when
// the file is not such a bitmap.
int64_t BitmapCovered(const std::vector<uint8_t>& b, int32_t width, int32_t height) {
  if (b.size() < 54 || b[0] != 'B' || b[1] != 'M' || At32(b, 2) != b.size()) return -1;
  const auto w = static_cast<int32_t>(At32(b, 18)), h = static_cast<int32_t>(At32(b, 22));
  const uint32_t bits = b[28] | (b[29] << 8);
  if (w != width || std::abs(h) != height || (bits != 24 && bits != 32)) return -1;
  const size_t stride = ((static_cast<size_t>(w) * bits + 31) / 32) * 4, offset = At32(b, 10);
  if (offset + stride * static_cast<size_t>(std::abs(h)) != b.size()) return -1;
  int64_t covered = 0;
  for (int32_t y = 0; y < std::abs(h); ++y)
    for (int32_t x = 0; x < w; ++x) {
      const uint8_t* p = b.data() + offset + y * stride + static_cast<size_t>(x) * bits / 8;
      covered += (p[0] & p[1] & p[2]) != 255;
    }
  return covered;
}

// ---- The cases ---------------------------------------------------------------------------

Document& DocumentOf(int32_t triangles) {
  // 16:9 grids of two triangles a quad: 25,000, 100,000 and 400,000 triangles.
  static Document small(101, 126), middle(201, 251), large(401, 501);
  return triangles <= 25000 ? small : triangles <= 100000 ? middle : large;
}

void BM_NodeFrameOverMesa(benchmark::State& state) {
  const auto width = static_cast<int32_t>(state.range(0)), height = static_cast<int32_t>(state.range(1));
  Document& doc = DocumentOf(static_cast<int32_t>(state.range(2)));
  if (!doc.ok) {
    state.SkipWithError("the document could not be made");
    return;
  }
  MesaFrame peer;
  if (!peer.Open(doc, width, height)) {
    state.SkipWithError("OSMesa is not installed or lacks an entry (Debian: libosmesa6; bench/osmesa_compare)");
    return;
  }
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("bench_nodeframe-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  const std::string ours = (folder / "frame.bmp").string(), plain = (folder / "plain.bmp").string();
  // One frame first, so that the plain write has the bitmap's bytes.
  if (!NodeFrame(doc, width, height, ours)) {
    state.SkipWithError("the node's frame failed");
    std::filesystem::remove_all(folder);
    return;
  }
  const std::vector<uint8_t> first = ReadFile(ours);
  double oursTime = 0, mesaTime = 0, oursCpu = 0, mesaCpu = 0;
  long oursFaults = 0;
  bool written = true;
  for (auto _ : state) {
    // Each frame goes to a new file, as a job's frames each have their own name: the
    // files of the turn before are removed first, in neither's time, so that neither
    // write pays for letting go of an old file of that name.
    std::filesystem::remove(ours);
    std::filesystem::remove(plain);
    const double c0 = ProcessMs();
    const long f0 = PageFaults();
    const auto t0 = std::chrono::steady_clock::now();
    written = NodeFrame(doc, width, height, ours) && written;
    const auto t1 = std::chrono::steady_clock::now();
    const double c1 = ProcessMs();
    oursFaults += PageFaults() - f0;
    peer.Draw();
    written = PlainWrite(plain, first) && written;
    const auto t2 = std::chrono::steady_clock::now();
    const double c2 = ProcessMs();
    oursTime += std::chrono::duration<double>(t1 - t0).count();
    mesaTime += std::chrono::duration<double>(t2 - t1).count();
    oursCpu += c1 - c0;
    mesaCpu += c2 - c1;
  }
  const std::vector<uint8_t> last = ReadFile(ours);
  const int64_t covered = BitmapCovered(last, width, height);
  if (const char* keep = getenv("BENCH_NODEFRAME_PICTURES"); keep != nullptr)
    std::filesystem::copy_file(ours,
                               std::string(keep) + "/frame-" + std::to_string(doc.Triangles()) + "-" +
                                   std::to_string(width) + ".bmp",
                               std::filesystem::copy_options::overwrite_existing);
  std::filesystem::remove_all(folder);
  const double n = static_cast<double>(state.iterations());
  state.counters["ours_ms"] = 1000 * oursTime / n;
  state.counters["mesa_ms"] = 1000 * mesaTime / n;
  state.counters["ratio"] = mesaTime > 0 ? oursTime / mesaTime : 0;
  state.counters["ours_cpu_ms"] = oursCpu / n;
  state.counters["mesa_cpu_ms"] = mesaCpu / n;
  state.counters["ours_page_faults"] = static_cast<double>(oursFaults) / n;
  state.counters["covered_pixels"] = static_cast<double>(covered);
  state.counters["mesa_covered_pixels"] = static_cast<double>(peer.Covered());
  state.counters["triangles"] = static_cast<double>(doc.Triangles());
  if (!written) state.SkipWithError("a frame was not written");
  else if (last != first) state.SkipWithError("the frames differ from one another");
  else if (covered <= 0) state.SkipWithError("the bitmap is not the frame");
  else if (std::abs(covered - peer.Covered()) > covered / 500) state.SkipWithError("Mesa covered other pixels");
}
BENCHMARK(BM_NodeFrameOverMesa)
    ->ArgNames({"w", "h", "triangles"})
    ->Args({960, 540, 100000})
    ->Args({1920, 1080, 100000})
    ->Args({3840, 2160, 100000})
    ->Args({1920, 1080, 25000})
    ->Args({1920, 1080, 400000})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(10);

}  // namespace
