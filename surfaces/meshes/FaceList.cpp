/*
 * Reads and edits polygon mesh records, in which vertex arrays share one memory block with a face
 * list of indices and negative markers. LayoutFor computes where each array lies and WalkFace
 * decodes a face; the counting, gathering, normal and splitting code rests on these two. Edits
 * make room first, shift the arrays behind the change and then update the counts in the header.
 * Growing may move the block, so pointers into a record must be fetched again after such a call.
 * Triangulation copies a face out, removes it and appends the pieces at the end of the list.
 */
#include "surfaces/meshes/FaceList.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "model/objects/CGObj.h"
#include "model/objects/GeometryUtils.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Numbers.h"
#include "platform/korvath/Vect.h"
#include "surfaces/SurfaceErrors.h"
#include "surfaces/SurfaceRecords.h"

namespace {

// The first four bytes of a record hold the handle of the next part, written by SplitMeshIntoParts
// and read by MeshNextPart; 0 ends the chain.
constexpr int32_t kLinkOffset = 0;
// The largest record a handle can hold.
constexpr int64_t kRecordLimit = 0x7ffffff0;

// Where each array of a record lies, by the packing rule of its header.
struct Layout {
  // In a face-list record n is the vertex count, kept in the header's rows field, and m the number
  // of face list entries, kept in its columns field.
  int32_t flags = 0, n = 0, m = 0;
  // An offset of -1 means the record has no such array; points has no such mark, because its
  // default is 0.
  int64_t points = 0, normals = -1, uv = -1, faces = 0, extra = -1, end = 0;
};

// Arrays follow the header in a fixed order: points, normals, uv, face list, then the texture
// coordinates. Offsets are 64-bit so that an oversized request can be compared with kRecordLimit
// instead of wrapping: 100,000,000 vertices need 2,400,000,000 bytes for points alone, more than
// an int32_t holds.
Layout LayoutFor(int32_t flags, int32_t n, int32_t m) {
  Layout l;
  l.flags = flags;
  l.n = n;
  l.m = m;
  int64_t at = kMeshHeaderSize;
  auto take = [&](int32_t flag, int32_t width, int64_t* where) {
    if ((flags & flag) == 0) return;
    *where = at;
    at += int64_t{n} * width * 8;
  };
  take(kMeshPoints, 3, &l.points);
  take(kMeshNormals, 3, &l.normals);
  take(kMeshParams, 2, &l.uv);
  l.faces = at;
  at += int64_t{m} * 4;
  // This array lies behind the face list, so any change in the number of entries has to move it
  // too.
  take(kMeshTexCoords, 2, &l.extra);
  l.end = at;
  return l;
}

Layout LayoutOf(const void* mesh) {
  return LayoutFor(RecordGet<int32_t>(mesh, kMeshOffFlags), RecordGet<int32_t>(mesh, kMeshOffRows),
                   RecordGet<int32_t>(mesh, kMeshOffColumns));
}

uint8_t* Bytes(void* mesh) { return static_cast<uint8_t*>(mesh); }

bool ErrorStopsEdit() { return ErrAnyPending(); }

// Walks one face: index(i, startsContour) for every index, close(first) when the
// closing test holds at -2. Answers the entries consumed.
template <class OnIndex, class Closes, class OnClose>
int32_t WalkFace(const int32_t* faces, int32_t at, OnIndex onIndex, Closes closes, OnClose onClose) {
  // first is the index the contour began with and last the one seen most recently; together they
  // decide at kFaceEnd whether a closing index has to be supplied.
  int32_t i = at, count = 0, first = -1, last = -1;
  bool startsContour = true;
  for (;;) {
    const int32_t e = faces[i];
    if (e >= 0) {
      if (first < 0) first = e;
      onIndex(e, startsContour);
      startsContour = false;
      last = e;
      ++count;
      ++i;
    } else if (e == kFaceContour) {
      // Once indices have been read, another contour marker ends the walk; before that it merely
      // opens the face.
      if (count > 0) return i + 1 - at;
      ++i;
      if (faces[i] == kFaceStartVertex) ++i;
      // This only looks at the first index; i stays on it, so the next round reports it through
      // onIndex.
      first = faces[i];
      startsContour = true;
    } else if (e == kFaceStartVertex) {
      ++i;
      first = faces[i];
      startsContour = true;
    } else if (e == kFaceEnd) {
      // The closing call is made here only, thus for the contour open at the face's end. A face
      // that already repeats its first index gets no second copy.
      if (count > 0 && last != first && closes(last, first)) onClose(first);
      return i + 1 - at;
    } else {
      // The list end, or a marker not known here, stops the walk without being consumed, so the
      // caller still finds it.
      return i - at;
    }
  }
}

// The closing test by position: two different indices at the same place count as closed already.
// Without points the index comparison in WalkFace decides alone.
auto PointsDiffer(const double* points) {
  return [points](int32_t a, int32_t b) {
    if (points == nullptr) return true;
    return FpRSign(VectDist(3, points + 3 * a, points + 3 * b)) != 0;
  };
}

// The indices of a face as a closed loop: contour, 0, 1, 2, end gives 0, 1, 2, 0. Code using this
// list therefore takes size - 1 as the number of corners.
std::vector<int32_t> FaceIndices(const int32_t* faces, int32_t at, const double* points) {
  std::vector<int32_t> out;
  WalkFace(
      faces, at, [&](int32_t e, bool) { out.push_back(e); }, PointsDiffer(points),
      [&](int32_t first) { out.push_back(first); });
  return out;
}

// The entries a face occupies, markers included: three corners take 5. The closing test is off
// because a supplied closing index takes no entry.
int32_t FaceLength(const int32_t* faces, int32_t at) {
  return WalkFace(
      faces, at, [](int32_t, bool) {}, [](int32_t, int32_t) { return false; }, [](int32_t) {});
}

int32_t Sign(double v) { return FpSign(v); }

// Entries [at, at + count) leave the face list; the block after it follows.
void RemoveEntries(void* mesh, int32_t at, int32_t count) {
  const Layout l = LayoutOf(mesh);
  uint8_t* b = Bytes(mesh);
  int32_t* faces = reinterpret_cast<int32_t*>(b + l.faces);
  // Moving down, the face list must go first; the block behind it would otherwise land on entries
  // not yet moved. The handle keeps its size, which leaves spare room for later appends.
  std::memmove(faces + at, faces + at + count, static_cast<size_t>(l.m - at - count) * 4);
  const Layout after = LayoutFor(l.flags, l.n, l.m - count);
  if (l.extra >= 0) std::memmove(b + after.extra, b + l.extra, static_cast<size_t>(l.n) * 16);
  RecordPut<int32_t>(mesh, kMeshOffColumns, l.m - count);
}

// The handle holds at least the record of n vertices and m entries.
int32_t EnsureRoom(MemHandle* mesh, int32_t n, int32_t m) {
  // Only the flags are read through this pointer, before the resize can move the record. The
  // handle never shrinks here, and 1 means that there is no room.
  const void* r = MemHandleDref(*mesh);
  const Layout want = LayoutFor(RecordGet<int32_t>(r, kMeshOffFlags), n, m);
  if (want.end > kRecordLimit) {
    PostSurfaceError(kSurfErrMemory);
    return 1;
  }
  if (MemHandleSize(*mesh) >= want.end) return 0;
  return MemHandleResize(mesh, static_cast<int32_t>(want.end)) != 0 ? 1 : 0;
}

// Room for count more entries at position at (after the face list grew).
int32_t InsertEntries(MemHandle* mesh, int32_t at, const int32_t* values, int32_t count) {
  void* r = MemHandleDref(*mesh);
  const Layout l = LayoutOf(r);
  if (EnsureRoom(mesh, l.n, l.m + count) != 0) return 1;
  uint8_t* b = Bytes(MemHandleDref(*mesh));
  const Layout after = LayoutFor(l.flags, l.n, l.m + count);
  // Moving up, the block behind the face list goes first, the reverse of the order in
  // RemoveEntries.
  if (l.extra >= 0) std::memmove(b + after.extra, b + l.extra, static_cast<size_t>(l.n) * 16);
  int32_t* faces = reinterpret_cast<int32_t*>(b + l.faces);
  std::memmove(faces + at + count, faces + at, static_cast<size_t>(l.m - at) * 4);
  std::memcpy(faces + at, values, static_cast<size_t>(count) * 4);
  RecordPut<int32_t>(b, kMeshOffColumns, l.m + count);
  return 0;
}

// indices must not point into the record, which may move while room is made. The two extra entries
// are the contour and end markers.
int32_t AddFace(MemHandle* mesh, const int32_t* indices, int32_t count) {
  const Layout l = LayoutOf(MemHandleDref(*mesh));
  if (EnsureRoom(mesh, l.n, l.m + count + 2) != 0) return 1;
  AppendMeshFace(MemHandleDref(*mesh), indices, count);
  return 0;
}

// Answers the new vertex's index, or -1 without room. point must not point into the record.
int32_t AddVertex(MemHandle* mesh, const double* point) {
  const Layout l = LayoutOf(MemHandleDref(*mesh));
  if (EnsureRoom(mesh, l.n + 1, l.m) != 0) return -1;
  return AppendMeshVertex(MemHandleDref(*mesh), point);
}

bool FaceUses(const int32_t* faces, int32_t at, int32_t vertex) {
  bool used = false;
  WalkFace(
      faces, at, [&](int32_t e, bool) { used = used || e == vertex; }, [](int32_t, int32_t) { return false; },
      [](int32_t) {});
  return used;
}

// The edge-plane side of p for the directed edge cur->next about the normal.
double EdgeSide(const double* p, const double* cur, const double* next, const double* normal) {
  double e[3], pn[3];
  VectSub(3, next, cur, e);
  VectCross(normal, e, pn);
  return VectDot(3, pn, p) - VectDot(3, pn, cur);
}

// The face being clipped: its closed index list and a copy of its points, so the
// callback may grow (and move) the record meanwhile.
struct EarState {
  // The last entry repeats the first throughout the clipping, so the list holds one entry more
  // than there are corners.
  std::vector<int32_t> list;
  std::vector<double> coordinates;
  // Vertex numbers in the order of their coordinates; EarPoint searches it, and the vertex it is
  // asked for must be present.
  std::vector<int32_t> vertexOf;
  double normal[3] = {};
};

const double* EarPoint(const EarState& s, int32_t vertex) {
  const auto it = std::find(s.vertexOf.begin(), s.vertexOf.end(), vertex);
  return s.coordinates.data() + 3 * (it - s.vertexOf.begin());
}

// Tries to cut the corner at i. A reflex corner is refused, a straight one is cut without further
// tests, and a convex one is cut only if no edge at a vertex within the triangle crosses it.
bool ClipEar(EarState& s, int32_t i, TriangleCallback callback, void* user, std::vector<int32_t>* triangles) {
  std::vector<int32_t>& L = s.list;
  const int32_t k = static_cast<int32_t>(L.size());
  if (k <= 3) return false;
  // The entry before the first corner is k - 2, because k - 1 is the closing copy of that same
  // corner.
  const int32_t prev = i == 0 ? L[k - 2] : L[i - 1];
  const int32_t cur = L[i];
  const int32_t next = i + 1 >= k ? L[0] : L[i + 1];
  const double* P = EarPoint(s, prev);
  const double* C = EarPoint(s, cur);
  const double* N = EarPoint(s, next);
  double a[3], b[3], cross[3];
  VectSub(3, N, C, a);
  VectSub(3, P, C, b);
  // Next minus corner crossed with previous minus corner points along the face normal at a convex
  // corner and against it at a reflex one.
  VectCross(a, b, cross);
  const int32_t sign = Sign(VectDot(3, cross, s.normal));
  if (sign < 0) return false;
  if (sign > 0) {
    bool anyOutside = false;
    for (int32_t j = 0; j < k; ++j) {
      const int32_t v = L[j];
      if (v == prev || v == cur || v == next) continue;
      const double* V = EarPoint(s, v);
      if (Sign(EdgeSide(V, P, C, s.normal)) < 0 || Sign(EdgeSide(V, C, N, s.normal)) < 0 ||
          Sign(EdgeSide(V, N, P, s.normal)) < 0) {
        // A vertex outside needs no edge test: in a face whose edges do not cross, an edge could
        // enter the triangle only through the new side from next to prev, and a straight edge
        // cannot also leave there.
        anyOutside = true;
        continue;
      }
      const int32_t before = j == 0 ? L[k - 2] : L[j - 1];
      const int32_t after = j == k - 1 ? L[1] : L[j + 1];
      if (SegmentCrossesTriangle(P, C, N, V, EarPoint(s, before)) != 0 ||
          SegmentCrossesTriangle(P, C, N, V, EarPoint(s, after)) != 0)
        return false;
    }
    // With no other vertex outside, the rest of the face lies within this triangle or on its
    // border, so cutting it would cover more than the face.
    if (!anyOutside) return false;
  }
  const int32_t tri[3] = {prev, cur, next};
  if (callback != nullptr)
    callback(tri, user);
  else
    triangles->insert(triangles->end(), tri, tri + 3);
  L.erase(L.begin() + i);
  // Renews the closing copy, which matters when the first corner was cut: 0, 1, 2, 3, 0 without
  // its first entry is 1, 2, 3, 0 and becomes 1, 2, 3, 1.
  L[L.size() - 1] = L[0];
  return true;
}

}  // namespace

