// The leaves of a refined octree become faces. A leaf whose inside corners can be cut
// off by a plane (102 of the 254 mixed patterns) gets one polygon through the crossed
// edges, written as one to three faces; every other leaf is cut into six tetrahedra.
// A point on an edge is found once and shared by every cell that uses the edge.
#include <cmath>
#include <cstring>
#include <vector>

#include "surfaces/implicit/ImplicitOctree.h"
#include "surfaces/SurfaceRecordOps.h"
#include "surfaces/SurfaceRecords.h"

namespace {

// Corner n holds its x side in bit 2, y in bit 1 and z in bit 0, as the octree numbers its corners
// and insideMask bits. Corner 6 (binary 110) is high in x and y, low in z.
int32_t Bit(int32_t corner, int32_t axis) { return (corner >> (2 - axis)) & 1; }
int32_t PopCount(int32_t m) { return __builtin_popcount(static_cast<unsigned>(m)); }

// Whether a set of corners (as a mask) is one corner, two joined by an edge, three of
// one face, one face, or a corner with its three neighbours.
bool PlaneCutSet(int32_t set) {
  const int32_t n = PopCount(set);
  if (n == 1) return true;
  // True when the set's corners agree on the side of at least one axis.
  auto oneFace = [&]() {
    for (int32_t axis = 0; axis < 3; ++axis)
      for (int32_t side = 0; side < 2; ++side) {
        bool all = true;
        for (int32_t c = 0; c < 8; ++c)
          if ((set & (1 << c)) != 0 && Bit(c, axis) != side) all = false;
        if (all) return true;
      }
    return false;
  };
  if (n == 2) {
    // Flipping one bit of a corner number gives the corner at the other end of an edge. The first
    // member found decides: {0, 1} passes, while {0, 3} fails because corner 0 has only 1, 2 and 4
    // as neighbours.
    for (int32_t c = 0; c < 8; ++c)
      if ((set & (1 << c)) != 0) return PopCount(set & ((1 << (c ^ 1)) | (1 << (c ^ 2)) | (1 << (c ^ 4)))) == 1;
    return false;
  }
  // Any three corners of a face are joined by two of its edges, so sharing a face is enough here.
  if (n == 3) return oneFace();
  if (n == 4) {
    if (oneFace()) return true;
    // For corner 0 the pattern is bits 0, 1, 2 and 4, mask 0x17.
    for (int32_t c = 0; c < 8; ++c)
      if (set == ((1 << c) | (1 << (c ^ 1)) | (1 << (c ^ 2)) | (1 << (c ^ 4)))) return true;
  }
  return false;
}

// A cut separates the outside corners as well as the inside ones, so the smaller group is tested.
// There are 8 single corners, 12 edge pairs and 24 face triples, doubled to 88 by their
// complements; 6 faces and 8 corners with their neighbours bring the total to 102. Masks 0 and
// 0xff come out false.
bool SimpleMask(int32_t mask) {
  const int32_t set = PopCount(mask) <= 4 ? mask : (~mask & 0xff);
  return PlaneCutSet(set) || (PopCount(mask) == 4 && PlaneCutSet(~mask & 0xff));
}

// The simple masks as a table, made once.
struct SimpleMaskTable {
  bool simple[256];
  SimpleMaskTable() {
    for (int32_t m = 0; m < 256; ++m) simple[m] = SimpleMask(m);
  }
};
const SimpleMaskTable kSimpleMasks;

// The twelve edges of a cell as corner pairs, and the four edges of each face.
constexpr int32_t kEdges[12][2] = {{0, 4}, {1, 5}, {2, 6}, {3, 7}, {0, 2}, {1, 3},
                                   {4, 6}, {5, 7}, {0, 1}, {2, 3}, {4, 5}, {6, 7}};

struct SurfaceVertex {
  double position[3];
  double normal[3];
};

// Walks the leaves in Run, gathering vertices and faces, and then packs them in MakeMesh, which
// closes the face list and so comes last. Corner vertices are remembered in the tree's own corners
// as indices into this object's vertices_, edge vertices in the link lists here.
class Polygonizer {
 public:
  Polygonizer(ImplicitOctree& tree, double tolerance) : tree_(tree), tolerance_(tolerance) {}

  void Run() {
    // One list head per corner, -1 while empty. The size stays right because polygonizing splits
    // no cell and so adds no corner.
    edgeHeads_.assign(tree_.Corners().size(), -1);
    if (tree_.Root() >= 0) PolygonizeCell(tree_.Root());
  }
  uint32_t MakeMesh();

