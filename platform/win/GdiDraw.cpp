// Lines, rectangles, ellipses, arcs, polygons, fills and pattern blits onto the
// surface of a context. Pens draw with the mix of SetROP2; FillRect, FrameRect and
// PatBlt draw their brush as the raster operation says.

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/win/GdiState.h"
#include "platform/win/Win.h"
#include "platform/win/WinState.h"

using namespace gdi;

namespace {

// The defaults describe a pen that draws nothing, which PenOf returns when its lookup fails. The
// width is in pixels and the colour is a surface pixel, already resolved.
struct PenInfo {
  bool null = true;
  UINT style = PS_SOLID;
  int32_t width = 1;
  uint32_t colour = 0;
};

// Turns the selected pen into pixels under the present mapping, so the result goes stale once the
// pen or the mapping changes. A stale handle or one of another kind gives the null pen. Width 0
// becomes 1, and a dotted pen of width 1 under a doubling scale becomes 2 pixels wide and
// therefore solid.
PenInfo PenOf(const DC& dc) {
  PenInfo p;
  auto it = G().objects.find(dc.pen);
  if (it == G().objects.end() || it->second.kind != Kind::kPen) return p;
  const LOGPEN& lp = it->second.pen;
  p.null = lp.lopnStyle == PS_NULL;
  p.style = lp.lopnStyle;
  // Wide pens are drawn footprint by footprint: their width is bounded so a scaled
  // mapping cannot make one line cost more than the surface.
  p.width =
      static_cast<int32_t>(std::clamp<int64_t>(std::abs(static_cast<int64_t>(ScaleX(dc, lp.lopnWidth.x))), 1, 100));
  // Styled pens wider than one pixel draw solid.
  if (p.width > 1 && (p.style == PS_DOT || p.style == PS_DASH)) p.style = PS_SOLID;
  p.colour = Resolve(dc, lp.lopnColor);
  return p;
}

// The on-off pattern of a styled pen, in pixels.
bool StyleOn(UINT style, int32_t step) {
  // Three pixels on and three off: steps 0 to 2 draw, 3 to 5 are gap, 6 draws again. A dash is 18
  // on and 6 off.
  if (style == PS_DOT) return (step % 6) < 3;
  if (style == PS_DASH) return (step % 24) < 18;
  return true;
}

// Trims a segment whose ends lie far outside the surface to a box around the
// clip, so a huge coordinate costs no more than the pixels that can show.
bool TrimFar(const RECT& clip, POINT& a, POINT& b) {
  constexpr int32_t kFar = 4 * kMaxSide;
  const auto far = [&](const POINT& p) {
    return p.x < clip.left - kFar || p.x > clip.right + kFar || p.y < clip.top - kFar || p.y > clip.bottom + kFar;
  };
  // Segments with both ends near are left untouched, since moving an end to a rounded point could
  // change which pixels the line steps through.
  if (!far(a) && !far(b)) return true;
  // The box is two pixels larger than the clip, so that a cut end, after rounding, still falls
  // outside the visible part.
  const double x0 = clip.left - 2.0, y0 = clip.top - 2.0, x1 = clip.right + 2.0, y1 = clip.bottom + 2.0;
  // The segment is a + t * (b - a), and t0 to t1 is the part still inside. For a clip of 0 to 100
  // and a level line from x = -1000000 to 1000000, t0 becomes 0.499999 and t1 0.500051, which are
  // the points x = -2 and x = 102.
  double t0 = 0, t1 = 1;
  const double dx = static_cast<double>(b.x) - a.x, dy = static_cast<double>(b.y) - a.y;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {a.x - x0, x1 - a.x, a.y - y0, y1 - a.y};
  for (int i = 0; i < 4; ++i) {
    if (p[i] == 0) {
      // The segment runs parallel to this edge: it has no crossing to divide by, and is either
      // wholly outside or not limited by the edge.
      if (q[i] < 0) return false;
      continue;
    }
    const double r = q[i] / p[i];
    // A negative p means the segment enters across this edge, which can only raise t0; a positive
    // one means it leaves, which can only lower t1.
    if (p[i] < 0)
      t0 = std::max(t0, r);
    else
      t1 = std::min(t1, r);
  }
  if (t0 > t1) return false;
  // Both new ends are worked out before either is stored, because a and b are references and both
  // formulas start from the old a.
  const POINT na{static_cast<int32_t>(std::lround(a.x + t0 * dx)), static_cast<int32_t>(std::lround(a.y + t0 * dy))};
  const POINT nb{static_cast<int32_t>(std::lround(a.x + t1 * dx)), static_cast<int32_t>(std::lround(a.y + t1 * dy))};
  a = na;
  b = nb;
  return true;
}

// A one-pixel line from a to b in surface coordinates, b excluded.
void ThinLine(Target& t, const DC& dc, const PenInfo& pen, POINT a, POINT b) {
  if (!TrimFar(t.clip, a, b)) return;
  int32_t dx = std::abs(b.x - a.x);
  int32_t dy = -std::abs(b.y - a.y);
  const int32_t sx = a.x < b.x ? 1 : -1;
  const int32_t sy = a.y < b.y ? 1 : -1;
  // Lines far outside the clip are trimmed by their bounding box first.
  if (std::max(a.x, b.x) < t.clip.left || std::min(a.x, b.x) >= t.clip.right || std::max(a.y, b.y) < t.clip.top ||
      std::min(a.y, b.y) >= t.clip.bottom)
    return;
  // The error form of Bresenham's line, with dy kept negative so one variable serves all slopes.
  // From (0,0) to (4,2), err starts at 2 and the pixels are (0,0), (1,1), (2,1) and (3,2); the
  // loop ends on reaching (4,2) without drawing it. Equal ends draw nothing.
  int32_t err = dx + dy;
  int32_t x = a.x;
  int32_t y = a.y;
  // The gaps of a styled pen take the background colour, but only in OPAQUE mode; otherwise the
  // surface shows through.
  const uint32_t bk = Resolve(dc, dc.bk);
  for (int32_t step = 0; !(x == b.x && y == b.y); ++step) {
    if (StyleOn(pen.style, step))
      Plot(t, x, y, pen.colour, dc.rop2);
    else if (dc.bkMode == OPAQUE)
      Plot(t, x, y, bk, dc.rop2);
    // Taken once before both tests, since the first may change err and the second has to judge the
    // same state.
    const int32_t e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y += sy;
    }
  }
}

