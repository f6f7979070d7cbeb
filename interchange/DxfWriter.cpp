/*
 * Turns the drawing calls of a driver table into the groups of an ASCII DXF file. One global state
 * holds the open file, the layer list, the current colours, the path being collected and the
 * rotation, and the drawing calls read and change it. Opening a file starts that state afresh;
 * extents and layers come next, because the first entity or path writes the header and the tables
 * from what is known by then. Points pass through the current matrix and the drawing's rotation,
 * then leave as polylines, lines, faces, circles, arcs or text. Ending the drawing closes the
 * section and either commits or abandons the save.
 */
#include "interchange/DxfWriter.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "curves/CLine.h"
#include "curves/CurveData.h"
#include "curves/CurveFlatten.h"
#include "interchange/DriverTables.h"
#include "interchange/TranslatorErrors.h"
#include "model/services/ModelHost.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Mat.h"
#include "platform/korvath/Numbers.h"
#include "platform/korvath/SaveFile.h"
#include "platform/korvath/Vect.h"
#include "surfaces/facets/CapTriangulation.h"
#include "surfaces/meshes/FaceList.h"
#include "surfaces/SurfaceRecords.h"

namespace {

constexpr double kDxfWPi = 3.14159265358979323846;
constexpr double kDxfWDegPerRad = 57.29577951308232;

// One row of the LAYER table. Names are kept in normalised form, as lookups compare them exactly.
struct DxfLayerRecord {
  int32_t reserved = 0;
  int16_t number = 0;
  int16_t colour = 0;
  std::string linetype;
  std::string name;
};

struct DxfWriterState {
  // The drawing goes to a save of the file: the old file stays until End commits.
  std::unique_ptr<SaveFile> save;
  // Borrowed from save, so it must be dropped whenever save is reset. Null means no drawing is
  // open, and groups are then silently skipped.
  FILE* file = nullptr;
  // Stays set from the first failed write until the next open. Later groups are skipped, and the
  // end abandons the file.
  bool failed = false;
  // Set once the header, tables and the start of the ENTITIES section are written.
  bool begun = false;
  int32_t entities = 0;
  // Index into layers; -1 stands for no layer chosen, which entities write as layer "0".
  int32_t layer = -1;
  std::vector<DxfLayerRecord> layers;
  int16_t lineColour = 7;
  // Fill colour index, or -1 for no fill. A value of 0 or more takes the place of lineColour on
  // entities.
  int16_t fillColour = -1;
  bool pathMode = false;
  // Points already mapped and rotated, so a flush writes them as they are, even if the matrix has
  // changed since.
  std::vector<Point3> path;
  Point3 current{0, 0, 0};
  Extents2 extents{0, 0, 0, 0};
  bool rotating = false;
  // In radians; arcs and text turn it back into degrees for the file.
  double rotation = 0;
  double rotationMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  Box2 textOrigin{0, 0, 0, 0};
  double textSize = 0;
  int32_t textLine = 0;
  // The values of the next group.
  std::string valueString;
  double valueReal = 0;
  int32_t valueInt = 0;
  bool installed = false;
};

DxfWriterState gDxfW;
DxfSaveDialog gDxfSaveDialog = nullptr;

// ---- Groups ----

void DxfWFail() {
  gDxfW.failed = true;
  TransErr(kDxfErrWrite);
}

// Writes the code line and then the value line. The code alone decides which of the three value
// slots is used, so a caller must fill the slot of the right type first, as the small helpers
// below do.
void DxfWriteGroup(int32_t code) {
  if (gDxfW.failed || gDxfW.file == nullptr) return;
  if (code < 0) {
    TransErr(kDxfErrGroupCode);
    return;
  }
  if (std::fprintf(gDxfW.file, "%d\r\n", code) < 0) {
    DxfWFail();
    return;
  }
  int written;
  if (code <= 9 || code == 999) {
    written = std::fprintf(gDxfW.file, "%s\r\n", gDxfW.valueString.c_str());
  } else if ((code >= 10 && code <= 59) || (code >= 210 && code <= 239)) {
    // A value that is no number would make the file unreadable.
    const double v = std::isfinite(gDxfW.valueReal) ? gDxfW.valueReal : 0.0;
    // Eight significant digits. The comparison turns a negative zero into plain 0, which would
    // otherwise print as "-0".
    written = std::fprintf(gDxfW.file, "%.8g\r\n", v == 0.0 ? 0.0 : v);
  } else if (code >= 60 && code <= 79) {
    // Integer values leave as 16 bits, so a count above 32767 would not survive; the mesh writer
    // checks its counts before it comes here.
    written = std::fprintf(gDxfW.file, "%d\r\n", static_cast<int16_t>(gDxfW.valueInt));
  } else {
    TransErr(kDxfErrGroupCode);
    return;
  }
  if (written < 0) DxfWFail();
}

void DxfWGroupS(int32_t code, const char* s) {
  gDxfW.valueString = s != nullptr ? s : "";
  DxfWriteGroup(code);
}
void DxfWGroupR(int32_t code, double v) {
  gDxfW.valueReal = v;
  DxfWriteGroup(code);
}
void DxfWGroupI(int32_t code, int32_t v) {
  gDxfW.valueInt = v;
  DxfWriteGroup(code);
}
// Writes a point with y at code + 10 and z at code + 20, so 10 gives 10, 20, 30 and 210 gives 210,
// 220, 230.
void DxfWGroupP(int32_t code, const Point3& p) {
  DxfWGroupR(code, p.x);
  DxfWGroupR(code + 10, p.y);
  DxfWGroupR(code + 20, p.z);
}

// ---- Layers ----

std::string DxfWNormalLayerName(const char* name) {
  std::string s(name != nullptr ? name : "");
  if (s.size() > 255) s.resize(255);
  for (char& c : s) {
    // The character functions need a value in the range of unsigned char; a negative char would be
    // undefined. "Wall lines" becomes "WALL_LINES".
    const auto u = static_cast<unsigned char>(c);
    c = std::isspace(u) != 0 ? '_' : static_cast<char>(std::toupper(u));
  }
  return s;
}

void DxfAddLayer(int32_t number, const char* name, const Rgb3* colour) {
  // With an error pending, the whole list is dropped along with the new layer. Callers must
  // therefore not assume that the list has grown.
  if (ErrAnyPending()) {
    TransErr(kDxfErrLayerList);
    gDxfW.layers.clear();
    return;
  }
  DxfLayerRecord r;
  r.number = static_cast<int16_t>(number);
  r.colour = colour != nullptr ? DxfColorIndex(colour) : 0;
  r.linetype = "CONTINUOUS";
  // A layer without a name is named by its number, so number 3 becomes "3".
  r.name = name != nullptr ? DxfWNormalLayerName(name) : std::to_string(number);
  gDxfW.layers.push_back(std::move(r));
}

// Makes the named layer current, adding it when the list lacks it. A layer added after the head is
// written appears on its entities but no longer in the LAYER table.
void DxfSetLayer(const char* name) {
  const std::string n = DxfWNormalLayerName(name);
  for (size_t i = 0; i < gDxfW.layers.size(); ++i)
    if (gDxfW.layers[i].name == n) {
      gDxfW.layer = static_cast<int32_t>(i);
      return;
    }
  const auto count = static_cast<int32_t>(gDxfW.layers.size());
  DxfAddLayer(count, n.c_str(), nullptr);
  // When the addition was refused, the list is empty and the index falls back to -1, so it never
  // points past the end.
  gDxfW.layer = gDxfW.layers.size() > static_cast<size_t>(count) ? count : -1;
}

void DxfWDeclareLayer(int32_t number, const char* name, const Rgb3* colour) { DxfAddLayer(number, name, colour); }

// The pointer may lead into the layer list, so it holds only until that list next changes.
const char* DxfWCurrentLayerName() {
  if (gDxfW.layer < 0 || static_cast<size_t>(gDxfW.layer) >= gDxfW.layers.size()) return "0";
  const std::string& n = gDxfW.layers[static_cast<size_t>(gDxfW.layer)].name;
  return n.empty() ? "0" : n.c_str();
}

// ---- The head ----

void DxfWriteLayerTable() {
  if (gDxfW.layers.empty()) {
    const Rgb3 white{1, 1, 1};
    // White comes out as colour index 255: red 1 gives k = 10, and 250 + 10 / 2 = 255.
    DxfAddLayer(1, "0", &white);
  }
  DxfWGroupS(0, "TABLE");
  DxfWGroupS(2, "LAYER");
  DxfWGroupI(70, static_cast<int32_t>(gDxfW.layers.size()));
  for (const DxfLayerRecord& l : gDxfW.layers) {
    DxfWGroupS(0, "LAYER");
    DxfWGroupS(2, l.name.empty() ? "0" : l.name.c_str());
    DxfWGroupI(70, 0);
    DxfWGroupI(62, l.colour);
    DxfWGroupS(6, l.linetype.c_str());
  }
  DxfWGroupS(0, "ENDTAB");
}

// Writes the head once. Entity writers call it first, and later calls return at once because begun
// is set. Extents set after this point no longer reach the file.
void DxfBeginEntities() {
  if (gDxfW.begun || gDxfW.file == nullptr) return;
  gDxfW.fillColour = -1;
  DxfWGroupS(0, "SECTION");
  DxfWGroupS(2, "HEADER");
  DxfWGroupS(9, "$EXTMIN");
  DxfWGroupR(10, gDxfW.extents.minX);
  DxfWGroupR(20, gDxfW.extents.minY);
  DxfWGroupS(9, "$EXTMAX");
  DxfWGroupR(10, gDxfW.extents.maxX);
  DxfWGroupR(20, gDxfW.extents.maxY);
  DxfWGroupS(0, "ENDSEC");
  DxfWGroupS(0, "SECTION");
  DxfWGroupS(2, "TABLES");
  DxfWGroupS(0, "TABLE");
  DxfWGroupS(2, "LTYPE");
  DxfWGroupI(70, 1);
  DxfWGroupS(0, "LTYPE");
  DxfWGroupS(2, "CONTINUOUS");
  DxfWGroupI(70, 0);
  DxfWGroupS(3, "Solid line");
  DxfWGroupI(72, 65);
  DxfWGroupI(73, 0);
  DxfWGroupR(40, 0);
  DxfWGroupS(0, "ENDTAB");
  DxfWriteLayerTable();
  for (const char* table : {"STYLE", "VIEW"}) {
    DxfWGroupS(0, "TABLE");
    DxfWGroupS(2, table);
    DxfWGroupI(70, 0);
    DxfWGroupS(0, "ENDTAB");
  }
  DxfWGroupS(0, "ENDSEC");
  DxfWGroupS(0, "SECTION");
  DxfWGroupS(2, "BLOCKS");
  DxfWGroupS(0, "ENDSEC");
  // Writing the table has already added a default layer, so the list is empty here only when that
  // addition was refused.
  if (gDxfW.layers.empty()) {
    const Rgb3 white{1, 1, 1};
    DxfAddLayer(0, "0", &white);
  }
  DxfWGroupS(0, "SECTION");
  DxfWGroupS(2, "ENTITIES");
  gDxfW.begun = true;
}

// The start of an entity: its type, the colour when it is one of 1 to 255, the layer.
void DxfWEntityHead(const char* type, bool colourFirst = true) {
  // Must come before the type group, since the first entity has to follow the head and not precede
  // it.
  DxfBeginEntities();
  ++gDxfW.entities;
  DxfWGroupS(0, type);
  const int16_t c = gDxfW.fillColour >= 0 ? gDxfW.fillColour : gDxfW.lineColour;
  // Without a colour group the entity takes the colour of its layer.
  if (colourFirst && c >= 1 && c <= 255) DxfWGroupI(62, c);
  DxfWGroupS(8, DxfWCurrentLayerName());
}

void DxfWColourGroup() {
  const int16_t c = gDxfW.fillColour >= 0 ? gDxfW.fillColour : gDxfW.lineColour;
  if (c >= 1 && c <= 255) DxfWGroupI(62, c);
}

// Writes one vertex of an open POLYLINE. The flags tell its kind: 32 for a 3D polyline or control
// point, 40 for a point fitted to a curve (32 + 8), 64 for a polygon-mesh point. The point must
// already be in file coordinates.
void DxfWVertex(const Point3& p, int32_t flags) {
  DxfWGroupS(0, "VERTEX");
  DxfWGroupS(8, DxfWCurrentLayerName());
  DxfWGroupP(10, p);
  DxfWGroupI(70, flags);
}

// ---- Points ----

Point3 DxfWMapPoint(const Point3& p) {
  Point3 out;
  CurrentDriverTable()->MsTransVect(&p, &out);
  return out;
}

Point3 DxfWRotatePoint(const Point3& p) {
  if (!gDxfW.rotating) return p;
  const double in[3] = {p.x, p.y, p.z};
  double out[3];
  VectXform(3, in, gDxfW.rotationMatrix, out);
  return Point3{out[0], out[1], out[2]};
}

// The order of the two steps matters. With a matrix that moves x by 10 and a half turn about the
// origin, the point (1, 0) goes to (11, 0) and then (-11, 0) here; rotating first gives (-1, 0)
// and then (9, 0).
Point3 DxfWMapThenRotate(const Point3& p) { return DxfWRotatePoint(DxfWMapPoint(p)); }
Point3 DxfWRotateThenMap(const Point3& p) { return DxfWMapPoint(DxfWRotatePoint(p)); }

// ---- Paths ----

void DxfFlushPath() {
  // Comes before the empty test, so starting a path writes the head even when there is nothing to
  // flush.
  DxfBeginEntities();
  std::vector<Point3>& pts = gDxfW.path;
  if (pts.empty()) return;
  size_t n = pts.size();
  const Point3& a = pts.front();
  const Point3& b = pts.back();
  const bool closed = std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z)) <
                      0.0001;
  // The end point repeats the start, so it is dropped and the closed flag draws that side. A
  // rectangle's five points become four vertices.
  if (closed) --n;
  DxfBeginEntities();
  ++gDxfW.entities;
  DxfWGroupS(0, "POLYLINE");
  DxfWGroupI(66, 1);
  DxfWColourGroup();
  DxfWGroupS(8, DxfWCurrentLayerName());
  // 8 marks a 3D polyline and 1 adds closed, hence 9 or 8.
  DxfWGroupI(70, closed ? 9 : 8);
  DxfWGroupR(40, 0);
  DxfWGroupR(41, 0);
  DxfWGroupI(71, 0);
  DxfWGroupI(72, static_cast<int32_t>(n));
  for (size_t i = 0; i < n; ++i) DxfWVertex(pts[i], 32);
  DxfWGroupS(0, "SEQEND");
  pts.clear();
}

