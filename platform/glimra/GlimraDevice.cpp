#include "platform/glimra/GlimraDevice.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/glimra/GlimraFinal.h"

namespace glimra {

namespace {

// Screens larger than this are refused: the buffers would not be sensible.
constexpr int32_t kMaxSide = 16384;
constexpr double kAmbient = 0.25;
constexpr double kDiffuse = 0.75;
// Lines over filled polygons win ties by this much depth.
constexpr float kEdgeBias = 0.75f;

// An object's key (its number) picks its line colour. Views are white: every key
// colour is dark enough to show on white and far from the construction grey and
// the highlight colour below.
const uint32_t kKeyColours[16] = {
    0x000000, 0x0000A0, 0x007000, 0x800080, 0x805000, 0x006080, 0x404040, 0x5000C0,
    0x007050, 0x603000, 0x000060, 0x405000, 0x600040, 0x204080, 0x305030, 0x503060,
};

RdrPalette MakePalette() {
  RdrPalette p{};
  int k = 0;
  for (int r = 0; r < 6; ++r)
    for (int g = 0; g < 6; ++g)
      for (int b = 0; b < 6; ++b, ++k) {
        p.entries[k][0] = static_cast<uint8_t>(b * 51);
        p.entries[k][1] = static_cast<uint8_t>(g * 51);
        p.entries[k][2] = static_cast<uint8_t>(r * 51);
      }
  for (; k < 256; ++k) {
    auto v = static_cast<uint8_t>((k - 216) * 255 / 39);
    p.entries[k][0] = p.entries[k][1] = p.entries[k][2] = v;
  }
  return p;
}

// A screen coordinate to its pixel, kept well inside the range of int32_t so that
// far-off points convert safely (they are clipped afterwards).
int32_t ToPixel(double v) {
  v = std::clamp(v, -1.0e9, 1.0e9);
  auto i = static_cast<int32_t>(v);
  return i - (i > v);  // floor without a library call
}

// Ceiling and floor of values already inside the screen's range.
int32_t CeilInt(double v) {
  auto i = static_cast<int32_t>(v);
  return i + (i < v);
}
int32_t FloorInt(double v) {
  auto i = static_cast<int32_t>(v);
  return i - (i > v);
}

uint32_t Scale(uint32_t rgb, double s) {
  if (!(s > 0)) s = 0;  // and not a number
  if (s > 1) s = 1;
  auto c = [&](int shift) { return static_cast<uint32_t>(((rgb >> shift) & 0xFF) * s + 0.5) << shift; };
  return c(16) | c(8) | c(0);
}

}  // namespace

uint32_t ColourOf(int32_t colour) {
  if (colour & kRdrDirectColor) {
    uint32_t bgr = static_cast<uint32_t>(colour) & 0xFFFFFF;
    return ((bgr & 0xFF) << 16) | (bgr & 0xFF00) | ((bgr >> 16) & 0xFF);
  }
  return kKeyColours[static_cast<uint32_t>(colour) % 16];
}

const RdrPalette* Palette() {
  static const RdrPalette palette = MakePalette();
  return &palette;
}

uint8_t PaletteIndex(uint32_t rgb) {
  int r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
  if (r == g && g == b && r % 51 != 0) return static_cast<uint8_t>(216 + (r * 39 + 127) / 255);
  return static_cast<uint8_t>(((r + 25) / 51) * 36 + ((g + 25) / 51) * 6 + (b + 25) / 51);
}

bool Device::Open(const RdrRect& rect) {
  int64_t w = int64_t{rect.right} - rect.left + 1;
  int64_t h = int64_t{rect.bottom} - rect.top + 1;
  if (w < 1 || h < 1 || w > kMaxSide || h > kMaxSide) return false;
  // The old buffers go now; the new ones are made when first wanted.
  std::vector<uint32_t>().swap(pixels);
  std::vector<float>().swap(depth);
  std::vector<int32_t>().swap(pick);
  buffersPending = true;
  pendingBackground = background;
  ink.known = false;
  viewRect = rect;
  updateRect = rect;
  width = static_cast<int32_t>(w);
  height = static_cast<int32_t>(h);
  LoadIdentity();
  matrixStack.clear();
  names.clear();
  return true;
}

bool Device::MakeBuffers() {
  if (BuffersKept()) {
    SizeRowInk();
    ClearFinalRows(*this);
    KnowRowsClear();
    buffersPending = false;
    return true;
  }
  const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
  try {
    pixels.assign(n, pendingBackground);
    depth.assign(n, static_cast<float>(kFarDepth));
    pick.assign(n, 0);
  } catch (const std::bad_alloc&) {
    std::vector<uint32_t>().swap(pixels);
    std::vector<float>().swap(depth);
    std::vector<int32_t>().swap(pick);
    // Reported as an open without memory was.
    if (record != nullptr) record->error = kRdrErrNoMemory;
    return false;
  }
  SizeRowInk();
  KnowRowsClear();
  buffersPending = false;
  return true;
}

void Device::SizeRowInk() {
  if (ink.from.size() == static_cast<size_t>(height) && ink.to.size() == static_cast<size_t>(height)) return;
  ink.from.assign(static_cast<size_t>(height), 0);
  ink.to.assign(static_cast<size_t>(height), width - 1);
  ink.known = false;
}

void Device::KnowRowsClear() {
  std::fill(ink.from.begin(), ink.from.end(), 0);
  std::fill(ink.to.begin(), ink.to.end(), -1);
  ink.known = true;
  ink.background = pendingBackground;
}

namespace {

// Fills n words past the cache where the processor can: cleared pixels that nothing
// draws into again are worth neither reading their lines in first nor the cache's room.
// Whoever hands the words to another thread fences first (DeviceStreamFence).
template <typename T>
void DeviceStreamFill(T* at, size_t n, T value) {
  static_assert(sizeof(T) == 4);
#if defined(__SSE2__)
  for (; n > 0 && reinterpret_cast<uintptr_t>(at) % 16 != 0; --n) *at++ = value;
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  const __m128i four = _mm_set1_epi32(static_cast<int>(bits));
  for (; n >= 4; n -= 4, at += 4) _mm_stream_si128(reinterpret_cast<__m128i*>(at), four);
#endif
  std::fill_n(at, n, value);
}

void DeviceStreamFence() {
#if defined(__SSE2__)
  _mm_sfence();
#endif
}

}  // namespace

namespace {

// Columns x0..x1 of row y (none when x1 < x0) cleared past the cache.
void DeviceStreamClear(Device& d, int32_t y, int32_t x0, int32_t x1) {
  if (x1 < x0) return;
  const size_t at = static_cast<size_t>(y) * d.width + static_cast<size_t>(x0), n = static_cast<size_t>(x1 - x0 + 1);
  DeviceStreamFill(d.pixels.data() + at, n, d.pendingBackground);
  DeviceStreamFill(d.depth.data() + at, n, static_cast<float>(kFarDepth));
  DeviceStreamFill(d.pick.data() + at, n, 0);
}

}  // namespace

void Device::ClearRows(int32_t y0, int32_t y1) {
  const bool known = ink.known && ink.background == pendingBackground && ink.from.size() == static_cast<size_t>(height);
  if (!known) {
    const size_t from = static_cast<size_t>(y0) * width, n = static_cast<size_t>(y1 - y0 + 1) * width;
    DeviceStreamFill(pixels.data() + from, n, pendingBackground);
    DeviceStreamFill(depth.data() + from, n, static_cast<float>(kFarDepth));
    DeviceStreamFill(pick.data() + from, n, 0);
  } else {
    // Only what the rows may hold besides a clear's values.
    for (int32_t y = y0; y <= y1; ++y) DeviceStreamClear(*this, y, ink.from[y], ink.to[y]);
  }
  DeviceStreamFence();
  if (ink.from.size() == static_cast<size_t>(height))
    for (int32_t y = y0; y <= y1; ++y) {
      ink.from[y] = 0;
      ink.to[y] = -1;
    }
}

void Device::ClearRow(int32_t y, int32_t x0, int32_t x1) {
  x0 = std::max(x0, 0);
  x1 = std::min(x1, width - 1);
  if (x1 < x0) {
    ClearRows(y, y);
    return;
  }
  ClearRowOutside(y, x0, x1);
  const size_t row = static_cast<size_t>(y) * width;
  const auto before = static_cast<size_t>(x0), inside = static_cast<size_t>(x1 - x0 + 1);
  std::fill_n(pixels.data() + row + before, inside, pendingBackground);
  std::fill_n(depth.data() + row + before, inside, static_cast<float>(kFarDepth));
  std::fill_n(pick.data() + row + before, inside, 0);
}

void Device::ClearRowOutside(int32_t y, int32_t x0, int32_t x1) {
  const bool recorded = ink.from.size() == static_cast<size_t>(height);
  if (recorded && ink.known && ink.background == pendingBackground) {
    // The rest of the row is clear already but for what the last render drew there.
    DeviceStreamClear(*this, y, ink.from[y], std::min(ink.to[y], x0 - 1));
    DeviceStreamClear(*this, y, std::max(ink.from[y], x1 + 1), ink.to[y]);
  } else {
    DeviceStreamClear(*this, y, 0, x0 - 1);
    DeviceStreamClear(*this, y, x1 + 1, width - 1);
  }
  DeviceStreamFence();
  if (recorded) {
    ink.from[y] = x0;
    ink.to[y] = x1;
  }
}

void Device::LoadIdentity() {
  current.fill(0);
  current[0] = current[5] = current[10] = current[15] = 1;
}

void Device::PreMultiply(const double* m) {
  Mat out;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      double s = 0;
      for (int k = 0; k < 4; ++k) s += m[r * 4 + k] * current[k * 4 + c];
      out[r * 4 + c] = s;
    }
  current = out;
}

