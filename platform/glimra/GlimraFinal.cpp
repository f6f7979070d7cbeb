#include "platform/glimra/GlimraFinal.h"

#include <sched.h>
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <thread>

#include "platform/glimra/GlimraImage.h"
#include "platform/glimra/GlimraPicture.h"
#include "platform/korvath/Memory.h"
#include "platform/korvath/TextureMaps.h"

namespace glimra {

namespace {

constexpr int32_t kFinalBandRows = 16;
constexpr int32_t kFinalMaxSamples = 4;
// How many pixels ahead of the shading the next face's corners are fetched.
constexpr int32_t kFinalLookAhead = 8;
// How many of a band's entries ahead of its depth walk their bytes are fetched.
constexpr size_t kFinalEntriesAhead = 4;
// Triangles set up together by one worker, at most.
constexpr size_t kFinalChunkTriangles = 4096;

// The size of pieces of at most `most` of `items` each, made as many as a multiple of
// the threads when there is more than one, so that each thread takes as many and none
// idles through the last round of a phase.
int64_t FinalPieceSize(int64_t items, int64_t most) {
  const int64_t threads = FinalThreads();
  int64_t pieces = (items + most - 1) / most;
  if (pieces > 1 && threads > 1) pieces = (pieces + threads - 1) / threads * threads;
  return std::max<int64_t>(1, (items + pieces - 1) / std::max<int64_t>(1, pieces));
}

#if defined(__x86_64__) && !defined(__clang__)
#define FINAL_WIDE_LANES __attribute__((target_clones("avx2", "default")))
#else
#define FINAL_WIDE_LANES
#endif

// Four lanes of the depth test.
typedef double FinalLanesD __attribute__((vector_size(32)));
typedef float FinalLanesF __attribute__((vector_size(16)));
typedef int32_t FinalLanesI __attribute__((vector_size(16)));
typedef int32_t FinalLanesI8 __attribute__((vector_size(32)));

// The size of each of four doubles, by clearing their signs: what a comparison of the
// size sees is the same as with the negation where the value is below zero.
__attribute__((always_inline)) inline void FinalAbs4(FinalLanesD& v) {
  typedef int64_t FinalLanesBits __attribute__((vector_size(32)));
  FinalLanesBits bits;
  std::memcpy(&bits, &v, sizeof bits);
  bits &= INT64_MAX;
  std::memcpy(&v, &bits, sizeof v);
}

// Whether the test of any of four double lanes held: one sign mask, not a lane at a time.
// By reference: clang warns of a 32-byte vector passed by value without AVX.
template <typename Mask>
__attribute__((always_inline)) inline bool FinalAny4(const Mask& m) {
#if defined(__SSE2__)
  typedef double FinalLanes2 __attribute__((vector_size(16)));
  const auto both = __builtin_shufflevector(m, m, 0, 1) | __builtin_shufflevector(m, m, 2, 3);
  return __builtin_ia32_movmskpd(std::bit_cast<FinalLanes2>(both)) != 0;
#else
  return (m[0] | m[1] | m[2] | m[3]) != 0;
#endif
}

// How many of four int32 lanes' tests hold from the first on, up to the first that fails.
__attribute__((always_inline)) inline int32_t FinalRunOf4(const FinalLanesI& m) {
#if defined(__SSE2__)
  const auto bits = static_cast<uint32_t>(__builtin_ia32_movmskps(std::bit_cast<FinalLanesF>(m)));
  return std::countr_one(bits);
#else
  int32_t run = 0;
  while (run < 4 && m[run] != 0) ++run;
  return run;
#endif
}

// The sign bits of eight int32 lanes as a mask, lane 0 the lowest bit.
__attribute__((always_inline)) inline uint32_t FinalMask8(const FinalLanesI8& m) {
#if defined(__SSE2__)
  const FinalLanesI lo = __builtin_shufflevector(m, m, 0, 1, 2, 3), hi = __builtin_shufflevector(m, m, 4, 5, 6, 7);
  return static_cast<uint32_t>(__builtin_ia32_movmskps(std::bit_cast<FinalLanesF>(lo))) |
         static_cast<uint32_t>(__builtin_ia32_movmskps(std::bit_cast<FinalLanesF>(hi))) << 4;
#else
  uint32_t bits = 0;
  for (int l = 0; l < 8; ++l) bits |= static_cast<uint32_t>(m[l] < 0) << l;
  return bits;
#endif
}

// ---- texture maps ----

// The bound map's picture: its file (PNG or Windows bitmap) or the bitmap registered
// from memory. Empty when it cannot be read.
FinalTexture FinalLoadTexture(int32_t map) {
  FinalTexture t;
  std::string name, path;
  MemHandle dib = 0;
  if (GetTextureMapInfo(map, &name, &path, &dib) == 0) return t;
  if (dib != 0 && MemHandleValid(dib)) {
    const int32_t size = MemHandleSize(dib);
    const auto* bytes = static_cast<const uint8_t*>(MemHandleLock(dib));
    if (bytes != nullptr && size > 0 && !FinalReadDib(bytes, static_cast<size_t>(size), 0, t)) t = FinalTexture{};
    MemHandleUnlock(dib);
    return t;
  }
  if (path.empty()) return t;
  return FinalReadPicture(path);
}

// The texel under (u, v): v = 0 is the bottom of the picture. Values outside 0..1 repeat.
void FinalTexel(const FinalTexture& t, double u, double v, double* rgb) {
  if (u < 0 || u > 1) u -= std::floor(u);
  if (v < 0 || v > 1) v -= std::floor(v);
  const int32_t x = std::min(t.width - 1, static_cast<int32_t>(u * t.width));
  const int32_t y = std::min(t.height - 1, static_cast<int32_t>((1.0 - v) * t.height));
  const uint32_t c = t.rgb[static_cast<size_t>(y) * t.width + x];
  rgb[0] = ((c >> 16) & 0xFF) / 255.0;
  rgb[1] = ((c >> 8) & 0xFF) / 255.0;
  rgb[2] = (c & 0xFF) / 255.0;
}

// ---- lights in view space ----

struct FinalLight {
  int32_t type;
  double colour[3];  // colour times intensity
  double place[3];   // a point light's place, or the way to a distant light
  double axis[3];    // a spot light's beam
  RdrLightInstance beam;  // its cone and reach
};

std::vector<FinalLight> FinalLights(const Device& d, double* ambient) {
  std::vector<FinalLight> lights;
  ambient[0] = ambient[1] = ambient[2] = 0;
  const Mat& cam = d.camera;
  for (void* l : d.lights) {
    const auto* light = static_cast<const RdrLightInstance*>(l);
    if (light == nullptr || light->marker != kRdrLightInstanceMarker) continue;
    double colour[3];
    bool finite = std::isfinite(light->intensity);
    for (int k = 0; k < 3; ++k) {
      colour[k] = static_cast<double>(light->colour[k]) * light->intensity;
      finite = finite && std::isfinite(colour[k]);
    }
    if (!finite) continue;
    const float* t = light->transform;
    FinalLight v{light->type, {colour[0], colour[1], colour[2]}, {0, 0, 0}, {0, 0, -1}, *light};
    if (light->type == kRdrLightPoint) {
      for (int k = 0; k < 3; ++k) v.place[k] = t[9] * cam[k] + t[10] * cam[4 + k] + t[11] * cam[8 + k] + cam[12 + k];
      if (!BeamInView(t, cam, v.axis)) v.beam.cone = 0.0f;
    } else if (light->type == kRdrLightDistant) {
      double len = 0;
      for (int k = 0; k < 3; ++k) {
        v.place[k] = t[6] * cam[k] + t[7] * cam[4 + k] + t[8] * cam[8 + k];
        len += v.place[k] * v.place[k];
      }
      len = std::sqrt(len);
      if (!(len > 0)) continue;
      for (double& c : v.place) c /= len;
    } else {
      for (int k = 0; k < 3; ++k) ambient[k] += colour[k];
      continue;
    }
    lights.push_back(v);
  }
  if (lights.empty() && ambient[0] == 0 && ambient[1] == 0 && ambient[2] == 0)
    // A scene without lights: from the eye.
    lights.push_back(FinalLight{kRdrLightDistant, {1, 1, 1}, {0, 0, -1}, {0, 0, -1}, RdrLightInstance{}});
  return lights;
}

// ---- the triangles on the screen ----

// Not a colour (those have no top byte): a face whose pixels are lit one by one.
constexpr uint32_t kFinalColourVaries = 0x01000000u;

struct FinalSetup {
  double x[3], y[3], z[3];  // screen; vertex order with a positive area
  int32_t corner[3];        // which vertex of the triangle each is
  double q[3];              // 1 / w of each vertex for perspective-correct values
  double A[3], B[3], C[3];  // edge functions, edge k opposite vertex k
  double area;
  int32_t x0, y0, x1, y1;   // pixel bounds, clipped to the view
};

// What a band's walk needs of one seen triangle: each band keeps its own packed copies,
// so that it streams them in order instead of reaching into the whole scene.
struct FinalRaster {
  // Left unset when made: the set-up fills every field.
  FinalRaster() {}
  double A[3], B[3], C[3];  // the setup's edge functions
  double zdx, zdy, zc;      // depth across the screen
  double q[3];
  int32_t corner[3];
  int32_t x0, y0, x1, y1;
  int32_t t;     // the scene's triangle
  int32_t name;  // its pick name
  uint32_t colour;  // its colour when the same all over it, else kFinalColourVaries
};

// The setup of one run of the scene's triangles: for each band the seen ones that reach
// it, in the scene's order. Each band keeps its own packed copies, so that its walk
// streams them instead of reaching across the whole scene.
struct FinalChunk {
  std::vector<std::vector<FinalRaster>> bands;
};

struct FinalJob {
  Device* device;
  const FinalScene* scene;
  const FinalFrame* frame;
  std::vector<FinalChunk>* chunks;
  int32_t chunkCount;
  size_t chunkTriangles;
  int32_t bandCount;
  std::vector<FinalLight> lights;
  double ambient[3];
  std::map<int32_t, FinalTexture> textures;
  int32_t samples;  // per pixel side
  bool parallel;
  bool steadyLights;  // no light whose way differs from pixel to pixel
  // No spot's cone nor light's reach, which share a light's strength out pixel by
  // pixel: the one-pixel path works those out.
  bool laneLights;
  // Lights of modest, non-negative strength (and ambient light): the batch may light
  // in float, checking each value against the double arithmetic's rounding.
  bool narrowLights;
  // The view's pending clear, left to the bands: each clears its rows before it draws
  // into them, whether it renders or, once stopped, passes over them.
  bool clearRows;
  // The image whose rows each band makes once drawn, or null.
  ImageRows* image = nullptr;
  double eye;
  std::atomic<int32_t> nextChunk{0};
  std::atomic<int32_t> chunksDone{0};
  std::atomic<int32_t> nextBand{0};
  std::atomic<int32_t> bandsDone{0};
  std::atomic<bool> stop{false};
  // Kept with the job: a worker that comes round only after the render is over still
  // looks at the counts, finds nothing left and leaves.
  std::mutex mutex;
  std::condition_variable setUp, wake;
};

// The colour of triangle t seen at the screen point, 0..1.
void FinalShade(const FinalJob& job, const FinalRaster& s, double sx, double sy, double* out) {
  const FinalTriangle& tri = job.scene->triangles[static_cast<size_t>(s.t)];
  const FinalMaterial& m = job.scene->materials[static_cast<size_t>(tri.material)];
  // The corners' weights: each edge's distance (the area it spans with the point, which
  // the sum divides out) over the corner's depth. One division per pixel, not one per
  // weight: a product by the reciprocal differs from the quotient only in the last bit.
  double w[3], sum = 0;
  for (int k = 0; k < 3; ++k) {
    w[k] = std::max(0.0, s.A[k] * sx + s.B[k] * sy + s.C[k]) * s.q[k];
    sum += w[k];
  }
  const double toSum = sum > 0 ? 1.0 / sum : 1.0;
  double p[3] = {0, 0, 0}, n[3] = {0, 0, 0}, uv[2] = {0, 0};
  for (int k = 0; k < 3; ++k) {
    const FinalVertex& v = tri.v[s.corner[k]];
    const double f = w[k] * toSum;
    for (int c = 0; c < 3; ++c) {
      p[c] += f * v.p[c];
      n[c] += f * v.n[c];
    }
    uv[0] += f * v.uv[0];
    uv[1] += f * v.uv[1];
  }
  // The way to the eye; made a unit only where its length matters (a normal that
  // vanished, a highlight), since which side faces the eye does not depend on it.
  double view[3] = {0, 0, -1};
  bool viewUnit = job.parallel;
  if (!job.parallel) {
    view[0] = -p[0];
    view[1] = -p[1];
    view[2] = -job.eye - p[2];
  }
  auto viewToUnit = [&] {
    if (viewUnit) return;
    viewUnit = true;
    const double vl = std::sqrt(view[0] * view[0] + view[1] * view[1] + view[2] * view[2]);
    if (vl > 0)
      for (double& c : view) c /= vl;
  };
  double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  if (!(len > 0)) {
    viewToUnit();
    n[0] = view[0], n[1] = view[1], n[2] = view[2];
    len = 1;
  }
  const double toLen = 1.0 / len;
  for (double& c : n) c *= toLen;
  // Both sides of a face are lit: the seen side faces the eye.
  if (n[0] * view[0] + n[1] * view[1] + n[2] * view[2] < 0)
    for (double& c : n) c = -c;
  double base[3] = {m.colour[0], m.colour[1], m.colour[2]};
  if (m.textureMap != 0) {
    const auto found = job.textures.find(m.textureMap);
    if (found != job.textures.end() && found->second.width > 0) {
      double texel[3];
      FinalTexel(found->second, uv[0], uv[1], texel);
      for (int c = 0; c < 3; ++c) base[c] *= texel[c];
    }
  }
  if (m.specular > 0) viewToUnit();
  double diffuse[3] = {0, 0, 0}, highlight[3] = {0, 0, 0};
  for (const FinalLight& l : job.lights) {
    double to[3] = {l.place[0], l.place[1], l.place[2]};
    double share = 1.0;
    if (l.type == kRdrLightPoint) {
      double ll = 0;
      for (int c = 0; c < 3; ++c) {
        to[c] -= p[c];
        ll += to[c] * to[c];
      }
      ll = std::sqrt(ll);
      if (!(ll > 0)) continue;
      const double toLength = 1.0 / ll;
      for (double& c : to) c *= toLength;
      share = RdrLightShare(l.beam, ll, -(to[0] * l.axis[0] + to[1] * l.axis[1] + to[2] * l.axis[2]));
      if (!(share > 0)) continue;
    }
    const double lit = n[0] * to[0] + n[1] * to[1] + n[2] * to[2];
    if (!(lit > 0)) continue;
    for (int c = 0; c < 3; ++c) diffuse[c] += l.colour[c] * share * lit;
    if (m.specular > 0) {
      double h[3] = {to[0] + view[0], to[1] + view[1], to[2] + view[2]};
      const double hl = std::sqrt(h[0] * h[0] + h[1] * h[1] + h[2] * h[2]);
      const double nh = hl > 0 ? (n[0] * h[0] + n[1] * h[1] + n[2] * h[2]) / hl : 0;
      if (nh > 0) {
        const double spot = std::pow(nh, m.shininess);
        for (int c = 0; c < 3; ++c) highlight[c] += l.colour[c] * share * spot;
      }
    }
  }
  for (int c = 0; c < 3; ++c) {
    const double v = base[c] * (m.ambient + job.ambient[c] + m.diffuse * diffuse[c]) + m.specular * highlight[c];
    out[c] = std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0;
  }
}

// Square roots of four lanes in place, two at a time by the processor's packed root
// (rounded as std::sqrt rounds) where it has one.
__attribute__((always_inline)) inline void FinalSqrt4(FinalLanesD& v) {
#if defined(__SSE2__)
  typedef double FinalLanes2 __attribute__((vector_size(16)));
  const FinalLanes2 lo = __builtin_ia32_sqrtpd(__builtin_shufflevector(v, v, 0, 1));
  const FinalLanes2 hi = __builtin_ia32_sqrtpd(__builtin_shufflevector(v, v, 2, 3));
  v = __builtin_shufflevector(lo, hi, 0, 1, 2, 3);
#else
  for (int i = 0; i < 4; ++i) v[i] = std::sqrt(v[i]);
#endif
}

// The places and normals of four pixels side by side, (x .. x + 3, sy) with x a pixel's
// centre, on one face: the arithmetic of FinalShade lane by lane (lanes past the face's
// pixels are worked out and left unused).
__attribute__((always_inline)) inline void FinalCorners4(const FinalRaster& s, const FinalTriangle& tri, double x,
                                                         double sy, FinalLanesD* p, FinalLanesD* n) {
  const FinalLanesD zero = {0, 0, 0, 0}, one = {1, 1, 1, 1};
  const FinalLanesD sx = {x, x + 1, x + 2, x + 3};
  FinalLanesD w[3], sum = zero;
  for (int k = 0; k < 3; ++k) {
    const FinalLanesD e = s.A[k] * sx + s.B[k] * sy + s.C[k];
    w[k] = (e > zero ? e : zero) * s.q[k];
    sum += w[k];
  }
  const FinalLanesD toSum = sum > zero ? one / sum : one;
  for (int c = 0; c < 3; ++c) p[c] = n[c] = zero;
  for (int k = 0; k < 3; ++k) {
    const FinalVertex& v = tri.v[s.corner[k]];
    const FinalLanesD f = w[k] * toSum;
    for (int c = 0; c < 3; ++c) {
      p[c] += f * v.p[c];
      n[c] += f * v.n[c];
    }
  }
}

// Four lanes stored at `to`, which need not be aligned.
__attribute__((always_inline)) inline void FinalPut4(double* to, const FinalLanesD& v) {
  std::memcpy(to, &v, sizeof v);
}

// Pixels waiting to be lit, gathered across a band's faces so that the lighting runs
// four pixels at a time without a gap, whatever the faces' widths: each with its place
// and normal as its face gives them, its material, its face and where it goes. A run
// of a face's pixels is stored four lanes at once: each array has room past the batch
// for the lanes past the run and for the padding to eight.
constexpr int32_t kFinalBatch = 256;
typedef int64_t FinalLanesL __attribute__((vector_size(32)));
struct FinalLitBatch {
  double p[3][kFinalBatch + 7];
  double n[3][kFinalBatch + 7];
  int32_t material[kFinalBatch + 7];
  int32_t id[kFinalBatch + 7];
  int64_t at[kFinalBatch + 7];  // the pixel's place in the view's planes
  int32_t count = 0;
};

// Whether a face's pixels can wait in the batch: lit the same way in every lane. A
// texture map, a highlight, a spot's cone or a light's reach need the one-pixel path.
bool FinalLanesFit(const FinalJob& job, const FinalMaterial& m) {
  return m.textureMap == 0 && !(m.specular > 0) && job.laneLights;
}

uint32_t FinalPack(const double* rgb);
void FinalShade(const FinalJob& job, const FinalRaster& s, double sx, double sy, double* out);

typedef float FinalLanes8 __attribute__((vector_size(32)));

// The most lights the float lanes take: a scene with more is lit in double.
constexpr size_t kFinalLaneLights = 8;

// Eight values as floats, from two runs of four doubles.
__attribute__((always_inline)) inline void FinalNarrow8(const FinalLanesD& lo, const FinalLanesD& hi, FinalLanes8& out) {
  out = __builtin_shufflevector(__builtin_convertvector(lo, FinalLanesF), __builtin_convertvector(hi, FinalLanesF), 0, 1,
                                2, 3, 4, 5, 6, 7);
}

__attribute__((always_inline)) inline void FinalSqrt8(FinalLanes8& v) {
#if defined(__SSE2__)
  const FinalLanesF lo = __builtin_ia32_sqrtps(__builtin_shufflevector(v, v, 0, 1, 2, 3));
  const FinalLanesF hi = __builtin_ia32_sqrtps(__builtin_shufflevector(v, v, 4, 5, 6, 7));
  v = __builtin_shufflevector(lo, hi, 0, 1, 2, 3, 4, 5, 6, 7);
#else
  for (int i = 0; i < 8; ++i) v[i] = std::sqrt(v[i]);
#endif
}

// Lights the batch's pixels eight at a time in float where the job allows it (lights
// of modest, non-negative strength, so that nothing cancels): a value that float leaves
// nearer to where the rounding turns than float's error can reach, or whose seen side
// or normal is in doubt, is worked out again in double, so that every pixel gets the
// byte the double arithmetic gives it.
//
// The error, in units u = 2^-24 of float's rounding: the unit normal and the unit way
// to a light each lie within 7u of the double ones in every component (narrowing, the
// sum of squares, the root, the reciprocal, the product), so a cosine within 17u (3u
// more for its three products and two sums), less than 20u; the sum D of up to eight
// lights' strengths L times their cosines then within 30u of the sum of L (a term the
// two arithmetics light differently has a cosine within 20u of zero). The value C x
// (Am + Aj + S x D) of the material's colour C, ambient Am, diffuse share S and the
// ambient light Aj lies within u |C| (5 (|Am| + |Aj|) + 35 |S| sum L) of the double's,
// and its level (x 255 + 0.5) within 255 times that and 2^-15 more. The margin taken
// is twice as much, lane by lane.
__attribute__((always_inline)) inline int32_t FinalLightBatchNarrow(const FinalJob& job, FinalLitBatch& b,
                                                                    int32_t count, Device& d) {
  int32_t redo = 0;
  const FinalLanes8 zero = {0, 0, 0, 0, 0, 0, 0, 0}, one = zero + 1.0f;
  const FinalMaterial* const materials = job.scene->materials.data();
  // The lights' floats spread across the lanes once a batch, not at every eight pixels.
  struct LaneLight {
    FinalLanes8 way[3], colour[3];
    const double* place;
    bool point;
  } lights[kFinalLaneLights];
  // The lights' strengths summed, channel by channel, for the margin.
  FinalLanes8 strength[3] = {zero, zero, zero};
  const auto lightCount = static_cast<int32_t>(job.lights.size());
  for (int32_t k = 0; k < lightCount; ++k) {
    const FinalLight& l = job.lights[static_cast<size_t>(k)];
    lights[k].point = l.type == kRdrLightPoint;
    lights[k].place = l.place;
    for (int c = 0; c < 3; ++c) {
      lights[k].way[c] = zero + static_cast<float>(l.place[c]);
      lights[k].colour[c] = zero + static_cast<float>(l.colour[c]);
      strength[c] += lights[k].colour[c];
    }
  }
  const FinalLanes8 ambientLight[3] = {zero + static_cast<float>(job.ambient[0]),
                                       zero + static_cast<float>(job.ambient[1]),
                                       zero + static_cast<float>(job.ambient[2])};
  constexpr float kLevelUnit = 255.0f * 0x1p-24f;
  // The lanes' material values, and the parts of a level far enough from its rounding
  // turns: twice the error bound above, in levels (a material's value that is not a
  // number leaves no lane sure). Kept from eight pixels to the next of one material.
  int32_t kept = -1;
  FinalLanes8 ambient = zero, share = zero, colours[3] = {zero, zero, zero};
  FinalLanes8 low[3] = {zero, zero, zero}, high[3] = {zero, zero, zero};
  auto setMargins = [&] {
    const FinalLanes8 ambientSize = ambient < zero ? -ambient : ambient, shareSize = share < zero ? -share : share;
    for (int c = 0; c < 3; ++c) {
      const FinalLanes8 colourSize = colours[c] < zero ? -colours[c] : colours[c];
      low[c] = colourSize * (10.0f * (ambientSize + ambientLight[c]) + 70.0f * shareSize * strength[c]) * kLevelUnit +
               0x1p-14f;
      high[c] = 1.0f - low[c];
    }
  };
  for (int32_t i = 0; i < count; i += 8) {
    FinalLanesD p[2][3];
    FinalLanes8 n[3];
    for (int c = 0; c < 3; ++c) {
      FinalLanesD lo, hi;
      std::memcpy(&p[0][c], &b.p[c][i], sizeof lo);
      std::memcpy(&p[1][c], &b.p[c][i + 4], sizeof hi);
      std::memcpy(&lo, &b.n[c][i], sizeof lo);
      std::memcpy(&hi, &b.n[c][i + 4], sizeof hi);
      FinalNarrow8(lo, hi, n[c]);
    }
    // The way to the eye and to each light in double, then narrowed: only the
    // lighting's own steps round as float does.
    FinalLanes8 view[3] = {zero, zero, zero - 1.0f};
    if (!job.parallel) {
      FinalNarrow8(-p[0][0], -p[1][0], view[0]);
      FinalNarrow8(-p[0][1], -p[1][1], view[1]);
      FinalNarrow8(-job.eye - p[0][2], -job.eye - p[1][2], view[2]);
    }
    FinalLanes8 len = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
    FinalSqrt8(len);
    // Lengths whose squares stay far from the smallest and largest floats: no bits lost.
    auto sure = (len > 1e-15f) & (len < 1e15f);
    const FinalLanes8 toLen = one / len;
    for (FinalLanes8& c : n) c *= toLen;
    const FinalLanes8 side = n[0] * view[0] + n[1] * view[1] + n[2] * view[2];
    const FinalLanes8 reach = (view[0] < zero ? -view[0] : view[0]) + (view[1] < zero ? -view[1] : view[1]) +
                              (view[2] < zero ? -view[2] : view[2]);
    sure &= (side < zero ? -side : side) > reach * 1e-4f;
    const auto away = side < zero;
    for (FinalLanes8& c : n) c = away ? -c : c;
    FinalLanes8 diffuse[3] = {zero, zero, zero};
    for (int32_t k = 0; k < lightCount; ++k) {
      const LaneLight& l = lights[k];
      FinalLanes8 to[3];
      auto lit = zero == zero;
      if (l.point) {
        for (int c = 0; c < 3; ++c) FinalNarrow8(l.place[c] - p[0][c], l.place[c] - p[1][c], to[c]);
        FinalLanes8 ll = to[0] * to[0] + to[1] * to[1] + to[2] * to[2];
        FinalSqrt8(ll);
        sure &= (ll > 1e-15f) & (ll < 1e15f);
        lit = ll > zero;
        const FinalLanes8 toLength = one / ll;
        for (FinalLanes8& c : to) c *= toLength;
      } else {
        for (int c = 0; c < 3; ++c) to[c] = l.way[c];
      }
      const FinalLanes8 cosine = n[0] * to[0] + n[1] * to[1] + n[2] * to[2];
      lit &= cosine > zero;
      for (int c = 0; c < 3; ++c) diffuse[c] = lit ? diffuse[c] + l.colour[c] * cosine : diffuse[c];
    }
    FinalLanesI8 ids;
    std::memcpy(&ids, &b.material[i], sizeof ids);
    if (FinalMask8(ids == b.material[i]) != 0xFF) {
      kept = -1;
      for (int l = 0; l < 8; ++l) {
        const FinalMaterial& m = materials[b.material[i + l]];
        ambient[l] = static_cast<float>(m.ambient);
        share[l] = static_cast<float>(m.diffuse);
        for (int c = 0; c < 3; ++c) colours[c][l] = static_cast<float>(m.colour[c]);
      }
      setMargins();
    } else if (b.material[i] != kept) {
      // One material across the lanes, the usual case: its values spread, not gathered,
      // and kept for the next eight while they are of the same.
      kept = b.material[i];
      const FinalMaterial& m = materials[kept];
      ambient = zero + static_cast<float>(m.ambient);
      share = zero + static_cast<float>(m.diffuse);
      for (int c = 0; c < 3; ++c) colours[c] = zero + static_cast<float>(m.colour[c]);
      setMargins();
    }
    FinalLanes8 level[3];
    for (int c = 0; c < 3; ++c) {
      FinalLanes8 v = colours[c] * (ambient + ambientLight[c] + share * diffuse[c]);
      sure &= (v == v) & (v < 1e30f);
      v = v < zero ? zero : v;
      v = v > one ? one : v;
      level[c] = v * 255.0f + 0.5f;
      // How far the level lies from where its rounding turns.
      const FinalLanes8 whole = __builtin_convertvector(__builtin_convertvector(level[c], FinalLanesI8), FinalLanes8);
      const FinalLanes8 part = level[c] - whole;
      sure &= (part > low[c]) & (part < high[c]);
    }
    // The levels lie in 0.5 .. 255.5: their whole parts are the bytes.
    const FinalLanesI8 packed = (__builtin_convertvector(level[0], FinalLanesI8) << 16) |
                                (__builtin_convertvector(level[1], FinalLanesI8) << 8) |
                                __builtin_convertvector(level[2], FinalLanesI8) | static_cast<int32_t>(kDrawn);
    const int32_t lanes = std::min(8, count - i);
    const uint32_t used = (1u << lanes) - 1, sureBits = FinalMask8(sure) & used;
    if (sureBits == used) {
      // The usual case: every lane's byte holds.
      for (int l = 0; l < lanes; ++l) d.pixels[static_cast<size_t>(b.at[i + l])] = static_cast<uint32_t>(packed[l]);
      continue;
    }
    for (int l = 0; l < lanes; ++l) {
      if ((sureBits >> l) & 1) {
        d.pixels[static_cast<size_t>(b.at[i + l])] = static_cast<uint32_t>(packed[l]);
        continue;
      }
      // Kept at the batch's front, none yet overwritten (each goes no further back
      // than it was), for the double arithmetic.
      const int32_t from = i + l, to = redo++;
      if (from == to) continue;
      for (int c = 0; c < 3; ++c) {
        b.p[c][to] = b.p[c][from];
        b.n[c][to] = b.n[c][from];
      }
      b.material[to] = b.material[from];
      b.id[to] = b.id[from];
      b.at[to] = b.at[from];
    }
  }
  return redo;
}

// Lights the batch's pixels four at a time, each to the same bits as FinalShade gives
// it, and writes them; a pixel whose normal vanished goes the one-pixel way.
__attribute__((always_inline)) inline void FinalLightBatchWide(const FinalJob& job, FinalLitBatch& b, int32_t count,
                                                               const FinalRaster* const* bin, Device& d) {
  const FinalLanesD zero = {0, 0, 0, 0}, one = {1, 1, 1, 1};
  const FinalMaterial* const materials = job.scene->materials.data();
  for (int32_t i = 0; i < count; i += 4) {
    FinalLanesD p[3], n[3];
    for (int c = 0; c < 3; ++c) {
      std::memcpy(&p[c], &b.p[c][i], sizeof p[c]);
      std::memcpy(&n[c], &b.n[c][i], sizeof n[c]);
    }
    const FinalMaterial* m[4] = {materials + b.material[i], materials + b.material[i + 1],
                                 materials + b.material[i + 2], materials + b.material[i + 3]};
    const FinalLanesD ambient = {m[0]->ambient, m[1]->ambient, m[2]->ambient, m[3]->ambient};
    const FinalLanesD diffuseShare = {m[0]->diffuse, m[1]->diffuse, m[2]->diffuse, m[3]->diffuse};
    const FinalLanesD specular = {m[0]->specular, m[1]->specular, m[2]->specular, m[3]->specular};
    FinalLanesD view[3] = {zero, zero, zero - 1};
    if (!job.parallel) {
      view[0] = -p[0];
      view[1] = -p[1];
      view[2] = -job.eye - p[2];
    }
    FinalLanesD len = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
    FinalSqrt4(len);
    const auto whole = len > zero;
    const FinalLanesD toLen = one / len;
    for (FinalLanesD& c : n) c *= toLen;
    const auto away = n[0] * view[0] + n[1] * view[1] + n[2] * view[2] < zero;
    for (FinalLanesD& c : n) c = away ? -c : c;
    FinalLanesD diffuse[3] = {zero, zero, zero};
    for (const FinalLight& l : job.lights) {
      FinalLanesD to[3] = {zero + l.place[0], zero + l.place[1], zero + l.place[2]};
      auto lit = zero == zero;
      if (l.type == kRdrLightPoint) {
        FinalLanesD ll = zero;
        for (int c = 0; c < 3; ++c) {
          to[c] -= p[c];
          ll += to[c] * to[c];
        }
        FinalSqrt4(ll);
        lit = ll > zero;
        const FinalLanesD toLength = one / ll;
        for (FinalLanesD& c : to) c *= toLength;
      }
      const FinalLanesD cosine = n[0] * to[0] + n[1] * to[1] + n[2] * to[2];
      lit &= cosine > zero;
      for (int c = 0; c < 3; ++c) diffuse[c] = lit ? diffuse[c] + l.colour[c] * cosine : diffuse[c];
    }
    FinalLanesD v[3];
    for (int c = 0; c < 3; ++c) {
      const FinalLanesD colour = {m[0]->colour[c], m[1]->colour[c], m[2]->colour[c], m[3]->colour[c]};
      v[c] = colour * (ambient + job.ambient[c] + diffuseShare * diffuse[c]) + specular * 0.0;
    }
    for (int l = 0; l < 4 && i + l < count; ++l) {
      double rgb[3];
      if (whole[l]) {
        for (int c = 0; c < 3; ++c) rgb[c] = std::isfinite(v[c][l]) ? std::clamp(v[c][l], 0.0, 1.0) : 0.0;
      } else {
        const int64_t at = b.at[i + l];
        FinalShade(job, *bin[b.id[i + l]], static_cast<double>(at % d.width + d.viewRect.left) + 0.5,
                   static_cast<double>(at / d.width + d.viewRect.top) + 0.5, rgb);
      }
      d.pixels[static_cast<size_t>(b.at[i + l])] = FinalPack(rgb) | kDrawn;
    }
  }
}

// The last lanes past count copy the first pixel; their colours are not used.
__attribute__((always_inline)) inline void FinalPadBatch(FinalLitBatch& b, int32_t count) {
  for (int32_t i = count; i % 8 != 0; ++i) {
    for (int c = 0; c < 3; ++c) {
      b.p[c][i] = b.p[c][0];
      b.n[c][i] = b.n[c][0];
    }
    b.material[i] = b.material[0];
  }
}

// Lights the batch's pixels and writes them: in float where the job allows it, the
// values float leaves in doubt again four at a time in double.
__attribute__((always_inline)) inline void FinalLightBatch(const FinalJob& job, FinalLitBatch& b,
                                                           const FinalRaster* const* bin, Device& d) {
  const int32_t count = b.count;
  b.count = 0;
  if (count == 0) return;
  FinalPadBatch(b, count);
  if (!job.narrowLights || job.lights.size() > kFinalLaneLights) {
    FinalLightBatchWide(job, b, count, bin, d);
    return;
  }
  const int32_t redo = FinalLightBatchNarrow(job, b, count, d);
  if (redo == 0) return;
  FinalPadBatch(b, redo);
  FinalLightBatchWide(job, b, redo, bin, d);
}

uint32_t FinalPack(const double* rgb) {
  uint32_t c = 0;
  for (int k = 0; k < 3; ++k) c = (c << 8) | static_cast<uint32_t>(rgb[k] * 255.0 + 0.5);
  return c;
}

// A face's colour where it is the same at each of its pixels, else kFinalColourVaries:
// one normal at all three corners, lights that are distant or everywhere, no texture
// map, and no highlight unless the view is parallel (the eye's way is then the same
// everywhere); and the same side faces the eye at every corner. Its pixels' normals
// differ from the corners' only in the last bits, so the colour is worked out once.
uint32_t FinalFlatColour(const FinalJob& job, const FinalTriangle& tri) {
  if (!job.steadyLights) return kFinalColourVaries;
  const FinalMaterial& m = job.scene->materials[static_cast<size_t>(tri.material)];
  if (m.textureMap != 0 || (m.specular > 0 && !job.parallel)) return kFinalColourVaries;
  for (int k = 1; k < 3; ++k)
    for (int c = 0; c < 3; ++c)
      if (tri.v[k].n[c] != tri.v[0].n[c]) return kFinalColourVaries;
  double n[3] = {tri.v[0].n[0], tri.v[0].n[1], tri.v[0].n[2]};
  const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  if (!(len > 0) || !std::isfinite(len)) return kFinalColourVaries;
  const double toLen = 1.0 / len;
  for (double& c : n) c *= toLen;
  // Which side the eye sees: the same at the three corners, by more than the pixels'
  // rounding could move it, holds all over the face.
  double toward = -n[2];
  if (!job.parallel) {
    double low = INFINITY, high = -INFINITY, reach = job.eye < 0 ? -job.eye : job.eye;
    for (const FinalVertex& v : tri.v) {
      const double view[3] = {-v.p[0], -v.p[1], -job.eye - v.p[2]};
      const double side = n[0] * view[0] + n[1] * view[1] + n[2] * view[2];
      low = std::min(low, side);
      high = std::max(high, side);
      reach = std::max({reach, std::fabs(v.p[0]), std::fabs(v.p[1]), std::fabs(v.p[2])});
    }
    const double margin = reach * 1e-9;
    if (!(low > margin) && !(high < -margin)) return kFinalColourVaries;
    toward = low;
  }
  if (toward < 0)
    for (double& c : n) c = -c;
  const double view[3] = {0, 0, -1};
  double diffuse[3] = {0, 0, 0}, highlight[3] = {0, 0, 0};
  for (const FinalLight& l : job.lights) {
    const double* to = l.place;
    const double lit = n[0] * to[0] + n[1] * to[1] + n[2] * to[2];
    if (!(lit > 0)) continue;
    for (int c = 0; c < 3; ++c) diffuse[c] += l.colour[c] * 1.0 * lit;
    if (m.specular > 0) {
      const double h[3] = {to[0] + view[0], to[1] + view[1], to[2] + view[2]};
      const double hl = std::sqrt(h[0] * h[0] + h[1] * h[1] + h[2] * h[2]);
      const double nh = hl > 0 ? (n[0] * h[0] + n[1] * h[1] + n[2] * h[2]) / hl : 0;
      if (nh > 0) {
        const double spot = std::pow(nh, m.shininess);
        for (int c = 0; c < 3; ++c) highlight[c] += l.colour[c] * 1.0 * spot;
      }
    }
  }
  double rgb[3];
  for (int c = 0; c < 3; ++c) {
    const double v = m.colour[c] * (m.ambient + job.ambient[c] + m.diffuse * diffuse[c]) + m.specular * highlight[c];
    rgb[c] = std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0;
  }
  return FinalPack(rgb);
}

// The worker's rows of samples stay empty between bands: a band empties again only the
// columns it touched, row by row.
struct FinalBandRoom {
  std::vector<int32_t> ids;
  std::vector<float> depths;
  std::vector<int64_t> touchedLo, touchedHi;  // per row of samples, in sample columns
  std::vector<const FinalRaster*> bin;
  std::vector<int32_t> binTriangle;  // per entry of the bin: its scene triangle, -1 for a face of one colour
  std::unique_ptr<FinalLitBatch> batch = std::make_unique<FinalLitBatch>();
};

// Renders the band of rows from `top` (view rows): the nearest triangle per sample,
// then each pixel shaded once per triangle seen in it and mixed over what was there.
// Built twice, the loader picking the one the processor runs best: with 256-bit lanes
// the depth test takes half the instructions. No fused multiply-add, so the depths are
// the same to the last bit on either.
FINAL_WIDE_LANES void FinalRenderBand(FinalJob& job, int32_t band, FinalBandRoom& room) {
  std::vector<int32_t>& ids = room.ids;
  std::vector<float>& depths = room.depths;
  std::vector<const FinalRaster*>& bin = room.bin;
  Device& d = *job.device;
  const int32_t n = job.samples, nn = n * n;
  const int32_t top = d.viewRect.top + band * kFinalBandRows;
  const int32_t bottom = std::min(d.viewRect.bottom, top + kFinalBandRows - 1);
  const int32_t rows = bottom - top + 1;
  const size_t count = static_cast<size_t>(rows) * d.width * nn;
  // Three samples of room past the last row, for the depth test's last lanes.
  if (ids.size() != count + 3 || depths.size() != count + 3) {
    ids.assign(count + 3, -1);
    depths.assign(count + 3, static_cast<float>(kFarDepth));
  }
  const auto sampleRows = static_cast<size_t>(rows) * n;
  room.touchedLo.assign(sampleRows, INT64_MAX);
  room.touchedHi.assign(sampleRows, -1);
  int64_t* const touchedLo = room.touchedLo.data();
  int64_t* const touchedHi = room.touchedHi.data();
  const double step = 1.0 / n;
  // Samples lie in rows of width x n, n rows per pixel row: sample column c of a row
  // sits at x = left + (c + 0.5) / n.
  const int64_t rowSamples = int64_t{d.width} * n;
  float* const depthAt = depths.data();
  int32_t* const idAt = ids.data();
  // The samples hold places in the band's list, the chunks' entries in the scene's order.
  // Each entry's triangle is read here, in one stream through the chunks' lists, so
  // that the shading's look-ahead need not reach into the entries again.
  // Only the entries' places are taken here: their bytes are read once, as they are walked.
  bin.clear();
  for (int32_t c = 0; c < job.chunkCount; ++c) {
    const FinalChunk& chunk = (*job.chunks)[static_cast<size_t>(c)];
    for (const FinalRaster& r : chunk.bands[static_cast<size_t>(band)]) bin.push_back(&r);
  }
  std::vector<int32_t>& binTriangle = room.binTriangle;
  binTriangle.resize(bin.size());
  const double left = d.viewRect.left;
  const FinalLanesD zero4 = {0, 0, 0, 0};
  // What a sample row adds to its pixel row, and what every span's depth lanes share:
  // the same values as worked out at each row.
  double rowOffset[kFinalMaxSamples];
  for (int32_t j = 0; j < n; ++j) rowOffset[j] = (j + 0.5) * step;
  const FinalLanesD left4 = zero4 + left, step4 = zero4 + step, half4 = zero4 + 0.5;
  const FinalLanesI lane4 = {0, 1, 2, 3};
  for (size_t i = 0; i < bin.size(); ++i) {
    if (job.stop.load(std::memory_order_relaxed)) {
      ids.clear();  // left unclean: filled anew next time
      if (job.clearRows) d.ClearRows(top - d.viewRect.top, bottom - d.viewRect.top);
      return;
    }
    const FinalRaster& s = *bin[i];
    const auto t = static_cast<int32_t>(i);
    binTriangle[i] = s.colour == kFinalColourVaries ? s.t : -1;
    if (i + kFinalEntriesAhead < bin.size()) {
      const auto* next = reinterpret_cast<const char*>(bin[i + kFinalEntriesAhead]);
      for (size_t line = 0; line < sizeof(FinalRaster); line += 64) __builtin_prefetch(next + line);
    }
    const int32_t y0 = std::max(top, s.y0), y1 = std::min(bottom, s.y1);
    const double zdx = s.zdx, zdy = s.zdy, zc = s.zc;
    const double firstCol = static_cast<double>(s.x0 - d.viewRect.left) * n;
    const double lastCol = static_cast<double>(s.x1 - d.viewRect.left + 1) * n - 1;
    const double toA[3] = {1.0 / s.A[0], 1.0 / s.A[1], 1.0 / s.A[2]};
    // The three edges side by side in lanes (the fourth an edge that holds everywhere):
    // a row's crossings by the reciprocal in one go, each lane as the edge alone.
    const FinalLanesD a4 = {s.A[0], s.A[1], s.A[2], 0}, b4 = {s.B[0], s.B[1], s.B[2], 0};
    const FinalLanesD c4 = {s.C[0], s.C[1], s.C[2], 0}, toA4 = {toA[0], toA[1], toA[2], 0};
    const auto rising = a4 > zero4, falling = a4 < zero4, level = a4 == zero4;
    const FinalLanesD n4 = zero4 + static_cast<double>(n);
    const FinalLanesD zdx4 = zero4 + zdx;
    const FinalLanesI t4 = {t, t, t, t};
    // Walked apart for one sample a pixel, the usual case: a product by n there is a
    // product by one, exact, so it is left out and the values stay the same.
    auto walkRows = [&](auto oneSample) __attribute__((always_inline)) {
    constexpr bool one = decltype(oneSample)::value;
    for (int32_t y = y0; y <= y1; ++y)
      for (int32_t j = 0; j < (one ? 1 : n); ++j) {
        const double sy = one ? y + 0.5 : y + rowOffset[j];
        // The row's span inside all three edges, as sample columns.
        double lo = firstCol, hi = lastCol;
        bool empty = false;
        {
          const FinalLanesD rest4 = b4 * sy + c4;
          const FinalLanesD bound4 = one ? (-rest4 * toA4 - left) - 0.5 : (-rest4 * toA4 - left) * n4 - 0.5;
          // The nearest whole column by the sum with 1.5 x 2^52, exact below 2^51.
          const FinalLanesD whole4 = (bound4 + 0x1.8p52) - 0x1.8p52;
          const FinalLanesD off4 = bound4 - whole4;
          FinalLanesD far4 = bound4, gap4 = off4;
          FinalAbs4(far4);
          FinalAbs4(gap4);
          // A crossing near a whole column or far off the view is left to the quotient.
          const auto close = (level == 0) & (((far4 < 1e7) == 0) | (gap4 < 1e-6));
          const auto behind = level & (rest4 < zero4);
          // The fourth lane is never close nor behind: one test of all four.
          if (!FinalAny4(close | behind)) {
            // Away from whole columns: the ceiling and floor from the nearest, the
            // lanes' greatest and least taken together (all finite here, so in any order).
            const FinalLanesD up4 = off4 > zero4 ? whole4 + 1 : whole4, down4 = off4 < zero4 ? whole4 - 1 : whole4;
            FinalLanesD lo4 = rising ? up4 : zero4 - HUGE_VAL, hi4 = falling ? down4 : zero4 + HUGE_VAL;
            const FinalLanesD loSwap = __builtin_shufflevector(lo4, lo4, 2, 3, 0, 1);
            const FinalLanesD hiSwap = __builtin_shufflevector(hi4, hi4, 2, 3, 0, 1);
            lo4 = lo4 < loSwap ? loSwap : lo4;
            hi4 = hiSwap < hi4 ? hiSwap : hi4;
            lo = std::max(lo, std::max(lo4[0], lo4[1]));
            hi = std::min(hi, std::min(hi4[0], hi4[1]));
            goto spanDone;
          }
          if (!FinalAny4(close)) continue;
        }
        for (int k = 0; k < 3 && !empty; ++k) {
          const double rest = s.B[k] * sy + s.C[k];
          if (s.A[k] == 0) {
            empty = rest < 0;
            continue;
          }
          // Where the edge crosses the row, by the reciprocal; by the quotient itself
          // where the two could round to different columns: near a whole column (the
          // product differs from the quotient by an ulp or two) or far off the view.
          double bound = (-rest * toA[k] - d.viewRect.left) * n - 0.5;
          bool close = !(std::fabs(bound) < 1e7);
          if (!close) {
            const double part = std::fabs(bound - static_cast<double>(static_cast<int64_t>(bound)));
            close = part < 1e-6 || part > 1 - 1e-6;
          }
          if (close) bound = (-rest / s.A[k] - d.viewRect.left) * n - 0.5;
          if (s.A[k] > 0)
            lo = std::max(lo, std::ceil(bound));
          else
            hi = std::min(hi, std::floor(bound));
        }
      spanDone:
        if (empty || lo > hi) continue;
        const auto c0 = static_cast<int64_t>(lo), c1 = static_cast<int64_t>(hi);
        const int64_t sampleRow = one ? int64_t{y - top} : int64_t{y - top} * n + j;
        touchedLo[sampleRow] = std::min(touchedLo[sampleRow], c0);
        touchedHi[sampleRow] = std::max(touchedHi[sampleRow], c1);
        const size_t base = static_cast<size_t>(sampleRow * rowSamples);
        // Each sample's depth from the row's start rather than by running sums: no chain
        // of additions to wait on, and no error gathered along a wide span.
        const double zRow = zdy * sy + zc;
        float* const rowDepth = depthAt + base;
        int32_t* const rowId = idAt + base;
        int64_t c = c0;
        {
          // Four samples at a time, each with the same arithmetic as one alone.
          const FinalLanesD row4 = zero4 + zRow;
          auto test4 = [&](int64_t from, FinalLanesI keep) {
            const auto cd = static_cast<double>(from);
            const FinalLanesD cols = (zero4 + cd) + FinalLanesD{0, 1, 2, 3};
            const FinalLanesD z4 = one ? zdx4 * (left4 + (cols + half4)) + row4
                                       : zdx4 * (left4 + (cols + half4) * step4) + row4;
            const FinalLanesF zf = __builtin_convertvector(z4, FinalLanesF);
            FinalLanesF old;
            FinalLanesI oldId;
            std::memcpy(&old, rowDepth + from, sizeof old);
            std::memcpy(&oldId, rowId + from, sizeof oldId);
            const FinalLanesI nearer = (zf < old) & keep;
            const FinalLanesF depth4 = nearer ? zf : old;
            const FinalLanesI id4 = nearer ? t4 : oldId;
            std::memcpy(rowDepth + from, &depth4, sizeof depth4);
            std::memcpy(rowId + from, &id4, sizeof id4);
          };
          for (; c + 3 <= c1; c += 4) test4(c, FinalLanesI{-1, -1, -1, -1});
          // The last one to three samples too: the lanes past the span (the rows have
          // room after their end) keep what they held.
          if (c <= c1) test4(c, lane4 <= static_cast<int32_t>(c1 - c));
        }
      }
    };
    if (n == 1)
      walkRows(std::true_type{});
    else
      walkRows(std::false_type{});
  }
  // One sample per pixel: the nearest face's colour replaces what was there.
  auto emptyRow = [&](int64_t sampleRow) {
    if (touchedHi[sampleRow] < touchedLo[sampleRow]) return;
    const auto from = static_cast<size_t>(sampleRow * rowSamples + touchedLo[sampleRow]);
    const auto to = static_cast<size_t>(sampleRow * rowSamples + touchedHi[sampleRow]) + 1;
    std::fill(idAt + from, idAt + to, -1);
    std::fill(depthAt + from, depthAt + to, static_cast<float>(kFarDepth));
  };
  if (nn == 1) {
    FinalLitBatch& batch = *room.batch;
    for (int32_t y = top; y <= bottom; ++y) {
      const int64_t sampleRow = y - top;
      // The columns the row's faces reach are written whole below, each pixel a face's or
      // the background: only the rest of the row is cleared first, past the cache. The
      // view holds nothing else of this render then, so no depth there need be compared.
      const bool writesWhole = job.clearRows && touchedLo[sampleRow] <= touchedHi[sampleRow] &&
                               touchedLo[sampleRow] >= 0 && touchedHi[sampleRow] < d.width;
      if (writesWhole)
        d.ClearRowOutside(y - d.viewRect.top, static_cast<int32_t>(touchedLo[sampleRow]),
                          static_cast<int32_t>(touchedHi[sampleRow]));
      else if (job.clearRows)
        d.ClearRow(y - d.viewRect.top, static_cast<int32_t>(std::min<int64_t>(touchedLo[sampleRow], d.width)),
                   static_cast<int32_t>(touchedHi[sampleRow]));
      if (touchedHi[sampleRow] < touchedLo[sampleRow]) continue;
      const size_t row = static_cast<size_t>(y - top) * d.width;
      const size_t rowAt = static_cast<size_t>(y - d.viewRect.top) * d.width;
      const auto xFrom = static_cast<int32_t>(d.viewRect.left + touchedLo[sampleRow]);
      const auto xTo = static_cast<int32_t>(d.viewRect.left + touchedHi[sampleRow]);
      const FinalTriangle* const triangles = job.scene->triangles.data();
      const FinalMaterial* const materials = job.scene->materials.data();
      int32_t fetched = -1;
      for (int32_t x = xFrom; x <= xTo; ++x) {
        const size_t sample = row + static_cast<size_t>(x - d.viewRect.left);
        // The face met a few pixels on: its corners were fetched when its depths were
        // set, but a band's faces outgrow the cache before their pixels are shaded.
        if (x + kFinalLookAhead <= xTo) {
          const int32_t ahead = idAt[sample + kFinalLookAhead];
          if (ahead >= 0 && ahead != fetched) {
            fetched = ahead;
            // A face of one colour needs no corners.
            if (const int32_t lit = binTriangle[static_cast<size_t>(ahead)]; lit >= 0) {
              const auto* corners = reinterpret_cast<const char*>(triangles + lit);
              for (size_t line = 0; line < sizeof(FinalTriangle); line += 64) __builtin_prefetch(corners + line);
            }
            const auto* entry = reinterpret_cast<const char*>(bin[static_cast<size_t>(ahead)]);
            for (size_t line = 0; line < sizeof(FinalRaster); line += 64) __builtin_prefetch(entry + line);
          }
        }
        const int32_t id = idAt[sample];
        if (id < 0) {
          if (writesWhole) {
            const size_t at = rowAt + static_cast<size_t>(x - d.viewRect.left);
            d.pixels[at] = d.pendingBackground;
            d.depth[at] = static_cast<float>(kFarDepth);
            d.pick[at] = 0;
          }
          continue;
        }
        const FinalRaster& r = *bin[static_cast<size_t>(id)];
        if (const uint32_t steady = r.colour; steady != kFinalColourVaries) {
          const size_t at = rowAt + static_cast<size_t>(x - d.viewRect.left);
          const float nearest = depthAt[sample];
          if (!writesWhole && d.depth[at] < nearest) continue;
          d.pixels[at] = steady | kDrawn;
          d.depth[at] = nearest;
          d.pick[at] = r.name;
          continue;
        }
        const FinalTriangle& tri = triangles[r.t];
        if (FinalLanesFit(job, materials[tri.material])) {
          // Up to four pixels of one face at a time (a lone one too) join the batch, and
          // four more while the face goes on: each run from one comparison of the next
          // four samples (the rows have room past their end), the lanes past the row's
          // last pixel left out.
          for (;;) {
            const size_t from = row + static_cast<size_t>(x - d.viewRect.left);
            FinalLanesI next4;
            std::memcpy(&next4, idAt + from, sizeof next4);
            const int32_t run = FinalRunOf4((next4 == id) & (lane4 <= xTo - x));
            if (batch.count + run > kFinalBatch) FinalLightBatch(job, batch, bin.data(), d);
            FinalLanesD p[3], nl[3];
            FinalCorners4(r, tri, x + 0.5, y + 0.5, p, nl);
            const size_t at = rowAt + static_cast<size_t>(x - d.viewRect.left);
            if (writesWhole) {
              // Nothing of the view to compare with: the four lanes stored at once, the
              // batch counting only the run's.
              const int32_t e = batch.count;
              FinalPut4(&batch.p[0][e], p[0]);
              FinalPut4(&batch.p[1][e], p[1]);
              FinalPut4(&batch.p[2][e], p[2]);
              FinalPut4(&batch.n[0][e], nl[0]);
              FinalPut4(&batch.n[1][e], nl[1]);
              FinalPut4(&batch.n[2][e], nl[2]);
              const FinalLanesI material4 = {tri.material, tri.material, tri.material, tri.material};
              const FinalLanesI id4 = {id, id, id, id};
              const FinalLanesL at4 = FinalLanesL{0, 1, 2, 3} + static_cast<int64_t>(at);
              std::memcpy(&batch.material[e], &material4, sizeof material4);
              std::memcpy(&batch.id[e], &id4, sizeof id4);
              std::memcpy(&batch.at[e], &at4, sizeof at4);
              batch.count = e + run;
              float* const viewDepth = d.depth.data() + at;
              int32_t* const viewPick = d.pick.data() + at;
              if (x - d.viewRect.left + 3 < d.width) {
                // Four lanes of the row at once, those past the run keeping what they
                // held (the row is this band's alone).
                const FinalLanesI inRun = lane4 < run;
                FinalLanesF depth4, old4;
                FinalLanesI pick4;
                std::memcpy(&depth4, depthAt + from, sizeof depth4);
                std::memcpy(&old4, viewDepth, sizeof old4);
                std::memcpy(&pick4, viewPick, sizeof pick4);
                depth4 = inRun ? depth4 : old4;
                pick4 = inRun ? r.name : pick4;
                std::memcpy(viewDepth, &depth4, sizeof depth4);
                std::memcpy(viewPick, &pick4, sizeof pick4);
              } else {
                for (int32_t k = 0; k < run; ++k) {
                  viewDepth[k] = depthAt[from + static_cast<size_t>(k)];
                  viewPick[k] = r.name;
                }
              }
            } else {
              // Lanes taken one by one from copies: the lanes themselves stay in registers.
              double pl[3][4], nll[3][4];
              FinalPut4(pl[0], p[0]);
              FinalPut4(pl[1], p[1]);
              FinalPut4(pl[2], p[2]);
              FinalPut4(nll[0], nl[0]);
              FinalPut4(nll[1], nl[1]);
              FinalPut4(nll[2], nl[2]);
              for (int32_t k = 0; k < run; ++k) {
                const float nearest = depthAt[from + static_cast<size_t>(k)];
                if (d.depth[at + static_cast<size_t>(k)] < nearest) continue;
                d.depth[at + static_cast<size_t>(k)] = nearest;
                d.pick[at + static_cast<size_t>(k)] = r.name;
                const int32_t e = batch.count++;
                for (int c = 0; c < 3; ++c) {
                  batch.p[c][e] = pl[c][k];
                  batch.n[c][e] = nll[c][k];
                }
                batch.material[e] = tri.material;
                batch.id[e] = id;
                batch.at[e] = static_cast<int64_t>(at) + k;
              }
            }
            x += run;
            if (run < 4 || x > xTo || idAt[from + 4] != id) break;
          }
          --x;
          continue;
        }
        const size_t at = rowAt + static_cast<size_t>(x - d.viewRect.left);
        const float nearest = depthAt[sample];
        if (!writesWhole && d.depth[at] < nearest) continue;
        double rgb[3];
        FinalShade(job, r, x + 0.5, y + 0.5, rgb);
        d.pixels[at] = FinalPack(rgb) | kDrawn;
        d.depth[at] = nearest;
        d.pick[at] = r.name;
      }
      emptyRow(sampleRow);
    }
    FinalLightBatch(job, batch, bin.data(), d);
    return;
  }
  // Resolve: each triangle of a pixel shaded at its first sample, weighted by its samples.
  for (int32_t y = top; y <= bottom; ++y) {
    // The pixels whose samples any face touched.
    int64_t colFrom = INT64_MAX, colTo = -1;
    for (int32_t j = 0; j < n; ++j) {
      colFrom = std::min(colFrom, touchedLo[int64_t{y - top} * n + j]);
      colTo = std::max(colTo, touchedHi[int64_t{y - top} * n + j]);
    }
    if (job.clearRows)
      d.ClearRow(y - d.viewRect.top, static_cast<int32_t>(std::min<int64_t>(colFrom / n, d.width)),
                 static_cast<int32_t>(colTo < 0 ? -1 : colTo / n));
    if (colTo < colFrom) continue;
    const auto xFrom = static_cast<int32_t>(d.viewRect.left + colFrom / n);
    const auto xTo = static_cast<int32_t>(d.viewRect.left + colTo / n);
    for (int32_t x = xFrom; x <= xTo; ++x) {
      int32_t seen[kFinalMaxSamples * kFinalMaxSamples];
      int32_t weight[kFinalMaxSamples * kFinalMaxSamples];
      int32_t first[kFinalMaxSamples * kFinalMaxSamples];
      int32_t kinds = 0, covered = 0;
      float nearest = static_cast<float>(kFarDepth);
      int32_t nearestId = -1;
      for (int32_t k = 0; k < nn; ++k) {
        const size_t sample = static_cast<size_t>((int64_t{y - top} * n + k / n) * rowSamples +
                                                  int64_t{x - d.viewRect.left} * n + k % n);
        const int32_t id = ids[sample];
        if (id < 0) continue;
        ++covered;
        if (depths[sample] < nearest) {
          nearest = depths[sample];
          nearestId = id;
        }
        int32_t e = 0;
        while (e < kinds && seen[e] != id) ++e;
        if (e == kinds) {
          seen[kinds] = id;
          weight[kinds] = 0;
          first[kinds] = k;
          ++kinds;
        }
        ++weight[e];
      }
      if (covered == 0) continue;
      const size_t at = static_cast<size_t>(y - d.viewRect.top) * d.width + (x - d.viewRect.left);
      // A line the walk drew in front of every face stays.
      if (d.depth[at] < nearest) continue;
      double sum[3] = {0, 0, 0};
      for (int32_t e = 0; e < kinds; ++e) {
        double rgb[3];
        FinalShade(job, *bin[static_cast<size_t>(seen[e])], x + (first[e] % n + 0.5) * step, y + (first[e] / n + 0.5) * step, rgb);
        for (int c = 0; c < 3; ++c) sum[c] += rgb[c] * weight[e];
      }
      const uint32_t under = d.pixels[at];
      const double rest = static_cast<double>(nn - covered);
      double mixed[3];
      for (int c = 0; c < 3; ++c) {
        const double below = ((under >> (16 - 8 * c)) & 0xFF) / 255.0;
        mixed[c] = (sum[c] + below * rest) / nn;
      }
      d.pixels[at] = FinalPack(mixed) | kDrawn;
      d.depth[at] = nearest;
      d.pick[at] = bin[static_cast<size_t>(nearestId)]->name;
    }
    for (int32_t j = 0; j < n; ++j) emptyRow(int64_t{y - top} * n + j);
  }
}

// Sets up the triangles of chunk c on the screen: the seen ones with their edges, depth
// and bounds, each listed in the bands it reaches.
void FinalSetupChunk(FinalJob& job, int32_t c) {
  const Device& d = *job.device;
  const FinalFrame* frame = job.frame;
  FinalChunk& chunk = (*job.chunks)[static_cast<size_t>(c)];
  chunk.bands.resize(static_cast<size_t>(job.bandCount));
  for (auto& band : chunk.bands) band.clear();
  const size_t first = static_cast<size_t>(c) * job.chunkTriangles;
  const size_t end = std::min(job.scene->triangles.size(), first + job.chunkTriangles);
  for (size_t t = first; t < end; ++t) {
    const FinalTriangle& tri = job.scene->triangles[t];
    FinalSetup s;
    ScreenVertex sv[3];
    bool seen = true;
    for (int k = 0; k < 3; ++k) seen = seen && d.Project(tri.v[k].p, sv[k]);
    if (!seen) continue;
    if (frame != nullptr)
      for (ScreenVertex& v : sv) {
        v.x = (v.x - frame->left) * frame->scaleX + d.viewRect.left;
        v.y = (v.y - frame->top) * frame->scaleY + d.viewRect.top;
      }
    double area = (sv[1].x - sv[0].x) * (sv[2].y - sv[0].y) - (sv[1].y - sv[0].y) * (sv[2].x - sv[0].x);
    if (!(std::fabs(area) > 1e-12) || !std::isfinite(area)) continue;
    int32_t order[3] = {0, 1, 2};
    if (area < 0) {
      std::swap(order[1], order[2]);
      area = -area;
    }
    s.area = area;
    for (int k = 0; k < 3; ++k) {
      const ScreenVertex& v = sv[order[k]];
      s.x[k] = v.x;
      s.y[k] = v.y;
      s.z[k] = v.z;
      s.corner[k] = order[k];
      s.q[k] = job.parallel ? 1.0 : 1.0 / std::max(1e-9, job.eye + tri.v[order[k]].p[2]);
    }
    for (int k = 0; k < 3; ++k) {
      const int a = (k + 1) % 3, b = (k + 2) % 3;
      s.A[k] = s.y[a] - s.y[b];
      s.B[k] = s.x[b] - s.x[a];
      s.C[k] = s.x[a] * s.y[b] - s.y[a] * s.x[b];
    }
    const double minX = std::min({s.x[0], s.x[1], s.x[2]}), maxX = std::max({s.x[0], s.x[1], s.x[2]});
    const double minY = std::min({s.y[0], s.y[1], s.y[2]}), maxY = std::max({s.y[0], s.y[1], s.y[2]});
    if (maxX < d.viewRect.left || minX > d.viewRect.right + 1 || maxY < d.viewRect.top ||
        minY > d.viewRect.bottom + 1) {
      continue;
    }
    s.x0 = std::max(d.viewRect.left, static_cast<int32_t>(std::floor(minX)));
    s.x1 = std::min(d.viewRect.right, static_cast<int32_t>(std::floor(maxX)));
    s.y0 = std::max(d.viewRect.top, static_cast<int32_t>(std::floor(minY)));
    s.y1 = std::min(d.viewRect.bottom, static_cast<int32_t>(std::floor(maxY)));
    // Made in place in the first band it reaches, copied to the others.
    const int32_t firstBand = (s.y0 - d.viewRect.top) / kFinalBandRows;
    const int32_t lastBand = (s.y1 - d.viewRect.top) / kFinalBandRows;
    FinalRaster& r = chunk.bands[static_cast<size_t>(firstBand)].emplace_back();
    std::copy(s.A, s.A + 3, r.A);
    std::copy(s.B, s.B + 3, r.B);
    std::copy(s.C, s.C + 3, r.C);
    r.zdx = (s.A[0] * s.z[0] + s.A[1] * s.z[1] + s.A[2] * s.z[2]) / s.area;
    r.zdy = (s.B[0] * s.z[0] + s.B[1] * s.z[1] + s.B[2] * s.z[2]) / s.area;
    r.zc = (s.C[0] * s.z[0] + s.C[1] * s.z[1] + s.C[2] * s.z[2]) / s.area;
    std::copy(s.q, s.q + 3, r.q);
    std::copy(s.corner, s.corner + 3, r.corner);
    r.name = tri.name;
    r.x0 = s.x0;
    r.y0 = s.y0;
    r.x1 = s.x1;
    r.y1 = s.y1;
    r.t = static_cast<int32_t>(t);
    // Worked out here, where the corners are read anyway, not when the band's pixels are.
    r.colour = job.samples == 1 ? FinalFlatColour(job, tri) : kFinalColourVaries;
    for (int32_t b = firstBand + 1; b <= lastBand; ++b) chunk.bands[static_cast<size_t>(b)].push_back(r);
  }
}

// Inverts the affine part of a row-vector matrix; false when it is singular.
bool FinalInvert(const Mat& m, double* inv) {
  const double a = m[0], b = m[1], c = m[2], e = m[4], f = m[5], g = m[6], h = m[8], i = m[9], k = m[10];
  const double det = a * (f * k - g * i) - b * (e * k - g * h) + c * (e * i - f * h);
  if (!(std::fabs(det) > 1e-300) || !std::isfinite(det)) return false;
  const double r = 1.0 / det;
  inv[0] = (f * k - g * i) * r;
  inv[1] = (c * i - b * k) * r;
  inv[2] = (b * g - c * f) * r;
  inv[3] = (g * h - e * k) * r;
  inv[4] = (a * k - c * h) * r;
  inv[5] = (c * e - a * g) * r;
  inv[6] = (e * i - f * h) * r;
  inv[7] = (b * h - a * i) * r;
  inv[8] = (a * f - b * e) * r;
  return true;
}

// The cores this process may run on: more threads than that only take turns.
int32_t FinalCoresToUse() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0) return CPU_COUNT(&allowed);
  return static_cast<int32_t>(std::max(1u, std::thread::hardware_concurrency()));
}