// Flushes points left over from an earlier path first, so they are not joined to the new one.
void DxfWNewPath() {
  DxfFlushPath();
  gDxfW.pathMode = true;
}

// Outside a path this only moves the pen.
void DxfWMoveTo(const Point3* p) {
  const Point3 q = DxfWMapThenRotate(*p);
  if (!gDxfW.pathMode) {
    gDxfW.current = q;
    return;
  }
  // A second move inside a path starts a new piece; the points so far leave as a polyline of their
  // own.
  if (!gDxfW.path.empty()) DxfFlushPath();
  gDxfW.path.push_back(q);
}

// Inside a path the point is only collected. Outside, a LINE runs from the pen to the point, and
// the pen moves on so that the next line joins it.
void DxfWLineTo(const Point3* p) {
  const Point3 q = DxfWMapThenRotate(*p);
  if (gDxfW.pathMode) {
    gDxfW.path.push_back(q);
    return;
  }
  DxfWEntityHead("LINE");
  DxfWGroupP(10, gDxfW.current);
  DxfWGroupP(11, q);
  gDxfW.current = q;
}

void DxfWEndPath() {
  gDxfW.pathMode = false;
  DxfFlushPath();
  gDxfW.path.clear();
}

// Draws through the current table, not the functions here, so the corners pass through the same
// mapping as other paths. The fifth corner repeats the first, which lets the flush see a closed
// path.
void DxfRectangle(const Box2* b) {
  DriverTable* t = CurrentDriverTable();
  const Point3 corners[5] = {{b->left, b->top, 0}, {b->right, b->top, 0}, {b->right, b->bottom, 0},
                             {b->left, b->bottom, 0}, {b->left, b->top, 0}};
  t->NewPath();
  t->MoveTo(&corners[0]);
  for (int i = 1; i < 5; ++i) t->LineTo(&corners[i]);
  t->EndPath();
}