// A wide line: a square pen footprint at each point, each pixel mixed once.
void WideLine(Target& t, const DC& dc, const PenInfo& pen, POINT a, POINT b) {
  if (!TrimFar(t.clip, a, b)) return;
  // The footprint runs from x - half for width pixels: width 3 covers x - 1 to x + 1, width 4
  // covers x - 2 to x + 1.
  const int32_t half = pen.width / 2;
  const int32_t x0 = std::max(std::min(a.x, b.x) - half, t.clip.left);
  const int32_t y0 = std::max(std::min(a.y, b.y) - half, t.clip.top);
  const int32_t x1 = std::min(std::max(a.x, b.x) - half + pen.width, t.clip.right);
  const int32_t y1 = std::min(std::max(a.y, b.y) - half + pen.width, t.clip.bottom);
  if (x0 >= x1 || y0 >= y1) return;
  const int32_t w = x1 - x0;
  // Neighbouring footprints overlap. Marking them here first and mixing afterwards lets an XOR pen
  // touch a pixel once; drawn directly, overlaps would cancel out. The mask covers only the
  // visible part of the line's bounding box.
  std::vector<uint8_t> mask(static_cast<size_t>(w) * (y1 - y0), 0);
  int32_t dx = std::abs(b.x - a.x);
  int32_t dy = -std::abs(b.y - a.y);
  const int32_t sx = a.x < b.x ? 1 : -1;
  const int32_t sy = a.y < b.y ? 1 : -1;
  int32_t err = dx + dy;
  int32_t x = a.x;
  int32_t y = a.y;
  while (!(x == b.x && y == b.y)) {
    for (int32_t yy = std::max(y - half, y0); yy < std::min(y - half + pen.width, y1); ++yy)
      for (int32_t xx = std::max(x - half, x0); xx < std::min(x - half + pen.width, x1); ++xx)
        mask[static_cast<size_t>(yy - y0) * w + (xx - x0)] = 1;
    const int32_t e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y += sy;
    }
  }
  for (int32_t yy = y0; yy < y1; ++yy)
    for (int32_t xx = x0; xx < x1; ++xx)
      if (mask[static_cast<size_t>(yy - y0) * w + (xx - x0)]) Plot(t, xx, yy, pen.colour, dc.rop2);
}

// Takes device coordinates and adds the target's origin itself. Callers that already hold surface
// coordinates must subtract the origin, as Polygon does, or call ThinLine directly, as Rectangle
// does.
void DrawLine(Target& t, const DC& dc, const PenInfo& pen, POINT a, POINT b) {
  if (pen.null || !t.ok()) return;
  a.x += t.ox;
  a.y += t.oy;
  b.x += t.ox;
  b.y += t.oy;
  if (pen.width <= 1)
    ThinLine(t, dc, pen, a, b);
  else
    WideLine(t, dc, pen, a, b);
}

