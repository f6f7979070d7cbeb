/*
 * Sorts closed curves by containment into a tree and hands the tree out as outer contours with
 * their holes. NestProfiles feeds the curves one at a time to Insert, which asks ProfileRelation
 * which one contains the other; that flattens both into the XY plane, rules out outlines that meet
 * and then tests a single point. Emit reads the finished tree, whose levels alternate between
 * contour and hole. The polygon tests divide a cross product by the square of the largest edge
 * coordinate (at least 1) before FpRSign takes its sign, so the verdict does not depend on the
 * size of the model.
 */
#include "surfaces/facets/ProfileNesting.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "core/ObjectHelpers.h"
#include "curves/CCurve.h"
#include "model/document/CGModel.h"
#include "model/GeometryHelpers.h"
#include "platform/korvath/Numbers.h"
#include "platform/korvath/Vect.h"

namespace {

// A null curve marks the root, which counts as containing everything. The child pointers do not
// own; the nodes live in the list in NestProfiles.
struct Node {
  CCurve* curve = nullptr;
  std::vector<Node*> children;
};

void CollectPoint(const double* point, const double*, void* user) {
  auto* pts = static_cast<std::vector<double>*>(user);
  pts->insert(pts->end(), point, point + 3);
}

// The curve flattened and turned into the plane's frame (the plane becomes XY).
std::vector<double> FlatOutline(CCurve* curve, double tolerance, const double* frame) {
  std::vector<double> pts;
  curve->Flatten(tolerance, &CollectPoint, &pts);
  for (size_t i = 0; i + 2 < pts.size(); i += 3) VectXform(3, pts.data() + i, frame, pts.data() + i);
  return pts;
}

double Cross2(const double* o, const double* a, const double* b) {
  return (a[0] - o[0]) * (b[1] - o[1]) - (a[1] - o[1]) * (b[0] - o[0]);
}

// Checks only the bounding box of a-b, so the caller must already know that p lies on the line
// through them.
bool OnSegment(const double* p, const double* a, const double* b) {
  return std::min(a[0], b[0]) - 1e-12 <= p[0] && p[0] <= std::max(a[0], b[0]) + 1e-12 &&
         std::min(a[1], b[1]) - 1e-12 <= p[1] && p[1] <= std::max(a[1], b[1]) + 1e-12;
}

// A proper crossing needs both ends of each segment on opposite sides of the other: (0,0)-(2,2)
// against (0,2)-(2,0) gives -4, 4, 4, -4. A zero means an end on the other's line, which counts
// when it also lies within that segment, so touching and overlapping segments meet too.
bool SegmentsMeet(const double* a, const double* b, const double* c, const double* d) {
  const double scale = std::max({1.0, std::fabs(a[0]), std::fabs(a[1]), std::fabs(b[0]), std::fabs(b[1])});
  auto sign = [&](double v) { return FpRSign(v / (scale * scale)); };
  const int8_t d1 = sign(Cross2(c, d, a)), d2 = sign(Cross2(c, d, b)), d3 = sign(Cross2(a, b, c)),
               d4 = sign(Cross2(a, b, d));
  if (d1 * d2 < 0 && d3 * d4 < 0) return true;
  return (d1 == 0 && OnSegment(a, c, d)) || (d2 == 0 && OnSegment(b, c, d)) || (d3 == 0 && OnSegment(c, a, b)) ||
         (d4 == 0 && OnSegment(d, a, b));
}

// Returns whichever of the two nodes ends up containing the other, or null when they are separate.
// Either may turn out to be the container, so curves can arrive in any order.
Node* Insert(Node* c, Node* n, const double* normal) {
  const int32_t rel = c->curve == nullptr ? 2 : ProfileRelation(c->curve, n->curve, normal);
  if (rel == 0) return nullptr;
  Node* container = rel == 2 ? c : n;
  Node* place = rel == 2 ? n : c;
  if (container->children.empty()) {
    container->children.push_back(place);
    return container;
  }
  std::vector<Node*> kids;
  kids.swap(container->children);
  bool placed = false;
  // Each old child is tried against the newcomer: null keeps it as a sibling, k means the newcomer
  // went inside it, and a return of `place` means the child moved into the newcomer and must leave
  // this list.
  for (Node* k : kids) {
    Node* r = Insert(place, k, normal);
    if (r == nullptr || r == k) container->children.push_back(k);
    if (r == k) placed = true;
  }
  if (!placed) container->children.insert(container->children.begin(), place);
  return container;
}

// Grandchildren are islands, so they start again as outer contours with holes of their own.
void Emit(Node* node, NestCallback callback, void* user) {
  std::vector<CCurve*> holes;
  for (Node* k : node->children) holes.push_back(k->curve);
  callback(node->curve, holes, user);
  for (Node* k : node->children)
    for (Node* island : k->children) Emit(island, callback, user);
}

}  // namespace