// The threads that render the bands, started with the first final render and kept for
// the next ones, each with its own rows of samples, so that a render neither starts
// threads nor touches fresh memory.
class FinalWorkers {
 public:
  using Room = FinalBandRoom;

  static FinalWorkers& Get() {
    static FinalWorkers workers;
    return workers;
  }

  int32_t Size() const { return static_cast<int32_t>(threads_.size()); }

  // The rows of the thread that starts the work, which renders bands beside the workers;
  // final renders run one at a time, so one room serves it.
  Room& CallerRoom() { return rooms_.back(); }

  // Runs task(worker, room) on the first n workers; returns at once. A worker that
  // comes round only after a newer task was started runs just the newer one, so a
  // caller that needs all n to run its task waits for them before it starts another.
  void Start(int32_t n, std::function<void(int32_t, Room&)> task) {
    std::lock_guard<std::mutex> lock(mutex_);
    task_ = std::move(task);
    wanted_ = std::min(n, Size());
    ++round_;
    wake_.notify_all();
  }

  ~FinalWorkers() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      quit_ = true;
      wake_.notify_all();
    }
    for (std::thread& t : threads_) t.join();
  }

 private:
  FinalWorkers() : rooms_(static_cast<size_t>(FinalCoresToUse()) + 1) {
    for (size_t i = 0; i + 1 < rooms_.size(); ++i) threads_.emplace_back([this, i] { Loop(static_cast<int32_t>(i)); });
  }

  void Loop(int32_t index) {
    uint64_t seen = 0;
    for (;;) {
      std::function<void(int32_t, Room&)> task;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [&] { return quit_ || round_ != seen; });
        if (quit_) return;
        seen = round_;
        if (index >= wanted_) continue;
        task = task_;
      }
      task(index, rooms_[static_cast<size_t>(index)]);
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<Room> rooms_;
  std::vector<std::thread> threads_;
  std::function<void(int32_t, Room&)> task_;
  int32_t wanted_ = 0;
  uint64_t round_ = 0;
  bool quit_ = false;
};

}  // namespace