// ---- Circles, arcs and ellipses ----

void DxfWriteEllipseArc(const Box2* b, double start, double sweep) {
  // Writes the arc as a polyline of straight steps. Points are computed on a unit circle, and a
  // matrix stretches them onto the box.
  DriverTable* t = CurrentDriverTable();
  const double cx = (b->left + b->right) / 2, cy = (b->top + b->bottom) / 2;
  double e[16];
  MatIdent(4, e);
  // Half the width and half the height scale the unit circle, and the last row moves it to the
  // centre. y = 1 lands on the top edge.
  e[0] = b->right - cx;
  e[5] = b->top - cy;
  e[12] = cx;
  e[13] = cy;
  t->MsPush();
  // Multiplied in front, so that unit points meet the box matrix before the current one. The push
  // above and the pop at the end keep this change from later drawing.
  t->MsPreMult(e);
  // Angles are given clockwise from the top, hence the minus sign here and 90 - start below. Start
  // 0 and sweep 90 run from (0, 1) to (1, 0).
  const double g = -sweep / kDxfWDegPerRad;
  // About one step for each 11.25 degrees, held between 4 and 64: a quarter takes about 8 steps, a
  // full turn about 32.
  const int32_t n = std::clamp(static_cast<int32_t>(std::fabs(g * 16.0 / kDxfWPi)), 4, 64);
  // The path buffer is shared, so points of a path in progress must leave before the arc uses it.
  // Path mode is off afterwards.
  if (gDxfW.pathMode) DxfFlushPath();
  gDxfW.path.clear();
  gDxfW.pathMode = true;
  const double a0 = (90.0 - start) / kDxfWDegPerRad;
  double x = std::cos(a0), y = std::sin(a0);
  const Point3 first{x, y, 0};
  t->MoveTo(&first);
  // Each point is the last one turned by a fixed step, so sine and cosine are needed only once.
  const double c = std::cos(g / n), s = std::sin(g / n);
  for (int32_t i = 0; i < n; ++i) {
    const double nx = x * c - y * s, ny = y * c + x * s;
    x = nx;
    y = ny;
    const Point3 q{x, y, 0};
    t->LineTo(&q);
  }
  gDxfW.pathMode = false;
  DxfFlushPath();
  gDxfW.path.clear();
  t->MsPop();
}