// Fills rows of a frame: the outer rectangle less the inner one.
void FrameRegion(Target& t, const RECT& outer, const RECT& inner, uint32_t colour, int32_t rop2) {
  // The outer rectangle bounds this loop, so callers clamp it to the clip first. Rows above or
  // below the inner one are filled whole, the others in two pieces: outer 0 to 10 with inner 2 to
  // 8 gives 0 to 2 and 8 to 10. An empty inner rectangle fills everything.
  for (int32_t y = outer.top; y < outer.bottom; ++y) {
    if (y < inner.top || y >= inner.bottom || inner.left >= inner.right) {
      Span(t, y, outer.left, outer.right, colour, rop2);
    } else {
      Span(t, y, outer.left, std::min(inner.left, outer.right), colour, rop2);
      Span(t, y, std::max(inner.right, outer.left), outer.right, colour, rop2);
    }
  }
}

// Maps two opposite corners and sorts them, so a mirrored mapping or swapped corners still give
// left <= right and top <= bottom. The result is in surface coordinates, origin included, with
// right and bottom exclusive.
RECT DeviceRect(const DC& dc, const Target& t, int32_t l, int32_t tp, int32_t r, int32_t b) {
  const POINT a = ToDevice(dc, l, tp);
  const POINT c = ToDevice(dc, r, b);
  return RECT{std::min(a.x, c.x) + t.ox, std::min(a.y, c.y) + t.oy, std::max(a.x, c.x) + t.ox,
              std::max(a.y, c.y) + t.oy};
}

// A rectangle wholly outside collapses to an empty one at the edge: 150 to 200 against a clip of 0
// to 100 becomes 100 to 100. The inner max is there because std::clamp requires its bounds in
// order, which an empty clip may not provide.
RECT Clamp(RECT r, const RECT& clip) {
  // Coordinates far outside the surface are trimmed before any loop sees them.
  r.left = std::clamp(r.left, clip.left, std::max(clip.left, clip.right));
  r.right = std::clamp(r.right, clip.left, std::max(clip.left, clip.right));
  r.top = std::clamp(r.top, clip.top, std::max(clip.top, clip.bottom));
  r.bottom = std::clamp(r.bottom, clip.top, std::max(clip.top, clip.bottom));
  return r;
}

// Half the width of an ellipse (centre cx, radii rx, ry) on the row whose centre is y.
double HalfWidth(double rx, double ry, double cy, double y) {
  // -1 marks a row the ellipse does not reach; 0 is a valid half width.
  if (rx <= 0 || ry <= 0) return -1;
  const double v = (y - cy) / ry;
  if (v * v > 1) return -1;
  return rx * std::sqrt(1 - v * v);
}

struct Row {
  int32_t x0 = 0;
  int32_t x1 = 0;  // exclusive; empty when x1 <= x0
};

// A pixel belongs to the row when its centre lies within the ellipse, hence the halves. For a box
// from 0 to 4 both ways, row 0 has its centre at 0.5 and a half width of about 1.32 around 2,
// which gives pixels 1 and 2; row 1 gives 0 to 3.
Row EllipseRow(const RECT& box, int32_t y) {
  const double cx = (box.left + box.right) / 2.0;
  const double cy = (box.top + box.bottom) / 2.0;
  const double hw = HalfWidth((box.right - box.left) / 2.0, (box.bottom - box.top) / 2.0, cy, y + 0.5);
  if (hw < 0) return Row{};
  // Kept well inside 32 bits whatever the box; the spans are clipped later.
  const double lo = std::clamp(std::ceil(cx - hw - 0.5), -1e9, 1e9);
  const double hi = std::clamp(std::floor(cx + hw - 0.5), -1e9, 1e9);
  return Row{static_cast<int32_t>(lo), static_cast<int32_t>(hi) + 1};
}

// Outline (the ring of pen width) and interior of an ellipse, each pixel once.
template <typename Fn>
void EllipseRows(const RECT& outer, int32_t width, const RECT& clip, Fn&& fn) {
  // A width of 0 makes the inner ellipse equal to the outer one, so there is no ring and the
  // interior reaches the rim.
  const RECT inner{outer.left + width, outer.top + width, outer.right - width, outer.bottom - width};
  const int32_t y0 = std::max(outer.top, clip.top);
  const int32_t y1 = std::min(outer.bottom, clip.bottom);
  for (int32_t y = y0; y < y1; ++y) {
    const Row o = EllipseRow(outer, y);
    // When the ring is wide enough to meet itself, the interior row is empty and the callback sees
    // only outline.
    const Row i = inner.right > inner.left && inner.bottom > inner.top ? EllipseRow(inner, y) : Row{};
    fn(y, o, i);
  }
}