void Device::PushMatrix() {
  // Bounded: a caller that never pops must not take the machine's memory.
  if (matrixStack.size() < 4096) matrixStack.push_back(current);
}

void Device::PopMatrix() {
  if (matrixStack.empty()) return;
  current = matrixStack.back();
  matrixStack.pop_back();
}

bool Device::Clip(int32_t& x0, int32_t& y0, int32_t& x1, int32_t& y1) const {
  x0 = std::max(viewRect.left, updateRect.left);
  y0 = std::max(viewRect.top, updateRect.top);
  x1 = std::min(viewRect.right, updateRect.right);
  y1 = std::min(viewRect.bottom, updateRect.bottom);
  return x0 <= x1 && y0 <= y1;
}

void Device::ClearRect(const RdrRect* rect) {
  RdrRect r = rect ? *rect : viewRect;
  int32_t x0 = std::max(r.left, viewRect.left), y0 = std::max(r.top, viewRect.top);
  int32_t x1 = std::min(r.right, viewRect.right), y1 = std::min(r.bottom, viewRect.bottom);
  if (x0 > x1) return;
  if (buffersPending) {
    // Clearing the whole of buffers not made yet changes only the colour they start with.
    if (x0 == viewRect.left && y0 == viewRect.top && x1 == viewRect.right && y1 == viewRect.bottom) {
      pendingBackground = background;
      return;
    }
    if (!MakeBuffers()) return;
  }
  ink.known = false;  // cleared to the view's background, which a pending clear may not have
  for (int32_t y = y0; y <= y1; ++y) {
    size_t at = static_cast<size_t>(y - viewRect.top) * width + (x0 - viewRect.left);
    size_t n = static_cast<size_t>(x1 - x0 + 1);
    std::fill_n(pixels.begin() + at, n, background);
    std::fill_n(depth.begin() + at, n, static_cast<float>(kFarDepth));
    std::fill_n(pick.begin() + at, n, 0);
  }
}