// ---- Record access ----

int32_t* GetMeshFaceList(void* mesh) { return reinterpret_cast<int32_t*>(Bytes(mesh) + LayoutOf(mesh).faces); }
// The record must have kMeshPoints; unlike the normals and uv, missing points are not answered
// with null.
double* GetMeshPoints(void* mesh) {
  const Layout l = LayoutOf(mesh);
  return reinterpret_cast<double*>(Bytes(mesh) + l.points);
}
double* GetMeshNormals(void* mesh) {
  const Layout l = LayoutOf(mesh);
  return l.normals < 0 ? nullptr : reinterpret_cast<double*>(Bytes(mesh) + l.normals);
}
double* GetMeshUV(void* mesh) {
  const Layout l = LayoutOf(mesh);
  return l.uv < 0 ? nullptr : reinterpret_cast<double*>(Bytes(mesh) + l.uv);
}
int32_t GetMeshFlags(const void* mesh) { return RecordGet<int32_t>(mesh, kMeshOffFlags); }
int32_t MeshVertexCount(const void* mesh) { return RecordGet<int32_t>(mesh, kMeshOffRows); }
int32_t MeshFaceListLength(const void* mesh) { return RecordGet<int32_t>(mesh, kMeshOffColumns); }

// Each face opens with one contour marker, so counting the markers counts the faces.
int32_t CountMeshFaces(void* mesh) {
  const int32_t* faces = GetMeshFaceList(mesh);
  const int32_t m = MeshFaceListLength(mesh);
  return static_cast<int32_t>(std::count(faces, faces + m, kFaceContour));
}