void* FinalLargeAlloc(size_t bytes) {
  constexpr size_t kPage = size_t{2} << 20;
  const size_t rounded = (bytes + kPage - 1) / kPage * kPage;
  void* room = std::aligned_alloc(kPage, rounded);
  if (room == nullptr) throw std::bad_alloc();
  madvise(room, rounded, MADV_HUGEPAGE);
  return room;
}

void FinalLargeFree(void* room) { std::free(room); }

void ClearFinalView(Device& d) {
  // Only noted: the bands clear their rows as they render them, and whatever draws into
  // the view or reads it before then clears all of it first.
  d.ClearLater();
}

void ClearFinalRows(Device& d) {
  const int32_t rows = d.height;
  const int32_t threads = FinalThreads();
  // Small views are not worth the hand-over.
  if (rows < 64 || int64_t{rows} * d.width < 200'000 || threads < 2) {
    d.ClearRows(0, rows - 1);
    return;
  }
  // Several pieces a thread, so that one held up by the machine leaves its share to the rest.
  const int32_t pieces = std::min(threads * 4, rows / 16);
  RunFinalPieces(pieces, [&](int32_t piece) {
    d.ClearRows(static_cast<int32_t>(int64_t{rows} * piece / pieces),
                static_cast<int32_t>(int64_t{rows} * (piece + 1) / pieces) - 1);
  });
}