 private:
  void PolygonizeCell(int32_t cell);
  void PolygonizeSimple(const OctreeCell& cell);
  void PolygonizeTetrahedron(const int32_t* corners);
  int32_t EdgeVertex(int32_t a, int32_t b);
  int32_t CornerVertex(int32_t corner);
  void RefineEdgeVertex(const double* a, double fa, const double* b, double fb, double* out, double* normal);
  void EmitTriangle(int32_t a, int32_t b, int32_t c, const double* p);
  void EmitQuad(int32_t a, int32_t b, int32_t c, int32_t d, const double* p);
  const double* P(int32_t v) const { return vertices_[v].position; }

  ImplicitOctree& tree_;
  double tolerance_;
  std::vector<SurfaceVertex> vertices_;
  // The edges already split, listed at their lower-numbered corner: the other
  // corner, the vertex and the next link.
  struct EdgeLink {
    int32_t other;
    int32_t vertex;
    int32_t next;
  };
  std::vector<int32_t> edgeHeads_;
  std::vector<EdgeLink> edgeLinks_;
  // Faces lie end to end, each as kFaceContour, its vertex indices and kFaceEnd. MakeMesh tells
  // markers from indices by their sign.
  std::vector<int32_t> faces_;
};

void Sub(const double* a, const double* b, double* out) {
  for (int k = 0; k < 3; ++k) out[k] = a[k] - b[k];
}
void Cross(const double* a, const double* b, double* out) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}
double Dot(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void Polygonizer::PolygonizeCell(int32_t cell) {
  const OctreeCell& c = tree_.Cells()[cell];
  if (!c.IsLeaf()) {
    for (int32_t ch = 0; ch < 8; ++ch)
      if (tree_.Cells()[cell].children[ch] >= 0) PolygonizeCell(tree_.Cells()[cell].children[ch]);
    return;
  }
  // With all corners on one side no edge is crossed, so the leaf yields no face.
  if (c.insideMask == 0 || c.insideMask == 0xff) return;
  const OctreeCell leaf = c;
  if (kSimpleMasks.simple[leaf.insideMask & 0xff]) {
    PolygonizeSimple(leaf);
    return;
  }
  // The tetrahedra at corners 1 and 6 are cut off and the other four share the diagonal 0-7.
  // Opposite faces are split along parallel diagonals (0-3 and 4-7, 0-5 and 2-7, 2-4 and 3-5), so
  // equal-sized neighbours that are both cut this way agree on their common face. Changing one row
  // breaks that match.
  static constexpr int32_t kTetrahedra[6][4] = {{1, 5, 0, 3}, {7, 5, 0, 3}, {7, 0, 2, 3},
                                                {7, 4, 2, 0}, {7, 4, 0, 5}, {6, 7, 4, 2}};
  for (const auto& t : kTetrahedra) {
    const int32_t corners[4] = {leaf.corners[t[0]], leaf.corners[t[1]], leaf.corners[t[2]], leaf.corners[t[3]]};
    PolygonizeTetrahedron(corners);
  }
}

// The crossed edges of a plane-cut pattern form one cycle: two of them on every face
// the cut passes through. The cycle is walked face by face.
void Polygonizer::PolygonizeSimple(const OctreeCell& cell) {
  const int32_t mask = cell.insideMask;
  auto inside = [&](int32_t c) { return (mask & (1 << c)) != 0; };
  int32_t crossed[12], crossedCount = 0;
  for (int32_t e = 0; e < 12; ++e)
    if (inside(kEdges[e][0]) != inside(kEdges[e][1])) crossed[crossedCount++] = e;
  // Faces of an edge: the two axes it does not run along, each at its side.
  auto edgeFaces = [&](int32_t e, int32_t* faces) {
    int32_t n = 0;
    const int32_t a = kEdges[e][0], b = kEdges[e][1];
    for (int32_t axis = 0; axis < 3; ++axis)
      if (Bit(a, axis) == Bit(b, axis)) faces[n++] = axis * 2 + Bit(a, axis);
  };
  int32_t cycle[12], cycleCount = 0;
  bool used[12] = {};
  cycle[cycleCount++] = crossed[0];
  used[0] = true;
  int32_t lastFace = -1;
  // Each step leaves an edge by the face it was not entered through and takes the unused crossed
  // edge on that face. With only corner 0 inside, edge 0 leads over face 2 to edge 8, then over
  // face 0 to edge 4; face 4 leads back to edge 0, which is used, and the walk ends.
  for (;;) {
    int32_t faces[2];
    edgeFaces(cycle[cycleCount - 1], faces);
    const int32_t face = faces[0] != lastFace ? faces[0] : faces[1];
    int32_t next = -1;
    for (int32_t i = 0; i < crossedCount; ++i) {
      if (used[i]) continue;
      int32_t f2[2];
      edgeFaces(crossed[i], f2);
      if (f2[0] == face || f2[1] == face) {
        next = i;
        break;
      }
    }
    if (next < 0) break;
    used[next] = true;
    cycle[cycleCount++] = crossed[next];
    lastFace = face;
  }
  // Faces look toward the inside corners, their centre standing for them.
  double toward[3] = {0, 0, 0};
  int32_t count = 0;
  for (int32_t c = 0; c < 8; ++c)
    if (inside(c)) {
      const double* p = tree_.Corners()[cell.corners[c]].position;
      for (int k = 0; k < 3; ++k) toward[k] += p[k];
      ++count;
    }
  // The count is at least 1, since PolygonizeCell passes on only leaves with mixed corners.
  for (int k = 0; k < 3; ++k) toward[k] /= count;
  int32_t v[12];
  // Indices may repeat when the surface runs through a cell corner; the Emit methods reduce or
  // drop such faces.
  for (int32_t i = 0; i < cycleCount; ++i)
    v[i] = EdgeVertex(cell.corners[kEdges[cycle[i]][0]], cell.corners[kEdges[cycle[i]][1]]);
  // One separated corner crosses 3 edges, a pair or a whole face 4, three corners 5, and a corner
  // with its neighbours 6. The larger polygons are cut into pieces that share a diagonal, and each
  // piece is turned toward the inside on its own.
  switch (cycleCount) {
    case 3: EmitTriangle(v[0], v[1], v[2], toward); break;
    case 4: EmitQuad(v[0], v[1], v[2], v[3], toward); break;
    case 5:
      EmitTriangle(v[0], v[1], v[2], toward);
      EmitQuad(v[0], v[2], v[3], v[4], toward);
      break;
    case 6:
      EmitTriangle(v[0], v[1], v[2], toward);
      EmitQuad(v[0], v[2], v[3], v[5], toward);
      EmitTriangle(v[5], v[3], v[4], toward);
      break;
    default: break;
  }
}

void Polygonizer::PolygonizeTetrahedron(const int32_t* corner) {
  const auto& cs = tree_.Corners();
  int32_t index = 0;
  // The limit has to equal the one the octree uses for insideMask, or a corner could change sides
  // between the two.
  for (int32_t i = 0; i < 4; ++i)
    if (cs[corner[i]].value <= 1e-12) index |= 1 << i;
  const int32_t A = corner[0], B = corner[1], C = corner[2], D = corner[3];
  auto e = [&](int32_t x, int32_t y) { return EdgeVertex(x, y); };
  auto at = [&](int32_t c) { return cs[c].position; };
  // One corner alone on its side gives a triangle over its three edges, a two-two split a quad; 0
  // and 15 give nothing. The last argument is an inside corner: in case 7 only D is outside, so
  // the face looks toward A. Quad edges are listed so that successive ones share a tetrahedron
  // face: in case 3, AD and AC lie on ACD, AC and BC on ABC.
  switch (index) {
    case 1: EmitTriangle(e(A, B), e(A, D), e(A, C), at(A)); break;
    case 2: EmitTriangle(e(A, B), e(B, C), e(B, D), at(B)); break;
    case 4: EmitTriangle(e(A, C), e(C, D), e(B, C), at(C)); break;
    case 8: EmitTriangle(e(B, D), e(A, D), e(C, D), at(D)); break;
    case 7: EmitTriangle(e(B, D), e(A, D), e(C, D), at(A)); break;
    case 11: EmitTriangle(e(C, D), e(A, C), e(B, C), at(A)); break;
    case 13: EmitTriangle(e(A, B), e(B, D), e(B, C), at(A)); break;
    case 14: EmitTriangle(e(A, B), e(A, C), e(A, D), at(B)); break;
    case 3: EmitQuad(e(A, D), e(A, C), e(B, C), e(B, D), at(A)); break;
    case 5: EmitQuad(e(A, B), e(A, D), e(C, D), e(B, C), at(A)); break;
    case 6: EmitQuad(e(A, B), e(A, C), e(C, D), e(B, D), at(B)); break;
    case 9: EmitQuad(e(A, B), e(B, D), e(C, D), e(A, C), at(A)); break;
    case 10: EmitQuad(e(A, D), e(A, B), e(B, C), e(C, D), at(B)); break;
    case 12: EmitQuad(e(A, D), e(B, D), e(B, C), e(A, C), at(C)); break;
    default: break;
  }
}

// Gives each corner at most one vertex, however many edges end on it. The field is asked again
// because corner sampling requests no normal.
int32_t Polygonizer::CornerVertex(int32_t corner) {
  CellCorner& c = tree_.Corners()[corner];
  if (c.vertex < 0) {
    SurfaceVertex v;
    std::memcpy(v.position, c.position, sizeof v.position);
    tree_.Field().FieldValue(v.position, v.normal);
    vertices_.push_back(v);
    tree_.Corners()[corner].vertex = static_cast<int32_t>(vertices_.size()) - 1;
  }
  return tree_.Corners()[corner].vertex;
}

int32_t Polygonizer::EdgeVertex(int32_t a, int32_t b) {
  const CellCorner& ca = tree_.Corners()[a];
  const CellCorner& cb = tree_.Corners()[b];
  const double fa = ca.value, fb = cb.value;
  // Equal values leave no crossing to solve for and would divide by zero below; the Emit methods
  // drop a face that has a -1 index.
  if (std::fabs(fa - fb) < 1e-300) return -1;
  // An inside corner may hold a tiny positive value. With fa = 1e-13 and fb = 0.5 the quotient is
  // about -2e-13, which clamps to 0 and picks corner a. A t strictly between 0 and 1 means the
  // ends have opposite signs, as RefineEdgeVertex requires.
  const double t = std::fmin(1.0, std::fmax(0.0, fa / (fa - fb)));
  if (t == 0.0) return CornerVertex(a);
  if (t == 1.0) return CornerVertex(b);
  // Ordering the pair makes a-b and b-a the same edge, so neighbouring cells get the same vertex
  // index.
  const int32_t low = a < b ? a : b, high = a < b ? b : a;
  for (int32_t link = edgeHeads_[low]; link >= 0; link = edgeLinks_[link].next)
    if (edgeLinks_[link].other == high) return edgeLinks_[link].vertex;
  SurfaceVertex v;
  double pa[3], pb[3];
  std::memcpy(pa, ca.position, sizeof pa);
  std::memcpy(pb, cb.position, sizeof pb);
  RefineEdgeVertex(pa, fa, pb, fb, v.position, v.normal);
  vertices_.push_back(v);
  const auto index = static_cast<int32_t>(vertices_.size()) - 1;
  edgeLinks_.push_back(EdgeLink{high, index, edgeHeads_[low]});
  edgeHeads_[low] = static_cast<int32_t>(edgeLinks_.size()) - 1;
  return index;
}

// False position on the edge, with the kept end's value halved whenever the same end
// stays twice (the Illinois step), so a curved field still closes in quickly.
void Polygonizer::RefineEdgeVertex(const double* a0, double fa0, const double* b0, double fb0, double* out,
                                   double* normal) {
  double a[3], b[3], fa = fa0, fb = fb0, p[3] = {a0[0], a0[1], a0[2]};
  std::memcpy(a, a0, sizeof a);
  std::memcpy(b, b0, sizeof b);
  int32_t side = 0;
  double f = fa;
  for (int32_t i = 0; i < 30; ++i) {
    // The ends keep opposite signs throughout, halving included, so the divisor is not zero.
    const double t = fa / (fa - fb);
    for (int k = 0; k < 3; ++k) p[k] = a[k] + t * (b[k] - a[k]);
    f = tree_.Field().FieldValue(p, nullptr);
    if (std::fabs(f) < tolerance_ || f == 0.0) break;
    if ((f < 0) == (fa < 0)) {
      std::memcpy(a, p, sizeof a);
      fa = f;
      // Suppose fb is 4 and a moves twice, ending at fa = -0.3. Halving fb to 2 makes the next t
      // 0.3 / 2.3, about 0.13, instead of 0.3 / 4.3, about 0.07, which pulls the stuck end in.
      if (side == -1) fb *= 0.5;
      side = -1;
    } else {
      std::memcpy(b, p, sizeof b);
      fb = f;
      if (side == 1) fa *= 0.5;
      side = 1;
    }
  }
  // After 30 steps the last point tried is taken even if it missed the tolerance. The normal is
  // computed once, here, not at every step.
  std::memcpy(out, p, sizeof p);
  tree_.Field().FieldValue(out, normal);
}

void Polygonizer::EmitTriangle(int32_t a, int32_t b, int32_t c, const double* p) {
  if (a < 0 || b < 0 || c < 0 || a == b || b == c || a == c) return;
  if (p != nullptr) {
    double ab[3], ac[3], n[3], ap[3];
    Sub(P(b), P(a), ab);
    Sub(P(c), P(a), ac);
    Cross(ab, ac, n);
    Sub(p, P(a), ap);
    // Makes the corners run counterclockwise as seen from p. For (0,0,0), (1,0,0), (0,1,0) the
    // normal is +z, so a p at z = -1 swaps b and c.
    if (Dot(ap, n) < 0) std::swap(b, c);
  }
  faces_.insert(faces_.end(), {kFaceContour, a, b, c, kFaceEnd});
}

void Polygonizer::EmitQuad(int32_t a, int32_t b, int32_t c, int32_t d, const double* p) {
  if (a < 0 || b < 0 || c < 0 || d < 0) return;
  // A repeated index leaves at most a triangle; EmitTriangle drops it if a further pair coincides.
  if (a == b || a == c || a == d) {
    EmitTriangle(b, c, d, p);
    return;
  }
  if (b == c || b == d) {
    EmitTriangle(a, c, d, p);
    return;
  }
  if (c == d) {
    EmitTriangle(a, b, d, p);
    return;
  }
  double ab[3], ad[3], n[3], ap[3];
  Sub(P(b), P(a), ab);
  Sub(P(d), P(a), ad);
  Cross(ab, ad, n);
  Sub(p, P(a), ap);
  if (Dot(ap, n) < 0) {
    // Swapping b and d reverses the winding and keeps a and c opposite, so the split along a-c
    // below still holds.
    std::swap(b, d);
    Cross(ad, ab, n);
  }
  const double length = std::sqrt(Dot(n, n));
  bool planar = length > 0;
  if (planar) {
    double scale = 0;
    for (int32_t v : {b, c, d}) {
      double av[3];
      Sub(P(v), P(a), av);
      scale = std::fmax(scale, std::sqrt(Dot(av, av)));
    }
    double ac[3];
    Sub(P(c), P(a), ac);
    // Measures how far c lies from the plane of a, b and d, relative to the quad's size: with a
    // longest reach of 2 from a, up to 2e-9 counts as flat. When a, b and d are in line there is
    // no plane, and the quad is split.
    planar = std::fabs(Dot(ac, n)) / length <= 1e-9 * scale;
  }
  if (planar) {
    faces_.insert(faces_.end(), {kFaceContour, a, b, c, d, kFaceEnd});
  } else {
    faces_.insert(faces_.end(), {kFaceContour, a, b, c, kFaceEnd});
    faces_.insert(faces_.end(), {kFaceContour, a, c, d, kFaceEnd});
  }
}

uint32_t Polygonizer::MakeMesh() {
  faces_.push_back(kFaceListEnd);
  // A list without faces holds just the closing marker, while a single triangle already makes six
  // entries with it.
  if (vertices_.size() < 3 || faces_.size() < 5) return 0;
  // Vertices are numbered in the order of their first use; unused ones are dropped.
  std::vector<int32_t> number(vertices_.size(), -1);
  std::vector<int32_t> order;
  // Rewrites the indices in place: number maps old to new, order new to old. Indices 7, 2, 7
  // become 0, 1, 0, and order holds 7, 2. Vertices made for faces that were later dropped never
  // get a number.
  for (int32_t& e : faces_) {
    if (e < 0) continue;
    if (number[e] < 0) {
      number[e] = static_cast<int32_t>(order.size());
      order.push_back(e);
    }
    e = number[e];
  }
  const auto n = static_cast<int32_t>(order.size());
  const auto m = static_cast<int32_t>(faces_.size());
  const MemHandle h = NewPolyMesh(kMeshPoints | kMeshNormals, n, m);
  if (h == 0) return 0;
  void* r = MemHandleDref(h);
  double *points = nullptr, *normals = nullptr;
  int32_t* faces = nullptr;
  GetMeshArrays(r, &points, &normals, nullptr, &faces, nullptr);
  for (int32_t i = 0; i < n; ++i) {
    // The 64-bit factor keeps the offset from overflowing on very large meshes.
    std::memcpy(points + 3 * int64_t{i}, vertices_[order[i]].position, 3 * sizeof(double));
    std::memcpy(normals + 3 * int64_t{i}, vertices_[order[i]].normal, 3 * sizeof(double));
  }
  std::memcpy(faces, faces_.data(), faces_.size() * sizeof(int32_t));
  UpdateMeshBounds(r);
  return h;
}

}  // namespace

// Expects the tree already refined, since no cell is split here. An empty tree gives 0, as Run
// then adds no face.
uint32_t PolygonizeOctree(ImplicitOctree& tree, double tolerance) {
  Polygonizer p(tree, tolerance);
  p.Run();
  return p.MakeMesh();
}