// ---- Walking ----

int32_t CountFacePoints(const int32_t* faces, int32_t at, const double* points, int32_t* consumed) {
  int32_t count = 0;
  const int32_t used = WalkFace(
      faces, at, [&](int32_t, bool) { ++count; }, PointsDiffer(points), [&](int32_t) { ++count; });
  if (consumed != nullptr) *consumed = used;
  return count;
}

int32_t CountFaceContours(const int32_t* faces, int32_t at) {
  int32_t i = at;
  // A start marker right behind the contour marker is counted by the loop below, so the count then
  // begins at 0 to avoid taking the first contour twice.
  int32_t count = (faces[i] == kFaceStartVertex || faces[i + 1] == kFaceStartVertex) ? 0 : 1;
  for (++i; faces[i] != kFaceEnd && faces[i] != kFaceListEnd; ++i)
    if (faces[i] == kFaceStartVertex) ++count;
  return count;
}

int32_t GatherFacePoints(const int32_t* faces, int32_t at, const double* points, double* out) {
  int32_t count = 0;
  auto copy = [&](int32_t e) {
    std::memcpy(out + 3 * count, points + 3 * int64_t{e}, 24);
    ++count;
  };
  WalkFace(
      faces, at, [&](int32_t e, bool) { copy(e); }, PointsDiffer(points), copy);
  return count;
}

int32_t GatherFaceIndices(const int32_t* faces, int32_t at, const double* points, int32_t* out) {
  int32_t count = 0;
  WalkFace(
      faces, at, [&](int32_t e, bool) { out[count++] = e; }, PointsDiffer(points),
      [&](int32_t first) { out[count++] = first; });
  return count;
}

// The values are 16-bit fixed point, 32768 being 1.0, so 16384 gives 0.5. Closing is decided by uv
// and not by position, so a seam vertex with its own uv adds a closing pair and the count can
// differ from CountFacePoints.
int32_t GatherFaceUV(const int32_t* faces, int32_t at, const uint16_t* uv, double* out) {
  int32_t count = 0;
  auto copy = [&](int32_t e) {
    out[2 * count] = uv[2 * e] / 32768.0;
    out[2 * count + 1] = uv[2 * e + 1] / 32768.0;
    ++count;
  };
  auto differ = [uv](int32_t a, int32_t b) { return uv[2 * a] != uv[2 * b] || uv[2 * a + 1] != uv[2 * b + 1]; };
  WalkFace(
      faces, at, [&](int32_t e, bool) { copy(e); }, differ, copy);
  return count;
}

// Code 1 goes to the point that starts a contour and code 4 to those after it, the supplied
// closing point included.
int32_t FaceToPathRecords(const int32_t* faces, int32_t at, const double* points, ContourPoint* out) {
  int32_t count = 0;
  auto put = [&](int32_t e, double code) {
    const double* p = points + 3 * int64_t{e};
    out[count++] = ContourPoint{code, p[0], p[1], p[2]};
  };
  WalkFace(
      faces, at, [&](int32_t e, bool starts) { put(e, starts ? 1.0 : 4.0); }, PointsDiffer(points),
      [&](int32_t first) { put(first, 4.0); });
  return count;
}