// A circle in the box that stays one under the current matrix (a scaled or sheared
// circle is written as an ellipse); *worldRadius is its radius in the file.
bool DxfWIsCircleBox(const Box2* b, double* cx, double* cy, double* rx, double* worldRadius) {
  *cx = (b->left + b->right) / 2;
  *cy = (b->top + b->bottom) / 2;
  *rx = b->right - *cx;
  // The box must be square before mapping. The mapped radii are then tested as well, so a square
  // box under a matrix that doubles only x (radii 2 and 1) still fails.
  if (FpCmp(*rx, b->top - *cy) != 0) return false;
  const Point3 c = DxfWMapPoint({*cx, *cy, 0}), u = DxfWMapPoint({*cx + *rx, *cy, 0});
  const Point3 v = DxfWMapPoint({*cx, *cy + *rx, 0});
  const double r1[3] = {u.x - c.x, u.y - c.y, u.z - c.z}, r2[3] = {v.x - c.x, v.y - c.y, v.z - c.z};
  const double l1 = VectMag(3, r1), l2 = VectMag(3, r2);
  *worldRadius = l1;
  // The mapped radii must agree in length and stay perpendicular. The bound on the dot product
  // grows with the radii, so the test works at any size.
  return FpRCmp(l1, l2) == 0 && std::fabs(VectDot(3, r1, r2)) <= 1e-9 * std::max(l1 * l2, 1e-300);
}

// Takes a world point into the coordinate system that DXF derives from the extrusion direction n,
// in which circle and arc centres are stored.
void DxfWToOcs(const double* n, const Point3& p, Point3* out) {
  double toOcs[16];
  DxfAxisMatrix(n, nullptr, toOcs);
  const double in[3] = {p.x, p.y, p.z};
  double o[3];
  VectXform(3, in, toOcs, o);
  *out = Point3{o[0], o[1], o[2]};
}

void DxfEllipse(const Box2* b) {
  double cx, cy, rx, radius;
  if (!DxfWIsCircleBox(b, &cx, &cy, &rx, &radius)) {
    DxfWriteEllipseArc(b, 0, 360);
    return;
  }
  // The difference of two mapped points gives the direction of the z axis and cancels the matrix's
  // translation.
  const Point3 o = DxfWMapPoint({0, 0, 0}), z = DxfWMapPoint({0, 0, 1});
  double n[3] = {z.x - o.x, z.y - o.y, z.z - o.z};
  // The format's extrusion is a unit vector.
  if (FpRSign(VectMag(3, n)) != 0) VectNormalize(3, n, 1.0, n);
  Point3 centre;
  DxfWToOcs(n, DxfWRotateThenMap({cx, cy, 0}), &centre);
  DxfWEntityHead("CIRCLE");
  DxfWGroupP(10, centre);
  DxfWGroupR(40, radius);
  DxfWGroupP(210, Point3{n[0], n[1], n[2]});
}

void DxfArc(const Box2* b, double start, double sweep) {
  double cx, cy, rx, radius;
  if (!DxfWIsCircleBox(b, &cx, &cy, &rx, &radius)) {
    DxfWriteEllipseArc(b, start, sweep);
    return;
  }
  const Point3 cw = DxfWMapPoint({cx, cy, 0}), up = DxfWMapPoint({cx, cy, 1});
  double n[3] = {up.x - cw.x, up.y - cw.y, up.z - cw.z};
  VectNormalize(3, n, 1.0, n);
  // The drawing's rotation turns the arc by shifting its start angle; the angle is clockwise from
  // the top until the next line converts it.
  const double t = start + (gDxfW.rotating ? gDxfW.rotation * kDxfWDegPerRad : 0.0);
  const double a = (90.0 - t) / kDxfWDegPerRad;
  const Point3 sp = DxfWMapPoint({cx + rx * std::cos(a), cy + rx * std::sin(a), 0});
  Point3 s;
  // The centre is subtracted first, leaving only the direction to the start point. Its angle is
  // then measured in the arc's own plane, so a tilted or mirrored matrix is taken into account.
  DxfWToOcs(n, Point3{sp.x - cw.x, sp.y - cw.y, sp.z - cw.z}, &s);
  const double theta = (s.x == 0.0 && s.y == 0.0) ? 0.0 : std::atan2(s.y, s.x) * kDxfWDegPerRad;
  Point3 centre;
  DxfWToOcs(n, cw, &centre);
  // A DXF arc runs counter-clockwise from its start to its end angle; an arc swept
  // clockwise is the same arc run from its far end.
  double from = theta - sweep, to = theta;
  // Under the identity matrix, start 0 gives theta 90. A sweep of 90 is written as 0 to 90, a
  // sweep of -90 as 90 to 180.
  if (sweep < 0) {
    from = theta;
    to = theta - sweep;
  }
  DxfWEntityHead("ARC");
  DxfWGroupP(10, centre);
  DxfWGroupR(40, radius);
  DxfWGroupR(50, from);
  DxfWGroupR(51, to);
  DxfWGroupP(210, Point3{n[0], n[1], n[2]});
}

// ---- Curves ----

struct DxfWFitVertexUser {
  int32_t dimension;
};

// Called back by the flattening for its points. Dimension 4 means homogeneous coordinates, divided
// by their weight; a zero weight counts as 1 to avoid a division by zero.
void DxfWriteFitVertex(const double* point, const double*, void* user) {
  const auto* u = static_cast<const DxfWFitVertexUser*>(user);
  const double w = u->dimension == 4 && point[3] != 0.0 ? point[3] : 1.0;
  DxfWVertex(DxfWRotateThenMap({point[0] / w, point[1] / w, point[2] / w}), 40);
}