int32_t Device::PickAt(int32_t x, int32_t y) const {
  if (x < viewRect.left || x > viewRect.right || y < viewRect.top || y > viewRect.bottom || buffersPending) return 0;
  return pick[static_cast<size_t>(y - viewRect.top) * width + (x - viewRect.left)];
}

double Device::DepthAt(int32_t x, int32_t y) const {
  if (x < viewRect.left || x > viewRect.right || y < viewRect.top || y > viewRect.bottom || buffersPending)
    return kFarDepth;
  return depth[static_cast<size_t>(y - viewRect.top) * width + (x - viewRect.left)];
}

DrawKind Device::Kind() const {
  if (style & (OVERLAYRENDER | HILITERENDER)) return DrawKind::Overlay;
  if (style & RSTYLE_POINT) return DrawKind::Points;
  if (style & RSTYLE_BBOX) return DrawKind::Box;
  if (style & (RSTYLE_WIRE | RSTYLE_FASTWIRE)) return DrawKind::Wire;
  if (style & RSTYLE_HIDDEN) return DrawKind::Hidden;
  if (style & (RSTYLE_SMOOTH | RSTYLE_SHADER)) return DrawKind::Smooth;
  if (style & (RSTYLE_SHADE | RSTYLE_SHADEFRAME)) return DrawKind::Flat;
  return DrawKind::Wire;
}

uint32_t Device::DrawColour() const {
  if ((style & (OVERLAYRENDER | HILITERENDER)) && hilite != -1) return ColourOf(hilite);
  // A highlight without a colour of its own: one colour that no key colour is near,
  // so a selected object stands out whatever its key.
  if ((style & HILITERENDER) != 0) return kHighlightColour;
  const DrawKind kind = Kind();
  const auto* surface = static_cast<const RdrSurfaceInstance*>(shader);
  if ((kind == DrawKind::Flat || kind == DrawKind::Smooth) && surface != nullptr &&
      surface->marker == kRdrSurfaceInstanceMarker) {
    uint32_t rgb = 0;
    for (int k = 0; k < 3; ++k) {
      const double c = std::clamp(static_cast<double>(surface->colour[k]), 0.0, 1.0);
      rgb = (rgb << 8) | static_cast<uint32_t>(c * 255.0 + 0.5);
    }
    return rgb;
  }
  return colour;
}