int32_t FaceHasRepeatMarker(const int32_t* faces, int32_t at) {
  for (int32_t i = at; faces[i] != kFaceEnd && faces[i] != kFaceListEnd; ++i)
    if (faces[i] == kFaceStartVertex) return 1;
  return 0;
}

// ---- Normals and tests ----

void PolygonNewellNormal(const double* p, int32_t count, double* out) {
  double n[3] = {0, 0, 0};
  for (int32_t j = count - 1; j >= 1; --j) {
    const double* a = p + 3 * (j - 1);
    const double* b = p + 3 * j;
    n[0] += (a[2] + b[2]) * (b[1] - a[1]);
    n[1] += (b[2] - a[2]) * (a[0] + b[0]);
    n[2] += (a[1] + b[1]) * (b[0] - a[0]);
  }
  VectCopy(3, n, out);
}

// Sums over the closed index list, so no edge is left out. The length is twice the area of a flat
// face: the counterclockwise unit square gives (0, 0, 2). A face collapsed to a line gives zero.
void FaceNewellNormal(void* mesh, int32_t at, double* out) {
  const double* P = GetMeshPoints(mesh);
  const std::vector<int32_t> L = FaceIndices(GetMeshFaceList(mesh), at, P);
  double n[3] = {0, 0, 0};
  for (size_t j = 1; j < L.size(); ++j) {
    const double* a = P + 3 * int64_t{L[j - 1]};
    const double* b = P + 3 * int64_t{L[j]};
    n[0] += (b[2] + a[2]) * (a[1] - b[1]);
    n[1] += (b[0] + a[0]) * (a[2] - b[2]);
    n[2] += (a[0] - b[0]) * (b[1] + a[1]);
  }
  VectCopy(3, n, out);
}

int32_t FaceIsConcave(void* mesh, int32_t at) {
  double normal[3];
  FaceNewellNormal(mesh, at, normal);
  const double* P = GetMeshPoints(mesh);
  const std::vector<int32_t> L = FaceIndices(GetMeshFaceList(mesh), at, P);
  const int32_t k = static_cast<int32_t>(L.size());
  // The list is closed, so 4 entries are a triangle, which cannot be concave.
  if (k <= 4) return 0;
  for (int32_t j = 0; j < k - 1; ++j) {
    const double* c = P + 3 * int64_t{j == 0 ? L[k - 2] : L[j - 1]};
    const double* d = P + 3 * int64_t{L[j]};
    const double* e = P + 3 * int64_t{L[j + 1]};
    double de[3], dc[3], cross[3];
    VectSub(3, e, d, de);
    VectSub(3, c, d, dc);
    VectCross(de, dc, cross);
    // A straight corner has a zero product and counts as concave too; only a face that turns
    // strictly at each corner answers 0.
    if (Sign(VectDot(3, cross, normal)) <= 0) return 1;
  }
  return 0;
}

// Points on an edge count as inside. The normal must agree with the winding a, b, c, or the sides
// are read the wrong way round.
int32_t PointInTriangle(const double* p, const double* a, const double* b, const double* c, const double* normal) {
  const double* corners[4] = {a, b, c, a};
  for (int k = 0; k < 3; ++k)
    if (Sign(EdgeSide(p, corners[k], corners[k + 1], normal)) < 0) return 0;
  return 1;
}

// Tells whether the segment A-B passes through the triangle's border into it; merely touching from
// outside or running along an edge's line answers 0. The points are taken to lie in one plane,
// since only edge sides are compared.
int32_t SegmentCrossesTriangle(const double* t0, const double* t1, const double* t2, const double* A,
                               const double* B) {
  const double* T[3] = {t0, t1, t2};
  double u1[3], u2[3], normal[3];
  VectSub(3, t2, t1, u1);
  VectSub(3, t0, t1, u2);
  VectCross(u1, u2, normal);
  // A triangle without area has no inner side to test against.
  if (Sign(normal[0]) == 0 && Sign(normal[1]) == 0 && Sign(normal[2]) == 0) return 0;
  for (int k = 0; k < 3; ++k) {
    const double* Tk = T[k];
    const double* Tk1 = T[(k + 1) % 3];
    const double sa = EdgeSide(A, Tk, Tk1, normal), sb = EdgeSide(B, Tk, Tk1, normal);
    const int32_t f = Sign(sa), g = Sign(sb);
    if (f == 0 && g == 0) return 0;
    if (f == g) continue;
    // One end lies on the edge's line and the other outside it, so the segment cannot reach the
    // interior.
    if ((f == 0 && g < 0) || (g == 0 && f < 0)) return 0;
    // The part of the way from A to B at which the edge's line is met: sides 1 and -3 give 0.25.
    const double t = std::fabs(sa) / (std::fabs(sa) + std::fabs(sb));
    if (t < 0.0 || t > 1.0) continue;
    double X[3], e[3], toX[3];
    VectIntrp(3, A, B, t, X);
    VectSub(3, Tk1, Tk, e);
    VectSub(3, X, Tk, toX);
    const double length2 = VectDot(3, e, e);
    if (length2 == 0.0) continue;
    // Signed along the edge: a crossing on the edge's line behind Tk is no crossing.
    const double u = VectDot(3, toX, e) / length2;
    if (u < 0.0 || u > 1.0) continue;
    const bool atStart = FpCmp(u, 0.0) == 0;
    const bool atEnd = FpCmp(u, 1.0) == 0;
    if (!atStart && !atEnd) return 1;
    double d[3];
    // d is turned to run from the outer to the inner side of this edge, whichever end of the
    // segment lies inside.
    if (g > 0)
      VectSub(3, B, A, d);
    else
      VectSub(3, A, B, d);
    double c1[3], c2[3];
    // Through a corner the segment counts only when d points between the two edges meeting there;
    // both cross products then have the same direction.
    if (atStart) {
      double toPrev[3];
      VectSub(3, T[(k + 2) % 3], Tk, toPrev);
      VectCross(e, d, c1);
      VectCross(d, toPrev, c2);
      if (VectDot(3, c1, c2) > 0.0) return 1;
    } else if (k < 2) {
      double fromEnd[3];
      VectSub(3, T[(k + 2) % 3], Tk1, fromEnd);
      VectCross(fromEnd, d, c1);
      VectCross(e, d, c2);
      if (VectDot(3, c1, c2) > 0.0) return 1;
    }
  }
  return 0;
}