bool Valid(HDC h, DC** dc) {
  *dc = Dc(h);
  return *dc != nullptr;
}

}  // namespace

BOOL MoveToEx(HDC h, int32_t x, int32_t y, POINT* old) {
  DC* dc;
  if (!Valid(h, &dc)) return FALSE;
  if (old) *old = dc->cur;
  // Kept in logical coordinates, so a mapping changed before the next LineTo also moves the start
  // of that line.
  dc->cur = POINT{x, y};
  return TRUE;
}

BOOL LineTo(HDC h, int32_t x, int32_t y) {
  DC* dc;
  if (!Valid(h, &dc)) return FALSE;
  // Logs the start point as well, so it has to run before the current position moves.
  Record(h, "LineTo", {dc->cur.x, dc->cur.y, x, y});
  if (dc->kind == DcKind::kPrinter) {
    const PenInfo pen = PenOf(*dc);
    // The printer gets device coordinates without the surface origin. Drawing to the surface below
    // is still tried, and DrawLine returns by itself when there is no usable target.
    if (!pen.null) PrinterLine(h, pen.colour, pen.width, ToDevice(*dc, dc->cur.x, dc->cur.y), ToDevice(*dc, x, y));
  }
  Target t = TargetOf(*dc);
  DrawLine(t, *dc, PenOf(*dc), ToDevice(*dc, dc->cur.x, dc->cur.y), ToDevice(*dc, x, y));
  // Moves on even when the pen draws nothing. A thin line leaves out its end pixel, so the next
  // LineTo draws it as its start and an XOR pen does not hit it twice.
  dc->cur = POINT{x, y};
  return TRUE;
}

// Works from the given points alone and leaves the current position as it was.
BOOL Polyline(HDC h, const POINT* points, int32_t count) {
  DC* dc;
  if (!Valid(h, &dc) || !points || count < 2) return FALSE;
  Record(h, "Polyline", {count});
  Target t = TargetOf(*dc);
  const PenInfo pen = PenOf(*dc);
  if (dc->kind == DcKind::kPrinter && !pen.null)
    for (int32_t i = 1; i < count; ++i)
      PrinterLine(h, pen.colour, pen.width, ToDevice(*dc, points[i - 1].x, points[i - 1].y),
                  ToDevice(*dc, points[i].x, points[i].y));
  for (int32_t i = 1; i < count; ++i)
    DrawLine(t, *dc, pen, ToDevice(*dc, points[i - 1].x, points[i - 1].y), ToDevice(*dc, points[i].x, points[i].y));
  return TRUE;
}

BOOL Rectangle(HDC h, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  DC* dc;
  if (!Valid(h, &dc)) return FALSE;
  Record(h, "Rectangle", {left, top, right, bottom});
  if (dc->kind == DcKind::kPrinter) {
    const PenInfo pen = PenOf(*dc);
    const POINT a = ToDevice(*dc, left, top), b = ToDevice(*dc, right, bottom);
    if (!pen.null) PrinterOval(h, pen.colour, pen.width, RECT{a.x, a.y, b.x, b.y}, false, 0.0, 2 * M_PI);
  }
  Target t = TargetOf(*dc);
  if (!t.ok()) return TRUE;
  const RECT box = DeviceRect(*dc, t, left, top, right, bottom);
  const PenInfo pen = PenOf(*dc);
  uint32_t fill = 0;
  const bool filled = BrushPixel(*dc, dc->brush, &fill);
  if (pen.null) {
    // Without a pen the interior is one pixel short on the right and bottom.
    if (filled) {
      // Only this path fills the box directly; with a pen the interior is what remains inside the
      // frame.
      FillBox(t, Clamp(RECT{box.left, box.top, box.right - 1, box.bottom - 1}, t.clip), fill, dc->rop2);
    }
    return TRUE;
  }
  const int32_t w = pen.width;
  RECT outer = box;
  if (pen.style != PS_INSIDEFRAME && w > 1) {
    const int32_t a = w / 2;
    // Centres a wide pen on the edge pixels of the box. For width 3 and a box from 10 to 20, the
    // outer rectangle is 9 to 21, so the sides cover 9 to 11 and 18 to 20, around 10 and 19.
    // PS_INSIDEFRAME skips this and stays within the box.
    outer = RECT{box.left - a, box.top - a, box.right - 1 - a + w, box.bottom - 1 - a + w};
  }
  const RECT inner{outer.left + w, outer.top + w, outer.right - w, outer.bottom - w};
  // Fills only what the frame leaves free, so with a mixing mode such as XOR the outline is not
  // combined with the brush colour.
  if (filled) FillBox(t, Clamp(inner, t.clip), fill, dc->rop2);
  if (pen.style == PS_DOT || pen.style == PS_DASH) {
    // A styled pen is one pixel wide here, as PenOf turns wider ones solid. Each side leaves out
    // its end, so each corner is drawn once, by the side that starts there.
    const POINT c[5] = {{box.left, box.top},
                        {box.right - 1, box.top},
                        {box.right - 1, box.bottom - 1},
                        {box.left, box.bottom - 1},
                        {box.left, box.top}};
    for (int32_t i = 1; i < 5; ++i) ThinLine(t, *dc, pen, c[i - 1], c[i]);
    return TRUE;
  }
  // Only the outer rectangle is clamped. The inner one comes from the unclamped frame, so a
  // rectangle that runs off the surface shows no false edge along the clip.
  const RECT o = Clamp(outer, t.clip);
  RECT in = inner;
  if (in.left >= in.right || in.top >= in.bottom) in = RECT{};
  FrameRegion(t, o, in, pen.colour, dc->rop2);
  return TRUE;
}

