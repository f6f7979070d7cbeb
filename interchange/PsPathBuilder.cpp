/*
 * Turns path operators into driver calls by way of one shared element list, gPsPath. A drawing
 * operator pops its operands, maps them through the path matrix, appends an element and moves the
 * current point; EmitPath later replays the list to the driver table and empties it. Closing a
 * path only marks it for emission, so it stays readable until the next append, PsNewPath, ShowText
 * or EndPathBuffer sends it. BeginPathBuffer has to come first, because elements are ignored while
 * the buffer is not open.
 */
#include "interchange/PsPathBuilder.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "curves/CurveData.h"
#include "interchange/PsInterpreter.h"
#include "platform/korvath/Memory.h"

namespace {

struct PsPathState {
  bool open = false;
  std::vector<PsPathElement> elements;
  // Set by a close: the next append emits the finished path before it adds anything.
  bool flushPending = false;
  Point3 current{0, 0, 0};
  double transform[2][9] = {{1, 0, 0, 0, 1, 0, 0, 0, 1}, {1, 0, 0, 0, 1, 0, 0, 0, 1}};
};
PsPathState gPsPath;

constexpr double kPsPathDegrees = 3.14159265358979323846 / 180.0;

// Row vector times matrix. Both inputs are copied first because each result needs both. With rows
// (2 0 0) (0 2 0) (10 5 1), the point (3, 4) becomes (16, 13).
void MapPathPoint(double* x, double* y) {
  const double* m = gPsPath.transform[0];
  const double px = *x, py = *y;
  *x = px * m[0] + py * m[3] + m[6];
  *y = px * m[1] + py * m[4] + m[7];
}

// Pops n numbers into v in the order they were pushed; false (nothing more done)
// when the stack runs out.
bool PopPathNumbers(double* v, int n) {
  // The last operand pushed is on top, so the array fills from its end. Numbers popped before a
  // failure are not pushed back.
  for (int i = n - 1; i >= 0; --i)
    if (!PopPsReal(&v[i])) return false;
  return true;
}

// ---- Emitting ----

struct CurveCollector {
  std::vector<double> points;  // xyz triples