// ---- Editing ----

int32_t AppendMeshVertex(void* mesh, const double* point) {
  const Layout l = LayoutOf(mesh);
  const Layout after = LayoutFor(l.flags, l.n + 1, l.m);
  uint8_t* b = Bytes(mesh);
  // From the top down, so nothing is overwritten before it moved.
  if (l.extra >= 0) std::memmove(b + after.extra, b + l.extra, static_cast<size_t>(l.n) * 16);
  // With all arrays present, normals move up 24 bytes, uv 48, and the face list and the block
  // behind it 64.
  std::memmove(b + after.faces, b + l.faces, static_cast<size_t>(l.m) * 4);
  if (l.uv >= 0) std::memmove(b + after.uv, b + l.uv, static_cast<size_t>(l.n) * 16);
  if (l.normals >= 0) {
    std::memmove(b + after.normals, b + l.normals, static_cast<size_t>(l.n) * 24);
    std::memset(b + after.normals + int64_t{l.n} * 24, 0, 24);
  }
  if (l.uv >= 0) std::memset(b + after.uv + int64_t{l.n} * 16, 0, 16);
  if (l.extra >= 0) std::memset(b + after.extra + int64_t{l.n} * 16, 0, 16);
  // The new point takes the place where the next array began, so it is written only after that
  // array has moved.
  std::memcpy(b + after.points + int64_t{l.n} * 24, point, 24);
  RecordPut<int32_t>(mesh, kMeshOffRows, l.n + 1);
  return l.n;
}

void AppendMeshFace(void* mesh, const int32_t* indices, int32_t count) {
  const Layout l = LayoutOf(mesh);
  const Layout after = LayoutFor(l.flags, l.n, l.m + count + 2);
  uint8_t* b = Bytes(mesh);
  if (l.extra >= 0) std::memmove(b + after.extra, b + l.extra, static_cast<size_t>(l.n) * 16);
  int32_t* faces = reinterpret_cast<int32_t*>(b + l.faces);
  // The new face starts on the old list end, which is written again behind it: a list of 1 entry
  // plus a triangle has 6. Room for count + 2 more entries must exist.
  int32_t at = l.m - 1;
  faces[at++] = kFaceContour;
  for (int32_t j = 0; j < count; ++j) faces[at++] = indices[j];
  faces[at++] = kFaceEnd;
  faces[at] = kFaceListEnd;
  RecordPut<int32_t>(mesh, kMeshOffColumns, l.m + count + 2);
}

// Fits the record to exactly these counts, with new space zeroed. Face entries are copied as they
// are: the caller has to place the list end and keep indices below the new vertex count.
int32_t ResizeMeshRecord(MemHandle* mesh, int32_t vertices, int32_t entries) {
  void* r = MemHandleDref(*mesh);
  const Layout l = LayoutOf(r);
  const Layout want = LayoutFor(l.flags, vertices, entries);
  if (want.end > kRecordLimit || vertices < 0 || entries < 1) {
    PostSurfaceError(kSurfErrMemory);
    return 1;
  }
  // The whole result is built aside first, because shrinking the handle could cut off arrays that
  // have yet to move to their new places.
  std::vector<uint8_t> copy(static_cast<size_t>(want.end), 0);
  std::memcpy(copy.data(), r, kMeshHeaderSize);
  const int32_t n = std::min(l.n, vertices);
  const int32_t m = std::min(l.m, entries);
  auto move = [&](int64_t from, int64_t to, int64_t bytes) {
    if (from >= 0 && to >= 0) std::memcpy(copy.data() + to, Bytes(r) + from, static_cast<size_t>(bytes));
  };
  move(l.points, want.points, int64_t{n} * 24);
  move(l.normals, want.normals, int64_t{n} * 24);
  move(l.uv, want.uv, int64_t{n} * 16);
  move(l.faces, want.faces, int64_t{m} * 4);
  move(l.extra, want.extra, int64_t{n} * 16);
  RecordPut<int32_t>(copy.data(), kMeshOffRows, vertices);
  RecordPut<int32_t>(copy.data(), kMeshOffColumns, entries);
  if (MemHandleSize(*mesh) != want.end && MemHandleResize(mesh, static_cast<int32_t>(want.end)) != 0) return 1;
  std::memcpy(MemHandleDref(*mesh), copy.data(), copy.size());
  return 0;
}