BOOL Ellipse(HDC h, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  DC* dc;
  if (!Valid(h, &dc)) return FALSE;
  Record(h, "Ellipse", {left, top, right, bottom});
  if (dc->kind == DcKind::kPrinter) {
    const PenInfo pen = PenOf(*dc);
    const POINT a = ToDevice(*dc, left, top), b = ToDevice(*dc, right, bottom);
    if (!pen.null) PrinterOval(h, pen.colour, pen.width, RECT{a.x, a.y, b.x, b.y}, true, 0.0, 2 * M_PI);
  }
  Target t = TargetOf(*dc);
  if (!t.ok()) return TRUE;
  const RECT box = DeviceRect(*dc, t, left, top, right, bottom);
  const PenInfo pen = PenOf(*dc);
  uint32_t fill = 0;
  const bool filled = BrushPixel(*dc, dc->brush, &fill);
  const int32_t w = pen.null ? 0 : pen.width;
  EllipseRows(box, w, t.clip, [&](int32_t y, Row o, Row i) {
    if (o.x1 <= o.x0) return;
    // No interior on this row, as at the top and bottom of the ring: the pen takes the whole of it
    // and the brush nothing.
    if (i.x1 <= i.x0) {
      if (!pen.null) Span(t, y, o.x0, o.x1, pen.colour, dc->rop2);
      return;
    }
    if (!pen.null) {
      Span(t, y, o.x0, i.x0, pen.colour, dc->rop2);
      Span(t, y, i.x1, o.x1, pen.colour, dc->rop2);
    }
    if (filled) Span(t, y, i.x0, i.x1, fill, dc->rop2);
  });
  return TRUE;
}

