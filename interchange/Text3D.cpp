/*
 * Draws a string as curve objects in the model, a contour at a time. AddText selects a font into a
 * device context and hands the string to TrueTypeText, ManagerText or one after the other. Both
 * feed outline points to shared callbacks, which gather a contour in gGlyph; TextEndContour turns
 * it into an object, placed by the matrix stack that also carries the pen along the string. The
 * string's first contour hangs from the model root and the rest below it. Settings and glyph are
 * shared state, so SetFontAttrib comes before AddText and strings are built one by one.
 */
#include "interchange/Text3D.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <map>
#include <vector>

#include "curves/CBezier.h"
#include "curves/CPolyline.h"
#include "curves/CurveData.h"
#include "curves/PolylineTool.h"
#include "interchange/OutlineFontManager.h"
#include "interchange/TextFonts.h"
#include "model/document/CGModel.h"
#include "model/editing/CWorkPlane.h"
#include "model/GeometryHelpers.h"
#include "model/document/ModelServices.h"
#include "model/objects/ObjectViewMatrices.h"
#include "model/editing/UndoRecords.h"
#include "platform/korvath/Mat.h"
#include "platform/korvath/MatrixStack.h"
#include "platform/korvath/Memory.h"
#include "platform/korvath/Text.h"
#include "platform/win/Gdi.h"
#include "script/Registration.h"