int32_t FinalSamplesPerSide(int32_t style, int32_t level) {
  if ((style & kRdrFinalAntiAlias) == 0) return 1;
  return std::clamp(level + 1, 2, kFinalMaxSamples);
}

void KeepFinalMark(FinalScene& scene, const FinalMark& mark) {
  if (scene.marks.size() < 50'000'000) scene.marks.push_back(mark);
}

void DrawFinalMarks(Device& d, const FinalScene& scene, const FinalFrame& frame) {
  auto place = [&](ScreenVertex v) {
    v.x = (v.x - frame.left) * frame.scaleX + d.viewRect.left;
    v.y = (v.y - frame.top) * frame.scaleY + d.viewRect.top;
    return v;
  };
  for (const FinalMark& m : scene.marks) {
    if (m.radius < 0)
      d.RasterLine(place(m.a), place(m.b), m.rgb, m.bias, m.test, m.write);
    else
      d.RasterDot(place(m.a), m.rgb, m.radius, m.write);
  }
}

namespace {

// The current material's entry, made when the shader or the style's colour changed
// since the last face.
int32_t FinalMaterialOf(Device& d) {
  FinalScene& scene = *d.finalScene;
  // The material: the surface shader's, else the colour of the style.
  const auto* surface = static_cast<const RdrSurfaceInstance*>(d.shader);
  const bool shaded = surface != nullptr && surface->marker == kRdrSurfaceInstanceMarker;
  const uint32_t colour = shaded ? 0u : d.DrawColour();
  if (scene.materials.empty() || scene.lastShader != (shaded ? d.shader : nullptr) || scene.lastColour != colour) {
    FinalMaterial m{};
    if (shaded) {
      auto fin = [](float v, double low, double high, double fallback) {
        return std::isfinite(v) ? std::clamp(static_cast<double>(v), low, high) : fallback;
      };
      for (int k = 0; k < 3; ++k) m.colour[k] = fin(surface->colour[k], 0.0, 1.0, 0.0);
      m.ambient = fin(surface->ambient, 0.0, 1.0, 0.25);
      m.diffuse = fin(surface->diffuse, 0.0, 1.0, 0.75);
      m.specular = fin(surface->specular, 0.0, 1.0, 0.0);
      m.shininess = fin(surface->shininess, 1.0, 1000.0, 20.0);
      m.textureMap = surface->textureMap;
    } else {
      for (int k = 0; k < 3; ++k) m.colour[k] = ((colour >> (16 - 8 * k)) & 0xFF) / 255.0;
      m.ambient = 0.25;
      m.diffuse = 0.75;
      m.specular = 0;
      m.shininess = 20;
      m.textureMap = 0;
    }
    scene.materials.push_back(m);
    scene.lastShader = shaded ? d.shader : nullptr;
    scene.lastColour = colour;
  }
  return static_cast<int32_t>(scene.materials.size() - 1);
}

// What the corners of the faces drawn under one transform and material share: where
// the texture places come from.
struct FinalCornerFrame {
  bool mapped = false;
  double inv[9] = {};
  double box[6] = {0, 0, 0, 1, 1, 1};
  double spanX = 1, spanY = 1;
  double origin[3] = {0, 0, 0};
};

FinalCornerFrame FinalCornerFrameOf(const Device& d, const FinalMaterial& m) {
  // Texture places: the object's own coordinates across its box (x to the right, y up).
  FinalCornerFrame f;
  f.mapped = m.textureMap != 0 && FinalInvert(d.current, f.inv);
  if (d.haveObjectBox) std::copy(d.objectBox, d.objectBox + 6, f.box);
  f.spanX = f.box[3] - f.box[0];
  f.spanY = f.box[4] - f.box[1];
  f.origin[0] = d.current[12];
  f.origin[1] = d.current[13];
  f.origin[2] = d.current[14];
  return f;
}

// The corners of a polygon of n view-space points: their normals (the face's own when
// there are none) and texture places.
void FinalFillCorners(const FinalCornerFrame& f, const double* points, const double* normals, int32_t n,
                      FinalVertex* corners) {
  double face[3] = {0, 0, 0};
  for (int32_t i = 0; i < n && normals == nullptr; ++i) {
    const double* p = points + 3 * i;
    const double* q = points + 3 * ((i + 1) % n);
    face[0] += (p[1] - q[1]) * (p[2] + q[2]);
    face[1] += (p[2] - q[2]) * (p[0] + q[0]);
    face[2] += (p[0] - q[0]) * (p[1] + q[1]);
  }
  for (int32_t i = 0; i < n; ++i) {
    FinalVertex& v = corners[i];
    // Three values each, copied in place: a call to copy them costs more than they do.
    const double* n = normals != nullptr ? normals + 3 * i : face;
    for (int k = 0; k < 3; ++k) {
      v.p[k] = points[3 * i + k];
      v.n[k] = n[k];
    }
    v.uv[0] = v.uv[1] = 0;
    if (f.mapped) {
      const double r[3] = {v.p[0] - f.origin[0], v.p[1] - f.origin[1], v.p[2] - f.origin[2]};
      double o[3];
      for (int k = 0; k < 3; ++k) o[k] = r[0] * f.inv[k] + r[1] * f.inv[3 + k] + r[2] * f.inv[6 + k];
      v.uv[0] = f.spanX > 0 ? (o[0] - f.box[0]) / f.spanX : o[0];
      v.uv[1] = f.spanY > 0 ? (o[1] - f.box[1]) / f.spanY : o[1];
    }
  }
}

// The faces a worker gathers at a time, at most.
constexpr int32_t kFinalMeshRun = 2048;
constexpr size_t kFinalMostTriangles = 50'000'000;

}  // namespace