BOOL Arc(HDC h, int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t xStart, int32_t yStart, int32_t xEnd,
         int32_t yEnd) {
  DC* dc;
  if (!Valid(h, &dc)) return FALSE;
  Record(h, "Arc", {left, top, right, bottom, xStart, yStart, xEnd, yEnd});
  Target t = TargetOf(*dc);
  const PenInfo pen = PenOf(*dc);
  if (dc->kind == DcKind::kPrinter && !pen.null) {
    const POINT a = ToDevice(*dc, left, top), b = ToDevice(*dc, right, bottom);
    const POINT s0 = ToDevice(*dc, xStart, yStart), e0 = ToDevice(*dc, xEnd, yEnd);
    const double mx = (a.x + b.x) / 2.0, my = (a.y + b.y) / 2.0;
    // The device y grows downwards, so it is negated to make angles grow counter-clockwise.
    const double from = std::atan2(-(s0.y - my), s0.x - mx);
    double to = std::atan2(-(e0.y - my), e0.x - mx);
    while (to <= from) to += 2 * M_PI;
    PrinterOval(h, pen.colour, pen.width, RECT{a.x, a.y, b.x, b.y}, true, from, to);
  }
  if (!t.ok() || pen.null) return TRUE;
  const RECT box = DeviceRect(*dc, t, left, top, right, bottom);
  const double cx = (box.left + box.right) / 2.0;
  const double cy = (box.top + box.bottom) / 2.0;
  const POINT s = ToDevice(*dc, xStart, yStart);
  const POINT e = ToDevice(*dc, xEnd, yEnd);
  // Angles counter-clockwise as seen on the screen (y grows downwards).
  const double a0 = std::atan2(-(s.y + t.oy + 0.5 - cy), s.x + t.ox + 0.5 - cx);
  // The loop below lifts the end angle past the start, so the arc runs counter-clockwise: from the
  // top (pi/2) to the right (0) it covers three quarters, and equal start and end give the full
  // ellipse. The target origin is added because box is in surface coordinates while s and e are
  // not.
  double a1 = std::atan2(-(e.y + t.oy + 0.5 - cy), e.x + t.ox + 0.5 - cx);
  while (a1 <= a0) a1 += 2 * M_PI;
  EllipseRows(box, pen.width, t.clip, [&](int32_t y, Row o, Row i) {
    for (int32_t x = std::max(o.x0, t.clip.left); x < std::min(o.x1, t.clip.right); ++x) {
      // Skips the interior, so only the ring is tested by angle; an arc takes no brush.
      if (i.x1 > i.x0 && x >= i.x0 && x < i.x1) continue;
      double a = std::atan2(-(y + 0.5 - cy), x + 0.5 - cx);
      while (a < a0) a += 2 * M_PI;
      // The pixel's angle has been lifted to a0 or above by the loop before, so one comparison
      // with a1 decides.
      if (a <= a1) Plot(t, x, y, pen.colour, dc->rop2);
    }
  });
  return TRUE;
}

BOOL Polygon(HDC h, const POINT* points, int32_t count) {
  DC* dc;
  if (!Valid(h, &dc) || !points || count < 2) return FALSE;
  Record(h, "Polygon", {count});
  Target t = TargetOf(*dc);
  if (!t.ok()) return TRUE;
  // The points are held in surface coordinates, which the fill below needs; the outline turns them
  // back.
  std::vector<POINT> p(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    p[static_cast<size_t>(i)] = ToDevice(*dc, points[i].x, points[i].y);
    p[static_cast<size_t>(i)].x += t.ox;
    p[static_cast<size_t>(i)].y += t.oy;
  }
  uint32_t fill = 0;
  if (BrushPixel(*dc, dc->brush, &fill)) {
    int32_t y0 = INT32_MAX;
    int32_t y1 = INT32_MIN;
    for (const POINT& q : p) {
      y0 = std::min(y0, q.y);
      y1 = std::max(y1, q.y);
    }
    y0 = std::max(y0, t.clip.top);
    y1 = std::min(y1, t.clip.bottom);
    struct Cross {
      double x;
      int32_t dir;
    };
    std::vector<Cross> xs;
    for (int32_t y = y0; y < y1; ++y) {
      // Vertices have whole coordinates, so a row sampled at its centre cannot pass exactly
      // through one, and a corner is not counted twice.
      const double sy = y + 0.5;
      xs.clear();
      for (size_t i = 0; i < p.size(); ++i) {
        const POINT& a = p[i];
        const POINT& b = p[(i + 1) % p.size()];
        // A level edge crosses no row centre, and skipping it keeps the division below from
        // dividing by zero.
        if (a.y == b.y) continue;
        const bool up = a.y < b.y;
        const double ya = up ? a.y : b.y;
        const double yb = up ? b.y : a.y;
        if (sy < ya || sy >= yb) continue;
        // For the edge (0,0) to (10,4), row 1 is sampled at 1.5 and crosses at x = 3.75.
        const double x = a.x + (sy - a.y) * (b.x - a.x) / static_cast<double>(b.y - a.y);
        xs.push_back(Cross{x, up ? 1 : -1});
      }
      std::sort(xs.begin(), xs.end(), [](const Cross& l, const Cross& r) { return l.x < r.x; });
      int32_t wind = 0;
      for (size_t i = 0; i + 1 < xs.size(); ++i) {
        // Two nested squares drawn in the same direction give the directions 1, 1, -1, -1, so the
        // sum is 1, 2, 1 and WINDING fills all three gaps. ALTERNATE fills gaps 0 and 2 and leaves
        // the middle open.
        wind += xs[i].dir;
        const bool inside = dc->fillMode == WINDING ? wind != 0 : (i % 2) == 0;
        if (!inside) continue;
        // Takes pixels whose centre is at or right of the left crossing and left of the right one:
        // a crossing at 3.75 starts at pixel 4. Polygons that share an edge therefore do not both
        // paint a pixel along it.
        const int32_t xa = static_cast<int32_t>(std::ceil(xs[i].x - 0.5));
        const int32_t xb = static_cast<int32_t>(std::ceil(xs[i + 1].x - 0.5));
        Span(t, y, std::max(xa, t.clip.left - 1), std::min(xb, t.clip.right + 1), fill, dc->rop2);
      }
    }
  }
  const PenInfo pen = PenOf(*dc);
  if (!pen.null) {
    for (size_t i = 0; i < p.size(); ++i) {
      POINT a = p[i];
      // The remainder joins the last point to the first, so callers need not repeat it; a repeated
      // point only adds an edge of no length, which draws nothing.
      POINT b = p[(i + 1) % p.size()];
      a.x -= t.ox;
      a.y -= t.oy;
      b.x -= t.ox;
      b.y -= t.oy;
      DrawLine(t, *dc, pen, a, b);
    }
  }
  return TRUE;
}

