/*
 * Copies one loop of a trim curve into a new handle of (u, v, 0) points and, on request, closes it
 * by walking round the border of the unit square. The walk rests on position codes 0 to 7, counted
 * anticlockwise from (0, 0), with corners even and sides odd. BorderFlags finds the sides a point
 * touches, BorderPositionCode turns them into a code, and the closing step inserts the corners
 * passed between the last point and the first.
 */
#include "surfaces/TrimLoops.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/korvath/Numbers.h"
#include "surfaces/TrimCurve.h"

namespace {

const double kCorners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};

void Push(std::vector<double>* poly, double u, double v) {
  poly->push_back(u);
  poly->push_back(v);
  poly->push_back(0.0);
}

// Takes an even position code: 4 gives index 2, the corner (1, 1).
void PushCorner(std::vector<double>* poly, int32_t code) {
  const double* c = kCorners[(code / 2) % 4];
  Push(poly, c[0], c[1]);
}

// Closes the polygon (u, v, 0 points) from its last point round to its first.
void CloseAlongBorder(std::vector<double>* poly) {
  const size_t n = poly->size() / 3;
  if (n < 2) return;
  const double first[2] = {(*poly)[0], (*poly)[1]};
  const double last[2] = {(*poly)[3 * (n - 1)], (*poly)[3 * (n - 1) + 1]};
  if (first[0] == last[0] && first[1] == last[1]) return;
  const int32_t f = BorderPositionCode(first);
  int32_t g = BorderPositionCode(last);
  // A first point inside the square gives the walk no place to end, so the loop stays open.
  if (f < 0) return;
  if (f == g && (f % 2) == 1) {
    // Both ends lie on one side. With the last point at (0.2, 0) and the first at (0.7, 0), a
    // straight segment closes the loop; swapped, the walk passes all four corners first.
    const bool after = (f == 1 && first[0] > last[0]) || (f == 3 && first[1] > last[1]) ||
                       (f == 5 && first[0] < last[0]) || (f == 7 && first[1] < last[1]);
    if (after) {
      Push(poly, first[0], first[1]);
      return;
    }
  }
  if (g < 0 || (g % 2) == 1) {
    g = g < 0 ? 0 : (g + 1) % 8;
    PushCorner(poly, g);
  }
  // A walk towards a side stops at the corner before it: side 3 is entered from corner 2.
  const int32_t target = (f % 2) == 0 ? f : f - 1;
  // At most the four corners: the loop cannot run away.
  for (int32_t step = 0; g != target && step < 4; ++step) {
    g = (g + 2) % 8;
    PushCorner(poly, g);
  }
  if ((f % 2) == 1) Push(poly, first[0], first[1]);
}

}  // namespace

int32_t BorderFlags(const double* uv) {
  int32_t flags = 0;
  if (FpSign(uv[0]) == 0) {
    flags |= 8;
  } else if (FpCmp(uv[0], 1.0) == 0) {
    flags |= 2;
  }
  if (FpSign(uv[1]) == 0) {
    flags |= 1;
  } else if (FpCmp(uv[1], 1.0) == 0) {
    flags |= 4;
  }
  return flags;
}

int32_t BorderPositionCode(const double* uv) {
  switch (BorderFlags(uv)) {
    case 8 | 1: return 0;
    case 1: return 1;
    case 2 | 1: return 2;
    case 2: return 3;
    case 2 | 4: return 4;
    case 4: return 5;
    case 8 | 4: return 6;
    case 8: return 7;
    default: return -1;
  }
}

double BorderPerimeterCoord(const double* uv) {
  const int32_t flags = BorderFlags(uv);
  // The bottom is tested first, so corner (0, 0) gives 0 rather than 1, and (1, 0) gives 0.25.
  if ((flags & 1) != 0) return uv[0] / 4;
  if ((flags & 2) != 0) return uv[1] / 4 + 0.25;
  if ((flags & 4) != 0) return (1 - uv[0]) / 4 + 0.5;
  return (1 - uv[1]) / 4 + 0.75;
}

MemHandle GetTrimLoopPolygon(CTrimCurve* trim, int32_t loop, int32_t* count, bool close) {
  if (count != nullptr) *count = 0;
  if (trim == nullptr || loop < 0) return 0;
  const double* uv = nullptr;
  int32_t n = 0;
  if (auto* chain = dynamic_cast<CTrimChain*>(trim)) {
    if (chain->spanList == 0 || loop >= chain->spanCount) return 0;
    const TrimSpan& span = chain->Spans()[loop];
    if (span.params == 0) return 0;
    uv = chain->SpanUV(loop, 0);
    n = span.count;
  } else {
    if (loop > 0 || trim->uvStore == 0) return 0;
    uv = trim->UV(0);
    n = trim->pointCount;
  }
  std::vector<double> poly;
  poly.reserve(static_cast<size_t>(n + kLoopClosingRoom) * 3);
  for (int32_t i = 0; i < n; ++i) Push(&poly, uv[2 * i], uv[2 * i + 1]);
  if (close) CloseAlongBorder(&poly);
  const int32_t points = static_cast<int32_t>(poly.size() / 3);
  // The extra room lies past the points and is not included in the count.
  const MemHandle h = MemNewHandle(std::max(points + kLoopClosingRoom, 1) * 24);
  if (h == 0) return 0;
  if (points > 0) std::memcpy(MemHandleDref(h), poly.data(), poly.size() * sizeof(double));
  if (count != nullptr) *count = points;
  return h;
}