void GatherFinalPolygon(Device& d, const double* points, const double* normals, int32_t n) {
  FinalScene& scene = *d.finalScene;
  if (n < 3 || scene.triangles.size() >= kFinalMostTriangles) return;
  const int32_t material = FinalMaterialOf(d);
  const FinalCornerFrame frame = FinalCornerFrameOf(d, scene.materials.back());
  // A triangle's corners go straight into its entry; a larger polygon's into the work
  // space, then into the entries of its fan.
  FinalVertex* corners = nullptr;
  if (n == 3) {
    FinalTriangle& t = scene.triangles.emplace_back();
    t.material = material;
    t.name = d.CurrentName();
    corners = t.v;
  } else {
    scene.corners.resize(static_cast<size_t>(n));
    corners = scene.corners.data();
  }
  FinalFillCorners(frame, points, normals, n, corners);
  if (n == 3) return;
  const int32_t name = d.CurrentName();
  for (int32_t i = 1; i + 1 < n; ++i) {
    FinalTriangle& t = scene.triangles.emplace_back();
    t.v[0] = corners[0];
    t.v[1] = corners[static_cast<size_t>(i)];
    t.v[2] = corners[static_cast<size_t>(i) + 1];
    t.material = material;
    t.name = name;
  }
}

int32_t FinalThreads() {
  const int32_t cores = FinalWorkers::Get().Size();
  const char* asked = getenv("ZENTORA_RENDER_THREADS");
  if (asked == nullptr || *asked == '\0') return cores;
  char* end = nullptr;
  const long n = std::strtol(asked, &end, 10);
  if (end == asked || *end != '\0' || n < 1) return cores;
  return static_cast<int32_t>(std::min<long>(n, cores));
}