namespace {

// ---- Text font settings ----
char gTextFace[kTextFaceNameMax + 1] = {};
// Borrowed from the caller of SetFontAttrib, so the record must outlive its use here. Null, or an
// empty face name, selects the default font.
const LOGFONT* gTextRecord = nullptr;
double gTextSize = 0.0;
int32_t gTextManagerState = 0;
int32_t gTextPreferManager = 1;
bool gTextErrorReported = false;
bool gTextSelectNew = true;
OutlineManagerOps gTextManager{};

// ---- The glyph under construction ----
struct TextGlyphBuild {
  std::vector<double> points;  // x, y, z of the contour's cubic control points
  // Holds until a real curve is added; decides between a polyline and a Bezier object.
  bool straight = true;
  double current[2] = {0, 0};
  double start[2] = {0, 0};
  bool open = false;
  // Largest x among the glyph's contours, used as the advance when the manager draws.
  double widestX = 0.0;
  // Parent of the first contour of each later glyph.
  CGObj* stringFirst = nullptr;
  // Parent of the glyph's remaining contours; null again at the start of each character.
  CGObj* glyphFirst = nullptr;
  // Selects the sign of y in TextY: the manager's values are kept, the TrueType reader's negated.
  bool managerInUse = false;
};
TextGlyphBuild gGlyph;

constexpr int32_t kTextObjFlags = 0x2 | 0x8;
constexpr double kTextSegmentMin = 0.0001;
// Used where a glyph has no width of its own, such as a blank: at size 12 the pen moves 666 x
// 0.012 = 7.992.
constexpr int32_t kTextManagerAdvance = 666;

// 16.16 to a whole unit: add 0.5 and drop the fraction.
double TextWhole(int32_t fixed) { return std::trunc(fixed / 65536.0 + 0.5); }

double TextDistance(const double* a, const double* b) { return std::hypot(a[0] - b[0], a[1] - b[1]); }

// Appends the cubic from the current point when any of its three steps is long
// enough; the first segment writes four points, later ones three.
void TextAppendCubic(const double* c1, const double* c2, const double* e, bool straight) {
  const double* c0 = gGlyph.current;
  // All three steps must be short for the segment to be dropped, so a loop that ends where it
  // began is kept. After a drop the current point stays, and the next segment leaves no gap.
  if (TextDistance(c0, c1) <= kTextSegmentMin && TextDistance(c1, c2) <= kTextSegmentMin &&
      TextDistance(c2, e) <= kTextSegmentMin)
    return;
  if (gGlyph.points.empty()) gGlyph.points.insert(gGlyph.points.end(), {c0[0], c0[1], 0.0});
  for (const double* p : {c1, c2, e}) gGlyph.points.insert(gGlyph.points.end(), {p[0], p[1], 0.0});
  if (!straight) gGlyph.straight = false;
  gGlyph.current[0] = e[0];
  gGlyph.current[1] = e[1];
}

void TextLineTo(const double* p) {
  if (!gGlyph.open) return;
  const double* c = gGlyph.current;
  const double d[2] = {p[0] - c[0], p[1] - c[1]};
  const double c1[2] = {c[0] + d[0] / 3.0, c[1] + d[1] / 3.0};
  const double c2[2] = {c[0] + 2.0 * d[0] / 3.0, c[1] + 2.0 * d[1] / 3.0};
  TextAppendCubic(c1, c2, p, true);
}

// Attaches `child` under `parent`, keeping its place in the world.
void TextAttachKeepingPlace(CGObj* child, CGObj* parent) {
  double frame[16], parentWorld[16], inverse[16], local[16];
  // The child is not attached yet, so its local matrix is its world placement; multiplied by the
  // parent's inverse it gives the same place after the attach.
  child->GetLocalMatrix(frame);
  parent->GetWorldMatrix(parentWorld);
  if (MatInvert(4, parentWorld, inverse) != 0) MatIdent(4, inverse);
  MatMul4(frame, inverse, local);
  child->Attach(parent, kAttachLast);
  child->SetLocalMatrix(local);
  UpdateObjMatrix(child);
}

void TextEndContour() {
  // The contour is taken out and the builder reset before any return, so a repeated call finds
  // nothing open and does nothing.
  const bool had = gGlyph.open;
  gGlyph.open = false;
  std::vector<double> pts;
  pts.swap(gGlyph.points);
  const bool straight = gGlyph.straight;
  gGlyph.straight = true;
  // Twelve numbers are four points, the least a cubic needs.
  if (!had || pts.size() < 12) return;
  const auto n = static_cast<int32_t>(pts.size() / 3);
  for (int32_t i = 0; i < n; ++i) gGlyph.widestX = std::max(gGlyph.widestX, pts[static_cast<size_t>(3 * i)]);
  // The frame carries rotation and position; the points carry the scale.
  double m[16], frame[16], inverse[16], toLocal[16];
  // Splits the current matrix in two: the frame gets unit axes and the pen position, toLocal what
  // remains, the scale. At size 12 the x and y axes are 0.012 long, so a glyph x of 500 is stored
  // as 6.
  MsGet(m);
  const double zero[3] = {0, 0, 0};
  double origin[3];
  MsTransVect(zero, origin);
  MatIdent(4, frame);
  for (int r = 0; r < 3; ++r) {
    const double len = std::sqrt(m[4 * r] * m[4 * r] + m[4 * r + 1] * m[4 * r + 1] + m[4 * r + 2] * m[4 * r + 2]);
    for (int c = 0; c < 3; ++c) frame[4 * r + c] = len > 0 ? m[4 * r + c] / len : (r == c ? 1.0 : 0.0);
  }
  for (int c = 0; c < 3; ++c) frame[12 + c] = origin[c];
  if (MatInvert(4, frame, inverse) != 0) MatIdent(4, inverse);
  MatMul4(m, inverse, toLocal);
  const MemHandle data = MemNewHandle(CurveDataSize(n, 3));
  if (data == 0) return;
  {
    CurveDataLock lock(data);
    lock->SetDegree(3);
    lock->SetDimension(3);
    lock->SetCount(n);
    if (straight) lock->SetFlags(kCurveFlagStraight);
    for (int32_t i = 0; i < n; ++i) {
      const double* p = &pts[static_cast<size_t>(3 * i)];
      double* out = lock->Point(i);
      for (int c = 0; c < 3; ++c) out[c] = p[0] * toLocal[c] + p[1] * toLocal[4 + c] + p[2] * toLocal[8 + c] + toLocal[12 + c];
    }
  }
  CGObj* object = nullptr;
  if (straight) {
    CPolyLine* line = PolylineFromCurveData(data);
    // The handle is released here whether or not a line was made; the polyline does not take it
    // over.
    ReleaseCurveData(data);
    if (line == nullptr) return;
    double own[16];
    line->GetLocalMatrix(own);
    // Moves the line's own matrix into its points, so that the frame set below can replace it.
    line->TransformGeometry(own);
    object = line;
  } else {
    auto* curve = CObject::New<CBezier>();
    if (curve == nullptr) {
      ReleaseCurveData(data);
      return;
    }
    {
      CurveDataLock lock(data);
      RebuildCornerList(*lock);
    }
    // From here the data belongs to the curve; this branch releases it only when no curve could be
    // made.
    curve->curveData = data;
    curve->InitBezier(nullptr, 3, 3, n, 0);
    curve->objFlags |= kTextObjFlags;
    object = curve;
  }
  // Has to come before the attach: TextAttachKeepingPlace reads this matrix as the world
  // placement.
  object->SetLocalMatrix(frame);
  if (gGlyph.stringFirst == nullptr) {
    CGObj* root = ModelObjectRoot();
    if (root == nullptr) {
      object->Delete();
      return;
    }
    object->Attach(root, kAttachLast);
    UpdateObjMatrix(object);
    // Only this object gets an undo record; the other contours of the string hang below it.
    RecordAddObjectUndo(object);
    gGlyph.stringFirst = gGlyph.glyphFirst = object;
  } else if (gGlyph.glyphFirst == nullptr) {
    // In "oo", with outer contours first, the second letter's outline goes under the first
    // letter's, and each hole goes under its own letter.
    TextAttachKeepingPlace(object, gGlyph.stringFirst);
    gGlyph.glyphFirst = object;
  } else {
    TextAttachKeepingPlace(object, gGlyph.glyphFirst);
  }
}

// ---- Outline callbacks (16.16 fixed points) ----
double TextY(int32_t fixed) { return gGlyph.managerInUse ? TextWhole(fixed) : -TextWhole(fixed); }

int32_t GlyphMoveTo(const AtmFixedPoint* p, void*) {
  TextEndContour();
  gGlyph.current[0] = gGlyph.start[0] = TextWhole(p->x);
  gGlyph.current[1] = gGlyph.start[1] = TextY(p->y);
  gGlyph.open = true;
  return 1;
}

int32_t GlyphLineTo(const AtmFixedPoint* p, void*) {
  const double q[2] = {TextWhole(p->x), TextY(p->y)};
  TextLineTo(q);
  return 1;
}

int32_t GlyphCurveTo(const AtmFixedPoint* a, const AtmFixedPoint* b, const AtmFixedPoint* e, void*) {
  if (!gGlyph.open) return 1;
  const double c1[2] = {TextWhole(a->x), TextY(a->y)};
  const double c2[2] = {TextWhole(b->x), TextY(b->y)};
  const double end[2] = {TextWhole(e->x), TextY(e->y)};
  TextAppendCubic(c1, c2, end, false);
  return 1;
}

// A quadratic segment (control c, end e in 16.16 units, e possibly a half-way
// value) as its cubic.
void GlyphQuadTo(const AtmFixedPoint& c, const double* e) {
  if (!gGlyph.open) return;
  const double* cur = gGlyph.current;
  const double control[2] = {TextWhole(c.x), TextY(c.y)};
  const double ex = std::trunc(e[0] / 65536.0 + 0.5), ey = std::trunc(e[1] / 65536.0 + 0.5);
  const double end[2] = {ex, gGlyph.managerInUse ? ey : -ey};
  // Each cubic control point lies two thirds of the way from an end to the quadratic's control:
  // (0, 0), (30, 60), (60, 0) gives (20, 40) and (40, 40).
  const double c1[2] = {cur[0] + 2.0 / 3.0 * (control[0] - cur[0]), cur[1] + 2.0 / 3.0 * (control[1] - cur[1])};
  const double c2[2] = {end[0] + 2.0 / 3.0 * (control[0] - end[0]), end[1] + 2.0 / 3.0 * (control[1] - end[1])};
  TextAppendCubic(c1, c2, end, false);
}

int32_t GlyphClosePath(void*) {
  const double s[2] = {gGlyph.start[0], gGlyph.start[1]};
  TextLineTo(s);
  TextEndContour();
  return 1;
}

int32_t TextFixedOf(const FIXED& f) {
  // The whole part fills the upper 16 bits and the fraction the lower: 1 with a fraction of 32768
  // gives 98304, which is 1.5. Going through unsigned types lets a negative whole part shift
  // cleanly.
  return static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint16_t>(f.value)) << 16) | f.fract);
}