// Answers false with the face untouched when it cannot be taken on, and true once it has been
// removed, even if adding pieces then fails. Without a callback, the triangles and any uncut
// remainder are appended as faces. A pentagon gives two cut corners and a last triangle.
bool TriangulateFace(MemHandle* mesh, int32_t at, TriangleCallback callback, void* user) {
  if (ErrorStopsEdit()) return false;
  void* r = MemHandleDref(*mesh);
  int32_t* faces = GetMeshFaceList(r);
  if (FaceHasRepeatMarker(faces, at) != 0) return false;
  EarState s;
  const double* P = GetMeshPoints(r);
  s.list = FaceIndices(faces, at, P);
  if (s.list.size() < 4) return false;
  // A face closed by a copy of its first point (a polygon's closing vertex) closes
  // on the first index itself.
  s.list.back() = s.list.front();
  FaceNewellNormal(r, at, s.normal);
  for (size_t j = 0; j + 1 < s.list.size(); ++j) {
    const int32_t v = s.list[j];
    // A vertex used twice by the face is stored once, since EarPoint finds it by number.
    if (std::find(s.vertexOf.begin(), s.vertexOf.end(), v) != s.vertexOf.end()) continue;
    s.vertexOf.push_back(v);
    s.coordinates.insert(s.coordinates.end(), P + 3 * int64_t{v}, P + 3 * int64_t{v} + 3);
  }
  // Indices, points and normal are all copied by now; from here on a callback may change the
  // record.
  RemoveEntries(r, at, FaceLength(faces, at));

  std::vector<int32_t> triangles;
  int32_t i = 0, failures = 0;
  while (s.list.size() > 4) {
    if (ClipEar(s, i, callback, user, &triangles)) {
      // Cutting changes the angle at the previous corner, so the search steps back to it.
      i = std::max(0, i - 1);
      failures = 0;
    } else {
      ++i;
      if (i >= static_cast<int32_t>(s.list.size()) - 1) i = 0;
      // More failures in a row than list entries mean that a full round found no corner to cut,
      // which ends the loop on faces that cannot be finished.
      if (++failures > static_cast<int32_t>(s.list.size())) break;
    }
  }
  if (callback != nullptr) {
    if (s.list.size() == 4) callback(s.list.data(), user);
    return true;
  }
  for (size_t t = 0; t + 2 < triangles.size(); t += 3)
    if (AddFace(mesh, triangles.data() + t, 3) != 0) return true;
  if (s.list.size() >= 4) AddFace(mesh, s.list.data(), static_cast<int32_t>(s.list.size()) - 1);
  return true;
}

namespace {

struct AppendSink {
  MemHandle* mesh;
  bool failed;
};

void AppendTriangle(const int32_t* corners, void* user) {
  auto* sink = static_cast<AppendSink*>(user);
  // The callback cannot report a failure, so it is remembered here and later triangles are
  // skipped.
  if (!sink->failed && AddFace(sink->mesh, corners, 3) != 0) sink->failed = true;
}

}  // namespace

void SplitMeshFaces(MemHandle* mesh, int32_t quads) {
  const int32_t limit = quads != 0 ? 4 : 3;
  int32_t at = 0;
  // Only the faces there at the start: what a split appends is not split again.
  int32_t stop = MeshFaceListLength(MemHandleDref(*mesh));
  for (;;) {
    void* r = MemHandleDref(*mesh);
    const int32_t* faces = GetMeshFaceList(r);
    if (at >= stop || at >= MeshFaceListLength(r) || faces[at] == kFaceListEnd) return;
    if (faces[at] != kFaceContour) {
      ++at;
      continue;
    }
    int32_t consumed = 0;
    const int32_t corners = CountFacePoints(faces, at, GetMeshPoints(r), &consumed) - 1;
    if (corners <= limit) {
      at += consumed;
      continue;
    }
    const int32_t length = FaceLength(faces, at);
    if (FaceHasRepeatMarker(faces, at) != 0) {
      // A face with a start marker cannot be cut by ears; it is taken out of the list whole. The
      // next face then lies at the same position, so at does not advance.
      RemoveEntries(r, at, length);
      stop -= length;
      continue;
    }
    AppendSink sink{mesh, false};
    if (!TriangulateFace(mesh, at, &AppendTriangle, &sink)) {
      if (ErrorStopsEdit()) return;
      at += consumed;  // a face that cannot be split stays as it is
      continue;
    }
    // The face's entries have gone from before the limit and its triangles were added at the end,
    // so the limit falls by the old length: 7 for a pentagon.
    stop -= length;
    if (sink.failed || ErrorStopsEdit()) return;
  }
}

namespace {

// The entry after which the edge a-b (either way) of the face at `at` takes a new
// vertex; -1 when the face has no such edge.
int32_t FindFaceEdge(const int32_t* faces, int32_t at, int32_t a, int32_t b) {
  int32_t i = at + 1, first = -1, last = -1, lastAt = -1;
  for (; faces[i] != kFaceEnd && faces[i] != kFaceListEnd && faces[i] != kFaceContour; ++i) {
    const int32_t e = faces[i];
    if (e < 0) continue;
    if (first < 0) first = e;
    // The next entry must be an index, so that a marker is not compared as a vertex.
    if (faces[i + 1] >= 0 && ((e == a && faces[i + 1] == b) || (e == b && faces[i + 1] == a))) return i;
    last = e;
    lastAt = i;
  }
  // The edge from last back to first is not written in the list. For 5, 6, 7 in entries 1 to 3,
  // edge 7-5 answers 3, so the new vertex goes in just before the end marker.
  if (first >= 0 && last != first && ((last == a && first == b) || (last == b && first == a))) return lastAt;
  return -1;
}

}  // namespace

// Puts the new vertex into each face that has the edge, so neighbours keep sharing their border. t
// runs from a to b. A failure answers -1, and the vertex and the faces done so far remain.
int32_t SplitMeshEdge(MemHandle* mesh, int32_t a, int32_t b, double t) {
  if (ErrorStopsEdit()) return -1;
  double point[3];
  {
    const double* P = GetMeshPoints(MemHandleDref(*mesh));
    VectIntrp(3, P + 3 * int64_t{a}, P + 3 * int64_t{b}, t, point);
  }
  const int32_t h = AddVertex(mesh, point);
  if (h < 0) return -1;
  int32_t at = 0;
  for (;;) {
    void* r = MemHandleDref(*mesh);
    const int32_t* faces = GetMeshFaceList(r);
    if (faces[at] == kFaceListEnd) break;
    if (faces[at] != kFaceContour) {
      ++at;
      continue;
    }
    const int32_t length = FaceLength(faces, at);
    const int32_t after = FindFaceEdge(faces, at, a, b);
    if (after >= 0) {
      if (InsertEntries(mesh, after + 1, &h, 1) != 0) return -1;
      // The face has grown by the inserted entry, so the step to the next face is one longer.
      at += length + 1;
    } else {
      at += length;
    }
  }
  // Comes last, because the normal is summed from the faces that now contain the vertex.
  VertexNormalFromFaces(MemHandleDref(*mesh), h);
  return h;
}