// Writes a Bezier curve as a POLYLINE holding its control points first and then the points of the
// flattened curve. The vertex flags, 32 and 40, keep the two sets apart.
void DxfBezierCurve(MemHandle h) {
  if (h == 0 || !MemHandleValid(h) || MemHandleSize(h) < kCurveHeaderSize) return;
  CurveDataLock lock(h);
  const CurveData& rec = *lock;
  const int32_t n = rec.Count(), k = rec.Dimension();
  // The sizes come from the record itself, so they are checked against its real length before a
  // point is read.
  if (n < 4 || (k != 3 && k != 4) || CurveDataSize(n, k) - 8 > MemHandleSize(h)) return;
  auto pointOf = [&](int32_t i) {
    const double* p = rec.Point(i);
    const double w = k == 4 && p[3] != 0.0 ? p[3] : 1.0;
    return Point3{p[0] / w, p[1] / w, p[2] / w};
  };
  const Point3 a = pointOf(0), b = pointOf(n - 1);
  const bool closed = FpRSign(std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) +
                                        (a.z - b.z) * (a.z - b.z))) == 0;
  DxfBeginEntities();
  ++gDxfW.entities;
  DxfWGroupS(0, "POLYLINE");
  DxfWGroupI(66, 1);
  DxfWColourGroup();
  DxfWGroupS(8, DxfWCurrentLayerName());
  // 8 marks a 3D polyline, 4 says that fitted points are present, and 1 adds closed.
  DxfWGroupI(70, closed ? 13 : 12);
  // Smooth type 8 is Bezier.
  DxfWGroupI(75, 8);
  DxfWGroupR(40, 0);
  DxfWGroupR(41, 0);
  DxfWGroupI(73, 0);
  DxfWGroupI(74, n);
  // The bounds start at the first point and cover the control points before any mapping.
  double lo[3] = {a.x, a.y, a.z}, hi[3] = {a.x, a.y, a.z};
  for (int32_t i = 0; i < n; ++i) {
    const Point3 p = pointOf(i);
    DxfWVertex(DxfWRotateThenMap(p), 32);
    const double q[3] = {p.x, p.y, p.z};
    for (int j = 0; j < 3; ++j) {
      lo[j] = std::min(lo[j], q[j]);
      hi[j] = std::max(hi[j], q[j]);
    }
  }
  double m[16];
  CurrentDriverTable()->MsGet(m);
  const double extent = std::max({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]});
  // One thousandth of the largest extent, times the length of the matrix's first row as its scale.
  // An extent of 200 under a scale of 2 gives 0.4.
  const double tolerance = extent * 0.001 * VectMag(3, m);
  DxfWFitVertexUser user{k};
  FlattenCurve(rec, tolerance, DxfWriteFitVertex, &user);
  DxfWGroupS(0, "SEQEND");
}

// ---- Meshes ----

void DxfWGridPolyline(int32_t flags70, int32_t rows, int32_t columns, const double* points, bool meshHead) {
  // Writes a grid of points, three numbers each and row after row, as a polygon mesh. meshHead
  // changes only the order of the head's groups.
  DxfBeginEntities();
  ++gDxfW.entities;
  DxfWGroupS(0, "POLYLINE");
  if (meshHead) {
    DxfWGroupI(66, 1);
    DxfWGroupI(70, flags70);
    DxfWColourGroup();
    DxfWGroupS(8, DxfWCurrentLayerName());
    DxfWGroupR(40, 0);
    DxfWGroupR(41, 0);
  } else {
    DxfWColourGroup();
    DxfWGroupS(8, DxfWCurrentLayerName());
    DxfWGroupI(66, 1);
    DxfWGroupI(70, flags70);
  }
  DxfWGroupI(71, rows);
  DxfWGroupI(72, columns);
  const int64_t n = int64_t{rows} * columns;
  for (int64_t i = 0; i < n; ++i) DxfWVertex(DxfWRotateThenMap({points[3 * i], points[3 * i + 1], points[3 * i + 2]}), 64);
  DxfWGroupS(0, "SEQEND");
}

void DxfWritePolyline(MemHandle h) {
  if (h == 0 || !MemHandleValid(h) || MemHandleSize(h) < kMeshHeaderSize) return;
  void* g = MemHandleLock(h);
  // Option bit 4 closes the mesh across its rows (flag 1) and bit 8 across its columns (flag 32).
  // With both, the flags come to 16 + 1 + 32 = 49.
  const int32_t flags = RecordGet<int32_t>(g, kMeshOffFlags), options = RecordGet<int32_t>(g, kMeshOffOptions);
  const int32_t rows = RecordGet<int32_t>(g, kMeshOffRows), columns = RecordGet<int32_t>(g, kMeshOffColumns);
  double* points = nullptr;
  GetGridMeshArrays(g, &points, nullptr, nullptr, nullptr);
  // Worked out in 64 bits, so that large counts in a damaged record cannot overflow and pass the
  // size test.
  const int64_t need = kMeshHeaderSize + int64_t{rows} * columns * GridMeshValuesPerVertex(flags) * 8;
  // DXF counts are 16-bit.
  if (points != nullptr && rows > 0 && columns > 0 && rows <= 32767 && columns <= 32767 && need <= MemHandleSize(h))
    DxfWGridPolyline(16 + ((options & 4) != 0 ? 1 : 0) + ((options & 8) != 0 ? 32 : 0), rows, columns, points, true);
  MemHandleUnlock(h);
}

void DxfSurface(MemHandle h) {
  if (h == 0 || !MemHandleValid(h) || MemHandleSize(h) < kPatchHeaderSize) return;
  void* g = MemHandleLock(h);
  // The counts are stored in 16 bits, so they fit DXF counts without a further test.
  const int32_t rows = RecordGet<int16_t>(g, kPatchOffRows), columns = RecordGet<int16_t>(g, kPatchOffColumns);
  const int32_t values = RecordGet<int16_t>(g, kPatchOffValues);
  if (rows > 0 && columns > 0 && (values == 3 || values == 4)) {
    std::vector<double> pts;
    pts.reserve(static_cast<size_t>(rows) * columns * 3);
    // A single point outside the record drops the whole patch, since a grid with gaps could not be
    // written.
    bool fits = true;
    for (int32_t r = 0; r < rows && fits; ++r)
      for (int32_t c = 0; c < columns && fits; ++c) {
        const int32_t at = PatchPointOffset(g, r, c);
        fits = at >= kPatchHeaderSize && at + values * 8 <= MemHandleSize(h);
        if (!fits) break;
        double p[4];
        // Copied, not read in place, because the offset need not be aligned for a double.
        std::memcpy(p, static_cast<const uint8_t*>(g) + at, static_cast<size_t>(values) * 8);
        const double w = values == 4 && p[3] != 0.0 ? p[3] : 1.0;
        pts.insert(pts.end(), {p[0] / w, p[1] / w, p[2] / w});
      }
    if (fits) DxfWGridPolyline(16, rows, columns, pts.data(), false);
  }
  MemHandleUnlock(h);
}

