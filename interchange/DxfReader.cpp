#include "interchange/DxfReader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "curves/CurveData.h"
#include "interchange/DxfWriter.h"
#include "interchange/GeometryBuilder.h"
#include "interchange/ReaderFile.h"
#include "interchange/TranslatorErrors.h"
#include "model/objects/Layers.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Mat.h"
#include "platform/korvath/Numbers.h"
#include "platform/korvath/Vect.h"
#include "surfaces/meshes/FaceList.h"
#include "surfaces/SurfaceRecordOps.h"
#include "surfaces/SurfaceRecords.h"

namespace {

constexpr double kDxfRDegPerRad = 57.29577951308232;
constexpr int32_t kDxfRLineMax = 254;
constexpr int32_t kDxfRChunk = 1 << 16;

struct DxfBlockRecord {
  long position = 0;
  std::string name;
  Point3 base{0, 0, 0};
  double matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

struct DxfReaderState {
  FILE* file = nullptr;
  // Our own chunk of the file (read through the reader file), and the file offset
  // of its first byte.
  std::vector<char> chunk;
  long chunkStart = 0;
  int32_t chunkLength = 0;
  int32_t chunkAt = 0;
  int32_t refill = kDxfRChunk;
  bool atEnd = false;
  bool doubled = false;
  bool failed = false;
  int32_t code = -1;
  std::string text;
  double real = 0;
  int32_t integer = 0;
  bool ocs = false;
  bool thick = false;
  double elevation = 0;
  double thickness = 0;
  double extrusion[3] = {0, 0, 1};
  std::vector<DxfBlockRecord> blocks;
  int32_t insertDepth = 0;
  int64_t replayed = 0;
  int32_t waitTally = 0;
};

DxfReaderState gDxfR;
int64_t gDxfReplayBound = kDxfMaxReplayedEntities;

// ---- Characters ----

long DxfTell() { return gDxfR.chunkStart + gDxfR.chunkAt; }

void DxfSeekTo(long position) {
  // Inside the chunk at hand no disk access is needed: the file stays where the chunk
  // ends, which is where the next refill reads from.
  if (position >= gDxfR.chunkStart && position < gDxfR.chunkStart + gDxfR.chunkLength) {
    gDxfR.chunkAt = static_cast<int32_t>(position - gDxfR.chunkStart);
    return;
  }
  ReaderFileSeek(gDxfR.file, position, SEEK_SET);
  gDxfR.chunkStart = position;
  gDxfR.chunkLength = 0;
  gDxfR.chunkAt = 0;
  gDxfR.atEnd = false;
  // A block is often short: after a seek the refills start small.
  gDxfR.refill = 4096;
}

// The next character, or -1 at the end of the file.
int DxfGet() {
  if (gDxfR.chunkAt >= gDxfR.chunkLength) {
    if (gDxfR.atEnd) return -1;
    gDxfR.chunkStart += gDxfR.chunkLength;
    gDxfR.chunkAt = 0;
    gDxfR.chunkLength =
        static_cast<int32_t>(ReaderFileRead(gDxfR.chunk.data(), 1, static_cast<size_t>(gDxfR.refill), gDxfR.file));
    gDxfR.refill = std::min(gDxfR.refill * 2, kDxfRChunk);
    if (gDxfR.chunkLength <= 0) {
      gDxfR.chunkLength = 0;
      gDxfR.atEnd = true;
      return -1;
    }
  }
  return static_cast<unsigned char>(gDxfR.chunk[static_cast<size_t>(gDxfR.chunkAt++)]);
}

int DxfPeek() {
  const int c = DxfGet();
  if (c >= 0) --gDxfR.chunkAt;
  return c;
}

// After a carriage return a line feed belongs to the same line end.
void DxfLineEndAfterCr() {
  while (DxfPeek() == '\r') DxfGet();
  if (DxfPeek() == '\n') DxfGet();
}

// In doubled-line-end mode every line is followed by one more line end.
void DxfSecondLineEnd() {
  if (!gDxfR.doubled) return;
  const int c = DxfPeek();
  if (c == '\n') {
    DxfGet();
  } else if (c == '\r') {
    DxfGet();
    DxfLineEndAfterCr();
  } else if (c >= 0) {
    TransErr(kDxfErrLineEnds);
  }
}

// The rest of a line after `first`, up to its end; at most kDxfRLineMax characters
// are kept, the rest of a longer line is passed over so that reading stays in step.
void DxfRestOfLine(int c, std::string* out) {
  while (c >= 0 && c != '\n' && c != '\r') {
    if (out->size() < static_cast<size_t>(kDxfRLineMax)) out->push_back(static_cast<char>(c));
    // What of the line the chunk at hand holds is taken at once, not a call a character.
    const char* at = gDxfR.chunk.data() + gDxfR.chunkAt;
    const char* const end = gDxfR.chunk.data() + gDxfR.chunkLength;
    const char* stop = at;
    while (stop < end && *stop != '\n' && *stop != '\r') ++stop;
    const size_t room = static_cast<size_t>(kDxfRLineMax) - std::min(out->size(), static_cast<size_t>(kDxfRLineMax));
    out->append(at, std::min(static_cast<size_t>(stop - at), room));
    gDxfR.chunkAt += static_cast<int32_t>(stop - at);
    c = DxfGet();
  }
  if (c == '\r') DxfLineEndAfterCr();
  while (!out->empty() && (out->back() == ' ' || out->back() == '\t')) out->pop_back();
  DxfSecondLineEnd();
}

// A group code line: blank lines and blanks before it are passed over. False at the
// end of the file.
bool DxfReadCodeLine(std::string* out) {
  out->clear();
  int c = DxfGet();
  while (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\0') c = DxfGet();
  if (c < 0) return false;
  DxfRestOfLine(c, out);
  return true;
}

// A value line: the very next line, so an empty line is the empty value. False at
// the end of the file.
bool DxfReadValueLine(std::string* out) {
  out->clear();
  const int c = DxfGet();
  if (c < 0) return false;
  DxfRestOfLine(c, out);
  return true;
}

// ---- Groups ----

bool DxfFail() {
  gDxfR.failed = true;
  gDxfR.code = -1;
  return true;
}

// A whole number as strtol reads it in base 10. Plain digits (the rule in a file) are
// read by from_chars, which gives the same value; anything else (blanks before it, a
// plus sign, a value out of range) goes to strtol itself.
bool DxfParseLong(std::string_view text, long* out) {
  // The usual value: a few digits, perhaps a minus sign, nothing after them.
  if (!text.empty() && text.size() <= 10) {
    size_t i = text[0] == '-' ? 1 : 0;
    long v = 0;
    const size_t first = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') v = v * 10 + (text[i++] - '0');
    if (i == text.size() && i > first) {
      *out = first == 1 ? -v : v;
      return true;
    }
  }
  const char* const end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, *out);
  if (error == std::errc{}) return true;
  const std::string copy(text);
  char* last = nullptr;
  *out = std::strtol(copy.c_str(), &last, 10);
  return last != copy.c_str();
}

// A real as strtod reads it. A decimal (the rule in a file) is read by from_chars,
// which rounds to the same double; blanks before it, a plus sign, a hexadecimal real
// or a value out of range go to strtod itself.
bool DxfParseReal(std::string_view text, double* out) {
  // The usual value, a short decimal ("12.500000") and nothing after it: its digits
  // as a whole number (at most 15, so exact in a double) over an exact power of ten,
  // one rounding by the division, which is the correctly rounded value from_chars and
  // strtod give.
  static constexpr double kTens[16] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                       1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  {
    const char* p = text.data();
    const char* const stop = p + text.size();
    const bool negative = p < stop && *p == '-';
    if (negative) ++p;
    int64_t whole = 0;
    int32_t digits = 0, after = 0;
    bool point = false, any = false;
    for (; p < stop; ++p) {
      const char c = *p;
      if (c >= '0' && c <= '9') {
        // More digits than a double holds exactly go to from_chars (and stop here
        // before the whole number could overflow).
        if (++digits > 15) break;
        whole = whole * 10 + (c - '0');
        any = true;
        if (point) ++after;
      } else if (c == '.' && !point) {
        point = true;
      } else {
        break;
      }
    }
    if (p == stop && any) {
      const double v = static_cast<double>(whole) / kTens[after];
      *out = negative ? -v : v;
      return true;
    }
  }
  const char* const end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, *out);
  if (error == std::errc{} && (stop == end || (*stop != 'x' && *stop != 'X'))) return true;
  const std::string copy(text);
  char* last = nullptr;
  *out = std::strtod(copy.c_str(), &last);
  return last != copy.c_str();
}

bool DxfParseCode(std::string_view line, int32_t* code) {
  long v = 0;
  if (!DxfParseLong(line, &v)) return false;
  *code = static_cast<int32_t>(std::clamp<long>(v, -100000, 100000));
  return true;
}

// The line at the chunk's place when the chunk holds it whole, up to a plain line
// end: what DxfRestOfLine would keep, taken in place; the chunk moves past its end.
// False (nothing taken) when the line runs on past the chunk, or ends otherwise than
// in one line feed, or the file doubles its line ends: the character walk reads it.
bool DxfLineInChunk(int32_t from, std::string_view* out) {
  if (gDxfR.doubled) return false;
  const char* const base = gDxfR.chunk.data();
  const char* const begin = base + from;
  const char* const end = base + gDxfR.chunkLength;
  // Lines are short: a plain walk beats looking twice.
  const char* stop = begin;
  while (stop < end && (*stop > '\r' || (*stop != '\n' && *stop != '\r'))) ++stop;
  if (stop >= end || *stop != '\n') return false;
  size_t n = std::min(static_cast<size_t>(stop - begin), static_cast<size_t>(kDxfRLineMax));
  while (n > 0 && (begin[n - 1] == ' ' || begin[n - 1] == '\t')) --n;
  *out = std::string_view(begin, n);
  gDxfR.chunkAt = static_cast<int32_t>(stop + 1 - base);
  return true;
}

// The code line at the chunk's place, blanks and blank lines before it passed over,
// when the chunk holds it whole (see DxfLineInChunk).
bool DxfCodeLineInChunk(std::string_view* out) {
  const char* const base = gDxfR.chunk.data();
  int32_t at = gDxfR.chunkAt;
  while (at < gDxfR.chunkLength) {
    const char c = base[at];
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\0') break;
    ++at;
  }
  if (at >= gDxfR.chunkLength) return false;
  return DxfLineInChunk(at, out);
}

// Reads one group; true on failure. Codes the reader uses must carry a value of their
// form; every other code of the format (later releases' included) is passed over.
bool ReadDxfGroup() {
  if (gDxfR.failed) return true;
  int32_t code = 0;
  // Most groups lie whole in the chunk at hand: their lines are taken in place.
  std::string_view codeLine, valueLine;
  std::string line, value;
  const int32_t before = gDxfR.chunkAt;
  if (!DxfCodeLineInChunk(&codeLine) || !DxfParseCode(codeLine, &code) ||
      !DxfLineInChunk(gDxfR.chunkAt, &valueLine)) {
    // Taken in place moves nothing but the place in the chunk.
    gDxfR.chunkAt = before;
    if (!DxfReadCodeLine(&line)) return DxfFail();
    if (!DxfParseCode(line, &code)) {
      if (!DxfReadCodeLine(&line) || !DxfParseCode(line, &code)) return DxfFail();
    }
    if (!DxfReadValueLine(&value)) return DxfFail();
    valueLine = value;
  }
  if (code < 0 || code > 1071) return DxfFail();
  gDxfR.code = code;
  if (code <= 9 || (code >= 100 && code <= 105) || code >= 300) {
    // Names and keywords may come indented; texts keep their blanks.
    if (code != 1 && code != 3) {
      size_t i = 0;
      while (i < valueLine.size() && (valueLine[i] == ' ' || valueLine[i] == '\t')) ++i;
      valueLine.remove_prefix(i);
    }
    gDxfR.text.assign(valueLine.data(), valueLine.size());
  } else if ((code >= 10 && code <= 59) || (code >= 210 && code <= 239)) {
    double v = 0;
    if (!DxfParseReal(valueLine, &v) || !std::isfinite(v)) return DxfFail();
    gDxfR.real = v;
  } else if (code >= 60 && code <= 79) {
    long v = 0;
    if (!DxfParseLong(valueLine, &v)) return DxfFail();
    gDxfR.integer = static_cast<int32_t>(std::clamp<long>(v, INT32_MIN, INT32_MAX));
  }
  return false;
}

bool DxfReadFailed() {
  // Nothing pending in any class is the rule: the classes are asked only otherwise.
  return gDxfR.failed || (ErrAnyPending() && (ErrGet(kErrMemory) != 0 || ErrGet(kErrModel) != 0 || ErrGet(kTranslatorErrorClass) != 0));
}

// Reads groups up to the next group of code 0; true when that did not end well.
bool DxfSkipToCode0() {
  while (!ReadDxfGroup()) {
    if (gDxfR.code == 0) return false;
  }
  return true;
}

bool DxfRIsText(const char* s) { return gDxfR.code == 0 && gDxfR.text == s; }

// ---- The shared entity state ----

DriverTable* DxfRTable() { return CurrentDriverTable(); }

void DxfEntityStart() {
  gDxfR.ocs = false;
  gDxfR.thick = false;
  gDxfR.elevation = 0;
  gDxfR.thickness = 0;
  gDxfR.extrusion[0] = 0;
  gDxfR.extrusion[1] = 0;
  gDxfR.extrusion[2] = 1;
}

void DxfCommonGroup() {
  switch (gDxfR.code) {
    case 8: DxfRTable()->SetLayer(gDxfR.text.c_str()); break;
    case 38:
      gDxfR.elevation = gDxfR.real;
      gDxfR.ocs = true;
      break;
    case 39:
      gDxfR.thickness = gDxfR.real;
      gDxfR.thick = true;
      break;
    case 62: {
      const Rgb3 c = DxfColorOfIndex(gDxfR.integer);
      DxfRTable()->SetColor(&c);
      break;
    }
    case 210:
    case 220:
    case 230:
      gDxfR.extrusion[(gDxfR.code - 210) / 10] = gDxfR.real;
      gDxfR.ocs = true;
      break;
    default: break;
  }
}

// The entity's OCS: a move by the elevation, then the axes of its extrusion.
void DxfOcsMatrix(double* m) {
  double a[16], t[16];
  DxfAxisMatrix(gDxfR.extrusion, a, nullptr);
  MatIdent(4, t);
  t[14] = gDxfR.elevation;
  MatMul(4, t, a, m);
}

void DxfPushExtrusion() {
  if (!gDxfR.ocs) return;
  // Entity after entity names the same extrusion and elevation (most often none):
  // the matrix made for the last one serves again.
  static double lastGiven[4] = {0, 0, 0, 0};
  static double lastMatrix[16];
  static bool made = false;
  const double given[4] = {gDxfR.extrusion[0], gDxfR.extrusion[1], gDxfR.extrusion[2], gDxfR.elevation};
  if (!made || std::memcmp(given, lastGiven, sizeof given) != 0) {
    DxfOcsMatrix(lastMatrix);
    std::memcpy(lastGiven, given, sizeof given);
    made = true;
  }
  DxfRTable()->MsPreMult(lastMatrix);
}

// The extrusion scaled to the thickness (zero for a zero extrusion).
Point3 DxfRThicknessVector() {
  const double len = VectMag(3, gDxfR.extrusion);
  if (FpRSign(len) == 0) return Point3{0, 0, 0};
  const double k = gDxfR.thickness / len;
  return Point3{gDxfR.extrusion[0] * k, gDxfR.extrusion[1] * k, gDxfR.extrusion[2] * k};
}

Point3 DxfRPlus(const Point3& a, const Point3& b) { return Point3{a.x + b.x, a.y + b.y, a.z + b.z}; }

void DxfRSidePanel(const Point3& a, const Point3& b, const Point3& t) {
  const Point3 c = DxfRPlus(b, t), d = DxfRPlus(a, t);
  DxfRTable()->Face(&a, &b, &c, &d);
}

// A point of groups base, base + 10, base + 20 when the group is one of them.
bool DxfRTakePoint(int32_t base, Point3* p) {
  const int32_t c = gDxfR.code;
  if (c == base) p->x = gDxfR.real;
  else if (c == base + 10) p->y = gDxfR.real;
  else if (c == base + 20) p->z = gDxfR.real;
  else return false;
  return true;
}

// ---- Entities ----

void DxfDrawLine() {
  Point3 a{0, 0, 0}, b{0, 0, 0};
  while (!ReadDxfGroup() && gDxfR.code != 0 && !DxfReadFailed())
    if (!DxfRTakePoint(10, &a) && !DxfRTakePoint(11, &b)) DxfCommonGroup();
  if (DxfReadFailed()) return;
  if (gDxfR.thick) {
    DxfRSidePanel(a, b, DxfRThicknessVector());
  } else {
    DxfRTable()->MoveTo(&a);
    DxfRTable()->LineTo(&b);
  }
}

void DxfReadFace(bool solid) {
  Point3 c[4] = {};
  while (!ReadDxfGroup() && gDxfR.code != 0 && !DxfReadFailed()) {
    bool taken = false;
    for (int i = 0; i < 4 && !taken; ++i) taken = DxfRTakePoint(10 + i, &c[i]);
    if (!taken && gDxfR.code != 70) DxfCommonGroup();
  }
  if (DxfReadFailed()) return;
  DriverTable* t = DxfRTable();
  const bool pushed = gDxfR.ocs;
  if (pushed) {
    t->MsPush();
    DxfPushExtrusion();
  }
  if (solid) {
    t->SetFill(1, nullptr);
    t->NewPath();
    t->MoveTo(&c[0]);
    t->LineTo(&c[1]);
    t->LineTo(&c[3]);
    t->LineTo(&c[2]);
    t->LineTo(&c[0]);
    t->EndPath();
    t->SetFill(0, nullptr);
  } else {
    t->Face(&c[0], &c[1], &c[2], &c[3]);
  }
  if (pushed) t->MsPop();
}

// Side panels of an arc of the given radius about (cx, cy), from `start` degrees
// turning counter-clockwise by `sweep` degrees (clockwise when negative).
void DxfExtrudeArc(double cx, double cy, double radius, double start, double sweep) {
  const double g = sweep / kDxfRDegPerRad;
  const int32_t n = std::clamp(static_cast<int32_t>(std::fabs(g * 8.0 / 3.14159265358979323846)), 4, 64);
  DriverTable* t = DxfRTable();
  double m[16];
  MatIdent(4, m);
  m[0] = radius;
  m[5] = radius;
  m[12] = cx;
  m[13] = cy;
  t->MsPush();
  t->MsPreMult(m);
  const Point3 up{0, 0, gDxfR.thickness};
  const double a0 = start / kDxfRDegPerRad;
  Point3 prev{std::cos(a0), std::sin(a0), 0};
  for (int32_t i = 1; i <= n; ++i) {
    const double a = a0 + g * i / n;
    const Point3 cur{std::cos(a), std::sin(a), 0};
    // The matrix scales x and y only, so the thickness stays as it is.
    DxfRSidePanel(prev, cur, up);
    prev = cur;
  }
  t->MsPop();
}

double DxfReduceAngle(double a, double limit) {
  a -= 360.0 * std::trunc(a / 360.0);
  if (a < limit) a += 360.0;
  return a;
}

void DxfReadCircle() {
  Point3 c{0, 0, 0};
  double r = 0, s = 0, e = 360;
  while (!ReadDxfGroup() && gDxfR.code != 0 && !DxfReadFailed()) {
    if (DxfRTakePoint(10, &c)) {
      if (gDxfR.code == 30) gDxfR.ocs = true;
    } else if (gDxfR.code == 40) {
      r = gDxfR.real;
    } else if (gDxfR.code == 50) {
      s = gDxfR.real;
    } else if (gDxfR.code == 51) {
      e = gDxfR.real;
    } else {
      DxfCommonGroup();
    }
  }
  if (DxfReadFailed()) return;
  DriverTable* t = DxfRTable();
  const bool pushed = gDxfR.ocs;
  if (pushed) {
    t->MsPush();
    gDxfR.elevation += c.z;
    c.z = 0;
    DxfPushExtrusion();
  }
  const Box2 box{c.x - r, c.y + r, c.x + r, c.y - r};
  s = DxfReduceAngle(s, -0.000001);
  e = DxfReduceAngle(e, 0.000001);
  double d = e - s;
  if (d < 0) d += 360;
  if (gDxfR.thick) {
    DxfExtrudeArc(c.x, c.y, r, s, d);
  } else if (FpCmp(std::fabs(d), 360.0) == 0) {
    t->Ellipse(&box);
  } else {
    t->Arc(&box, 90 - s, -d);
  }
  if (pushed) t->MsPop();
}

void DxfReadText() {
  Point3 p{0, 0, 0};
  double height = 0, rotation = 0;
  std::string text;
  while (!ReadDxfGroup() && gDxfR.code != 0 && !DxfReadFailed()) {
    if (gDxfR.code == 1) text = gDxfR.text;
    else if (gDxfR.code == 10) p.x = gDxfR.real;
    else if (gDxfR.code == 20) p.y = gDxfR.real;
    else if (gDxfR.code == 40) height = gDxfR.real;
    else if (gDxfR.code == 50) rotation = gDxfR.real;
  }
  if (DxfReadFailed()) return;
  DriverTable* t = DxfRTable();
  const Box2 box{p.x, p.y + height, p.x + height * static_cast<double>(text.size()), p.y};
  const bool pushed = FpSign(rotation) != 0;
  if (pushed) {
    double m[16], r[16], a[16], b[16];
    MatIdent(4, m);
    MatIdent(4, r);
    const double back[3] = {-p.x, -p.y, 0}, to[3] = {p.x, p.y, 0};
    MatTranslate(4, m, back, a);
    MatRotateZ(rotation / kDxfRDegPerRad, r);
    MatMul(4, a, r, b);
    MatTranslate(4, b, to, m);
    t->MsPush();
    t->MsPreMult(m);
  }
  t->BeginText(&box);
  t->SetTextSize(height);
  t->TextString(text.c_str());
  t->EndText();
  if (pushed) t->MsPop();
}

// ---- Polylines ----

struct DxfVertex {
  Point3 p{0, 0, 0};
  double bulge = 0;
  int32_t flags = 0;
  int32_t index[4] = {0, 0, 0, 0};
};

// Reads the groups of one VERTEX (the current group is its "0 VERTEX").
void DxfReadVertex(DxfVertex* v) {
  *v = DxfVertex{};
  while (!ReadDxfGroup() && gDxfR.code != 0 && !DxfReadFailed()) {
    if (DxfRTakePoint(10, &v->p)) continue;
    if (gDxfR.code == 42) v->bulge = gDxfR.real;
    else if (gDxfR.code == 70) v->flags = gDxfR.integer;
    else if (gDxfR.code >= 71 && gDxfR.code <= 74) v->index[gDxfR.code - 71] = gDxfR.integer;
  }
}

// Passes over the groups of a SEQEND up to the next entity.
void DxfEndSequence() {
  if (DxfRIsText("SEQEND")) DxfSkipToCode0();
}

struct DxfPolylineHead {
  int32_t flags = 0;
  int32_t m = 0, n = 0, mSmooth = 0, nSmooth = 0, smooth = 0;
  double z = 0;
  bool zGiven = false;
};

void DxfReadPolyface() {
  std::vector<double> points;
  std::vector<int32_t> faces;
  int32_t faceCount = 0;
  while (DxfRIsText("VERTEX") && !DxfReadFailed()) {
    DxfVertex v;
    DxfReadVertex(&v);
    if (DxfReadFailed()) return;
    if ((v.flags & 64) != 0) {
      points.insert(points.end(), {v.p.x, v.p.y, v.p.z});
      continue;
    }
    // A face record: the non-zero indices, a negative one marks an invisible edge.
    std::vector<int32_t> corners;
    bool sound = true;
    const auto count = static_cast<int32_t>(points.size() / 3);
    for (const int32_t raw : v.index) {
      if (raw == 0) continue;
      const int32_t i = std::abs(raw);
      if (i > count) sound = false;
      corners.push_back(i - 1);
    }
    if (!sound || corners.size() < 3) continue;
    faces.push_back(kFaceContour);
    faces.insert(faces.end(), corners.begin(), corners.end());
    faces.push_back(kFaceEnd);
    ++faceCount;
  }
  if (DxfReadFailed()) return;
  DxfEndSequence();
  if (faceCount == 0) return;
  const auto n = static_cast<int32_t>(points.size() / 3), m = static_cast<int32_t>(faces.size()) + 1;
  const MemHandle h = NewPolyMesh(kMeshPoints, n, m);
  if (h == 0) {
    ResetErrorHandler(kErrMemory);
    TransErr(kDxfErrMemory);
    return;
  }
  void* r = MemHandleDref(h);
  std::memcpy(GetMeshPoints(r), points.data(), points.size() * sizeof(double));
  int32_t* list = GetMeshFaceList(r);
  std::memcpy(list, faces.data(), faces.size() * sizeof(int32_t));
  list[m - 1] = kFaceListEnd;
  UpdateMeshBounds(r);
  DxfRTable()->PolyList(h);
  MemHandleRelease(h);
}

// Draws the arc of a bulge from p to v (in the plane, at v's height).
void DxfBulgeArc(const Point3& p, const Point3& v, double bulge) {
  DriverTable* t = DxfRTable();
  const double d = std::hypot(p.x - v.x, p.y - v.y);
  if (d <= 0) return;
  const double m = bulge * d / 2;
  const double u = (d * d / 4 - m * m) / (2 * m);
  double ox = p.y - v.y, oy = v.x - p.x;
  const double ol = std::hypot(ox, oy);
  ox = ox / ol * u;
  oy = oy / ol * u;
  const double cx = (p.x + v.x) / 2 + ox, cy = (p.y + v.y) / 2 + oy;
  const double r = std::fabs(m + u);
  const Box2 box{cx - r, cy + r, cx + r, cy - r};
  const double sx = p.x - cx, sy = p.y - cy;
  const double theta = (sx == 0 && sy == 0) ? 0.0 : std::atan2(sy, sx) * kDxfRDegPerRad;
  const double sweep = 4 * std::atan(std::fabs(bulge)) * kDxfRDegPerRad;
  double lift[16];
  MatIdent(4, lift);
  lift[14] = v.z;
  t->MsPush();
  t->MsPreMult(lift);
  if (!gDxfR.thick) {
    t->Arc(&box, 90 - theta, bulge > 0 ? -sweep : sweep);
  } else {
    DxfExtrudeArc(cx, cy, r, theta, bulge > 0 ? sweep : -sweep);
    t->NewPath();
  }
  t->MsPop();
}

void DxfDrawPolyline(const DxfPolylineHead& head) {
  DriverTable* t = DxfRTable();
  const Point3 up = gDxfR.thick ? DxfRThicknessVector() : Point3{0, 0, 0};
  t->NewPath();
  bool any = false, pieceOpen = false;
  DxfVertex prev, first;
  Point3 last{0, 0, 0};
  auto lineTo = [&](const Point3& q) {
    if (gDxfR.thick) {
      DxfRSidePanel(last, q, up);
      last = q;
    } else {
      t->LineTo(&q);
    }
  };
  auto startAt = [&](const Point3& q) {
    if (gDxfR.thick) {
      last = q;
    } else {
      t->MoveTo(&q);
    }
    pieceOpen = true;
  };
  while (DxfRIsText("VERTEX") && !DxfReadFailed()) {
    DxfVertex v;
    DxfReadVertex(&v);
    if (DxfReadFailed()) return;
    if (head.smooth != 0 && (v.flags & 15) == 0) continue;
    if (!any) {
      first = v;
      startAt(v.p);
      any = true;
    } else if (std::fabs(prev.bulge) > 0.000001) {
      t->EndPath();
      DxfBulgeArc(prev.p, v.p, prev.bulge);
      startAt(v.p);
    } else {
      lineTo(v.p);
    }
    prev = v;
  }
  if (DxfReadFailed()) return;
  DxfEndSequence();
  // A closed polyline closes with its last vertex's bulge.
  if (any && (head.flags & (1 | 32)) != 0) {
    if (std::fabs(prev.bulge) > 0.000001) {
      t->EndPath();
      DxfBulgeArc(prev.p, first.p, prev.bulge);
    } else if (pieceOpen) {
      lineTo(first.p);
    }
  }
  t->EndPath();
}

void DxfReadBezier() {
  std::vector<double> points;
  while (DxfRIsText("VERTEX") && !DxfReadFailed()) {
    DxfVertex v;
    DxfReadVertex(&v);
    if (DxfReadFailed()) return;
    if ((v.flags & 15) == 0) points.insert(points.end(), {v.p.x, v.p.y, v.p.z});
  }
  if (DxfReadFailed()) return;
  DxfEndSequence();
  const auto n = static_cast<int32_t>(points.size() / 3);
  if (n < 2 || n > 32767) return;
  const MemHandle h = MemNewHandle(CurveDataSize(n, 3));
  if (h == 0) {
    ResetErrorHandler(kErrMemory);
    TransErr(kDxfErrMemory);
    return;
  }
  {
    CurveDataLock lock(h);
    lock->SetDegree(3);
    lock->SetDimension(3);
    lock->SetCount(n);
    std::memcpy(lock->Point(0), points.data(), points.size() * sizeof(double));
  }
  DxfRTable()->BezierCurve(h);
  ReleaseCurveData(h);
}

void DxfReadMesh(const DxfPolylineHead& head, int32_t rows, int32_t columns, int32_t smooth) {
  const int64_t size = int64_t{rows} * columns;
  std::vector<double> points;
  while (!DxfReadFailed()) {
    if (DxfRIsText("VERTEX")) {
      DxfVertex v;
      DxfReadVertex(&v);
      if (DxfReadFailed()) return;
      if ((smooth == 0 || (v.flags & 8) != 0) && static_cast<int64_t>(points.size() / 3) < size)
        points.insert(points.end(), {v.p.x, v.p.y, v.p.z});
      continue;
    }
    if (DxfRIsText("SEQEND")) break;
    TransErr(kDxfErrMeshEntity);
    return;
  }
  if (DxfReadFailed()) return;
  DxfEndSequence();
  if (size <= 0 || static_cast<int64_t>(points.size() / 3) < size) {
    TransErr(kDxfErrMeshShort);
    return;
  }
  int32_t options = 0;
  if ((head.flags & 1) != 0) options |= 4;
  if ((head.flags & 32) != 0) {
    options |= 8;
    const double* a = points.data();
    const double* b = points.data() + 3 * (columns - 1);
    if (FpRSign(VectDist(3, a, b)) == 0) options |= 16;
  }
  const MemHandle h = NewGridMesh(kMeshPoints, options, rows, columns);
  if (h == 0) {
    ResetErrorHandler(kErrMemory);
    ResetErrorHandler(kErrTools);
    TransErr(kDxfErrMemory);
    return;
  }
  double* out = nullptr;
  GetGridMeshArrays(MemHandleDref(h), &out, nullptr, nullptr, nullptr);
  std::memcpy(out, points.data(), static_cast<size_t>(size) * 3 * sizeof(double));
  UpdateGridMeshBounds(MemHandleDref(h));
  DxfRTable()->PolyMesh(h);
  MemHandleRelease(h);
}

void DxfReadPolyline() {
  DxfPolylineHead head;
  while (!ReadDxfGroup() && gDxfR.code != 0 && !DxfReadFailed()) {
    switch (gDxfR.code) {
      case 10:
      case 20:
      case 40:
      case 41:
      case 66: break;
      case 30:
        head.z = gDxfR.real;
        head.zGiven = true;
        break;
      case 70: head.flags = gDxfR.integer; break;
      case 71: head.m = static_cast<int16_t>(gDxfR.integer); break;
      case 72: head.n = static_cast<int16_t>(gDxfR.integer); break;
      case 73: head.mSmooth = static_cast<int16_t>(gDxfR.integer); break;
      case 74: head.nSmooth = static_cast<int16_t>(gDxfR.integer); break;
      case 75: head.smooth = static_cast<int16_t>(gDxfR.integer); break;
      default: DxfCommonGroup(); break;
    }
  }
  if (DxfReadFailed()) return;
  if ((head.flags & 64) != 0) {
    DxfReadPolyface();
    return;
  }
  const bool mesh = (head.flags & 16) != 0 || (head.m > 0 && head.n > 0) || (head.mSmooth > 0 && head.nSmooth > 0);
  int32_t rows = head.m, columns = head.n, smooth = head.smooth;
  if (smooth != 0) {
    if (mesh) {
      if (head.mSmooth != 0 && head.nSmooth != 0) {
        rows = head.mSmooth;
        columns = head.nSmooth;
      } else {
        smooth = 0;
      }
    } else {
      if (head.mSmooth != 0) rows = head.mSmooth;
      if (head.nSmooth != 0) columns = head.nSmooth;
    }
  }
  if ((mesh && (rows == 0 || columns == 0)) || (!mesh && rows != 0 && columns != 0)) TransErr(kDxfErrMeshCounts);
  // A 2D polyline lies at its elevation.
  if (!mesh && (head.flags & 8) == 0 && head.zGiven && head.z != 0) {
    gDxfR.elevation += head.z;
    gDxfR.ocs = true;
  }
  DriverTable* t = DxfRTable();
  if (mesh) {
    if (rows <= 0 || columns <= 0) {
      // Counts that give no grid: the vertices are read and dropped.
      while (DxfRIsText("VERTEX") && !DxfReadFailed()) {
        DxfVertex v;
        DxfReadVertex(&v);
      }
      if (!DxfReadFailed()) DxfEndSequence();
      return;
    }
    const bool pushed = gDxfR.ocs;
    if (pushed) {
      t->MsPush();
      DxfPushExtrusion();
    }
    DxfReadMesh(head, rows, columns, smooth);
    if (pushed) t->MsPop();
    return;
  }
  const bool pushed = gDxfR.ocs;
  if (pushed) {
    t->MsPush();
    DxfPushExtrusion();
  }
  DxfPolylineHead h = head;
  h.smooth = smooth;
  if (smooth == 8) {
    DxfReadBezier();
  } else {
    DxfDrawPolyline(h);
  }
  if (pushed) t->MsPop();
}

// ---- Inserts ----

bool DxfReadEntities();

void DxfReadInsert() {
  std::string name;
  Point3 at{0, 0, 0}, scale{1, 1, 1};
  double columnSpacing = 0, rowSpacing = 0, rotation = 0;
  int32_t attributes = 0, columns = 1, rows = 1;
  while (!ReadDxfGroup() && gDxfR.code != 0 && !DxfReadFailed()) {
    if (DxfRTakePoint(10, &at)) continue;
    switch (gDxfR.code) {
      case 2: name = gDxfR.text; break;
      case 41: scale.x = gDxfR.real; break;
      case 42: scale.y = gDxfR.real; break;
      case 43: scale.z = gDxfR.real; break;
      case 44: columnSpacing = gDxfR.real; break;
      case 45: rowSpacing = gDxfR.real; break;
      case 50: rotation = gDxfR.real; break;
      case 66: attributes = gDxfR.integer; break;
      case 70: columns = static_cast<int16_t>(gDxfR.integer); break;
      case 71: rows = static_cast<int16_t>(gDxfR.integer); break;
      default: DxfCommonGroup(); break;
    }
  }
  if (DxfReadFailed()) return;
  if ((attributes & 1) != 0) {
    while (gDxfR.code == 0 && !DxfReadFailed()) {
      if (DxfRIsText("SEQEND")) {
        DxfEndSequence();
        break;
      }
      if (!DxfRIsText("ATTRIB")) {
        TransErr(kDxfErrAttributes);
        return;
      }
      if (DxfSkipToCode0()) return;
    }
    if (DxfReadFailed()) return;
  }
  const DxfBlockRecord* block = nullptr;
  // The block defined last wins.
  for (auto it = gDxfR.blocks.rbegin(); it != gDxfR.blocks.rend() && block == nullptr; ++it)
    if (it->name == name) block = &*it;
  if (block == nullptr) {
    TransErr(kDxfErrNoBlock);
    return;
  }
  if (gDxfR.insertDepth >= kDxfMaxInsertDepth) {
    TransErr(kDxfErrInsertBound);
    return;
  }
  // A zero count is no array.
  columns = std::max(columns, 1);
  rows = std::max(rows, 1);
  DriverTable* t = DxfRTable();
  const bool pushed = gDxfR.ocs;
  if (pushed) {
    t->MsPush();
    DxfPushExtrusion();
  }
  double blockMatrix[16];
  MatCopy(4, block->matrix, blockMatrix);
  const long position = block->position;
  const Point3 base = block->base;
  t->MsPush();
  t->MsPreMult(blockMatrix);
  // As the format places a block: moved by minus its base point, scaled, moved by
  // its place in the array, turned and moved to the insertion point.
  const double toBase[3] = {-base.x, -base.y, -base.z};
  const double factors[3] = {scale.x, scale.y, scale.z};
  const double to[3] = {at.x, at.y, at.z};
  double turn[16];
  MatIdent(4, turn);
  MatRotateZ(rotation / kDxfRDegPerRad, turn);
  const long back = DxfTell();
  const std::string remembered = gDxfR.text;
  ++gDxfR.insertDepth;
  for (int32_t r = 0; r < rows && !DxfReadFailed(); ++r)
    for (int32_t c = 0; c < columns && !DxfReadFailed(); ++c) {
      double m[16], a[16], b[16];
      MatIdent(4, m);
      MatTranslate(4, m, toBase, a);
      MatScale(4, a, factors, b);
      const double place[3] = {c * columnSpacing, r * rowSpacing, 0};
      MatTranslate(4, b, place, a);
      MatMul(4, a, turn, b);
      MatTranslate(4, b, to, m);
      t->MsPush();
      t->MsPreMult(m);
      DxfSeekTo(position);
      DxfReadEntities();
      t->MsPop();
    }
  --gDxfR.insertDepth;
  gDxfR.text = remembered;
  gDxfR.code = 0;
  DxfSeekTo(back);
  t->MsPop();
  if (pushed) t->MsPop();
}

// ---- The entity loop ----

// Answers true on a failure; false at the ENDSEC or ENDBLK that ends the entities.
bool DxfReadEntities() {
  if (ReadDxfGroup()) return true;
  gDxfR.waitTally = 0;
  for (;;) {
    if (gDxfR.text == "ENDBLK" || gDxfR.text == "ENDSEC") {
      if (gDxfR.code == 0) {
        DxfRTable()->SetLayer("");
        return false;
      }
    }
    if (gDxfR.code == 999) {
      if (ReadDxfGroup()) return true;
      continue;
    }
    if (gDxfR.code != 0) {
      TransErr(kDxfErrEntityStart);
      return true;
    }
    if (gDxfR.insertDepth > 0 && ++gDxfR.replayed > gDxfReplayBound) {
      TransErr(kDxfErrInsertBound);
      return true;
    }
    DxfEntityStart();
    const std::string kind = gDxfR.text;
    if (kind == "LINE" || kind == "3DLINE") DxfDrawLine();
    else if (kind == "CIRCLE" || kind == "ARC") DxfReadCircle();
    else if (kind == "INSERT") DxfReadInsert();
    else if (kind == "POLYLINE") DxfReadPolyline();
    else if (kind == "3DFACE") DxfReadFace(false);
    else if (kind == "TRACE" || kind == "SOLID") DxfReadFace(true);
    else if (kind == "TEXT" || kind == "MTEXT") DxfReadText();
    else DxfSkipToCode0();
    if (DxfReadFailed()) return true;
  }
}

// ---- Sections ----

bool DxfReadTables() {
  if (ReadDxfGroup()) return true;
  for (;;) {
    if (DxfRIsText("ENDSEC")) return false;
    if (!DxfRIsText("TABLE")) {
      TransErr(kDxfErrTables);
      return true;
    }
    if (ReadDxfGroup()) return true;
    // Every table is passed over: nothing of them is used.
    while (!DxfRIsText("ENDTAB")) {
      if (ReadDxfGroup() || DxfReadFailed()) return true;
    }
    if (ReadDxfGroup() || DxfReadFailed()) return true;
  }
}

bool DxfReadBlocks() {
  for (;;) {
    if (ReadDxfGroup() || DxfReadFailed()) return true;
    if (DxfRIsText("ENDSEC")) return false;
    if (!DxfRIsText("BLOCK")) continue;
    DxfBlockRecord block;
    DxfEntityStart();
    block.position = DxfTell();
    if (ReadDxfGroup()) return true;
    while (gDxfR.code != 0) {
      if (gDxfR.code == 2) block.name = gDxfR.text;
      else if (DxfRTakePoint(10, &block.base)) {
      } else if (gDxfR.code != 8 && gDxfR.code != 62 && gDxfR.code != 70) {
        // Only the extrusion and elevation matter in a block's head.
        if (gDxfR.code == 38 || gDxfR.code == 39 || (gDxfR.code >= 210 && gDxfR.code <= 230)) DxfCommonGroup();
      }
      block.position = DxfTell();
      if (ReadDxfGroup() || DxfReadFailed()) return true;
    }
    // The block's own coordinate system, made without the matrix stack (clearing
    // the stack would lose the import's own matrices).
    if (gDxfR.ocs) DxfOcsMatrix(block.matrix);
    gDxfR.blocks.push_back(std::move(block));
    while (!DxfRIsText("ENDBLK")) {
      if (ReadDxfGroup() || DxfReadFailed()) return true;
    }
  }
}

// The section loop; true when it ended as failed.
bool DxfReadSections() {
  for (;;) {
    if (ReadDxfGroup()) return true;
    const std::string name = gDxfR.text;
    if (name == "HEADER") {
      if (DxfSkipToCode0()) return true;
    } else if (name == "TABLES") {
      if (DxfReadTables()) return true;
    } else if (name == "BLOCKS") {
      if (DxfReadBlocks()) return true;
    } else if (name == "ENTITIES") {
      if (DxfReadEntities()) return true;
    } else if (name == "EOF") {
      return false;
    } else if (name == "SECTION" || name == "END_SECTION") {
    } else if (name == "OBJECTS") {
      while (!DxfRIsText("ENDSEC"))
        if (ReadDxfGroup()) return true;
    } else {
      if (DxfSkipToCode0()) return true;
    }
    if (DxfReadFailed()) return true;
  }
}

void DxfReleaseReader() {
  gDxfR.blocks.clear();
  gDxfR.blocks.shrink_to_fit();
  gDxfR.chunk.clear();
  gDxfR.chunk.shrink_to_fit();
  if (gDxfR.file != nullptr) ReaderFileClose(gDxfR.file);
  gDxfR.file = nullptr;
  ReaderBufferFree();
}

}  // namespace