void RunFinalPieces(int32_t count, const std::function<void(int32_t)>& task) {
  // Shared with the helpers: one that wakes only after every piece is done (a busy
  // machine runs it late) finds none left and touches nothing of the caller's, so the
  // caller waits for the pieces, not for the helpers.
  struct Shared {
    const std::function<void(int32_t)>* task;
    int32_t count;
    std::atomic<int32_t> next{0};
    std::atomic<int32_t> done{0};
    std::mutex mutex;
    std::condition_variable wake;
  };
  auto shared = std::make_shared<Shared>();
  shared->task = &task;
  shared->count = count;
  auto drain = [](Shared& s) {
    for (int32_t i = s.next.fetch_add(1); i < s.count; i = s.next.fetch_add(1)) {
      (*s.task)(i);
      if (s.done.fetch_add(1) + 1 == s.count) {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.wake.notify_all();
      }
    }
  };
  const int32_t helpers = std::min(count, FinalThreads()) - 1;
  if (helpers > 0) FinalWorkers::Get().Start(helpers, [shared, drain](int32_t, FinalWorkers::Room&) { drain(*shared); });
  drain(*shared);
  std::unique_lock<std::mutex> lock(shared->mutex);
  shared->wake.wait(lock, [&] { return shared->done.load() >= count; });
}

