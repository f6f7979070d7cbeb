/*
 * Walks a Windows metafile held in memory and turns its drawing records into calls of the current
 * driver table. MetafileRun::Run reads the headers and steps from record to record by their stated
 * lengths, and Record handles one function number at a time. State records change the scale,
 * extents, current point and font that later drawing records use, so records must be taken in file
 * order. The byte reader is confined to the record at hand, so a short record yields zeros and not
 * its neighbour's bytes.
 */
#include "interchange/MetafileReader.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "interchange/TranslatorErrors.h"
#include "platform/glimra/Renderer.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/SharedGlobalBlock.h"

namespace {

MetafileTextSink gMetafileTextSink = nullptr;

// Slightly less than 1/72: 72 scaled units map to 0.999936.
constexpr double kMetafilePoint = 0.013888;
// Metafiles larger than this are not read (a 32-bit size field of words).
constexpr size_t kMetafileMaxBytes = size_t{1} << 30;

// Little-endian reads from the bytes; past the limit (the end of the record being
// read, or of the bytes) everything reads as zero.
struct MetafileBytes {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  // An absolute offset into the bytes, not a length.
  size_t limit = SIZE_MAX;

  // The position moves on even when nothing is read, so it counts the bytes asked for and may pass
  // the end.
  uint8_t Byte() { return at < size && at < limit ? data[at++] : (++at, 0); }
  // Bytes left in the record.
  size_t Remaining() const { return at < std::min(size, limit) ? std::min(size, limit) - at : 0; }
  int16_t Short() {
    // The initialisers of one declaration run from left to right, so the low byte is read first.
    // The same order is relied on wherever several fields are read in one declaration.
    const uint8_t lo = Byte(), hi = Byte();
    return static_cast<int16_t>(static_cast<uint16_t>(lo | hi << 8));
  }
  uint16_t Word() { return static_cast<uint16_t>(Short()); }
  uint32_t Long() {
    const uint32_t lo = Word(), hi = Word();
    return lo | hi << 16;
  }
};

struct MetafileState {
  double scale = 1.0;
  bool placeable = false;
  double xFactor = 1.0, yFactor = 1.0;
  int32_t viewportX = 0, viewportY = 0;
  // Kept already scaled, so a later change of scale or extents does not move the current point.
  int16_t currentX = 0, currentY = 0;
  // Holds 32 characters and a closing zero.
  char face[33] = {};
  int32_t fontHeight = 0;
};

// Truncates towards zero and clamps before the cast, which would be undefined for a value out of
// range. For v = -15, factor 0.5 and scale 1, the product -7.5 becomes -7.
int16_t MetafileScaled(int32_t v, double factor, double scale) {
  const double s = std::trunc(static_cast<double>(v) * factor * scale);
  // Held to the 16-bit range the reader keeps coordinates in.
  return static_cast<int16_t>(std::clamp(s, -32768.0, 32767.0));
}

// Metafile y runs down and page y runs up, hence the negative factor.
Point3 MetafileMapped(int16_t x, int16_t y) { return Point3{x * kMetafilePoint, y * -kMetafilePoint, 0.0}; }

// Answers 0 when there is no renderer to ask; the caller then falls back to a scale of 1.
double MetafileViewRight() {
  const SharedGlobalBlock* block = GetRealGlobalAddr();
  if (block == nullptr || block->renderer == nullptr || block->renderer->ops.RdrGetViewRect == nullptr) return 0.0;
  RdrRect r{};
  block->renderer->ops.RdrGetViewRect(&r);
  return r.right;
}

// Function numbers that are passed over without any effect on the drawing. A number neither here
// nor handled in Record ends the read with an error.
bool MetafileSkipped(uint16_t f) {
  static const uint16_t kSkipped[] = {
      0x0108, 0x012E, 0x0209, 0x020A, 0x0412, 0x0A32, 0x001E, 0x0035, 0x0037, 0x00F7, 0x0102, 0x0103,
      0x0104, 0x0105, 0x0106, 0x0107, 0x0127, 0x012A, 0x012B, 0x012C, 0x012D, 0x0139, 0x0142, 0x01F0,
      0x01F9, 0x0201, 0x020F, 0x0211, 0x0220, 0x0228, 0x0231, 0x0234, 0x02FA, 0x02FC, 0x0410, 0x0415,
      0x0416, 0x0419, 0x041F, 0x0429, 0x0436, 0x0548, 0x061D, 0x0626, 0x06FF, 0x0922, 0x0940, 0x0B23,
      0x0B41, 0x0D33, 0x0F43};
  return std::find(std::begin(kSkipped), std::end(kSkipped), f) != std::end(kSkipped);
}

class MetafileRun {
 public:
  MetafileRun(const uint8_t* data, size_t size) : in_{data, size} {}
  void Run();