// Reads one TrueType glyph through the contour builder; false on failure. `advance`
// gets the cell advance.
bool TextReadGlyph(HDC dc, int32_t ch, double* advance) {
  GLYPHMETRICS gm;
  MAT2 identity{};
  identity.eM11.value = 1;
  identity.eM22.value = 1;
  // Asked without a buffer, GDI answers the size of the outline and fills in the metrics.
  const DWORD size = GetGlyphOutline(dc, static_cast<UINT>(ch), GGO_NATIVE, &gm, 0, nullptr, &identity);
  if (size == GDI_ERROR) return false;
  *advance = gm.gmCellIncX;
  // Both a blank and an empty outline succeed with nothing but the advance.
  if (ch < 128 && std::isspace(ch) != 0) return true;
  if (size == 0) return true;
  std::vector<uint8_t> buffer(size);
  if (GetGlyphOutline(dc, static_cast<UINT>(ch), GGO_NATIVE, &gm, size, buffer.data(), &identity) != size) return false;
  // y is negated as the outline is read; the contour builder negates it back.
  auto pointAt = [&](size_t at) {
    POINTFX p;
    std::memcpy(&p, buffer.data() + at, sizeof p);
    return AtmFixedPoint{TextFixedOf(p.x), -TextFixedOf(p.y)};
  };
  size_t at = 0;
  while (at + sizeof(TTPOLYGONHEADER) <= size) {
    TTPOLYGONHEADER header;
    std::memcpy(&header, buffer.data() + at, sizeof header);
    // cb covers the header and its curves. At least a header's worth guarantees progress, and no
    // more than what is left keeps the walk inside the buffer.
    if (header.dwType != TT_POLYGON_TYPE || header.cb < sizeof header || header.cb > size - at) return false;
    const size_t end = at + header.cb;
    const AtmFixedPoint start = pointAt(at + offsetof(TTPOLYGONHEADER, pfxStart));
    GlyphMoveTo(&start, nullptr);
    AtmFixedPoint last = start;
    size_t c = at + sizeof header;
    while (c < end) {
      if (c + 4 > end) return false;
      WORD type = 0, count = 0;
      std::memcpy(&type, buffer.data() + c, 2);
      std::memcpy(&count, buffer.data() + c + 2, 2);
      c += 4;
      // A count of zero is refused because p[count - 1] is read below.
      if (c + static_cast<size_t>(count) * sizeof(POINTFX) > end || count == 0) return false;
      std::vector<AtmFixedPoint> p(count);
      for (WORD i = 0; i < count; ++i) p[i] = pointAt(c + i * sizeof(POINTFX));
      c += static_cast<size_t>(count) * sizeof(POINTFX);
      if (type == TT_PRIM_LINE) {
        for (const AtmFixedPoint& q : p) GlyphLineTo(&q, nullptr);
      } else if (type == TT_PRIM_QSPLINE) {
        // Every point but the last is a control point. With three, p[0] bends to the midpoint of
        // p[0] and p[1], then p[1] bends to p[2].
        for (WORD i = 0; i + 1 < count; ++i) {
          // To the midpoint of this control point and the next, or to the last point.
          double to[2];
          if (i + 2 < count) {
            to[0] = (static_cast<double>(p[i].x) + p[i + 1].x) / 2.0;
            to[1] = (static_cast<double>(p[i].y) + p[i + 1].y) / 2.0;
          } else {
            to[0] = p[count - 1].x;
            to[1] = p[count - 1].y;
          }
          GlyphQuadTo(p[i], to);
        }
      } else {
        return false;
      }
      last = p[count - 1];
    }
    // TrueType contours close implicitly, so the last side is added unless the points already
    // meet. The next GlyphMoveTo or the caller ends the contour.
    if (last.x != start.x || last.y != start.y) GlyphLineTo(&start, nullptr);
    at = end;
  }
  return at == size;
}