// Replaces the face by a fan of triangles from the new point, one for each edge and in the same
// winding. point must not point into the record, which may move first.
void InsertPointInFace(MemHandle* mesh, int32_t at, const double* point) {
  if (ErrorStopsEdit()) return;
  void* r = MemHandleDref(*mesh);
  const int32_t* faces = GetMeshFaceList(r);
  const std::vector<int32_t> L = FaceIndices(faces, at, GetMeshPoints(r));
  const Layout l = LayoutOf(r);
  const int32_t length = FaceLength(faces, at);
  const int32_t triangles = static_cast<int32_t>(L.size()) - 1;
  // All room is made before the face is removed, so the later additions need no more memory. A
  // quad frees 6 entries and its four triangles take 20.
  if (EnsureRoom(mesh, l.n + 1, l.m - length + 5 * std::max(0, triangles)) != 0) return;
  RemoveEntries(MemHandleDref(*mesh), at, length);
  const int32_t h = AddVertex(mesh, point);
  if (h < 0) return;
  for (size_t j = 1; j < L.size(); ++j) {
    const int32_t tri[3] = {h, L[j - 1], L[j]};
    if (AddFace(mesh, tri, 3) != 0) return;
  }
  VertexNormalFromFaces(MemHandleDref(*mesh), h);
}

void TriangulateFacesAtVertex(MemHandle* mesh, int32_t vertex) {
  int32_t at = 0;
  // Only the faces there at the start: a face the ear clipping could not finish comes
  // back at the end and is not tried again.
  int32_t stop = MeshFaceListLength(MemHandleDref(*mesh));
  for (;;) {
    void* r = MemHandleDref(*mesh);
    const int32_t* faces = GetMeshFaceList(r);
    if (at >= stop || faces[at] == kFaceListEnd || ErrorStopsEdit()) return;
    if (faces[at] != kFaceContour) {
      ++at;
      continue;
    }
    int32_t consumed = 0;
    const int32_t points = CountFacePoints(faces, at, GetMeshPoints(r), &consumed);
    // The count includes the closing point, so 5 means four corners; triangles are left alone.
    if (FaceUses(faces, at, vertex) && FaceHasRepeatMarker(faces, at) == 0 && points >= 5) {
      const int32_t length = FaceLength(faces, at);
      if (TriangulateFace(mesh, at, nullptr, nullptr)) {
        stop -= length;
        // The face has left the list and the next one lies at the same position, so at stays.
        continue;
      }
    }
    at += consumed;
  }
}

// Adds the face normals unnormalised, so larger faces weigh more, then scales the sum to length 1.
// A vertex without faces, or whose faces cancel out, keeps a zero normal.
void VertexNormalFromFaces(void* mesh, int32_t vertex) {
  double* normals = GetMeshNormals(mesh);
  if (normals == nullptr) return;
  double* n = normals + 3 * int64_t{vertex};
  VectClear(3, n);
  const int32_t* faces = GetMeshFaceList(mesh);
  for (int32_t at = 0; faces[at] != kFaceListEnd;) {
    if (faces[at] != kFaceContour) {
      ++at;
      continue;
    }
    if (FaceUses(faces, at, vertex)) {
      double f[3];
      FaceNewellNormal(mesh, at, f);
      VectAdd(3, n, f, n);
    }
    at += FaceLength(faces, at);
  }
  if (VectMag(3, n) > 0.0) VectNormalize(3, n, 1.0, n);
}

// Takes the first edge in face order that is close enough, not the closest. a, b and t are written
// only on success and suit SplitMeshEdge. Distance is measured on the screen, so the tolerance
// does not depend on the view's scale.
int32_t FindFaceEdgeNearPoint(void* mesh, int32_t at, const double* point, CGObj* object, int32_t* a, int32_t* b,
                              double* t) {
  if (object == nullptr) return 0;
  int16_t screen[2];
  if (object->LocalToScreen(point, screen) == 0) return 0;
  const double* P = GetMeshPoints(mesh);
  const std::vector<int32_t> L = FaceIndices(GetMeshFaceList(mesh), at, P);
  for (size_t j = 1; j < L.size(); ++j) {
    const double* p0 = P + 3 * int64_t{L[j - 1]};
    const double* p1 = P + 3 * int64_t{L[j]};
    double e[3], w[3];
    VectSub(3, p1, p0, e);
    const double length2 = VectDot(3, e, e);
    if (length2 == 0.0) continue;
    VectSub(3, point, p0, w);
    // The foot of the perpendicular as a fraction of the edge: for an edge from (0,0,0) to (4,0,0)
    // and point (1,1,0) it is 4 / 16 = 0.25. Outside 0 to 1 the foot is off the edge.
    const double s = VectDot(3, w, e) / length2;
    if (s < 0.0 || s > 1.0) continue;
    double foot[3];
    VectIntrp(3, p0, p1, s, foot);
    int16_t footScreen[2];
    if (object->LocalToScreen(foot, footScreen) == 0) continue;
    if (ScreenPointDist(footScreen, screen) < 2 * kPickTolerance) {
      *a = L[j - 1];
      *b = L[j];
      *t = s;
      return 1;
    }
  }
  return 0;
}

// Each run of indices between markers is reversed in place, so markers and contours keep their
// positions: 1, 2, 3 becomes 3, 2, 1. The stored normals are negated to match the new winding.
void ReverseMeshFaces(void* mesh) {
  int32_t* faces = GetMeshFaceList(mesh);
  const int32_t m = MeshFaceListLength(mesh);
  for (int32_t i = 0; i < m - 1;) {
    if (faces[i] < 0) {
      ++i;
      continue;
    }
    int32_t j = i;
    while (j < m - 1 && faces[j] >= 0) ++j;
    std::reverse(faces + i, faces + j);
    i = j;
  }
  if (double* normals = GetMeshNormals(mesh)) {
    const int32_t n = MeshVertexCount(mesh);
    for (int64_t k = 0; k < int64_t{n} * 3; ++k) normals[k] = -normals[k];
  }
}

