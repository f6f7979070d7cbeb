/*
 * Draws outlines on a printer's device context and looks up the default printer's page size.
 * PrintInstallDriver hands WritePrintTable to the driver tables; the functions stored there take
 * each point through the matrix stack, the optional rotation and the scale to device units. They
 * share the context from PrintDriverSetDC and the rotation from PrintSetRotation, and draw nothing
 * while the context is 0. GetDefaultPageMetrics stands apart: it opens a context of its own and
 * touches none of that state.
 */
#include "interchange/PrintDriver.h"

#include <cmath>
#include <cstring>
#include <string>

#include "interchange/DriverTables.h"
#include "platform/korvath/Mat.h"
#include "platform/korvath/MatrixStack.h"
#include "platform/korvath/Profile.h"
#include "platform/win/Gdi.h"

namespace {

// Borrowed: nothing here creates or deletes it, so its owner must set 0 before deleting the
// context.
HDC gPrintDC = 0;
bool gPrintRotating = false;
// The common library keeps its 2D matrices in the 4x4 form.
double gPrintRotation[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

int16_t PrintDevice(double v) {
  const double t = std::trunc(v);
  return static_cast<int16_t>(t < -32768.0 ? -32768 : t > 32767.0 ? 32767 : t);
}

POINT PrintMapped(double x, double y) {
  // Points are row vectors, so the translation sits in elements 12 and 13. The rotation works in
  // model units, before the scale; unrotated, (1, 2) becomes device (72, -144).
  if (gPrintRotating) {
    const double rx = x * gPrintRotation[0] + y * gPrintRotation[4] + gPrintRotation[12];
    const double ry = x * gPrintRotation[1] + y * gPrintRotation[5] + gPrintRotation[13];
    x = rx;
    y = ry;
  }
  return POINT{PrintDevice(x * 72.0), PrintDevice(y * -72.0)};
}

void PrintSetRotation(const double* centre, double degrees) {
  if (degrees == 0.0 || centre == nullptr) {
    gPrintRotating = false;
    return;
  }
  const double a = degrees * M_PI / 180.0;
  double m[16];
  MatIdent(4, m);
  m[0] = std::cos(a);
  m[1] = std::sin(a);
  m[4] = -std::sin(a);
  m[5] = std::cos(a);
  const double minus[3] = {-centre[0], -centre[1], 0.0};
  const double plus[3] = {centre[0], centre[1], 0.0};
  double pre[16];
  // The centre goes to the origin before the turn and back after it, so it stays fixed. Positive
  // angles turn counter-clockwise with y upwards: 90 degrees about the origin takes (1, 0) to (0,
  // 1).
  MatPreTranslate(4, m, minus, pre);
  MatTranslate(4, pre, plus, gPrintRotation);
  gPrintRotating = true;
}

// A point through the matrix stack (the view and the objects' matrices).
Point3 PrintThroughStack(double x, double y, double z) {
  const double in[3] = {x, y, z};
  double out[3];
  MsTransVect(in, out);
  return Point3{out[0], out[1], out[2]};
}

void PrintMoveTo(const Point3* p) {
  if (gPrintDC == 0 || p == nullptr) return;
  const Point3 q = PrintThroughStack(p->x, p->y, p->z);
  const POINT d = PrintMapped(q.x, q.y);
  MoveToEx(gPrintDC, d.x, d.y, nullptr);
}

void PrintLineTo(const Point3* p) {
  if (gPrintDC == 0 || p == nullptr) return;
  const Point3 q = PrintThroughStack(p->x, p->y, p->z);
  const POINT d = PrintMapped(q.x, q.y);
  LineTo(gPrintDC, d.x, d.y);
}

// A box in device units: with rotation only its centre turns.
RECT PrintBox(const Box2* given) {
  const Point3 a = PrintThroughStack(given->left, given->top, 0.0);
  const Point3 b = PrintThroughStack(given->right, given->bottom, 0.0);
  const Box2 mapped{a.x, a.y, b.x, b.y};
  const Box2* box = &mapped;
  if (!gPrintRotating) {
    const POINT a = PrintMapped(box->left, box->top);
    const POINT b = PrintMapped(box->right, box->bottom);
    return RECT{a.x, a.y, b.x, b.y};
  }
  // GDI boxes stay parallel to the axes, so the half sizes are kept. For left 0, top 2, right 4,
  // bottom 0, a quarter turn about the origin takes the centre (2, 1) to (-1, 2), giving left
  // -216, top -216, right 72, bottom -72.
  const double hx = (box->right - box->left) / 2.0, hy = (box->top - box->bottom) / 2.0;
  const double cx = (box->left + box->right) / 2.0, cy = (box->top + box->bottom) / 2.0;
  const double rx = cx * gPrintRotation[0] + cy * gPrintRotation[4] + gPrintRotation[12];
  const double ry = cx * gPrintRotation[1] + cy * gPrintRotation[5] + gPrintRotation[13];
  return RECT{PrintDevice((rx - hx) * 72.0), PrintDevice((ry + hy) * -72.0), PrintDevice((rx + hx) * 72.0),
              PrintDevice((ry - hy) * -72.0)};
}

void PrintEllipse(const Box2* box) {
  if (gPrintDC == 0 || box == nullptr) return;
  const RECT r = PrintBox(box);
  Ellipse(gPrintDC, r.left, r.top, r.right, r.bottom);
}

void PrintRectangle(const Box2* box) {
  if (gPrintDC == 0 || box == nullptr) return;
  const RECT r = PrintBox(box);
  Rectangle(gPrintDC, r.left, r.top, r.right, r.bottom);
}

// Angles in degrees clockwise from the top; the platform's arc runs counter-clockwise
// from its start point to its end point.
void PrintArc(const Box2* box, double start, double sweep) {
  // A zero sweep must stop here: GDI draws the whole ellipse when both end points coincide.
  if (gPrintDC == 0 || box == nullptr || sweep == 0.0) return;
  const RECT r = PrintBox(box);
  const double cx = (r.left + r.right) / 2.0, cy = (r.top + r.bottom) / 2.0;
  // Arc uses only the direction from the centre to these points; 1000 units out, rounding hardly
  // changes the angle.
  auto at = [&](double degrees) {
    const double a = degrees * M_PI / 180.0;
    // Device y grows downwards: the top is -y.
    return POINT{static_cast<LONG>(std::lround(cx + std::sin(a) * 1000.0)),
                 static_cast<LONG>(std::lround(cy - std::cos(a) * 1000.0))};
  };
  // A clockwise sweep is the same curve run counter-clockwise from its end, so the points swap:
  // start 0 and sweep 90 run from the right back to the top.
  const POINT from = sweep > 0 ? at(start + sweep) : at(start);
  const POINT to = sweep > 0 ? at(start) : at(start + sweep);
  Arc(gPrintDC, r.left, r.top, r.right, r.bottom, from.x, from.y, to.x, to.y);
}

void WritePrintTable(DriverTable* t) {
  t->OpenFile = [](char*) -> uint8_t { return 1; };
  t->SetRotation = &PrintSetRotation;
  t->MoveTo = &PrintMoveTo;
  t->LineTo = &PrintLineTo;
  t->Ellipse = &PrintEllipse;
  t->Rectangle = &PrintRectangle;
  t->Arc = &PrintArc;
}

// The next token of `text` at `at` up to any of `delimiters`; empty at the end.
std::string PrintToken(const std::string& text, size_t* at, const char* delimiters) {
  while (*at < text.size() && std::strchr(delimiters, text[*at]) != nullptr) ++*at;
  const size_t start = *at;
  while (*at < text.size() && std::strchr(delimiters, text[*at]) == nullptr) ++*at;
  return text.substr(start, *at - start);
}

}  // namespace

void PrintInstallDriver() {
  // A rotation left over from an earlier page must not turn this one.
  gPrintRotating = false;
  InstallDriverTable(DriverTableOf(DriverKind::kPrint), &WritePrintTable);
}

void PrintDriverSetDC(HDC dc) { gPrintDC = dc; }
HDC PrintDriverDC() { return gPrintDC; }

void GetDefaultPageMetrics(int16_t* paper, int16_t* page, int16_t* dpiX, int16_t* dpiY) {
  // The origin is the page's top left corner, so the paper starts at negative values. It measures
  // 3300 by 2550 units, 11 by 8.5 inches at the default 300 per inch.
  const int16_t defaultPaper[4] = {-130, -125, 3170, 2425};
  const int16_t defaultPage[4] = {0, 0, 3040, 2300};
  if (paper != nullptr) std::memcpy(paper, defaultPaper, sizeof defaultPaper);
  if (page != nullptr) std::memcpy(page, defaultPage, sizeof defaultPage);
  if (dpiX != nullptr) *dpiX = 300;
  if (dpiY != nullptr) *dpiY = 300;
  char entry[256] = {};
  AppGetProfileString("windows", "device", ",,,", entry, sizeof entry);
  const std::string text = entry;
  size_t at = 0;
  // The device name ends at a comma; the driver and the port at a comma or blank.
  const size_t comma = text.find(',');
  const std::string device = text.substr(0, comma == std::string::npos ? text.size() : comma);
  at = comma == std::string::npos ? text.size() : comma + 1;
  const std::string driver = PrintToken(text, &at, ", ");
  const std::string port = PrintToken(text, &at, ", ");
  // PrintToken skips runs of delimiters, so "A,,LPT1:" yields LPT1: as the driver and no port, and
  // the defaults stay. The ",,," fallback ends here too, with no device.
  if (device.empty() || driver.empty() || port.empty()) return;
  const HDC dc = CreateDC(driver.c_str(), device.c_str(), port.c_str(), nullptr);
  if (dc == 0) return;
  POINT size{0, 0}, offset{0, 0};
  // Nothing is written until both calls succeed, so the caller gets the printer's values or the
  // defaults, not a mixture.
  if (Escape(dc, GETPHYSPAGESIZE, 0, nullptr, &size) > 0 && Escape(dc, GETPRINTINGOFFSET, 0, nullptr, &offset) > 0) {
    const int16_t pageNow[4] = {0, 0, PrintDevice(size.y), PrintDevice(size.x)};
    const int16_t paperNow[4] = {PrintDevice(-offset.y), PrintDevice(-offset.x), PrintDevice(size.y + offset.y),
                                 PrintDevice(size.x + offset.x)};
    if (page != nullptr) std::memcpy(page, pageNow, sizeof pageNow);
    if (paper != nullptr) std::memcpy(paper, paperNow, sizeof paperNow);
    if (dpiX != nullptr) *dpiX = PrintDevice(GetDeviceCaps(dc, LOGPIXELSX));
    if (dpiY != nullptr) *dpiY = PrintDevice(GetDeviceCaps(dc, LOGPIXELSY));
  }
  DeleteDC(dc);
}

int32_t InvokePrintCallback(int32_t first, int32_t, int32_t count, PrintPageLoop fn) {
  if (fn == nullptr) return 0;
  return fn(first, static_cast<int16_t>(count));
}