int32_t FillRect(HDC h, const RECT* rect, HBRUSH brush) {
  DC* dc;
  if (!Valid(h, &dc) || !rect) return 0;
  if (!Obj(brush, Kind::kBrush)) return 0;
  Record(h, "FillRect", {rect->left, rect->top, rect->right, rect->bottom});
  Target t = TargetOf(*dc);
  uint32_t colour = 0;
  // A brush that paints nothing, or a context without a usable surface, still counts as success; 0
  // is kept for a bad context, rectangle or brush handle.
  if (!t.ok() || !BrushPixel(*dc, brush, &colour)) return 1;
  const RECT r = Clamp(DeviceRect(*dc, t, rect->left, rect->top, rect->right, rect->bottom), t.clip);
  // Copies the colour whatever SetROP2 has chosen, and uses the brush passed in, not the selected
  // one.
  FillBox(t, r, colour, R2_COPYPEN);
  return 1;
}

int32_t FrameRect(HDC h, const RECT* rect, HBRUSH brush) {
  DC* dc;
  if (!Valid(h, &dc) || !rect) return 0;
  if (!Obj(brush, Kind::kBrush)) return 0;
  Record(h, "FrameRect", {rect->left, rect->top, rect->right, rect->bottom});
  Target t = TargetOf(*dc);
  uint32_t colour = 0;
  if (!t.ok() || !BrushPixel(*dc, brush, &colour)) return 1;
  const RECT box = DeviceRect(*dc, t, rect->left, rect->top, rect->right, rect->bottom);
  // The border is one device pixel wide whatever the mapping. It is measured from the unclamped
  // box, so a side outside the clip is not redrawn at the clip's edge.
  RECT inner{box.left + 1, box.top + 1, box.right - 1, box.bottom - 1};
  if (inner.left >= inner.right || inner.top >= inner.bottom) inner = RECT{};
  FrameRegion(t, Clamp(box, t.clip), inner, colour, R2_COPYPEN);
  return 1;
}

namespace {
// A raster operation without a source over the logical rectangle (l, t, r, b).
void PatRect(DC& dc, int32_t l, int32_t tp, int32_t r, int32_t b, DWORD rop) {
  Target t = TargetOf(dc);
  if (!t.ok()) return;
  uint32_t pat = 0;
  // The result is not tested, since an operation such as DSTINVERT has work to do even when the
  // selected brush paints nothing.
  BrushPixel(dc, dc.brush, &pat);
  const RECT area = Clamp(DeviceRect(dc, t, l, tp, r, b), t.clip);
  for (int32_t yy = area.top; yy < area.bottom; ++yy) {
    // Writes straight into the surface row with no further bounds check, so area must already be
    // clamped to the clip. The mix mode of SetROP2 plays no part.
    uint32_t* row = t.s->Row(yy);
    for (int32_t xx = area.left; xx < area.right; ++xx) row[xx] = Mix3(rop, pat, 0, row[xx]);
  }
}

// Adds in 64 bits and limits the result, so a start near the maximum stops at INT32_MAX instead of
// wrapping. A negative size gives an end before the start, which DeviceRect later sorts.
int32_t End(int32_t start, int32_t size) {
  return static_cast<int32_t>(std::clamp<int64_t>(static_cast<int64_t>(start) + size, INT32_MIN, INT32_MAX));
}
}  // namespace