// Expects corners already in file coordinates. Corner i uses codes 10 + i, 20 + i and 30 + i, so
// the last one is 13, 23, 33.
void DxfWWriteFace3(const Point3 c[4]) {
  DxfWEntityHead("3DFACE");
  for (int i = 0; i < 4; ++i) DxfWGroupP(10 + i, c[i]);
}

struct DxfWTriangleUser {
  const double* points;
  int32_t vertices;
};

// Called back with the corner numbers of one triangle. A number outside the mesh drops that
// triangle only.
void DxfWWriteTriangle(const int32_t* corners, void* user) {
  const auto* u = static_cast<const DxfWTriangleUser*>(user);
  Point3 c[4];
  for (int i = 0; i < 3; ++i) {
    const int32_t v = corners[i];
    if (v < 0 || v >= u->vertices) return;
    const double* p = u->points + 3 * int64_t{v};
    c[i] = DxfWMapThenRotate({p[0], p[1], p[2]});
  }
  // A 3DFACE has four corners; a triangle repeats its third.
  c[3] = c[2];
  DxfWWriteFace3(c);
}

// Declared early because the two call each other: a face with holes is triangulated into a new
// mesh, which is written by the same function.
void DxfWriteFaces(MemHandle h);

// A face with holes: its contours (entries between at and end, split at the -3
// markers) triangulated in their plane with the holes left open, and the triangles
// written as faces. Holes that run with the outline are turned to run against it,
// as the triangulation needs. Nothing when the face has no plane.
void DxfWWriteHoledFace(const std::vector<int32_t>& faces, int32_t at, int32_t end, const std::vector<double>& points) {
  // Starts with one empty contour, so back() is valid from the first entry.
  std::vector<std::vector<int32_t>> contours(1);
  for (int32_t i = at + 1; i < end; ++i) {
    const int32_t e = faces[static_cast<size_t>(i)];
    if (e == kFaceStartVertex) {
      // A marker opens a new contour only after a filled one, so repeated markers leave no empty
      // contours between.
      if (!contours.back().empty()) contours.emplace_back();
    } else if (e >= 0) {
      contours.back().push_back(e);
    }
  }
  // Sums over the edges to get a normal whose direction shows which way the contour runs. A unit
  // square run counter-clockwise in the xy plane gives (0, 0, 2), twice its area. It also works
  // for contours that are not convex.
  auto newell = [&](const std::vector<int32_t>& c) {
    Point3 n{0, 0, 0};
    for (size_t i = 0; i < c.size(); ++i) {
      const double* a = points.data() + 3 * int64_t{c[i]};
      const double* b = points.data() + 3 * int64_t{c[(i + 1) % c.size()]};
      n.x += (a[1] - b[1]) * (a[2] + b[2]);
      n.y += (a[2] - b[2]) * (a[0] + b[0]);
      n.z += (a[0] - b[0]) * (a[1] + b[1]);
    }
    return n;
  };
  std::vector<ContourPoint> records;
  Point3 outline{0, 0, 0};
  int32_t holes = 0;
  for (std::vector<int32_t>& c : contours) {
    if (c.size() > 1 && c.front() == c.back()) c.pop_back();  // stored closed
    if (c.size() < 3) continue;
    const Point3 n = newell(c);
    // The first contour with at least three corners counts as the outline; those after it are
    // holes.
    if (records.empty()) {
      outline = n;
    } else {
      // A positive dot product means the hole runs the same way as the outline.
      if (n.x * outline.x + n.y * outline.y + n.z * outline.z > 0) std::reverse(c.begin(), c.end());
      ++holes;
    }
    // Goes one past the last corner, so that the first is repeated and the contour is closed: a
    // square gives five records.
    for (size_t i = 0; i <= c.size(); ++i) {
      const double* p = points.data() + 3 * int64_t{c[i % c.size()]};
      records.push_back(ContourPoint{i == 0 ? kContourStart : kContourNext, p[0], p[1], p[2]});
    }
  }
  // Even a triangle gives four records, so fewer means that no contour was usable.
  if (records.size() < 4) return;
  const MemHandle mesh =
      TriangulatePlanarContours(records.data(), nullptr, nullptr, static_cast<int32_t>(records.size()), holes);
  if (mesh == 0) return;
  DxfWriteFaces(mesh);
  MemHandleRelease(mesh);
}

// Walks the face list and writes each face by its shape: one contour with three or four corners
// directly, one with more through triangulation, and several contours as a face with holes.
void DxfWriteFaces(MemHandle h) {
  if (h == 0 || !MemHandleValid(h) || MemHandleSize(h) < kMeshHeaderSize) return;
  // A copy: triangulating a face may grow the record.
  MemHandle work = MemHandleClone(h);
  if (work == 0) return;
  void* r = MemHandleDref(work);
  const int32_t n = MeshVertexCount(r), m = MeshFaceListLength(r);
  const int64_t need =
      kMeshHeaderSize + int64_t{n} * GridMeshValuesPerVertex(GetMeshFlags(r)) * 8 + int64_t{m} * 4;
  if (n < 0 || m < 0 || need > MemHandleSize(work) || GetMeshPoints(r) == nullptr) {
    MemHandleRelease(work);
    return;
  }
  // Lists of their own, so the loop does not depend on pointers into the record.
  std::vector<int32_t> faces(GetMeshFaceList(r), GetMeshFaceList(r) + m);
  std::vector<double> points(GetMeshPoints(r), GetMeshPoints(r) + 3 * int64_t{n});
  for (int32_t at = 0; at < m && faces[static_cast<size_t>(at)] != kFaceListEnd;) {
    if (faces[static_cast<size_t>(at)] != kFaceContour) {
      ++at;
      continue;
    }
    // Only faces whose entries stay inside the list and name vertices of the mesh.
    int32_t end = at + 1;
    bool sound = true;
    while (end < m && faces[static_cast<size_t>(end)] != kFaceEnd) {
      const int32_t e = faces[static_cast<size_t>(end)];
      // A corner number past the vertices, or the end of the list inside a face, makes the face
      // unusable.
      if (e >= n || e == kFaceListEnd) sound = false;
      ++end;
    }
    // Stops the walk altogether, since after a broken face the start of the next is uncertain.
    // Faces already written stay.
    if (end >= m || !sound) break;
    std::vector<int32_t> corners;
    for (int32_t i = at + 1; i < end; ++i)
      if (faces[static_cast<size_t>(i)] >= 0) corners.push_back(faces[static_cast<size_t>(i)]);
    if (corners.size() > 1 && corners.front() == corners.back()) corners.pop_back();  // stored closed
    const int32_t contours = CountFaceContours(faces.data(), at);
    if (contours == 1 && corners.size() >= 3 && corners.size() <= 4) {
      Point3 c[4];
      for (size_t i = 0; i < 4; ++i) {
        // For a triangle, i = 3 is held at index 2, which repeats the last corner.
        const double* p = points.data() + 3 * int64_t{corners[std::min(i, corners.size() - 1)]};
        c[i] = DxfWMapThenRotate({p[0], p[1], p[2]});
      }
      DxfWWriteFace3(c);
    } else if (corners.size() > 4 && contours == 1) {
      DxfWTriangleUser user{points.data(), n};
      // Each large face gets a fresh copy, so that work keeps its layout and the position at stays
      // right for the next one.
      MemHandle scratch = MemHandleClone(work);
      if (scratch != 0) {
        TriangulateFace(&scratch, at, DxfWWriteTriangle, &user);
        MemHandleRelease(scratch);
      }
    } else if (contours > 1) {
      DxfWWriteHoledFace(faces, at, end, points);
    }
    at = end + 1;
  }
  MemHandleRelease(work);
}