namespace {

// A mesh record's points and normals as they lie in its bytes, each taken through the
// current transform as a face is gathered, so that the corners go through while they
// are in the cache, with no pass of their own.
struct FinalMeshCorners {
  const uint8_t* points;   // 24 bytes a point
  const uint8_t* normals;  // null when the record has none
  const Device* device;
  // The arithmetic of the transform of a whole record (GlimraGeometry.cpp), so that a
  // mesh gathered either way gives the same bits.
  void Point(int32_t i, double* out) const {
    double p[3];
    std::memcpy(p, points + 24 * static_cast<size_t>(i), sizeof p);
    device->Transform(p, out);
  }
  void Normal(int32_t i, double* out) const {
    double p[3];
    std::memcpy(p, normals + 24 * static_cast<size_t>(i), sizeof p);
    const Mat& m = device->current;
    out[0] = p[0] * m[0] + p[1] * m[4] + p[2] * m[8];
    out[1] = p[0] * m[1] + p[1] * m[5] + p[2] * m[9];
    out[2] = p[0] * m[2] + p[1] * m[6] + p[2] * m[10];
  }
};

// Points of a record checked a run at a time beside the gathering.
constexpr int64_t kFinalCheckRun = 16384;

// Gathers the mesh; each piece also checks a share of the record's points as the whole
// record's transform would (every value finite, every point in front of the near
// limit). When one fails, nothing stays gathered and the answer is false.
bool FinalGatherMesh(Device& d, const FinalMeshCorners& source, int64_t n, const int32_t* faces, int32_t m,
                     bool mayTakeTriangles) {
  FinalScene& scene = *d.finalScene;
  const DrawKind kind = d.Kind();
  if (kind != DrawKind::Flat && kind != DrawKind::Smooth) return false;
  // The faces as the face-by-face walk would meet them: -1 opens, -2 closes, -4 ends.
  std::vector<int32_t>& list = scene.meshFaces;
  list.clear();
  int64_t most = 0;
  bool larger = false;  // a face of more than three corners
  // A list that looks like triangles only, five entries each (-1, three corners, -2),
  // and its end, is not read here: each piece checks its own faces as it gathers them,
  // and should one not be such a triangle, the list is read face by face after all.
  // The first face tells it from a list of quads whose length has the same shape (30
  // entries are five triangles or five quads): that one would fail at its first face.
  const bool triangles =
      mayTakeTriangles && m > 5 && (m - 1) % 5 == 0 && faces[m - 1] == -4 && faces[0] == -1 && faces[4] == -2;
  int32_t i = triangles ? m : 0;
  if (triangles) most = (m - 1) / 5;
  // A list that looks like quads only (a vertex grid's), six entries each, and its end
  // is read by the workers, each face to the same entry the walk below would make; a
  // face that is not such a quad leaves the list to the walk.
  const bool quads = !triangles && mayTakeTriangles && m > 6 && (m - 1) % 6 == 0 && faces[m - 1] == -4;
  if (quads) {
    const int32_t count = (m - 1) / 6;
    list.resize(3 * static_cast<size_t>(count));
    const auto runs = static_cast<int32_t>((count + kFinalCheckRun - 1) / kFinalCheckRun);
    std::atomic<bool> good{true};
    std::atomic<int64_t> made{0};
    RunFinalPieces(runs, [&](int32_t r) {
      int64_t total = 0;
      const int32_t end = static_cast<int32_t>(std::min<int64_t>(count, (r + 1) * kFinalCheckRun));
      for (int32_t f = static_cast<int32_t>(r * kFinalCheckRun); f < end; ++f) {
        const int32_t* e = faces + 6 * static_cast<size_t>(f);
        if (e[0] != -1 || e[5] != -2 || e[1] < 0 || e[1] >= n || e[2] < 0 || e[2] >= n || e[3] < 0 || e[3] >= n ||
            e[4] < 0 || e[4] >= n) {
          good.store(false, std::memory_order_relaxed);
          return;
        }
        // A last corner repeating the first closes a triangle.
        const int32_t corners = e[1] == e[4] ? 3 : 4;
        int32_t* entry = &list[3 * static_cast<size_t>(f)];
        entry[0] = 6 * f + 1;
        entry[1] = corners;
        entry[2] = 1;
        total += corners - 2;
      }
      made.fetch_add(total, std::memory_order_relaxed);
    });
    if (!good.load()) {
      list.clear();
    } else {
      i = m;
      most = made.load();
      larger = most > count;
    }
  }
  while (i < m) {
    const int32_t v = faces[i++];
    if (v == -4) break;
    if (v != -1) return false;
    const int32_t start = i;
    bool closed = false;
    while (i < m) {
      const int32_t w = faces[i++];
      if (w >= 0) {
        if (w >= n) return false;
      } else if (w == -2) {
        closed = true;
        break;
      } else {
        return false;  // a hole or a bad entry
      }
    }
    if (!closed) return false;
    int32_t count = i - 1 - start;
    if (count > 1 && faces[start] == faces[start + count - 1]) --count;
    if (count == 2) return false;  // drawn as a line
    if (count < 3) continue;
    list.insert(list.end(), {start, count, 1});
    larger = larger || count > 3;
    most += count - 2;
  }
  if (scene.triangles.size() + static_cast<size_t>(most) > kFinalMostTriangles)
    return triangles && FinalGatherMesh(d, source, n, faces, m, false);
  const bool parallel = d.projectionKind == 1 || (d.record && d.record->parallel);
  const double nearLimit = d.NearLimit();
  const Mat& tm = d.current;
  auto pointsFine = [&](int64_t from, int64_t to) {
    bool fine = true;
    for (int64_t k = from; k < to; ++k) {
      double p[3];
      std::memcpy(p, source.points + 24 * k, sizeof p);
      fine = fine && std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
      fine = fine && (parallel || !(p[0] * tm[2] + p[1] * tm[6] + p[2] * tm[10] + tm[14] < nearLimit));
      if (source.normals != nullptr) {
        std::memcpy(p, source.normals + 24 * k, sizeof p);
        fine = fine && std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
      }
    }
    return fine;
  };
  if (list.empty() && !triangles) return pointsFine(0, n);
  // Put back as they were when a check fails.
  const size_t materialsBefore = scene.materials.size();
  const void* const shaderBefore = scene.lastShader;
  const uint32_t colourBefore = scene.lastColour;
  const int32_t material = FinalMaterialOf(d);
  const FinalCornerFrame frame = FinalCornerFrameOf(d, scene.materials.back());
  const int32_t name = d.CurrentName();
  const bool smooth = kind == DrawKind::Smooth && source.normals != nullptr;
  const auto faceCount = triangles ? static_cast<int32_t>(most) : static_cast<int32_t>(list.size() / 3);
  const auto run = static_cast<int32_t>(FinalPieceSize(faceCount, kFinalMeshRun));
  const int32_t runs = (faceCount + run - 1) / run;
  std::vector<int64_t>& runAt = scene.meshRuns;
  runAt.assign(static_cast<size_t>(runs) + 1, 0);
  // First each run counts its triangles: a larger polygon goes whole or not at all, as on
  // the screen, and not when a corner cannot be projected. A mesh of triangles only
  // makes one of each, so its runs' counts need no pass over the corners.
  if (!larger) {
    for (int32_t r = 0; r < runs; ++r)
      runAt[static_cast<size_t>(r) + 1] = std::min(faceCount, (r + 1) * run) - r * run;
  } else {
    // Faces that share their points (a grid's, four to a point) have each point tried
    // once, and each corner looked up.
    std::vector<uint8_t> onScreen;
    if (n <= 4 * int64_t{faceCount}) {
      onScreen.resize(static_cast<size_t>(n));
      RunFinalPieces(static_cast<int32_t>((n + kFinalCheckRun - 1) / kFinalCheckRun), [&](int32_t r) {
        ScreenVertex s;
        const int64_t end = std::min(n, (r + 1) * kFinalCheckRun);
        for (int64_t k = r * kFinalCheckRun; k < end; ++k) {
          double p[3];
          source.Point(static_cast<int32_t>(k), p);
          onScreen[static_cast<size_t>(k)] = d.Project(p, s) ? 1 : 0;
        }
      });
    }
    RunFinalPieces(runs, [&](int32_t r) {
      int64_t total = 0;
      const int32_t end = std::min(faceCount, (r + 1) * run);
      for (int32_t f = r * run; f < end; ++f) {
        int32_t* entry = &list[3 * static_cast<size_t>(f)];
        int32_t made = entry[1] - 2;
        ScreenVertex s;
        for (int32_t k = 0; k < entry[1] && entry[1] > 3; ++k) {
          const int32_t at = faces[entry[0] + k];
          bool seen = false;
          if (!onScreen.empty()) {
            seen = onScreen[static_cast<size_t>(at)] != 0;
          } else {
            double p[3];
            source.Point(at, p);
            seen = d.Project(p, s);
          }
          if (!seen) {
            made = 0;
            break;
          }
        }
        entry[2] = made;
        total += made;
      }
      runAt[static_cast<size_t>(r) + 1] = total;
    });
  }
  for (int32_t r = 0; r < runs; ++r) runAt[static_cast<size_t>(r) + 1] += runAt[static_cast<size_t>(r)];
  const size_t first = scene.triangles.size();
  scene.triangles.resize(first + static_cast<size_t>(runAt.back()));
  FinalTriangle* const out = scene.triangles.data() + first;
  // The record's points are shared among the pieces as evenly as its faces; a mesh whose
  // faces use its points in order has each piece check the points it gathers.
  const auto pieces = static_cast<int32_t>(std::max<int64_t>(runs, (n + kFinalCheckRun - 1) / kFinalCheckRun));
  std::atomic<bool> passed{true};
  // Then each writes its triangles where the faces' order puts them.
  RunFinalPieces(pieces, [&](int32_t r) {
    if (!pointsFine(n * r / pieces, n * (r + 1) / pieces)) passed.store(false, std::memory_order_relaxed);
    if (!passed.load(std::memory_order_relaxed)) return;
    if (r >= runs) return;
    FinalTriangle* t = out + runAt[static_cast<size_t>(r)];
    std::vector<double> points, normals;
    std::vector<FinalVertex> corners;
    const int32_t end = std::min(faceCount, (r + 1) * run);
    for (int32_t f = r * run; f < end; ++f) {
      // Another piece's failed check leaves nothing to keep.
      if (f % 256 == 0 && !passed.load(std::memory_order_relaxed)) return;
      int32_t start, count;
      if (triangles) {
        // As the reading of the list would take it: three corners in the record, the
        // last not the first (two would make a line).
        const int32_t* e = faces + 5 * static_cast<size_t>(f);
        if (e[0] != -1 || e[4] != -2 || e[1] < 0 || e[1] >= n || e[2] < 0 || e[2] >= n || e[3] < 0 || e[3] >= n ||
            e[1] == e[3]) {
          passed.store(false, std::memory_order_relaxed);
          return;
        }
        start = 5 * f + 1;
        count = 3;
      } else {
        const int32_t* entry = &list[3 * static_cast<size_t>(f)];
        if (entry[2] == 0) continue;
        start = entry[0];
        count = entry[1];
      }
      if (count == 3 && smooth && !frame.mapped) {
        // A smooth triangle's corners go straight into its entry, as FinalFillCorners
        // would copy them there.
        for (int32_t k = 0; k < 3; ++k) {
          FinalVertex& v = t->v[k];
          const int32_t at = faces[start + k];
          source.Point(at, v.p);
          source.Normal(at, v.n);
          v.uv[0] = v.uv[1] = 0;
        }
        t->material = material;
        t->name = name;
        ++t;
        continue;
      }
      points.resize(3 * static_cast<size_t>(count));
      normals.resize(smooth ? 3 * static_cast<size_t>(count) : 0);
      for (int32_t k = 0; k < count; ++k) {
        const int32_t at = faces[start + k];
        source.Point(at, &points[3 * static_cast<size_t>(k)]);
        if (smooth) source.Normal(at, &normals[3 * static_cast<size_t>(k)]);
      }
      if (count == 3) {
        t->material = material;
        t->name = name;
        FinalFillCorners(frame, points.data(), smooth ? normals.data() : nullptr, 3, t->v);
        ++t;
        continue;
      }
      corners.resize(static_cast<size_t>(count));
      FinalFillCorners(frame, points.data(), smooth ? normals.data() : nullptr, count, corners.data());
      for (int32_t k = 1; k + 1 < count; ++k, ++t) {
        t->v[0] = corners[0];
        t->v[1] = corners[static_cast<size_t>(k)];
        t->v[2] = corners[static_cast<size_t>(k) + 1];
        t->material = material;
        t->name = name;
      }
    }
  });
  if (passed.load()) return true;
  scene.triangles.resize(first);
  scene.materials.resize(materialsBefore);
  scene.lastShader = shaderBefore;
  scene.lastColour = colourBefore;
  return triangles && FinalGatherMesh(d, source, n, faces, m, false);
}

}  // namespace