 private:
  int16_t X(int32_t v) const { return MetafileScaled(v, st_.xFactor, st_.scale); }
  int16_t Y(int32_t v) const { return MetafileScaled(v, st_.yFactor, st_.scale); }
  Point3 Point(int32_t x, int32_t y) const { return MetafileMapped(X(x), Y(y)); }
  // Made without NewPath, so the two calls give a line of their own and not part of a path.
  void Segment(const Point3& a, const Point3& b) {
    t_->MoveTo(&a);
    t_->LineTo(&b);
  }
  void Points(int32_t count);
  bool Record(uint16_t function, uint32_t words);
  void Arc(uint16_t function);
  void RoundRect();
  void Text();

  MetafileBytes in_;
  MetafileState st_;
  DriverTable* t_ = nullptr;
};

// Reads x before y, unlike the records that hold single points. A point takes four bytes, so a
// count of 100 with 20 bytes left draws 5 points, and a negative count gives an empty path.
void MetafileRun::Points(int32_t count) {
  // A count beyond the record's own points would read nothing but zeros.
  count = static_cast<int32_t>(std::min<size_t>(static_cast<size_t>(std::max(count, 0)), in_.Remaining() / 4));
  t_->NewPath();
  for (int32_t i = 0; i < count; ++i) {
    const int16_t x = in_.Short(), y = in_.Short();
    const Point3 p = Point(x, y);
    if (i == 0) t_->MoveTo(&p);
    else t_->LineTo(&p);
  }
  t_->EndPath();
}

// The record stores its parameters last to first: end point, start point, then the box from bottom
// to left. Directions are taken from the box centre to the two points; the points need not lie on
// the ellipse.
void MetafileRun::Arc(uint16_t function) {
  const int16_t ey = in_.Short(), ex = in_.Short(), sy = in_.Short(), sx = in_.Short();
  const int16_t bottom = in_.Short(), right = in_.Short(), top = in_.Short(), left = in_.Short();
  const int32_t l = X(left), r = X(right), tp = Y(top), b = Y(bottom);
  const auto direction = [&](int32_t px, int32_t py) {
    // Twice the distance from the centre, which saves halving the box; the factor cancels in
    // atan2. A point right on the centre has no direction and counts as 0.
    const double dy = 2.0 * py - tp - b, dx = 2.0 * px - l - r;
    return dx == 0.0 && dy == 0.0 ? 0.0 : std::atan2(dy, dx);
  };
  const double from = direction(X(sx), Y(sy)), to = direction(X(ex), Y(ey));
  // The directions are taken with y down; the page has y up, where the metafile's
  // counter-clockwise arc runs counter-clockwise too.
  const double radToDeg = 180.0 / 3.14159265358979323846;
  const double a0 = -from * radToDeg, a1 = -to * radToDeg;
  double sweep = std::fmod(a1 - a0, 360.0);
  // Brings the sweep into the range above 0 up to 360: -90 becomes 270, and equal directions give
  // the full ellipse.
  if (sweep <= 0.0) sweep += 360.0;
  const Point3 tl = MetafileMapped(static_cast<int16_t>(l), static_cast<int16_t>(tp));
  const Point3 br = MetafileMapped(static_cast<int16_t>(r), static_cast<int16_t>(b));
  const Box2 box{tl.x, tl.y, br.x, br.y};
  // The table's angles start at the top and run clockwise. An arc from the right (a0 = 0) up to
  // the top (a1 = 90) is therefore passed as start 90 and sweep -90.
  t_->Arc(&box, 90.0 - a0, -sweep);
  const Point3 start = Point(sx, sy), end = Point(ex, ey);
  if (function == 0x081A) {
    const Point3 centre{(tl.x + br.x) / 2, (tl.y + br.y) / 2, 0};
    Segment(start, centre);
    Segment(centre, end);
  } else if (function == 0x0830) {
    Segment(start, end);
  }
}

void MetafileRun::RoundRect() {
  // Each field needs its own read in this order, corner height first, because the record runs from
  // last parameter to first.
  const int32_t ch = Y(in_.Short()), cw = X(in_.Short());
  const int32_t b = Y(in_.Short()), r = X(in_.Short()), tp = Y(in_.Short()), l = X(in_.Short());
  const auto m = [](int32_t x, int32_t y) { return MetafileMapped(static_cast<int16_t>(x), static_cast<int16_t>(y)); };
  // The straight edges stop half a corner size short: with l = 0, r = 100 and cw = 20 the top edge
  // runs from 10 to 90.
  Segment(m(l + cw / 2, tp), m(r - cw / 2, tp));
  Segment(m(l + cw / 2, b), m(r - cw / 2, b));
  Segment(m(l, tp + ch / 2), m(l, b - ch / 2));
  Segment(m(r, tp + ch / 2), m(r, b - ch / 2));
  // Each corner box holds a whole ellipse of the corner size, of which a quarter is drawn
  // clockwise. The top left one starts at -90, the left side, and ends at the top.
  const auto corner = [&](int32_t x0, int32_t y0, int32_t x1, int32_t y1, double start) {
    const Point3 a = m(x0, y0), c = m(x1, y1);
    const Box2 box{a.x, a.y, c.x, c.y};
    t_->Arc(&box, start, 90.0);
  };
  corner(l, tp, l + cw, tp + ch, -90.0);
  corner(r - cw, tp, r, tp + ch, 0.0);
  corner(l, b - ch, l + cw, b, 180.0);
  corner(r - cw, b - ch, r, b, 90.0);
}

void MetafileRun::Text() {
  const uint16_t n = in_.Word();
  std::string text;
  const size_t stored = std::min<size_t>(n, in_.Remaining());
  for (size_t i = 0; i < stored; ++i) {
    const auto c = static_cast<char>(in_.Byte());
    // Characters past 255 and zero bytes are dropped but still read, so that the coordinates
    // behind the text are found.
    if (text.size() < 255 && c != '\0') text.push_back(c);
  }
  // Steps over characters the record claims but does not hold; the coordinates then lie past the
  // limit and read as zero.
  in_.at += n - stored;
  // The text is padded to a whole word.
  if (n % 2 != 0) in_.Byte();
  const int16_t y = in_.Short(), x = in_.Short();
  // A height of 240 at scale 0.05 gives 12 x 0.013888 = 0.166656. Without a font height the size
  // is 1.
  const double size = st_.fontHeight != 0 ? st_.fontHeight * st_.scale * kMetafilePoint : 1.0;
  if (gMetafileTextSink != nullptr) gMetafileTextSink(st_.face, size, Point(x, y), text.c_str());
}

// False ends the read.
bool MetafileRun::Record(uint16_t function, uint32_t words) {
  switch (function) {
    case 0x0000:
    case 0x020B:
    case 0x020D:
      return true;
    case 0x020C: {
      const int16_t y = in_.Short(), x = in_.Short();
      if (!st_.placeable) {
        const double right = MetafileViewRight();
        // Without a placeable header the picture's width is fitted to half the view: a right edge
        // of 600 and an extent of 1000 give 0.3.
        st_.scale = x != 0 && right > 0 ? right / x * 0.5 : 1.0;
      }
      const auto factor = [](int32_t viewport, int32_t window) {
        // With either extent missing there is no ratio, and only the window's sign is kept, which
        // mirrors the axis.
        if (viewport == 0 || window == 0) return window < 0 ? -1.0 : 1.0;
        return static_cast<double>(viewport) / window;
      };
      // Uses the viewport extent as it stands now; a later 0x020E record takes effect only with
      // the next 0x020C.
      st_.xFactor = factor(st_.viewportX, x);
      st_.yFactor = factor(st_.viewportY, y);
      return true;
    }
    case 0x020E:
      st_.viewportY = in_.Short();
      st_.viewportX = in_.Short();
      return true;
    case 0x0214: {
      const int16_t y = in_.Short(), x = in_.Short();
      st_.currentX = X(x);
      st_.currentY = Y(y);
      return true;
    }
    case 0x0213: {
      const int16_t y = in_.Short(), x = in_.Short();
      // Must be mapped before the current point is overwritten with the line's end.
      const Point3 from = MetafileMapped(st_.currentX, st_.currentY);
      st_.currentX = X(x);
      st_.currentY = Y(y);
      Segment(from, MetafileMapped(st_.currentX, st_.currentY));
      return true;
    }
    case 0x0324:
    case 0x0325:
      Points(in_.Short());
      return true;
    case 0x0538: {
      // Each count takes two bytes, which bounds a false number; a negative one draws nothing.
      const int32_t n = std::min<int32_t>(in_.Short(), static_cast<int32_t>(in_.Remaining() / 2));
      std::vector<int32_t> counts;
      // All counts stand ahead of the first point, so they are collected before any path is read.
      for (int32_t i = 0; i < n; ++i) counts.push_back(in_.Short());
      for (const int32_t c : counts) Points(c);
      return true;
    }
    case 0x0418:
    case 0x041B: {
      const int16_t b = in_.Short(), r = in_.Short(), tp = in_.Short(), l = in_.Short();
      const Point3 a = Point(l, tp), c = Point(r, b);
      const Box2 box{a.x, a.y, c.x, c.y};
      if (function == 0x0418) t_->Ellipse(&box);
      else t_->Rectangle(&box);
      return true;
    }
    case 0x061C:
      RoundRect();
      return true;
    case 0x0817:
    case 0x081A:
    case 0x0830:
      Arc(function);
      return true;
    case 0x02FB: {
      st_.fontHeight = in_.Short();
      for (int i = 0; i < 4; ++i) in_.Short();
      for (int i = 0; i < 8; ++i) in_.Byte();
      // The record head takes 3 words and the fixed font fields 9, and the name fills the rest: 28
      // words leave 16, or 32 bytes.
      const size_t nameBytes = std::min<size_t>(words > 12 ? (words - 12) * size_t{2} : 0, in_.Remaining());
      // Cleared first, so a shorter name keeps no tail of the last one; the final byte is never
      // written and stays zero.
      std::memset(st_.face, 0, sizeof st_.face);
      for (size_t i = 0; i < nameBytes; ++i) {
        const uint8_t c = in_.Byte();
        if (i < sizeof st_.face - 1) st_.face[i] = static_cast<char>(c);
      }
      // The platform reports a font's height as the cell height asked for.
      st_.fontHeight = std::abs(st_.fontHeight);
      return true;
    }
    case 0x0521:
      Text();
      return true;
    default:
      if (MetafileSkipped(function)) return true;
      TransErr(kTransErrMetafileRecord);
      InvokeErrHandler();
      ResetErrorHandler(kErrTranslator);
      return false;
  }
}

void MetafileRun::Run() {
  t_ = CurrentDriverTable();
  if (t_ == nullptr) return;
  const uint16_t first = in_.Word(), second = in_.Word();
  // The key of the placeable header. Without it these two words already belong to the standard
  // header.
  if (first == 0xCDD7 && second == 0x9AC6) {
    in_.Word();
    for (int i = 0; i < 4; ++i) in_.Short();
    const uint16_t unitsPerInch = in_.Word();
    in_.Long();
    in_.Word();
    // Keeps window extent records from replacing the scale set from the header.
    st_.placeable = true;
    // With 1440 units per inch the scale is 0.05, so 1440 units become 72 scaled units.
    st_.scale = unitsPerInch != 0 ? 72.0 / unitsPerInch : 1.0;
    // Reads the first two words of the standard header, so that both kinds of file stand four
    // bytes into it here. After a placeable header of 22 bytes the position is 26 and the header
    // start 22.
    in_.Word();
    in_.Word();
  }
  const size_t headerStart = in_.at - 4;
  in_.Word();
  const uint32_t size = in_.Long();
  in_.Word();
  in_.Long();
  in_.Word();
  // Counted in words from the standard header, which is 9 words long. Being 64 bits wide, it
  // cannot wrap when a record's 32-bit length is added.
  uint64_t position = 9;
  while (position < size) {
    if (ErrGet(kErrTranslator) != 0 || ErrGet(kErrModel) != 0) return;
    const size_t recordStart = headerStart + static_cast<size_t>(position) * 2;
    if (recordStart >= in_.size) return;
    in_.at = recordStart;
    // Lifted before the record's head is read; the previous record's limit would make it read as
    // zeros.
    in_.limit = SIZE_MAX;
    const uint32_t words = in_.Long();
    const uint16_t function = in_.Word();
    // A record that claims fewer words than its own head would never move on.
    if (words < 3) return;
    in_.limit = recordStart + static_cast<size_t>(words) * 2;
    // The next record is found from the stated length, however much of this one its handler reads.
    position += words;
    if (!Record(function, words)) return;
  }
}

}  // namespace

// Answers the previous sink, so that a caller can put it back.
MetafileTextSink SetMetafileTextSink(MetafileTextSink sink) {
  const MetafileTextSink old = gMetafileTextSink;
  gMetafileTextSink = sink;
  return old;
}

void ReadMetafile(const uint8_t* bytes, size_t size) {
  MetafileRun run(bytes, size);
  run.Run();
}

// Answers 0 in every case, read or not.
int32_t ImportMetafile(const char* fileName) {
  if (fileName == nullptr) return 0;
  FILE* f = std::fopen(fileName, "rb");
  if (f == nullptr) return 0;
  std::vector<uint8_t> bytes;
  uint8_t chunk[65536];
  size_t got = 0;
  while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
    bytes.insert(bytes.end(), chunk, chunk + got);
    if (bytes.size() > kMetafileMaxBytes) break;
  }
  std::fclose(f);
  ReadMetafile(bytes.data(), bytes.size());
  return 0;
}