  void Add(double x, double y) {
    points.push_back(x);
    points.push_back(y);
    points.push_back(0.0);
  }
  // Only the first segment writes its start point, so k segments give 3k + 1 points: two segments
  // make 7.
  void Segment(const Point3& from, double x1, double y1, double x2, double y2, double x3, double y3) {
    if (points.empty()) Add(from.x, from.y);
    Add(x1, y1);
    Add(x2, y2);
    Add(x3, y3);
  }
  void Emit(DriverTable* t) {
    const auto n = static_cast<int32_t>(points.size() / 3);
    // One cubic needs four points, so a lone move emits no curve. The points are cleared below in
    // either case, which lets the next subpath start afresh.
    if (n >= 4 && n <= 32767 && t->BezierCurve != nullptr) {
      const MemHandle h = MemNewHandle(CurveDataSize(n, 3));
      if (h != 0) {
        {
          const CurveData rec(MemHandleLock(h));
          rec.SetDegree(3);
          rec.SetDimension(3);
          rec.SetCount(n);
          std::memcpy(rec.Point(0), points.data(), points.size() * sizeof(double));
          MemHandleUnlock(h);
        }
        t->BezierCurve(h);
        ReleaseCurveData(h);
      }
    }
    points.clear();
  }
};

bool SamePathPoint(const Point3& a, double x, double y) { return a.x == x && a.y == y; }

void EmitStraight(DriverTable* t) {
  t->NewPath();
  Point3 start{0, 0, 0}, current{0, 0, 0};
  for (const PsPathElement& e : gPsPath.elements) {
    if (e.type == kPsPathMove) {
      start = current = Point3{e.x[0], e.y[0], 0};
      t->MoveTo(&current);
    } else if (e.type == kPsPathLine) {
      current = Point3{e.x[0], e.y[0], 0};
      t->LineTo(&current);
    } else if (e.type == kPsPathClose) {
      if (!SamePathPoint(current, start.x, start.y)) {
        current = start;
        t->LineTo(&current);
      }
    }
  }
  t->EndPath();
}

void EmitCurved(DriverTable* t) {
  CurveCollector curve;
  Point3 start{0, 0, 0}, current{0, 0, 0};
  bool drawn = false;
  for (const PsPathElement& e : gPsPath.elements) {
    switch (e.type) {
      case kPsPathMove:
        curve.Emit(t);
        current = start = Point3{e.x[0], e.y[0], 0};
        t->MoveTo(&current);
        drawn = false;
        break;
      case kPsPathLine: {
        const double dx = e.x[0] - current.x, dy = e.y[0] - current.y;
        // A line joins the cubic with control points at one and two thirds: (0, 0) to (9, 3) gets
        // (3, 1) and (6, 2).
        curve.Segment(current, current.x + dx / 3, current.y + dy / 3, current.x + 2 * dx / 3, current.y + 2 * dy / 3,
                      e.x[0], e.y[0]);
        current = Point3{e.x[0], e.y[0], 0};
        drawn = true;
        break;
      }
      case kPsPathCurve:
        curve.Segment(current, e.x[0], e.y[0], e.x[1], e.y[1], e.x[2], e.y[2]);
        current = Point3{e.x[2], e.y[2], 0};
        drawn = true;
        break;
      case kPsPathArc: {
        const double cx = e.x[0], cy = e.y[0], r = e.x[2], a = e.x[1], s = e.y[1];
        const Box2 box{cx - r, cy + r, cx + r, cy - r};
        // Path angles run counter-clockwise from the x axis; the driver gets 90 minus the start,
        // and the sweep negated, so a start of 30 with a sweep of 60 is passed as 60 and -60.
        t->Arc(&box, 90.0 - a, -s);
        // With nothing drawn since the move, the arc's own start becomes the point a close returns
        // to.
        if (!drawn) start = Point3{cx + r * std::cos(a * kPsPathDegrees), cy + r * std::sin(a * kPsPathDegrees), 0};
        current = Point3{cx + r * std::cos((a + s) * kPsPathDegrees), cy + r * std::sin((a + s) * kPsPathDegrees), 0};
        drawn = true;
        break;
      }
      case kPsPathClose:
        if (!SamePathPoint(current, start.x, start.y)) {
          const double dx = start.x - current.x, dy = start.y - current.y;
          curve.Segment(current, current.x + dx / 3, current.y + dy / 3, current.x + 2 * dx / 3,
                        current.y + 2 * dy / 3, start.x, start.y);
          current = start;
        }
        curve.Emit(t);
        break;
      default:
        break;
    }
  }
  curve.Emit(t);
}

void EmitPath() {
  if (gPsPath.elements.empty()) return;
  DriverTable* t = CurrentDriverTable();
  if (t != nullptr) {
    // A single curve or arc sends the whole list through EmitCurved, lines included. Without a
    // driver table the list is still emptied.
    bool straight = true;
    for (const PsPathElement& e : gPsPath.elements)
      if (e.type == kPsPathCurve || e.type == kPsPathArc) straight = false;
    if (straight) EmitStraight(t);
    else EmitCurved(t);
  }
  gPsPath.elements.clear();
}

// Callers that draw must update the current point after this call: both moves inserted here use it
// as the end of the previous element.
void AppendPathElement(const PsPathElement& e) {
  if (!gPsPath.open) return;
  if (gPsPath.flushPending) {
    gPsPath.flushPending = false;
    EmitPath();
  }
  if (gPsPath.elements.empty() && e.type != kPsPathMove) {
    PsPathElement move;
    move.type = kPsPathMove;
    move.x[0] = gPsPath.current.x;
    move.y[0] = gPsPath.current.y;
    gPsPath.elements.push_back(move);
  }
  // Of several moves in a row only the last stays.
  if (e.type == kPsPathMove && !gPsPath.elements.empty() && gPsPath.elements.back().type == kPsPathMove) {
    gPsPath.elements.back() = e;
    return;
  }
  // A path longer than any curve record can hold goes out in parts.
  if (gPsPath.elements.size() >= 10000) {
    // The list begins with a move, so 10000 elements give at most 9999 segments, or 29998 points,
    // within the 32767 that CurveCollector accepts.
    EmitPath();
    PsPathElement move;
    move.type = kPsPathMove;
    move.x[0] = gPsPath.current.x;
    move.y[0] = gPsPath.current.y;
    if (e.type != kPsPathMove) gPsPath.elements.push_back(move);
  }
  gPsPath.elements.push_back(e);
}

}  // namespace

void BeginPathBuffer() {
  gPsPath.open = true;
  gPsPath.elements.clear();
  gPsPath.flushPending = false;
  gPsPath.current = Point3{0, 0, 0};
}

void EndPathBuffer() {
  if (gPsPath.open) EmitPath();
  DropPathBuffer();
}

void DropPathBuffer() {
  gPsPath.open = false;
  gPsPath.elements.clear();
  gPsPath.elements.shrink_to_fit();
  gPsPath.flushPending = false;
}

void ResetPathTransforms() {
  for (double* m : gPsPath.transform) {
    const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::memcpy(m, identity, sizeof identity);
  }
}

// Affects points mapped from now on; elements already collected keep their coordinates.
void SetPathTransform(const double* m9) { std::memcpy(gPsPath.transform[0], m9, 9 * sizeof(double)); }