// The working plane's frame at the point: its axes normalised, their cross product.
void TextFrame(const double* point, double* frame) {
  // Without a working plane the text lies in the x-y plane.
  double origin[3] = {0, 0, 0}, h[3] = {1, 0, 0}, v[3] = {0, 1, 0};
  GetWPOrientation(origin, h, v);
  auto normalise = [](double* a) {
    const double len = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
    if (len > 0)
      for (int i = 0; i < 3; ++i) a[i] /= len;
  };
  normalise(h);
  normalise(v);
  // For the default axes (1, 0, 0) and (0, 1, 0) this is (0, 0, 1). It is normalised too, because
  // h and v need not be perpendicular.
  double n[3] = {h[1] * v[2] - h[2] * v[1], h[2] * v[0] - h[0] * v[2], h[0] * v[1] - h[1] * v[0]};
  normalise(n);
  MatIdent(4, frame);
  for (int i = 0; i < 3; ++i) {
    frame[i] = h[i];
    frame[4 + i] = v[i];
    frame[8 + i] = n[i];
    frame[12 + i] = point[i];
  }
}

std::map<uint32_t, int32_t> TextKerning(HDC dc) {
  // Keyed by both characters, the first in the upper half: 65 and 86 give 65 x 65536 + 86 =
  // 4259926. A font without pairs gives an empty map.
  std::map<uint32_t, int32_t> kerning;
  const DWORD count = GetKerningPairs(dc, 0, nullptr);
  if (count == 0) return kerning;
  std::vector<KERNINGPAIR> pairs(count);
  const DWORD got = GetKerningPairs(dc, count, pairs.data());
  for (DWORD i = 0; i < got && i < count; ++i)
    kerning[(static_cast<uint32_t>(pairs[i].wFirst) << 16) | pairs[i].wSecond] = pairs[i].iKernAmount;
  return kerning;
}