uint32_t Device::LineColour() const {
  if ((style & (OVERLAYRENDER | HILITERENDER)) && hilite != -1) return ColourOf(hilite);
  if ((style & HILITERENDER) != 0) return kHighlightColour;
  if (drawMode == kWorkPlaneDrawMode) return kConstructionColour;
  return colour;
}

void Device::TowardViewer(const double* point, double* n) const {
  const bool parallel = projectionKind == 1 || (record && record->parallel);
  const double eye = record ? record->eyeDistance : 1000.0;
  double toEye[3] = {0, 0, -1};
  if (!parallel && point != nullptr) {
    toEye[0] = -point[0];
    toEye[1] = -point[1];
    toEye[2] = -eye - point[2];
  }
  if (n[0] * toEye[0] + n[1] * toEye[1] + n[2] * toEye[2] < 0)
    for (int k = 0; k < 3; ++k) n[k] = -n[k];
}

double Device::ShadeVertex(const double* point, const double* normal, const double* faceNormal) {
  const double s = normal[0] * faceNormal[0] + normal[1] * faceNormal[1] + normal[2] * faceNormal[2];
  return s < 0 ? Shade(point, -normal[0], -normal[1], -normal[2], false) : Shade(point, normal[0], normal[1], normal[2], false);
}

bool Device::OwnLights() {
  if (lightsStale) {
    viewLights.clear();
    for (void* l : lights) {
      const auto* light = static_cast<const RdrLightInstance*>(l);
      if (light == nullptr || light->marker != kRdrLightInstanceMarker) continue;
      const double strength = light->intensity * (light->colour[0] + light->colour[1] + light->colour[2]) / 3.0;
      if (!(strength > 0)) continue;
      ViewLight v{light->type, {0, 0, 0}, strength, {0, 0, -1}, *light};
      const float* t = light->transform;
      if (light->type == kRdrLightPoint) {
        const double p[3] = {t[9], t[10], t[11]};
        for (int k = 0; k < 3; ++k) v.place[k] = p[0] * camera[k] + p[1] * camera[4 + k] + p[2] * camera[8 + k] + camera[12 + k];
        if (!BeamInView(t, camera, v.axis)) v.beam.cone = 0.0f;
      } else if (light->type == kRdrLightDistant) {
        // Towards the light: the frame's +z axis, turned (not moved) into view space.
        double len = 0;
        for (int k = 0; k < 3; ++k) {
          v.place[k] = t[6] * camera[k] + t[7] * camera[4 + k] + t[8] * camera[8 + k];
          len += v.place[k] * v.place[k];
        }
        len = std::sqrt(len);
        if (!(len > 0)) continue;
        for (double& c : v.place) c /= len;
      } else {
        continue;
      }
      viewLights.push_back(v);
    }
    lightsStale = false;
  }
  return !viewLights.empty();
}

double Device::Shade(const double* point, double nx, double ny, double nz, bool faceNormal) {
  if (!OwnLights()) return ShadeOf(nx, ny, nz);
  const double len = std::sqrt(nx * nx + ny * ny + nz * nz);
  // An infinite component (a far-off point's face) gives no direction either.
  if (!(len > 0) || std::isinf(len)) return kAmbient + kDiffuse;
  double n[3] = {nx / len, ny / len, nz / len};
  // The side of the face the viewer sees is the side that is lit.
  if (faceNormal) TowardViewer(point, n);
  double sum = 0;
  for (const ViewLight& v : viewLights) {
    double l[3] = {v.place[0], v.place[1], v.place[2]};
    if (v.type == kRdrLightPoint) {
      if (point == nullptr) {
        sum += 0.5 * v.strength;  // no place to measure from: half of it
        continue;
      }
      double ll = 0;
      for (int k = 0; k < 3; ++k) {
        l[k] -= point[k];
        ll += l[k] * l[k];
      }
      ll = std::sqrt(ll);
      if (!(ll > 0)) continue;
      for (double& c : l) c /= ll;
      const double share = RdrLightShare(v.beam, ll, -(l[0] * v.axis[0] + l[1] * v.axis[1] + l[2] * v.axis[2]));
      sum += v.strength * share * std::max(0.0, n[0] * l[0] + n[1] * l[1] + n[2] * l[2]);
      continue;
    }
    sum += v.strength * std::max(0.0, n[0] * l[0] + n[1] * l[1] + n[2] * l[2]);
  }
  return kAmbient + kDiffuse * std::min(1.0, sum);
}