int64_t DxfSetReplayBound(int64_t bound) {
  const int64_t previous = gDxfReplayBound;
  gDxfReplayBound = bound;
  return previous;
}

void DxfPrepareReader() { DxfInstallDriver(); }

int32_t ImportDxf(const char* fileName) {
  gDxfR = DxfReaderState{};
  if (ReaderBufferInit(1024) == 0) {
    ResetErrorHandler(kErrMemory);
    TransErr(kDxfErrMemory);
    return 0;
  }
  gDxfR.file = fileName != nullptr ? ReaderFileOpen(fileName, "r") : nullptr;
  if (gDxfR.file == nullptr) {
    TransErr(kDxfErrOpen);
    DxfReleaseReader();
    return 0;
  }
  gDxfR.chunk.resize(kDxfRChunk);
  char head[23] = {};
  const size_t got = ReaderFileRead(head, 1, 22, gDxfR.file);
  head[18] = '\0';
  if (std::strcmp(head, "AutoCAD Binary DXF") == 0) {
    TransErr(kDxfErrBinary);
    SetBuilderMadeCount(1);
    DxfReleaseReader();
    return 0;
  }
  for (size_t i = 0; i + 1 < std::min<size_t>(got, 18); ++i)
    if (head[i] == '\n' && head[i + 1] == '\n') gDxfR.doubled = true;
  DxfSeekTo(0);
  char layer[kLayerNameSize] = {};
  GetLayerNameById(GetCurrentLayerId(), layer);
  const bool failed = DxfReadSections();
  if (layer[0] != '\0') SetCurrentLayerByName(layer);
  DxfReleaseReader();
  if (failed) {
    if (ErrGet(kErrMemory) != 0) {
      ResetErrorHandler(kErrMemory);
      TransErr(kDxfErrMemory);
    } else {
      TransErr(kDxfErrRead);
    }
  }
  return 0;
}

Rgb3 DxfColorOfIndex(int32_t index) {
  static constexpr Rgb3 kDxfRFirstColours[10] = {{1, 1, 1}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 1, 1},
                                                 {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {1, 1, 1}, {0, 0, 0}};
  if (index >= 0 && index <= 9) return kDxfRFirstColours[index];
  if (index == 250) return Rgb3{0.1, 0.1, 0.1};
  if (index > 250 && index <= 255) {
    const double g = (index - 250) * 0.2;
    return Rgb3{g, g, g};
  }
  if (index < 0 || index > 255) return Rgb3{1, 1, 1};
  const double b = index * 0.01;
  double c[3];
  if (b < 0.9) {
    const double t = (b - 0.1) * 1.25;
    VectSet3(c, 1 - t, t, 0);
  } else if (b < 1.7) {
    const double t = (b - 0.9) * 1.25;
    VectSet3(c, 0, 1 - t, t);
  } else {
    const double t = (b - 1.7) * 1.25;
    VectSet3(c, t, 0, 1 - t);
  }
  VectNormalize(3, c, std::sqrt(3.0) * (1 - 0.1 * (index % 10)), c);
  return Rgb3{c[0], c[1], c[2]};
}