// Changes the stored normals only and leaves the winding as it is; a record without normals is
// left alone.
void FlipMeshNormals(MemHandle mesh) {
  void* r = MemHandleDref(mesh);
  if (r == nullptr) return;
  double* normals = GetMeshNormals(r);
  if (normals == nullptr) return;
  const int32_t n = MeshVertexCount(r);
  for (int64_t k = 0; k < int64_t{n} * 3; ++k) normals[k] = -normals[k];
}

namespace {

// A record of the marked (keep) vertices of r and the faces among them, renumbered.
MemHandle BuildPart(void* r, const std::vector<char>& take) {
  const Layout l = LayoutOf(r);
  std::vector<int32_t> newIndex(static_cast<size_t>(l.n), -1);
  int32_t count = 0;
  for (int32_t v = 0; v < l.n; ++v)
    if (take[v] != 0) newIndex[v] = count++;
  const int32_t* faces = GetMeshFaceList(r);
  std::vector<int32_t> list;
  for (int32_t at = 0; at < l.m && faces[at] != kFaceListEnd;) {
    if (faces[at] != kFaceContour) {
      ++at;
      continue;
    }
    const int32_t length = FaceLength(faces, at);
    bool keep = false;
    for (int32_t i = at; i < at + length; ++i)
      if (faces[i] >= 0 && take[faces[i]] != 0) keep = true;
    if (keep)
      for (int32_t i = at; i < at + length; ++i) list.push_back(faces[i] >= 0 ? newIndex[faces[i]] : faces[i]);
    at += length;
  }
  list.push_back(kFaceListEnd);
  const MemHandle h = NewPolyMesh(l.flags, count, static_cast<int32_t>(list.size()));
  if (h == 0) return 0;
  void* out = MemHandleDref(h);
  std::memcpy(out, r, kMeshHeaderSize);
  // The copied header brought along the source's link and counts, so these three fields are set
  // again for the part.
  RecordPut<int32_t>(out, kLinkOffset, 0);
  RecordPut<int32_t>(out, kMeshOffRows, count);
  RecordPut<int32_t>(out, kMeshOffColumns, static_cast<int32_t>(list.size()));
  const Layout o = LayoutOf(out);
  auto copy = [&](int64_t from, int64_t to, int32_t width) {
    if (from < 0 || to < 0) return;
    for (int32_t v = 0; v < l.n; ++v)
      if (newIndex[v] >= 0)
        std::memcpy(Bytes(out) + to + int64_t{newIndex[v]} * width, Bytes(r) + from + int64_t{v} * width,
                    static_cast<size_t>(width));
  };
  copy(l.points, o.points, 24);
  copy(l.normals, o.normals, 24);
  copy(l.uv, o.uv, 16);
  copy(l.extra, o.extra, 16);
  std::memcpy(Bytes(out) + o.faces, list.data(), list.size() * 4);
  return h;
}

}  // namespace

// Cuts off the faces connected with the first one, links the rest behind as a record of its own,
// and goes on with that rest. Parts are connected by shared vertex indices, not by equal
// positions. The answer is 0 on failure too; the record then being cut stays whole.
int32_t SplitMeshIntoParts(MemHandle mesh) {
  MemHandle current = mesh;
  while (current != 0) {
    void* r = MemHandleDref(current);
    const Layout l = LayoutOf(r);
    const int32_t* faces = GetMeshFaceList(r);
    int32_t firstFace = 0;
    while (firstFace < l.m && faces[firstFace] != kFaceContour && faces[firstFace] != kFaceListEnd) ++firstFace;
    // A record without faces is not split further, so vertices no face uses gather in the last
    // part.
    if (firstFace >= l.m || faces[firstFace] != kFaceContour) return 0;
    std::vector<char> marked(static_cast<size_t>(l.n), 0);
    WalkFace(
        faces, firstFace, [&](int32_t e, bool) { marked[e] = 1; }, [](int32_t, int32_t) { return false; },
        [](int32_t) {});
    // Marks spread by whole faces, and a face earlier in the list may touch vertices marked later,
    // so passes repeat until one adds nothing.
    for (bool grew = true; grew;) {
      grew = false;
      for (int32_t at = 0; at < l.m && faces[at] != kFaceListEnd;) {
        if (faces[at] != kFaceContour) {
          ++at;
          continue;
        }
        bool touches = false;
        WalkFace(
            faces, at, [&](int32_t e, bool) { touches = touches || marked[e] != 0; },
            [](int32_t, int32_t) { return false; }, [](int32_t) {});
        if (touches)
          WalkFace(
              faces, at,
              [&](int32_t e, bool) {
                if (marked[e] == 0) {
                  marked[e] = 1;
                  grew = true;
                }
              },
              [](int32_t, int32_t) { return false; }, [](int32_t) {});
        at += FaceLength(faces, at);
      }
    }
    if (std::count(marked.begin(), marked.end(), 1) == l.n) return 0;
    std::vector<char> rest(marked.size());
    for (size_t v = 0; v < marked.size(); ++v) rest[v] = marked[v] != 0 ? 0 : 1;
    const MemHandle second = BuildPart(r, rest);
    if (second == 0) return 0;
    const MemHandle first = BuildPart(MemHandleDref(current), marked);
    if (first == 0) {
      MemHandleRelease(second);
      return 0;
    }
    const int32_t size = MemHandleSize(first);
    if (MemHandleResize(&current, size) != 0) {
      MemHandleRelease(first);
      MemHandleRelease(second);
      return 0;
    }
    // The first part takes the place of the record it was cut from, so a link already leading to
    // that record still fits.
    std::memcpy(MemHandleDref(current), MemHandleDref(first), static_cast<size_t>(size));
    MemHandleRelease(first);
    // Set after the copy, which brought a zero link with it.
    RecordPut<int32_t>(MemHandleDref(current), kLinkOffset, static_cast<int32_t>(second));
    current = second;
  }
  return 0;
}

// Each part is a handle of its own; following the links until 0 reaches them all.
MemHandle MeshNextPart(MemHandle mesh) {
  const void* r = MemHandleDref(mesh);
  return r != nullptr ? static_cast<MemHandle>(RecordGet<int32_t>(r, kLinkOffset)) : 0;
}