void Device::Plot(int32_t x, int32_t y, float z, uint32_t rgb, bool test, bool write) {
  if (!EnsureBuffers()) return;
  size_t i = static_cast<size_t>(y - viewRect.top) * width + (x - viewRect.left);
  if (test && z > depth[i]) return;
  pixels[i] = rgb | kDrawn;
  if (write) {
    if (z < depth[i]) depth[i] = z;
    pick[i] = CurrentName();
  }
}

void Device::ScreenLine(const ScreenVertex& a, const ScreenVertex& b, uint32_t rgb, float bias, bool test) {
  const bool write = Kind() != DrawKind::Overlay;
  if (finalScene != nullptr) KeepFinalMark(*finalScene, FinalMark{a, b, rgb, bias, -1, test, write});
  RasterLine(a, b, rgb, bias, test, write);
}

void Device::RasterLine(const ScreenVertex& a, const ScreenVertex& b, uint32_t rgb, float bias, bool test,
                        bool write) {
  int32_t cx0, cy0, cx1, cy1;
  if (!Clip(cx0, cy0, cx1, cy1)) return;
  // Liang-Barsky against the scissor box (pixel centres).
  double x0 = a.x, y0 = a.y, x1 = b.x, y1 = b.y, t0 = 0, t1 = 1;
  double dx = x1 - x0, dy = y1 - y0;
  double p[4] = {-dx, dx, -dy, dy};
  double q[4] = {x0 - cx0, cx1 + 0.999 - x0, y0 - cy0, cy1 + 0.999 - y0};
  for (int k = 0; k < 4; ++k) {
    if (p[k] == 0) {
      if (q[k] < 0) return;
      continue;
    }
    double t = q[k] / p[k];
    if (p[k] < 0)
      t0 = std::max(t0, t);
    else
      t1 = std::min(t1, t);
  }
  if (t0 > t1) return;
  // The steps are those of the whole line, taken only where it is inside: a line
  // drawn again in a part of the view takes the very pixels it took when the whole
  // view was drawn. A line reaching far off the view steps along its piece alone.
  const double length = std::max(std::fabs(dx), std::fabs(dy));
  if (length > 1e6) {
    x0 += t0 * dx, y0 += t0 * dy;
    dx *= t1 - t0, dy *= t1 - t0;
  }
  const double za = length > 1e6 ? a.z + t0 * (b.z - a.z) : a.z;
  const double zb = length > 1e6 ? a.z + t1 * (b.z - a.z) : b.z;
  if (length > 1e6) t0 = 0, t1 = 1;
  const auto steps = static_cast<int64_t>(std::max(std::fabs(dx), std::fabs(dy))) + 1;
  const auto first = static_cast<int64_t>(std::floor(t0 * static_cast<double>(steps)));
  const auto last = static_cast<int64_t>(std::ceil(t1 * static_cast<double>(steps)));
  for (int64_t k = std::max<int64_t>(first, 0); k <= std::min(last, steps); ++k) {
    double t = static_cast<double>(k) / static_cast<double>(steps);
    int32_t x = ToPixel(x0 + t * dx);
    int32_t y = ToPixel(y0 + t * dy);
    if (x < cx0 || x > cx1 || y < cy0 || y > cy1) continue;
    auto z = static_cast<float>(za + t * (zb - za)) - bias;
    Plot(x, y, z, rgb, test, write);
  }
}

void Device::DrawPoint3D(const double* point, uint32_t rgb, int32_t radius) {
  double v[3];
  Transform(point, v);
  ScreenVertex s;
  if (!Project(v, s)) return;
  const bool write = Kind() != DrawKind::Overlay;
  if (finalScene != nullptr) KeepFinalMark(*finalScene, FinalMark{s, s, rgb, 0.0f, radius, false, write});
  RasterDot(s, rgb, radius, write);
}

void Device::RasterDot(const ScreenVertex& s, uint32_t rgb, int32_t radius, bool write) {
  int32_t cx0, cy0, cx1, cy1;
  if (!Clip(cx0, cy0, cx1, cy1)) return;
  int32_t px = ToPixel(s.x), py = ToPixel(s.y);
  for (int32_t y = py - radius; y <= py + radius; ++y)
    for (int32_t x = px - radius; x <= px + radius; ++x)
      if (x >= cx0 && x <= cx1 && y >= cy0 && y <= cy1) Plot(x, y, static_cast<float>(s.z), rgb, false, write);
}