// ---- Colours, rotation, text ----

int32_t DxfWSetColor(const Rgb3* c) {
  // No colour leaves the current one unchanged.
  if (c == nullptr) return 0;
  gDxfW.lineColour = DxfColorIndex(c);
  return gDxfW.lineColour;
}

// Switching the fill off, or giving no colour, returns entities to the line colour.
int32_t DxfWSetFill(int32_t filled, const Rgb3* c) {
  if (filled != 0 && c != nullptr) {
    gDxfW.fillColour = DxfColorIndex(c);
    return gDxfW.fillColour;
  }
  gDxfW.fillColour = -1;
  return 0;
}

void DxfWSetRotation(const double* centre, double degrees) {
  // Turns of up to 0.0001 degrees count as none.
  if (std::fabs(degrees) > 0.0001 && centre != nullptr) {
    gDxfW.rotating = true;
    gDxfW.rotation = degrees / kDxfWDegPerRad;
    double m[16], t[16];
    MatIdent(4, m);
    // Moves the centre to the origin, turns, and moves back; z is left alone.
    const double back[3] = {-centre[0], -centre[1], 0};
    const double to[3] = {centre[0], centre[1], 0};
    MatTranslate(4, m, back, t);
    MatPostRotateZ(gDxfW.rotation, t);
    MatTranslate(4, t, to, gDxfW.rotationMatrix);
  } else {
    gDxfW.rotating = false;
    gDxfW.rotation = 0;
    MatIdent(4, gDxfW.rotationMatrix);
  }
}

void DxfBeginText(const Box2* box) {
  gDxfW.textLine = 0;
  gDxfW.textOrigin = *box;
  if (gDxfW.rotating) {
    // Only the anchor is turned here; the slant of the letters goes into the text entity's own
    // angle.
    const Point3 p = DxfWRotatePoint({box->left, box->top, 0});
    gDxfW.textOrigin.left = p.x;
    gDxfW.textOrigin.top = p.y;
  }
}

void DxfWSetTextSize(double size) { gDxfW.textSize = size; }

int32_t DxfTextString(const char* text) {
  if (text == nullptr) return 0;
  const std::string all(text);
  // Long text is cut into pieces of 255 bytes, each an entity one line lower. 600 bytes give 255,
  // 255 and 90.
  for (size_t at = 0; at < all.size(); at += 255) {
    DxfWEntityHead("TEXT");
    DxfWGroupR(40, gDxfW.textSize);
    DxfWGroupR(10, gDxfW.textOrigin.left);
    // With a top of 100 and a size of 10, the third piece sits at 80. The line count runs on over
    // several calls until the text begins or ends.
    DxfWGroupR(20, gDxfW.textOrigin.top - gDxfW.textLine * gDxfW.textSize);
    DxfWGroupR(30, 0);
    if (gDxfW.rotating) DxfWGroupR(50, gDxfW.rotation * kDxfWDegPerRad);
    DxfWGroupS(1, all.substr(at, 255).c_str());
    ++gDxfW.textLine;
  }
  return 0;
}

void DxfWEndText() { gDxfW.textLine = 0; }

void DxfWSetExtents(const Extents2* e) {
  if (e != nullptr) gDxfW.extents = *e;
}

// ---- The file ----

uint8_t DxfOpenFile(char* name) {
  // Cleared first, as a failure left from the last drawing would block writing to the new one.
  gDxfW.failed = false;
  gDxfW.save.reset();
  gDxfW.file = nullptr;
  if (name == nullptr) return 0;
  // The dialog may write the chosen name into the buffer; an answer of 0 means no file, and
  // nothing is opened.
  if (gDxfSaveDialog != nullptr && gDxfSaveDialog(name) == 0) return 0;
  if (name[0] == '\0') return 0;
  // A file that cannot be written (a read-only file or folder) is reported by the save.
  auto save = std::make_unique<SaveFile>(name);
  if (save->File() == nullptr) return 0;
  gDxfW.save = std::move(save);
  gDxfW.file = gDxfW.save->File();
  gDxfW.layer = -1;
  // The list is emptied here, so layers must be declared after the file is opened.
  gDxfW.layers.clear();
  gDxfW.begun = false;
  gDxfW.entities = 0;
  return 1;
}

void DxfEnd() {
  if (gDxfW.file == nullptr) return;
  // A path left open still reaches the file.
  if (gDxfW.pathMode && !gDxfW.path.empty()) {
    gDxfW.pathMode = false;
    DxfFlushPath();
  }
  // Written before the failure test below, so that an error in these last groups also keeps the
  // drawing from being committed.
  DxfWGroupS(0, "ENDSEC");
  DxfWGroupS(0, "EOF");
  // A drawing cut short is never put in the old one's place; the commit checks the
  // bytes reached the disk and reports when they did not.
  if (gDxfW.failed) {
    gDxfW.save->Abandon();
  } else if (!gDxfW.save->Commit()) {
    gDxfW.failed = true;
  }
  // The file pointer belongs to the save and must go with it.
  gDxfW.save.reset();
  gDxfW.file = nullptr;
  gDxfW.layers.clear();
  gDxfW.layer = -1;
}