void SetCurrentPoint(const Point3* point) { gPsPath.current = point != nullptr ? *point : Point3{0, 0, 0}; }
Point3 PathCurrentPoint() { return gPsPath.current; }
int32_t PathElementCount() { return static_cast<int32_t>(gPsPath.elements.size()); }
const PsPathElement* PathElementAt(int32_t index) {
  // The pointer holds only until the list next changes, since an append can move the elements and
  // an emission clears them.
  if (index < 0 || index >= PathElementCount()) return nullptr;
  return &gPsPath.elements[static_cast<size_t>(index)];
}

void PsMoveTo() {
  double v[2];
  if (!PopPathNumbers(v, 2)) return;
  MapPathPoint(&v[0], &v[1]);
  gPsPath.current = Point3{v[0], v[1], 0};
  PsPathElement e;
  e.type = kPsPathMove;
  e.x[0] = v[0];
  e.y[0] = v[1];
  AppendPathElement(e);
}

void PsLineTo() {
  double v[2];
  if (!PopPathNumbers(v, 2)) return;
  MapPathPoint(&v[0], &v[1]);
  PsPathElement e;
  e.type = kPsPathLine;
  e.x[0] = v[0];
  e.y[0] = v[1];
  AppendPathElement(e);
  gPsPath.current = Point3{v[0], v[1], 0};
}

namespace {

void AppendCurve(double x1, double y1, double x2, double y2, double x3, double y3) {
  PsPathElement e;
  e.type = kPsPathCurve;
  e.x[0] = x1, e.y[0] = y1, e.x[1] = x2, e.y[1] = y2, e.x[2] = x3, e.y[2] = y3;
  AppendPathElement(e);
  gPsPath.current = Point3{x3, y3, 0};
}

}  // namespace

void PsCurveTo() {
  double v[6];
  if (!PopPathNumbers(v, 6)) return;
  for (int i = 0; i < 6; i += 2) MapPathPoint(&v[i], &v[i + 1]);
  AppendCurve(v[0], v[1], v[2], v[3], v[4], v[5]);
}

void PsCurveFromCurrent() {
  double v[4];
  if (!PopPathNumbers(v, 4)) return;
  for (int i = 0; i < 4; i += 2) MapPathPoint(&v[i], &v[i + 1]);
  // The current point is already mapped, so only the two popped points go through the matrix.
  AppendCurve(gPsPath.current.x, gPsPath.current.y, v[0], v[1], v[2], v[3]);
}

void PsCurveToEnd() {
  double v[4];
  if (!PopPathNumbers(v, 4)) return;
  for (int i = 0; i < 4; i += 2) MapPathPoint(&v[i], &v[i + 1]);
  AppendCurve(v[0], v[1], v[2], v[3], v[2], v[3]);
}

void PsNewPath() { EmitPath(); }

void PsClosePath() {
  // Closing nothing would leave a path of one point.
  if (gPsPath.elements.empty()) return;
  PsPathElement e;
  e.type = kPsPathClose;
  AppendPathElement(e);
  // Set after the append; set earlier, it would make the append emit the path without its close.
  if (gPsPath.open) gPsPath.flushPending = true;
}

// Centre and radius are taken as they are, without the path matrix. The current point moves to the
// arc's end: centre (0, 0), radius 10, start 0 and sweep 90 leave it at (0, 10).
void AppendPathArc(double cx, double cy, double start, double sweep, double radius) {
  PsPathElement e;
  e.type = kPsPathArc;
  e.x[0] = cx, e.y[0] = cy, e.x[1] = start, e.y[1] = sweep, e.x[2] = radius;
  AppendPathElement(e);
  gPsPath.current = Point3{cx + radius * std::cos((start + sweep) * kPsPathDegrees),
                           cy + radius * std::sin((start + sweep) * kPsPathDegrees), 0};
}

void ShowText(const char* fontName, double size, const double* frame, const char* text) {
  DriverTable* t = CurrentDriverTable();
  // What was drawn before the text is emitted, not lost with the buffer.
  gPsPath.flushPending = false;
  EmitPath();
  if (t == nullptr || text == nullptr) return;
  // Widens the 3 x 3 frame to 4 x 4: its third row, the translation, becomes the fourth.
  double m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  m[0] = frame[0], m[1] = frame[1];
  m[4] = frame[3], m[5] = frame[4];
  m[12] = frame[6], m[13] = frame[7];
  t->MsPush();
  t->MsPreMult(m);
  const Point3 c = gPsPath.current;
  // The width is an estimate of one size per byte: three bytes at size 12 give 36.
  const Box2 box{c.x, c.y + size, c.x + size * static_cast<double>(std::strlen(text)), c.y};
  t->BeginText(&box);
  t->SetTextSize(size);
  t->SetTextFont(0, fontName);
  t->TextString(text);
  t->EndText();
  t->MsPop();
  gPsPath.elements.clear();
}