void Device::Line3D(const double* a, const double* b) {
  double va[3], vb[3];
  Transform(a, va);
  Transform(b, vb);
  bool perspective = !(projectionKind == 1 || (record && record->parallel));
  if (perspective) {
    double n = NearLimit();
    if (va[2] < n && vb[2] < n) return;
    if (va[2] < n || vb[2] < n) {
      double* behind = va[2] < n ? va : vb;
      const double* front = va[2] < n ? vb : va;
      double t = (n - front[2]) / (behind[2] - front[2]);
      for (int k = 0; k < 3; ++k) behind[k] = front[k] + t * (behind[k] - front[k]);
      behind[2] = n;
    }
  }
  ScreenVertex sa, sb;
  if (!Project(va, sa) || !Project(vb, sb)) return;
  DrawKind kind = Kind();
  bool test = kind == DrawKind::Hidden || kind == DrawKind::Flat || kind == DrawKind::Smooth;
  ScreenLine(sa, sb, LineColour(), test ? kEdgeBias : 0.0f, test);
}

void Device::FillTriangle(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c, uint32_t rgb,
                          bool shaded, bool depthWrite) {
  int32_t cx0, cy0, cx1, cy1;
  if (!Clip(cx0, cy0, cx1, cy1) || !EnsureBuffers()) return;
  double area = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
  if (!(std::fabs(area) > 1e-12) || !std::isfinite(area)) return;  // also refuses NaN
  const ScreenVertex* v0 = &a;
  const ScreenVertex* v1 = &b;
  const ScreenVertex* v2 = &c;
  if (area < 0) {
    std::swap(v1, v2);
    area = -area;
  }
  double minX = std::min({v0->x, v1->x, v2->x}), maxX = std::max({v0->x, v1->x, v2->x});
  double minY = std::min({v0->y, v1->y, v2->y}), maxY = std::max({v0->y, v1->y, v2->y});
  if (maxX < cx0 || minX > cx1 + 1 || maxY < cy0 || minY > cy1 + 1) return;
  int32_t ys = std::max(cy0, ToPixel(minY));
  int32_t ye = std::min(cy1, ToPixel(maxY) + 1);
  // Edge functions E(x, y) = A x + B y + C, non-negative inside.
  const ScreenVertex* e0[3] = {v1, v2, v0};
  const ScreenVertex* e1[3] = {v2, v0, v1};
  double A[3], B[3], C[3];
  for (int k = 0; k < 3; ++k) {
    A[k] = e0[k]->y - e1[k]->y;
    B[k] = e1[k]->x - e0[k]->x;
    C[k] = e0[k]->x * e1[k]->y - e0[k]->y * e1[k]->x;
  }
  // Depth and shade as planes over the screen: value = dx * x + dy * y + base.
  double inv = 1.0 / area;
  auto plane = [&](double f0, double f1, double f2, double& dx, double& dy, double& base) {
    dx = (A[0] * f0 + A[1] * f1 + A[2] * f2) * inv;
    dy = (B[0] * f0 + B[1] * f1 + B[2] * f2) * inv;
    base = (C[0] * f0 + C[1] * f1 + C[2] * f2) * inv;
  };
  double zdx, zdy, zb, sdx = 0, sdy = 0, sb = 0;
  plane(v0->z, v1->z, v2->z, zdx, zdy, zb);
  if (shaded) plane(v0->shade, v1->shade, v2->shade, sdx, sdy, sb);
  const bool overlay = !depthWrite;
  const int32_t name = CurrentName();
  const uint32_t r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, bl = rgb & 0xFF;
  const uint32_t drawn = (rgb & 0xFFFFFF) | kDrawn;
  int64_t drawnRows = 0;
  // Per edge: x bound of the row = -(B y + C) / A, kept as a running value.
  double invA[3], rest[3];
  for (int k = 0; k < 3; ++k) {
    invA[k] = A[k] != 0 ? 1.0 / A[k] : 0.0;
    rest[k] = B[k] * (ys + 0.5) + C[k];
  }
  for (int32_t y = ys; y <= ye; ++y) {
    double py = y + 0.5;
    double lo = cx0, hi = cx1;
    bool empty = false;
    for (int k = 0; k < 3; ++k) {
      double bound = -rest[k] * invA[k] - 0.5;
      if (A[k] > 0) {
        if (bound > lo) lo = bound;
      } else if (A[k] < 0) {
        if (bound < hi) hi = bound;
      } else if (rest[k] < 0) {
        empty = true;
      }
      rest[k] += B[k];
    }
    if (empty || lo > hi) continue;
    // lo and hi now lie within the clip box.
    const int32_t xs = CeilInt(lo), xe = FloorInt(hi);
    if (xs > xe) continue;
    ++drawnRows;
    // Columns relative to the view's left edge.
    const int32_t is = xs - viewRect.left, ie = xe - viewRect.left;
    size_t row = static_cast<size_t>(y - viewRect.top) * width;
    float* zr = depth.data() + row;
    uint32_t* pr = pixels.data() + row;
    int32_t* nr = pick.data() + row;
    double px = xs + 0.5;
    auto z = static_cast<float>(zdx * px + zdy * py + zb);
    auto dz = static_cast<float>(zdx);
    if (overlay) {
      for (int32_t i = is; i <= ie; ++i) pr[i] = drawn;
    } else if (!shaded && ie - is < 8) {
      // Short runs (small triangles): a plain loop costs less than the set-up of the
      // wide one below.
      for (int32_t i = is; i <= ie; ++i, z += dz) {
        if (z <= zr[i]) {
          zr[i] = z;
          pr[i] = drawn;
          nr[i] = name;
        }
      }
    } else if (!shaded) {
      // Written without branches so that the compiler can do several pixels at once.
      const float z0 = z;
      float* __restrict zv = zr;
      uint32_t* __restrict pv = pr;
      int32_t* __restrict nv = nr;
      for (int32_t i = is; i <= ie; ++i) {
        float zz = z0 + static_cast<float>(i - is) * dz;
        float old = zv[i];
        uint32_t m = 0u - static_cast<uint32_t>(zz <= old);
        zv[i] = zz <= old ? zz : old;
        pv[i] = (drawn & m) | (pv[i] & ~m);
        nv[i] = static_cast<int32_t>((static_cast<uint32_t>(name) & m) | (static_cast<uint32_t>(nv[i]) & ~m));
      }
    } else {
      auto s = static_cast<float>(sdx * px + sdy * py + sb);
      auto ds = static_cast<float>(sdx);
      for (int32_t i = is; i <= ie; ++i, z += dz, s += ds) {
        if (z <= zr[i]) {
          float f = std::clamp(s, 0.0f, 1.0f);
          zr[i] = z;
          pr[i] = kDrawn | (static_cast<uint32_t>(r * f + 0.5f) << 16) | (static_cast<uint32_t>(g * f + 0.5f) << 8) |
                  static_cast<uint32_t>(bl * f + 0.5f);
          nr[i] = name;
        }
      }
    }
  }
  if (drawnRows) ++trianglesDrawn;
}