int32_t PointInPolygonXY(const double* point, const double* polygon, int32_t count) {
  bool inside = false;
  for (int32_t i = 0, j = count - 1; i < count; j = i++) {
    const double* a = polygon + 3 * j;
    const double* b = polygon + 3 * i;
    const double scale = std::max({1.0, std::fabs(a[0]), std::fabs(a[1]), std::fabs(b[0]), std::fabs(b[1])});
    if (FpRSign(Cross2(a, b, point) / (scale * scale)) == 0 && OnSegment(point, a, b)) return 0;
    // The half-open test counts a vertex at the point's height once, and horizontal edges drop out
    // before the division by their y difference.
    if ((a[1] > point[1]) != (b[1] > point[1])) {
      const double x = a[0] + (point[1] - a[1]) * (b[0] - a[0]) / (b[1] - a[1]);
      if (x > point[0]) inside = !inside;
    }
  }
  return inside ? 1 : 0;
}

int32_t RayCrossings(const double* polygon, int32_t count, double x0, double y0, double* distance) {
  if (polygon == nullptr || count < 2 || !std::isfinite(x0) || !std::isfinite(y0)) return 0;
  const double start[3] = {x0, y0, 0.0};
  bool met = false;
  double nearest = 0.0;
  for (int32_t i = 0, j = count - 1; i < count; j = i++) {
    const double* a = polygon + 3 * j;
    const double* b = polygon + 3 * i;
    const double scale = std::max({1.0, std::fabs(a[0]), std::fabs(a[1]), std::fabs(b[0]), std::fabs(b[1])});
    // The start on the outline: nothing is nearer.
    if (FpRSign(Cross2(a, b, start) / (scale * scale)) == 0 && OnSegment(start, a, b)) {
      if (distance != nullptr) *distance = 0.0;
      return 1;
    }
    // Half-open in y, so a vertex on the line is met once by the two edges at it.
    if ((a[1] > y0) == (b[1] > y0)) continue;
    const double x = a[0] + (y0 - a[1]) * (b[0] - a[0]) / (b[1] - a[1]);
    if (!(x >= x0)) continue;
    if (!met || x - x0 < nearest) nearest = x - x0;
    met = true;
  }
  if (met && distance != nullptr) *distance = nearest;
  return met ? 1 : 0;
}

int32_t ExtremePointInPolygon(const double* polygon, int32_t count, const double* points, int32_t pointCount) {
  if (count < 3 || pointCount < 1) return 0;
  int32_t best = 0;
  for (int32_t i = 1; i < pointCount; ++i)
    if (points[3 * i] > points[3 * best]) best = i;
  return PointInPolygonXY(points + 3 * best, polygon, count);
}

int32_t PolylinesCross(const double* a, int32_t countA, const double* b, int32_t countB) {
  for (int32_t i = 0; i + 1 < countA; ++i) {
    // A zero-length edge has no direction, and its point already belongs to the neighbouring edge.
    if (a[3 * i] == a[3 * i + 3] && a[3 * i + 1] == a[3 * i + 4]) continue;
    for (int32_t j = 0; j + 1 < countB; ++j)
      if (SegmentsMeet(a + 3 * i, a + 3 * i + 3, b + 3 * j, b + 3 * j + 3)) return 1;
  }
  return 0;
}

// Both outlines use the tolerance derived from `a`. Once they are known not to meet, one point of
// a curve decides for the whole of it.
int32_t ProfileRelation(CCurve* a, CCurve* b, const double* normal) {
  const CGModel* model = GetCurrentModel();
  const double base = model != nullptr && model->surfTolerance[0] > 0.0 ? model->surfTolerance[0] : 0.01;
  const double tolerance = ObjectRelativeTolerance(base, a);
  const double origin[3] = {0, 0, 0};
  double frame[16];
  MatFromNormal(origin, normal, frame);
  const std::vector<double> pa = FlatOutline(a, tolerance, frame), pb = FlatOutline(b, tolerance, frame);
  const int32_t na = static_cast<int32_t>(pa.size() / 3), nb = static_cast<int32_t>(pb.size() / 3);
  if (na < 3 || nb < 3) return 0;
  if (PolylinesCross(pa.data(), na, pb.data(), nb) != 0) return 0;
  if (ExtremePointInPolygon(pa.data(), na, pb.data(), nb) != 0) return 2;
  if (ExtremePointInPolygon(pb.data(), nb, pa.data(), na) != 0) return 1;
  return 0;
}

void NestProfiles(const std::vector<CCurve*>& curves, const double* normal, NestCallback callback, void* user) {
  std::vector<std::unique_ptr<Node>> nodes;
  Node root;
  for (CCurve* c : curves) {
    if (c == nullptr) continue;
    if (c->IsClosed() == 0) {
      callback(c, {}, user);
      continue;
    }
    // Nodes are allocated singly so that the tree's pointers survive growth of the list.
    nodes.push_back(std::make_unique<Node>());
    nodes.back()->curve = c;
    Insert(&root, nodes.back().get(), normal);
  }
  for (Node* outer : root.children) Emit(outer, callback, user);
}