BOOL InvertRect(HDC h, const RECT* rect) {
  DC* dc;
  if (!Valid(h, &dc) || !rect) return FALSE;
  Record(h, "InvertRect", {rect->left, rect->top, rect->right, rect->bottom});
  // Inverting uses neither brush nor source, and a second call over the same rectangle restores
  // the colours.
  PatRect(*dc, rect->left, rect->top, rect->right, rect->bottom, DSTINVERT);
  return TRUE;
}

BOOL DrawFocusRect(HDC h, const RECT* rect) {
  DC* dc;
  if (!Valid(h, &dc) || !rect) return FALSE;
  Record(h, "DrawFocusRect", {rect->left, rect->top, rect->right, rect->bottom});
  Target t = TargetOf(*dc);
  if (!t.ok()) return TRUE;
  const RECT box = DeviceRect(*dc, t, rect->left, rect->top, rect->right, rect->bottom);
  // Every other pixel of the border is inverted; drawn again it is gone.
  auto dot = [&](int32_t x, int32_t y) {
    // The parity comes from surface coordinates, so the same rectangle picks the same pixels the
    // second time, which the XOR needs to undo itself.
    if (((x + y) & 1) == 0) Plot(t, x, y, 0xFFFFFF, R2_XORPEN);
  };
  // The loops run over the part near the clip, not over the rectangle, so a huge rectangle costs
  // no more than the surface's own size.
  const int32_t x0 = std::max(box.left, t.clip.left - 1);
  const int32_t x1 = std::min(box.right, t.clip.right + 1);
  const int32_t y0 = std::max(box.top, t.clip.top - 1);
  const int32_t y1 = std::min(box.bottom, t.clip.bottom + 1);
  for (int32_t x = x0; x < x1; ++x) {
    dot(x, box.top);
    // In a rectangle one pixel high, top and bottom are the same row; without this test the second
    // XOR would erase the first.
    if (box.bottom - 1 > box.top) dot(x, box.bottom - 1);
  }
  // Starts below the top row and stops above the bottom one, because the corners were inverted by
  // the loop before and would vanish if done again.
  for (int32_t y = std::max(y0, box.top + 1); y < std::min(y1, box.bottom - 1); ++y) {
    dot(box.left, y);
    if (box.right - 1 > box.left) dot(box.right - 1, y);
  }
  return TRUE;
}

BOOL PatBlt(HDC h, int32_t x, int32_t y, int32_t width, int32_t height, DWORD rop) {
  DC* dc;
  if (!Valid(h, &dc)) return FALSE;
  // The source takes no part: a raster operation that reads it is refused.
  const DWORD f = (rop >> 16) & 0xFF;
  // Compares the table entries for source 1, shifted down by two, with those for source 0.
  // PATCOPY, 0xF0, gives 0x30 on both sides and passes; SRCCOPY, 0xCC, gives 0x33 against 0 and is
  // refused.
  if (((f >> 2) & 0x33) != (f & 0x33)) {
    win::Fail(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Record(h, "PatBlt", {x, y, width, height, rop});
  PatRect(*dc, x, y, End(x, width), End(y, height), rop);
  return TRUE;
}

COLORREF SetPixel(HDC h, int32_t x, int32_t y, COLORREF colour) {
  DC* dc;
  if (!Valid(h, &dc)) return CLR_INVALID;
  Target t = TargetOf(*dc);
  const POINT p = ToDevice(*dc, x, y);
  const int32_t sx = p.x + t.ox;
  const int32_t sy = p.y + t.oy;
  // This test has to come before the row is indexed, as the access below has no check of its own.
  // A point outside the clip reports CLR_INVALID and writes nothing.
  if (!t.ok() || sx < t.clip.left || sx >= t.clip.right || sy < t.clip.top || sy >= t.clip.bottom) return CLR_INVALID;
  t.s->Row(sy)[sx] = Resolve(*dc, colour);
  // Reads the stored pixel back, so the caller learns the colour the surface really holds, which
  // may differ from the one asked for. The mix mode is not applied.
  return ToColour(t.s->Row(sy)[sx]);
}

COLORREF GetPixel(HDC h, int32_t x, int32_t y) {
  DC* dc;
  if (!Valid(h, &dc)) return CLR_INVALID;
  Target t = TargetOf(*dc);
  const POINT p = ToDevice(*dc, x, y);
  const int32_t sx = p.x + t.ox;
  const int32_t sy = p.y + t.oy;
  // A pixel that exists on the surface but lies outside the clip also gives CLR_INVALID.
  if (!t.ok() || sx < t.clip.left || sx >= t.clip.right || sy < t.clip.top || sy >= t.clip.bottom) return CLR_INVALID;
  return ToColour(t.s->Row(sy)[sx]);
}