void DxfWReadExportConstr() {
  // Stays 0 when there is no host or the host offers no preferences.
  int32_t value = 0;
  if (const ModelHostOps* host = GetModelHostOps(); host != nullptr && host->preferenceInt != nullptr)
    host->preferenceInt("ExportConstr", &value);
  SetExportConstruction(value);
}

// Fills the table for the driver installation; the entries share the global state, so only one
// drawing can be written at a time.
void DxfWFill(DriverTable* t) {
  t->Begin = DxfWReadExportConstr;
  t->OpenFile = DxfOpenFile;
  t->End = DxfEnd;
  t->SetExtents = DxfWSetExtents;
  t->Reserved20 = nullptr;
  t->SetColor = DxfWSetColor;
  t->SetFill = DxfWSetFill;
  t->SetRotation = DxfWSetRotation;
  t->DeclareLayer = DxfWDeclareLayer;
  t->SetLayer = DxfSetLayer;
  t->Reserved28 = nullptr;
  t->Reserved29 = nullptr;
  t->NewPath = DxfWNewPath;
  t->MoveTo = DxfWMoveTo;
  t->LineTo = DxfWLineTo;
  t->EndPath = DxfWEndPath;
  t->Surface = DxfSurface;
  t->PolyMesh = DxfWritePolyline;
  t->PolyList = DxfWriteFaces;
  t->Ellipse = DxfEllipse;
  t->Rectangle = DxfRectangle;
  t->Arc = DxfArc;
  t->BezierCurve = DxfBezierCurve;
  t->BeginText = DxfBeginText;
  t->TextString = DxfTextString;
  t->SetTextSize = DxfWSetTextSize;
  t->EndText = DxfWEndText;
}

}  // namespace

void DxfInstallDriver() {
  gDxfW.installed = true;
  MatIdent(4, gDxfW.rotationMatrix);
  InstallDriverTable(DriverTableOf(DriverKind::kDxfWriter), DxfWFill);
}

void DxfFreeDriverData() {
  // A drawing still open is dropped without a commit. The save dialog lives outside this state and
  // is kept.
  gDxfW = DxfWriterState{};
}

// Answers the previous dialog, so a caller can put it back later.
DxfSaveDialog DxfSetSaveDialog(DxfSaveDialog dialog) {
  const DxfSaveDialog previous = gDxfSaveDialog;
  gDxfSaveDialog = dialog;
  return previous;
}

// The count survives the end of a drawing and starts again at the next successful open.
int32_t DxfEntityCount() { return gDxfW.entities; }

int16_t DxfColorIndex(const Rgb3* colour) {
  if (colour == nullptr) return 7;
  // Values that are not finite count as 0, and the rest are held between 0 and 1.
  auto clamp01 = [](double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0; };
  const double red = clamp01(colour->red), green = clamp01(colour->green), blue = clamp01(colour->blue);
  const double s = red + green + blue;
  // Near black has no usable hue, and dividing by the sum would be unstable, so it becomes 7.
  if (s < 0.01) return 7;
  const double r = red / s, g = green / s, b = blue / s;
  const double d = std::max(std::fabs(r - g), std::fabs(r - b));
  // Nearly equal shares are a grey, judged by red alone: 0.5 gives k = 5 and index 252, while k =
  // 0 gives 7.
  if (d <= 0.1) {
    const auto k = static_cast<int32_t>(red * 10 + 0.5);
    return static_cast<int16_t>(k == 0 ? 7 : 250 + k / 2);
  }
  int32_t base;
  double p, q;
  // The smallest share is left out, and the other two choose the part of the colour circle: 10 for
  // red to green, 90 for green to blue, 170 for blue to red.
  if (g < r) {
    if (b < r && b < g) {
      base = 10, p = r, q = g;
    } else {
      base = 170, p = b, q = r;
    }
  } else if (b < g && b < r) {
    base = 10, p = r, q = g;
  } else {
    base = 90, p = g, q = b;
  }
  const auto l = static_cast<int32_t>(10 * std::max(p, q) + 0.5);
  // The place between p and q in eight steps, rounded to the nearest with halves going down.
  // Yellow has p = q = 0.5, so t = 4, l = 5 and the index is 10 + 40 + 5 = 55.
  const double t = 8 * q / (p + q);
  auto m = static_cast<int32_t>(t);
  if (t - m > 0.5) ++m;
  int32_t index = base + 10 * m + l;
  // The colour circle closes here, which keeps the result out of the greys from 250 up. Pure red
  // reaches 170 + 80 + 10 = 260 and becomes 20.
  if (index >= 250) index -= 240;
  return static_cast<int16_t>(index);
}

// Builds the axes that DXF derives from an extrusion direction. Either result may be null when it
// is not wanted; a direction of no length clears both.
void DxfAxisMatrix(const double* direction, double* toWorld, double* toOcs) {
  if (FpRSign(VectMag(3, direction)) == 0) {
    if (toWorld != nullptr) MatClear(4, toWorld);
    if (toOcs != nullptr) MatClear(4, toOcs);
    return;
  }
  double n[3], w[3], ax[3], ay[3];
  VectNormalize(3, direction, 1.0, n);
  // Near the z axis the cross product with z would almost vanish, so y is used instead. (0, 0, 1)
  // gives the identity; (1, 0, 0) gives x axis (0, 1, 0) and y axis (0, 0, 1).
  if (std::fabs(n[0]) < 1.0 / 64 && std::fabs(n[1]) < 1.0 / 64) {
    VectSet3(w, 0, 1, 0);
  } else {
    VectSet3(w, 0, 0, 1);
  }
  VectCross(w, n, ax);
  VectNormalize(3, ax, 1.0, ax);
  VectCross(n, ax, ay);
  double m[16];
  MatIdent(4, m);
  for (int k = 0; k < 3; ++k) {
    m[k] = ax[k];
    m[4 + k] = ay[k];
    m[8 + k] = n[k];
  }
  if (toWorld != nullptr) MatCopy(4, m, toWorld);
  // The axes are perpendicular unit vectors, so the transpose is the inverse.
  if (toOcs != nullptr) MatTranspose(4, m, toOcs);
}