bool GatherFinalMeshRecord(Device& d, const uint8_t* points, const uint8_t* normals, int64_t n, const int32_t* faces,
                           int32_t m) {
  return FinalGatherMesh(d, FinalMeshCorners{points, normals, &d}, n, faces, m, true);
}

bool RenderFinalScene(Device& d, const FinalScene& scene, RdrProgressProc progress, const FinalFrame* frame,
                      ImageRows* image) {
  if (image != nullptr) image->built = false;
  if (d.width < 1 || d.height < 1) return true;
  auto shared = std::make_shared<FinalJob>();
  FinalJob& job = *shared;
  // Made before the workers share them; without memory, nothing to draw. A clear of
  // buffers already there is left to the bands.
  job.clearRows = d.buffersPending && d.BuffersKept();
  if (job.clearRows) {
    d.buffersPending = false;
    d.SizeRowInk();
  }
  else if (!d.EnsureBuffers())
    return true;
  job.device = &d;
  job.scene = &scene;
  job.frame = frame;
  job.image = image;
  job.samples = FinalSamplesPerSide(d.style, d.finalAttr);
  job.parallel = d.projectionKind == 1 || (d.record != nullptr && d.record->parallel);
  job.eye = d.record != nullptr ? d.record->eyeDistance : 1000.0;
  job.lights = FinalLights(d, job.ambient);
  job.laneLights = std::none_of(job.lights.begin(), job.lights.end(), [](const FinalLight& l) {
    return l.type == kRdrLightPoint && (l.beam.cone > 0.0f || l.beam.reach > 0.0f);
  });
  job.narrowLights = job.lights.size() <= 8 && std::all_of(job.lights.begin(), job.lights.end(), [](const FinalLight& l) {
    return l.colour[0] >= 0 && l.colour[0] <= 4 && l.colour[1] >= 0 && l.colour[1] <= 4 && l.colour[2] >= 0 &&
           l.colour[2] <= 4;
  });
  for (const double a : job.ambient) job.narrowLights = job.narrowLights && a >= 0 && a <= 4;
  job.steadyLights = std::none_of(job.lights.begin(), job.lights.end(),
                                  [](const FinalLight& l) { return l.type == kRdrLightPoint; });
  for (const FinalMaterial& m : scene.materials)
    if (m.textureMap != 0 && job.textures.find(m.textureMap) == job.textures.end())
      job.textures.emplace(m.textureMap, FinalLoadTexture(m.textureMap));
  const int32_t bands = (d.height + kFinalBandRows - 1) / kFinalBandRows;
  const int32_t threads = FinalThreads();
  job.bandCount = bands;
  job.chunkTriangles = static_cast<size_t>(
      FinalPieceSize(static_cast<int64_t>(scene.triangles.size()), static_cast<int64_t>(kFinalChunkTriangles)));
  job.chunkCount = static_cast<int32_t>((scene.triangles.size() + job.chunkTriangles - 1) / job.chunkTriangles);
  // The chunks keep their room between renders.
  static std::vector<FinalChunk> chunks;
  if (chunks.size() < static_cast<size_t>(job.chunkCount)) chunks.resize(static_cast<size_t>(job.chunkCount));
  job.chunks = &chunks;

  // Every chunk and band taken is counted done, set up or rendered or, once stopped,
  // passed over, so that the counts reach their ends whoever takes the last ones.
  auto setUpChunks = [](FinalJob& j) {
    for (int32_t c = j.nextChunk.fetch_add(1); c < j.chunkCount; c = j.nextChunk.fetch_add(1)) {
      if (!j.stop.load()) FinalSetupChunk(j, c);
      if (j.chunksDone.fetch_add(1) + 1 == j.chunkCount) {
        std::lock_guard<std::mutex> lock(j.mutex);
        j.setUp.notify_all();
      }
    }
  };
  auto renderBand = [](FinalJob& j, int32_t band, FinalBandRoom& room) {
    if (!j.stop.load()) {
      FinalRenderBand(j, band, room);
      if (j.image != nullptr) {
        const int32_t top = band * kFinalBandRows;
        BuildImageRows(*j.device, *j.image, top, std::min(j.device->height, top + kFinalBandRows) - 1);
      }
    } else if (j.clearRows) {
      const int32_t top = band * kFinalBandRows;
      j.device->ClearRows(top, std::min(j.device->height, top + kFinalBandRows) - 1);
    }
    if (j.bandsDone.fetch_add(1) + 1 == j.bandCount) {
      std::lock_guard<std::mutex> lock(j.mutex);
      j.wake.notify_all();
    }
  };
  // The helpers; this thread is one more worker beside them.
  const int32_t helpers = std::min(std::max(bands, job.chunkCount), threads) - 1;
  if (helpers > 0)
    FinalWorkers::Get().Start(helpers, [shared, setUpChunks, renderBand](int32_t, FinalWorkers::Room& room) {
      FinalJob& j = *shared;
      setUpChunks(j);
      {
        // The bands wait for every chunk.
        std::unique_lock<std::mutex> lock(j.mutex);
        j.setUp.wait(lock, [&] { return j.chunksDone.load() >= j.chunkCount; });
      }
      for (int32_t band = j.nextBand.fetch_add(1); band < j.bandCount; band = j.nextBand.fetch_add(1))
        renderBand(j, band, room);
    });
  // The program's abort and progress procedures are called on this thread only: between
  // the pieces it takes, and while it waits for the last ones.
  int32_t shown = 0;
  auto asked = std::chrono::steady_clock::now();
  bool polled = false;
  auto poll = [&](bool now) {
    const auto at = std::chrono::steady_clock::now();
    if (!now && at - asked < std::chrono::milliseconds(15)) return;
    polled = true;
    asked = at;
    if (!job.stop.load() && d.abortProc != nullptr && d.abortProc() != 0) {
      job.stop.store(true);
    }
    const int32_t percent = job.bandsDone.load() * 100 / bands;
    if (progress != nullptr && percent != shown && percent < 100) {
      shown = percent;
      progress(&d.viewRect, percent);
    }
  };
  setUpChunks(job);
  {
    std::unique_lock<std::mutex> lock(job.mutex);
    while (job.chunksDone.load() < job.chunkCount) {
      job.setUp.wait_for(lock, std::chrono::milliseconds(15));
      lock.unlock();
      poll(true);
      lock.lock();
    }
  }
  FinalBandRoom& room = FinalWorkers::Get().CallerRoom();
  for (int32_t band = job.nextBand.fetch_add(1); band < bands; band = job.nextBand.fetch_add(1)) {
    poll(false);
    renderBand(job, band, room);
  }
  {
    std::unique_lock<std::mutex> lock(job.mutex);
    while (job.bandsDone.load() < bands) {
      job.wake.wait_for(lock, std::chrono::milliseconds(15));
      lock.unlock();
      poll(true);
      lock.lock();
    }
  }
  // Asked at least once, however quickly the bands went.
  if (!polled) poll(true);
  // Every row was cleared by its band and drawn only where it said.
  if (job.clearRows) {
    d.ink.known = true;
    d.ink.background = d.pendingBackground;
  }
  if (job.stop.load()) return false;
  if (image != nullptr) image->built = true;
  return true;
}

}  // namespace glimra