// The pen position after the text: the origin through the matrix stack.
void TextPenOut(double* point) {
  // Must run before MsPop, while the stack still holds the pen's moves.
  const double zero[3] = {0, 0, 0};
  MsTransVect(zero, point);
}

int32_t TrueTypeText(HDC dc, double* point, const char* text) {
  const double size = gTextSize <= 0.0 ? kTextDefaultSize : gTextSize;
  double frame[16];
  TextFrame(point, frame);
  MsPush();
  MsSet(frame);
  // Outlines are measured in thousandths of the text size; depth is not scaled.
  MsScale(size * 0.001, size * 0.001, 1.0);
  const std::map<uint32_t, int32_t> kerning = TextKerning(dc);
  int32_t result = 0;
  const int32_t script = GetSystemScript();
  const char* at = text;
  int32_t previous = -1;
  for (int32_t ch = IntlGetChar(&at, script); ch != 0; ch = IntlGetChar(&at, script)) {
    if (previous >= 0) {
      // The kerning moves the pen before the second glyph of the pair is read, so it shifts that
      // glyph and what follows it.
      auto k = kerning.find((static_cast<uint32_t>(previous) << 16) | static_cast<uint32_t>(ch));
      if (k != kerning.end()) MsTranslate(k->second, 0.0, 0.0);
    }
    // stringFirst is not reset here, as it links the glyphs of the string.
    gGlyph.open = false;
    gGlyph.points.clear();
    gGlyph.straight = true;
    gGlyph.glyphFirst = nullptr;
    gGlyph.widestX = 0.0;
    double advance = 0.0;
    if (!TextReadGlyph(dc, ch, &advance)) {
      advance = -1.0;
      result = 1;
    }
    // Ends the last contour before the pen moves on, because its position is read from the matrix
    // stack.
    TextEndContour();
    MsTranslate(advance, 0.0, 0.0);
    previous = ch;
  }
  if (gTextSelectNew && gGlyph.stringFirst != nullptr) {
    ModelDeselectAllObjs();
    gGlyph.stringFirst->SelectObj(1);
  }
  TextPenOut(point);
  MsPop();
  return result;
}

int32_t ManagerCurveTo(const AtmFixedPoint* a, const AtmFixedPoint* b, const AtmFixedPoint* e, void* user) {
  return GlyphCurveTo(a, b, e, user);
}