double ShadeOf(double nx, double ny, double nz) {
  // One light above, left of and behind the eye, so that the faces of a box differ.
  // Both sides of a face are lit.
  constexpr double kLx = -0.4, kLy = -0.6, kLz = -0.69;
  static const double kLen = std::sqrt(kLx * kLx + kLy * kLy + kLz * kLz);
  double len = std::sqrt(nx * nx + ny * ny + nz * nz);
  if (!(len > 0) || std::isinf(len)) return kAmbient + kDiffuse;
  return kAmbient + kDiffuse * std::fabs(nx * kLx + ny * kLy + nz * kLz) / (len * kLen);
}

void Device::Polygon(const double* points, const double* normals, int32_t n, bool drawEdges) {
  if (n < 2) return;
  DrawKind kind = Kind();
  // Near clipping in view space (Sutherland-Hodgman on one plane).
  bool perspective = !(projectionKind == 1 || (record && record->parallel));
  double nearZ = NearLimit();
  std::vector<double>& pts = polyPoints;
  std::vector<double>& nrm = polyNormals;
  pts.clear();
  nrm.clear();
  // A final render gathers the faces only: one wholly in front of the near limit goes
  // as it came, without copying it first.
  if (finalScene != nullptr && n > 2 && (kind == DrawKind::Flat || kind == DrawKind::Smooth)) {
    bool inFront = true;
    for (int32_t i = 0; i < n && inFront; ++i) inFront = !perspective || points[3 * i + 2] >= nearZ;
    if (inFront) {
      // A triangle that cannot be projected is dropped when the render sets it up; a
      // larger polygon goes whole or not at all, as on the screen.
      ScreenVertex s;
      for (int32_t i = 0; i < n && n > 3; ++i)
        if (!Project(points + 3 * i, s)) return;
      GatherFinalPolygon(*this, points, kind == DrawKind::Smooth ? normals : nullptr, n);
      return;
    }
  }
  for (int32_t i = 0; i < n; ++i) {
    const double* p = points + 3 * i;
    const double* q = points + 3 * ((i + 1) % n);
    bool pin = !perspective || p[2] >= nearZ, qin = !perspective || q[2] >= nearZ;
    if (pin) {
      pts.insert(pts.end(), p, p + 3);
      if (normals) nrm.insert(nrm.end(), normals + 3 * i, normals + 3 * i + 3);
    }
    if (pin != qin && n > 2) {
      double t = (nearZ - p[2]) / (q[2] - p[2]);
      for (int k = 0; k < 3; ++k) pts.push_back(p[k] + t * (q[k] - p[k]));
      if (normals) {
        const double* a = normals + 3 * i;
        const double* b = normals + 3 * ((i + 1) % n);
        for (int k = 0; k < 3; ++k) nrm.push_back(a[k] + t * (b[k] - a[k]));
      }
    }
  }
  auto m = static_cast<int32_t>(pts.size() / 3);
  if (m < 2) return;
  std::vector<ScreenVertex>& sv = polyScreen;
  sv.resize(static_cast<size_t>(m));
  for (int32_t i = 0; i < m; ++i)
    if (!Project(&pts[3 * i], sv[i])) return;

  uint32_t rgb = DrawColour();
  if (kind == DrawKind::Points) {
    // Each vertex as a dot of 3 x 3 pixels, so that it can be seen.
    int32_t cx0, cy0, cx1, cy1;
    if (!Clip(cx0, cy0, cx1, cy1)) return;
    for (const ScreenVertex& s : sv) {
      int32_t px = ToPixel(s.x), py = ToPixel(s.y);
      for (int32_t y = py - 1; y <= py + 1; ++y)
        for (int32_t x = px - 1; x <= px + 1; ++x)
          if (x >= cx0 && x <= cx1 && y >= cy0 && y <= cy1) Plot(x, y, static_cast<float>(s.z), rgb, false, true);
    }
    return;
  }
  bool fill = m >= 3 && (kind == DrawKind::Hidden || kind == DrawKind::Flat || kind == DrawKind::Smooth);
  if (fill && finalScene != nullptr && kind != DrawKind::Hidden) {
    GatherFinalPolygon(*this, pts.data(), kind == DrawKind::Smooth && normals && nrm.size() == pts.size() ? nrm.data() : nullptr, m);
    return;
  }
  if (fill) {
    if (kind == DrawKind::Hidden) {
      for (int32_t i = 1; i + 1 < m; ++i) FillTriangle(sv[0], sv[i], sv[i + 1], background, false, true);
    } else {
      // Newell normal of the clipped polygon in view space.
      double fn[3] = {0, 0, 0};
      for (int32_t i = 0; i < m; ++i) {
        const double* p = &pts[3 * i];
        const double* q = &pts[3 * ((i + 1) % m)];
        fn[0] += (p[1] - q[1]) * (p[2] + q[2]);
        fn[1] += (p[2] - q[2]) * (p[0] + q[0]);
        fn[2] += (p[0] - q[0]) * (p[1] + q[1]);
      }
      if (kind == DrawKind::Smooth && normals && nrm.size() == pts.size()) {
        double centre[3] = {0, 0, 0};
        for (int32_t i = 0; i < m; ++i)
          for (int k = 0; k < 3; ++k) centre[k] += pts[3 * i + k] / m;
        TowardViewer(centre, fn);
        for (int32_t i = 0; i < m; ++i) sv[i].shade = ShadeVertex(&pts[3 * i], &nrm[3 * i], fn);
        for (int32_t i = 1; i + 1 < m; ++i) FillTriangle(sv[0], sv[i], sv[i + 1], rgb, true, true);
      } else {
        double centre[3] = {0, 0, 0};
        for (int32_t i = 0; i < m; ++i)
          for (int k = 0; k < 3; ++k) centre[k] += pts[3 * i + k] / m;
        uint32_t shaded = Scale(rgb, Shade(centre, fn[0], fn[1], fn[2]));
        for (int32_t i = 1; i + 1 < m; ++i) FillTriangle(sv[0], sv[i], sv[i + 1], shaded, false, true);
      }
    }
  }
  bool edges = drawEdges && (kind == DrawKind::Wire || kind == DrawKind::Overlay || kind == DrawKind::Box ||
                             kind == DrawKind::Hidden || (style & RSTYLE_SHADEFRAME) || m < 3);
  if (!edges) return;
  bool test = kind == DrawKind::Hidden || kind == DrawKind::Flat || kind == DrawKind::Smooth;
  uint32_t edgeColour = (kind == DrawKind::Flat || kind == DrawKind::Smooth) && m >= 3 ? Scale(rgb, 0.4) : rgb;
  int32_t last = m >= 3 ? m : m - 1;
  for (int32_t i = 0; i < last; ++i) ScreenLine(sv[i], sv[(i + 1) % m], edgeColour, test ? kEdgeBias : 0.0f, test);
}

}  // namespace glimra