int32_t ManagerText(HDC dc, double* point, const char* text) {
  // 65536000 is 1000.0 in 16.16, which asks for outlines of 1000 units to match the scale of size
  // / 1000 below.
  const int32_t matrix[6] = {65536000, 0, 0, 65536000, 0, 0};
  double frame[16];
  TextFrame(point, frame);
  const double size = gTextSize;
  MsPush();
  MsSet(frame);
  MsScale(size / 1000.0, size / 1000.0, 1.0);
  int32_t result = 0;
  bool failed = false;
  const int32_t script = GetSystemScript();
  const char* at = text;
  for (int32_t ch = IntlGetChar(&at, script); ch != 0; ch = IntlGetChar(&at, script)) {
    gGlyph.widestX = 0.0;
    gGlyph.glyphFirst = nullptr;
    gGlyph.managerInUse = true;
    const int32_t r = gTextManager.outline != nullptr
                          ? gTextManager.outline(reinterpret_cast<void*>(static_cast<uintptr_t>(dc)), ch, matrix,
                                                 &GlyphMoveTo, &GlyphLineTo, &ManagerCurveTo, &GlyphClosePath, nullptr)
                          : kAtmNeverOpened;
    gGlyph.managerInUse = false;
    TextEndContour();
    if (r != 0) {
      result = r;
      failed = true;
    }
    // At size 12 a widest x of 500 advances the pen by 6.
    MsTranslate(gGlyph.widestX != 0.0 ? gGlyph.widestX : kTextManagerAdvance, 0.0, 0.0);
  }
  TextPenOut(point);
  MsPop();
  if (failed && TrueTypeText(dc, point, text) == 0) result = 0;
  return result;
}

// ---- Words ----

ScriptResult AddTextWord(ScriptCall& call) {
  double point[3];
  const char* text = call.Text(1);
  if (!call.GetCoordinates(0, point, 3) || text == nullptr) return ScriptLong(1);
  const int32_t result = AddText(point, text);
  // AddText has moved the point to the end of the text; the script gets it back for the next
  // string.
  call.SetReals(0, point, 3);
  return ScriptLong(result);
}

// SetFontAttrib keeps a pointer, so the script's bytes are copied to storage that lasts. Each call
// with a record overwrites it.
LOGFONT gTextWordRecord;

ScriptResult SetFontAttribWord(ScriptCall& call) {
  const char* name = call.Text(0);
  double size = 0.0;
  if (name == nullptr || !call.RealIn(2, -1.0e6, 1.0e6, &size)) return {};
  const LOGFONT* record = nullptr;
  if (call.Long(1) != 0) {
    const char* bytes = call.Chars(1, static_cast<int32_t>(sizeof(LOGFONT)));
    if (bytes == nullptr) return {};
    std::memcpy(&gTextWordRecord, bytes, sizeof gTextWordRecord);
    gTextWordRecord.lfFaceName[LF_FACESIZE - 1] = 0;
    record = &gTextWordRecord;
  }
  SetFontAttrib(name, record, size);
  return {};
}

ScriptResult SetFontItemWord(ScriptCall&) { return {}; }
ScriptResult GetFontNameWord(ScriptCall&) { return ScriptLong(0); }
ScriptResult GetFontCountWord(ScriptCall&) { return ScriptLong(0); }
ScriptResult GetATMStateWord(ScriptCall&) { return ScriptLong(GetATMState()); }
ScriptResult SetATMPreferredWord(ScriptCall& call) {
  SetATMPreferred(call.Long(0));
  return {};
}

const ScriptNativeBinding kTextWords[] = {
    {"AddText", AddTextWord},           {"SetFontAttrib", SetFontAttribWord}, {"GetFontName", GetFontNameWord},
    {"GetFontCount", GetFontCountWord}, {"SetFontItem", SetFontItemWord},     {"GetATMState", GetATMStateWord},
    {"SetATMPreferred", SetATMPreferredWord},
};

}  // namespace

char* TextFontFaceBuffer() { return gTextFace; }
double TextFontSize() { return gTextSize; }
const LOGFONT* TextFontRecord() { return gTextRecord; }

void SetFontAttrib(const char* faceName, const LOGFONT* record, double size) {
  std::memset(gTextFace, 0, sizeof gTextFace);
  // The array is one longer than the limit and cleared first, so the copy stays terminated.
  if (faceName != nullptr) std::strncpy(gTextFace, faceName, kTextFaceNameMax);
  gTextRecord = record;
  // Infinity and NaN become 0, for which TrueTypeText uses the default size.
  gTextSize = std::isfinite(size) ? size : 0.0;
}

void InitTextOutlines() {
  gTextManager = OutlineManagerOps{};
  OpenOutlineManager(&gTextManager);
  gTextManagerState = gTextManager.open != nullptr && gTextManager.open() != 0 ? 1 : 0;
  gTextPreferManager = gTextManagerState;
  IntlInitText();
}

int32_t GetATMState() { return gTextManagerState; }
// A preference alone opens nothing: AddText also asks for a manager state of 1.
void SetATMPreferred(int32_t flag) { gTextPreferManager = flag != 0 ? 1 : 0; }
void ClearTextErrorReported() { gTextErrorReported = false; }
void SetSelectNewText(bool on) { gTextSelectNew = on; }

int32_t AddText(double* point, const char* text) {
  if (point == nullptr || text == nullptr) return 1;
  auto* model = dynamic_cast<CGModel*>(CurrentModel());
  // Without a window of the model the screen's context measures the font.
  const HWND window = model != nullptr ? static_cast<HWND>(model->window) : 0;
  HDC dc = GetDC(window);
  if (dc == 0 && window != 0) dc = GetDC(0);
  int32_t result = 1;
  if (dc != 0) {
    LOGFONT font{};
    if (gTextRecord != nullptr && gTextRecord->lfFaceName[0] != 0)
      font = *gTextRecord;
    else
      GetDefaultTextFont(&font);
    IntlFont adjusted{};
    std::memcpy(adjusted.faceName, font.lfFaceName, sizeof adjusted.faceName);
    adjusted.charSet = font.lfCharSet;
    IntlFontInputLock(&adjusted);
    font.lfCharSet = static_cast<BYTE>(adjusted.charSet);
    // The font is made at a fixed height; the text size comes in through the matrix scale. A width
    // of 0 leaves the proportions to GDI.
    font.lfHeight = kTextFontHeight;
    font.lfWidth = 0;
    const HFONT made = CreateFontIndirect(&font);
    const HGDIOBJ old = SelectObject(dc, made);
    TEXTMETRIC metrics;
    GetTextMetrics(dc, &metrics);
    // Clears stringFirst above all; otherwise this string would hang below the previous one.
    gGlyph = TextGlyphBuild{};
    const bool open = gTextManagerState == 1;
    const bool prefer = gTextPreferManager != 0;
    // A font GDI reports as TrueType goes to its outline reader first, whatever the preference;
    // for others the preference decides.
    if ((metrics.tmPitchAndFamily & TMPF_TRUETYPE) != 0) {
      result = TrueTypeText(dc, point, text);
      if (result != 0 && open) {
        if (prefer)
          result = ManagerText(dc, point, text);
        else if ((result = TrueTypeText(dc, point, text)) != 0)
          result = ManagerText(dc, point, text);
      }
    } else if (prefer && open) {
      result = ManagerText(dc, point, text);
    } else {
      result = TrueTypeText(dc, point, text);
      if (result != 0 && !prefer && open) result = ManagerText(dc, point, text);
    }
    // A GDI object must not be deleted while selected, so the old one goes back first.
    SelectObject(dc, old);
    DeleteObject(made);
    ReleaseDC(window, dc);
  }
  // One message until ClearTextErrorReported; later failures show only in the result.
  if (result != 0 && !gTextErrorReported) {
    PostError(kTextErrorClass, kTextErrorFailed);
    gTextErrorReported = true;
  }
  return result;
}

void InstallTextWords() { BindScriptNatives(kTextWords, static_cast<int32_t>(std::size(kTextWords))); }
void RemoveTextWords() { UnbindScriptNatives(kTextWords, static_cast<int32_t>(std::size(kTextWords))); }
