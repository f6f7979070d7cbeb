/*
 * Patch faces of two meshes are halved where the meshes come near each other, until the pieces are
 * flat, and finished cut points can be moved onto the true curved patches. RefinePatchFaces keeps
 * B's faces in a tree, asks it for those near a face of A and lets RefineFace halve both, pass
 * after pass, until nothing is cut or a bound is reached. The flat flags it sets decide which
 * patch faces IntersectTopologies triangulates. PolishCutChain works on traced chains and reads
 * the patch grids, not the meshes. Weighted grids keep their true nets beside the mesh, which
 * holds plain points.
 */
#include "surfaces/trims/FacePairRefine.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/korvath/Mat.h"
#include "platform/korvath/Numbers.h"
#include "platform/korvath/Vect.h"
#include "surfaces/patches/BezierPatch.h"
#include "surfaces/trims/FacePairIntersect.h"
#include "surfaces/meshes/MeshTopology.h"
#include "surfaces/trims/SplitTree.h"
#include "surfaces/SurfaceRecords.h"

namespace {

constexpr int32_t kRefineTreeDepth = 10;
constexpr int32_t kRefineTreeBucket = 10;

// A net has (du + 1) by (dv + 1) points of three reals and may take 64 reals at most. Bicubic
// needs 4 x 4 x 3 = 48 and fits; degree 4 both ways needs 75 and does not. LoadFaceNet copies
// without a test of its own, so this must hold first.
bool RefineNetFits(const MeshTopology* t, int32_t du, int32_t dv) {
  return du >= 1 && dv >= 1 && (du + 1) * (dv + 1) == t->pointsPerFace && (du + 1) * (dv + 1) * 3 <= 64;
}

void LoadFaceNet(const TopoFace* f, int32_t du, int32_t dv, PatchNet* net) {
  net->m = du;
  net->n = dv;
  net->k = 3;
  std::memcpy(net->p, f->Room(), sizeof(double) * 3 * static_cast<size_t>((du + 1) * (dv + 1)));
}

// A weighted net's plain points (weights divided out), three values a point.
PatchNet PlainNet(const PatchNet& net) {
  PatchNet out;
  out.m = net.m;
  out.n = net.n;
  out.k = 3;
  for (int32_t i = 0; i <= net.m; ++i)
    for (int32_t j = 0; j <= net.n; ++j) {
      const double* p = net.At(i, j);
      const double w = net.k == 4 && p[3] != 0.0 ? p[3] : 1.0;
      double* q = out.At(i, j);
      for (int c = 0; c < 3; ++c) q[c] = p[c] / w;
    }
  return out;
}

bool RefineBoxesMeet(const double* a, const double* b) {
  for (int c = 0; c < 3; ++c)
    if (FpRCmp(a[c], b[c + 3]) > 0 || FpRCmp(b[c], a[c + 3]) > 0) return false;
  return true;
}

// What one mesh carries through the refinement. The vectors are indexed by face and grow with
// spare entries as faces are added. The touched marks record the faces that were met, for the case
// that a bound stops the work, and mostFaces is the face count at which halving ends.
struct RefineSide {
  MeshTopology* topology;
  int32_t du, dv;
  std::vector<uint8_t> touched;
  int32_t mostFaces = 0;
  // A weighted grid's faces: their true nets (four values a point, in the
  // topology's frame), by face.
  std::vector<PatchNet> weightedNets;
  std::vector<uint8_t> hasWeighted;
  // The pointer holds only until SetWeighted makes the vector grow, so RefineFace copies the net
  // and asks again for each direction.
  PatchNet* Weighted(int32_t face) {
    return face >= 0 && static_cast<size_t>(face) < hasWeighted.size() && hasWeighted[static_cast<size_t>(face)] != 0
               ? &weightedNets[static_cast<size_t>(face)]
               : nullptr;
  }
  void SetWeighted(int32_t face, const PatchNet& net) {
    if (face < 0) return;
    if (static_cast<size_t>(face) >= hasWeighted.size()) {
      hasWeighted.resize(static_cast<size_t>(face) + 64, 0);
      weightedNets.resize(hasWeighted.size());
    }
    weightedNets[static_cast<size_t>(face)] = net;
    hasWeighted[static_cast<size_t>(face)] = 1;
  }
  void Touch(int32_t face) {
    if (face < 0) return;
    if (static_cast<size_t>(face) >= touched.size()) touched.resize(static_cast<size_t>(face) + 64, 0);
    touched[static_cast<size_t>(face)] = 1;
  }
};

// Halves a patch face across u, then across v, where it is not flat yet; the new
// faces are listed. True when it was cut.
bool RefineFace(RefineSide* side, int32_t face, double tolerance, std::vector<int32_t>* made) {
  // The face keeps its index and becomes the lower half; the other half is a new face, left for a
  // later call. The kept half goes on from u to v at once, so one call can add two faces.
  MeshTopology* t = side->topology;
  TopoFace* f = t->GetTopoFace(face);
  if (f == nullptr) return false;
  side->Touch(face);
  // Past the bound on faces every face is taken as it stands.
  if ((f->flags & kTopoFacePatch) == 0 || !RefineNetFits(t, side->du, side->dv) ||
      t->FaceCountUsed() >= side->mostFaces) {
    f->flags |= kTopoFaceFlatU | kTopoFaceFlatV;
    return false;
  }
  bool cut = false;
  for (const bool alongU : {true, false}) {
    f = t->GetTopoFace(face);
    const int32_t flat = alongU ? kTopoFaceFlatU : kTopoFaceFlatV;
    if ((f->flags & flat) != 0) continue;
    // A weighted face is halved as its true net; the topology keeps plain points.
    PatchNet* weighted = side->Weighted(face);
    PatchNet net, lo, hi;
    if (weighted != nullptr) {
      net = *weighted;
    } else {
      LoadFaceNet(f, side->du, side->dv, &net);
    }
    if (alongU) {
      SplitPatchU(net, 0.5, &lo, &hi);
    } else {
      SplitPatchV(net, 0.5, &lo, &hi);
    }
    // The halves are made first because the flatness test takes them along with the whole net. If
    // the net is flat they are dropped and the flag alone is set.
    if (alongU ? IsPatchFlatU(net, lo, hi, tolerance) : IsPatchFlatV(net, lo, hi, tolerance)) {
      f->flags |= flat;
      continue;
    }
    PatchNet plainLo = lo, plainHi = hi;
    if (weighted != nullptr) {
      plainLo = PlainNet(lo);
      plainHi = PlainNet(hi);
    }
    TopoFace* other = alongU ? t->SplitFaceU(face, 0.5, plainLo.p, plainHi.p, side->du, side->dv)
                             : t->SplitFaceV(face, 0.5, plainLo.p, plainHi.p, side->du, side->dv);
    if (other != nullptr && weighted != nullptr) {
      const int32_t made = other->index;
      side->SetWeighted(face, lo);
      side->SetWeighted(made, hi);
    }
    if (other == nullptr) {
      // A face that cannot be cut is taken as it is.
      t->GetTopoFace(face)->flags |= flat;
      continue;
    }
    made->push_back(other->index);
    side->Touch(other->index);
    cut = true;
  }
  return cut;
}

// A weighted face's true nets from its grid, by the patch at its corner 3, moved
// into the topology's frame (affine: the weight stays).
void LoadWeightedNets(RefineSide* side, const PatchGridView& view) {
  // Has to run before the first halving, while each patch is still one face, because the patch is
  // found by rounding the parameters of corner 3: u = 0.5 in a grid of 4 patches gives patch 2. A
  // grid without weights or with other degrees returns at once, and its faces are halved by the
  // plain nets in the mesh.
  void* grid = view.grid;
  if (grid == nullptr || RecordGet<int16_t>(grid, kPatchOffValues) != 4) return;
  if (RecordGet<int16_t>(grid, kPatchOffUStep) != side->du || RecordGet<int16_t>(grid, kPatchOffVStep) != side->dv ||
      (side->du + 1) * (side->dv + 1) * 4 > 64)
    return;
  MeshTopology* t = side->topology;
  const int32_t pu = PatchCountU(grid), pv = PatchCountV(grid);
  if (pu <= 0 || pv <= 0) return;
  for (TopoFace* f = t->GetTopoFace(t->firstFace); f != nullptr; f = t->GetTopoFace(f->next)) {
    const TopoVertex* corner = t->GetTopoVertex(f->corners[3]);
    if (corner == nullptr || (f->flags & kTopoFacePatch) == 0) continue;
    const int32_t a = std::clamp(static_cast<int32_t>(std::lround(corner->u * pu)), 0, pu - 1);
    const int32_t b = std::clamp(static_cast<int32_t>(std::lround(corner->v * pv)), 0, pv - 1);
    PatchNet net;
    if (!LoadPatchNet(grid, a, b, &net) || net.k != 4) return;
    if (view.matrix != nullptr)
      for (int32_t i = 0; i <= net.m; ++i)
        for (int32_t j = 0; j <= net.n; ++j) {
          double* p = net.At(i, j);
          // The weight is divided out before the move and multiplied in after it. With weight 2 a
          // stored x of 2 means 1; shifted by 1 it is 2 and is stored as 4. Shifting the stored
          // value itself would give 3, which means 1.5.
          const double w = p[3] != 0.0 ? p[3] : 1.0;
          double q[3] = {p[0] / w, p[1] / w, p[2] / w}, moved[3];
          VectXform(3, q, view.matrix, moved);
          for (int c = 0; c < 3; ++c) p[c] = moved[c] * w;
        }
    side->SetWeighted(f->index, net);
  }
}

// Gathers the hits of a query, so that the tree is changed by the refinement after the query has
// ended and not in the middle of it.
struct RefineQuery {
  std::vector<int32_t> faces;
};

void CollectRefineItem(int32_t item, void* user) { static_cast<RefineQuery*>(user)->faces.push_back(item); }

// A snapshot of the face list, so callers can cut faces while going over it; new faces turn up at
// the next call. The limit ends the walk if the links run in a circle.
std::vector<int32_t> ListFaces(MeshTopology* t) {
  std::vector<int32_t> out;
  const int32_t limit = t->FaceCountUsed() + 1;
  for (int32_t f = t->firstFace; f >= 0 && static_cast<int32_t>(out.size()) < limit;) {
    const TopoFace* face = t->GetTopoFace(f);
    if (face == nullptr) break;
    out.push_back(f);
    f = face->next;
  }
  return out;
}

bool HasPatchFaces(MeshTopology* t) {
  for (int32_t f : ListFaces(t))
    if ((t->GetTopoFace(f)->flags & kTopoFacePatch) != 0) return true;
  return false;
}

// ---- Polishing on the true patches ----

// A patch grid evaluated at whole-grid parameters, through the view's matrix.
struct PolishSurface {
  void* grid;
  const double* matrix;
  int32_t pu, pv;
  PatchNet net;
  int32_t loadedA = -1, loadedB = -1;

  bool Start(const PatchGridView& view) {
    grid = view.grid;
    matrix = view.matrix;
    if (grid == nullptr) return false;
    const int32_t m = RecordGet<int16_t>(grid, kPatchOffUStep), n = RecordGet<int16_t>(grid, kPatchOffVStep);
    const int32_t k = RecordGet<int16_t>(grid, kPatchOffValues);
    // What LoadPatchNet accepts, checked first so that nothing is posted.
    if (m < 1 || n < 1 || m > 7 || n > 7 || k < 3 || k > 4 || (m + 1) * (n + 1) * k > 64) return false;
    pu = PatchCountU(grid);
    pv = PatchCountV(grid);
    return pu > 0 && pv > 0;
  }
  // Point and derivatives along whole-grid u and v.
  bool Eval(double u, double v, double* p, double* du, double* dv) {
    // Finds the patch and the place in it: u = 0.6 over 4 patches is 2.4, so patch 2 at 0.4. At u
    // = 1 the clamp turns patch 4 into the far end of patch 3. The net is loaded again only when
    // the patch changes.
    const int32_t a = std::clamp(static_cast<int32_t>(std::floor(u * pu)), 0, pu - 1);
    const int32_t b = std::clamp(static_cast<int32_t>(std::floor(v * pv)), 0, pv - 1);
    if (a != loadedA || b != loadedB) {
      if (!LoadPatchNet(grid, a, b, &net)) return false;
      loadedA = a;
      loadedB = b;
    }
    const double lu = std::clamp(u * pu - a, 0.0, 1.0), lv = std::clamp(v * pv - b, 0.0, 1.0);
    double q[3], tu[3], tv[3];
    EvalPatchPoint(net, lu, lv, q);
    PatchTangentU(net, lu, lv, tu);
    PatchTangentV(net, lu, lv, tv);
    for (int c = 0; c < 3; ++c) {
      // The tangents are taken per patch, and the patch parameter runs pu times as fast as the
      // grid's u, so the chain rule brings in the patch count.
      tu[c] *= pu;
      tv[c] *= pv;
    }
    if (matrix != nullptr) {
      VectXform(3, q, matrix, p);
      VectXformVect(3, tu, matrix, du);
      VectXformVect(3, tv, matrix, dv);
    } else {
      std::memcpy(p, q, 24);
      std::memcpy(du, tu, 24);
      std::memcpy(dv, tv, 24);
    }
    for (int c = 0; c < 3; ++c)
      if (!std::isfinite(p[c]) || !std::isfinite(du[c]) || !std::isfinite(dv[c])) return false;
    return true;
  }
};

constexpr int32_t kPolishMostSteps = 12;

double Dot3Of(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

bool OnBorder(double x) { return FpSign(x) == 0 || FpCmp(x, 1.0) == 0; }

// Newton steps on (uA, vA, uB, vB) towards SA = SB; a border parameter stays. The
// least step that zeroes the linearised gap is taken.
bool PolishPoint(PolishSurface* sa, PolishSurface* sb, double* x, double* point, double reach) {
  // Nothing is written to x or point before the gap is closed, so a point that fails stays as it
  // was traced. A parameter at 0 or 1 is held there, which keeps ends of a chain on the border of
  // their surface.
  bool fixed[4];
  for (int k = 0; k < 4; ++k) fixed[k] = OnBorder(x[k]);
  double y[4];
  std::copy(x, x + 4, y);
  double start[3];
  std::memcpy(start, point, 24);
  double pa[3], pb[3], cols[4][3];
  for (int32_t step = 0; step <= kPolishMostSteps; ++step) {
    if (!sa->Eval(y[0], y[1], pa, cols[0], cols[1]) || !sb->Eval(y[2], y[3], pb, cols[2], cols[3])) return false;
    double r[3];
    for (int c = 0; c < 3; ++c) {
      r[c] = pa[c] - pb[c];
      // The gap is SA - SB, so B's derivatives enter with a minus sign.
      cols[2][c] = -cols[2][c];
      cols[3][c] = -cols[3][c];
    }
    const double scale = std::max({1.0, VectMag(3, pa), VectMag(3, pb)});
    // The limit grows with the coordinates: near 1000 a gap of 1e-9 is enough. The midpoint is
    // refused when it lies further than reach from the traced point, as Newton steps can run off
    // to another part of the crossing.
    if (VectMag(3, r) <= 1e-12 * scale) {
      double mid[3];
      for (int c = 0; c < 3; ++c) mid[c] = (pa[c] + pb[c]) / 2;
      if (VectDist(3, mid, start) > reach) return false;
      std::memcpy(point, mid, 24);
      std::copy(y, y + 4, x);
      return true;
    }
    if (step == kPolishMostSteps) break;
    int32_t free[4], n = 0;
    for (int k = 0; k < 4; ++k)
      if (!fixed[k]) free[n++] = k;
    if (n < 2) return false;
    if (n == 2) {
      // Both surfaces held on a border in one parameter each: the least-squares step
      // along their two border curves, (Jt J) d = -Jt r.
      const double* c0 = cols[free[0]];
      const double* c1 = cols[free[1]];
      const double a00 = Dot3Of(c0, c0), a01 = Dot3Of(c0, c1), a11 = Dot3Of(c1, c1);
      const double det = a00 * a11 - a01 * a01;
      // Measured against the squared sum of the diagonal, so the test does not depend on the size
      // of the model. It fails when the two border curves run parallel.
      if (!(det > 1e-12 * (a00 + a11) * (a00 + a11))) return false;
      const double b0 = -Dot3Of(c0, r), b1 = -Dot3Of(c1, r);
      const double d[2] = {(b0 * a11 - b1 * a01) / det, (a00 * b1 - a01 * b0) / det};
      for (int k = 0; k < 2; ++k) {
        if (!std::isfinite(d[k])) return false;
        y[free[k]] += d[k];
        // A step may pass the border by 1e-9 and is pulled back onto it; further out the point is
        // given up.
        if (y[free[k]] < -1e-9 || y[free[k]] > 1.0 + 1e-9) return false;
        y[free[k]] = std::clamp(y[free[k]], 0.0, 1.0);
      }
      continue;
    }
    // (J Jt) z = -r, step = Jt z over the free columns.
    double m[9] = {}, z[3], minus[3] = {-r[0], -r[1], -r[2]};
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        for (int k = 0; k < n; ++k) m[i * 3 + j] += cols[free[k]][i] * cols[free[k]][j];
    // A nearly singular system: the surfaces are tangent here.
    const double trace = m[0] + m[4] + m[8];
    double det = m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
                 m[2] * (m[3] * m[7] - m[4] * m[6]);
    // The determinant grows with the cube of the trace, so this ratio too is independent of scale.
    if (!(trace > 0.0) || !(std::fabs(det) > 1e-12 * trace * trace * trace)) return false;
    if (MatSolve(3, m, minus, z) != 0) return false;
    for (int k = 0; k < n; ++k) {
      const int32_t col = free[k];
      const double d = cols[col][0] * z[0] + cols[col][1] * z[1] + cols[col][2] * z[2];
      if (!std::isfinite(d)) return false;
      y[col] += d;
      // Leaving the grid: no crossing of these patches here.
      if (y[col] < -1e-9 || y[col] > 1.0 + 1e-9) return false;
      y[col] = std::clamp(y[col], 0.0, 1.0);
    }
  }
  return false;
}

}  // namespace

// The result is the number of passes, 0 when neither mesh has patch faces. Patch faces that never
// come near the other mesh get no flat flags here, and without both flags IntersectTopologies
// leaves them out of the cut.
int32_t RefinePatchFaces(MeshTopology* a, MeshTopology* b, const PatchRefineSettings& settings) {
  if (a == nullptr || b == nullptr) return 0;
  a->LockTopology();
  b->LockTopology();
  RefineSide sides[2];
  sides[0].topology = a;
  sides[1].topology = b;
  for (int k = 0; k < 2; ++k) {
    sides[k].du = settings.degrees[k][0];
    sides[k].dv = settings.degrees[k][1];
    sides[k].mostFaces = sides[k].topology->FaceCountUsed() + kRefineMostFaces;
  }
  int32_t passes = 0;
  for (int k = 0; k < 2; ++k) LoadWeightedNets(&sides[k], settings.weighted[k]);
  if (HasPatchFaces(a) || HasPatchFaces(b)) {
    double boxA[6], boxB[6], box[6];
    a->TopologyBounds(boxA);
    b->TopologyBounds(boxB);
    double extent = 0.0;
    for (int c = 0; c < 3; ++c) {
      const double lo = std::min(boxA[c], boxB[c]), hi = std::max(boxA[c + 3], boxB[c + 3]);
      const double half = (hi - lo) / 2;
      box[c] = lo - half;
      box[c + 3] = hi + half;
      extent = std::max(extent, hi - lo);
    }
    // A tolerance of nothing would halve forever: a millionth of the size at least.
    double tolerance = settings.tolerance;
    // For a size of 10 the least tolerance is 1e-5. The floor of 1e-12 covers boxes with no extent
    // at all.
    if (!std::isfinite(tolerance) || tolerance < extent * 1e-6) tolerance = std::max(extent * 1e-6, 1e-12);
    SplitTree* tree = NewSplitTree();
    if (tree != nullptr) {
      tree->SplitTreeInit(3, box, kRefineTreeDepth, kRefineTreeBucket);
      for (int32_t f : ListFaces(b)) {
        double fb[6];
        b->FaceBounds(b->GetTopoFace(f), fb);
        tree->SplitTreeInsert(f, fb);
      }
      bool cut = true;
      int64_t pairs = 0;
      // The work ends by itself after a pass that cuts nothing. Passes, faces and tested pairs are
      // bounded as well, because repeated halving makes the face count grow quickly.
      while (cut && passes < kRefineMostPasses && a->FaceCountUsed() < sides[0].mostFaces &&
             b->FaceCountUsed() < sides[1].mostFaces && pairs < kRefineMostPairs) {
        cut = false;
        ++passes;
        for (int32_t fa : ListFaces(a)) {
          if (pairs >= kRefineMostPairs) break;
          double ba[6];
          a->FaceBounds(a->GetTopoFace(fa), ba);
          RefineQuery query;
          tree->SplitTreeQuery(ba, &CollectRefineItem, &query);
          pairs += static_cast<int64_t>(query.faces.size());
          for (int32_t fb : query.faces) {
            TopoFace* faceB = b->GetTopoFace(fb);
            TopoFace* faceA = a->GetTopoFace(fa);
            if (faceA == nullptr || faceB == nullptr) continue;
            double bb[6];
            b->FaceBounds(faceB, bb);
            // The box of A's face shrinks when that face is cut during this loop, so a face found
            // by the query may no longer be near and is tested again.
            if (!RefineBoxesMeet(ba, bb)) continue;
            std::vector<int32_t> madeA, madeB;
            if (RefineFace(&sides[0], fa, tolerance, &madeA)) {
              cut = true;
              // Going on with the half it kept.
              a->FaceBounds(a->GetTopoFace(fa), ba);
            }
            if (RefineFace(&sides[1], fb, tolerance, &madeB)) {
              cut = true;
              // At this point bb still holds the box measured before the cut, the one the tree
              // knows the face by, so the removal comes before the new measurement.
              tree->SplitTreeRemove(fb, bb);
              b->FaceBounds(b->GetTopoFace(fb), bb);
              tree->SplitTreeInsert(fb, bb);
              // B's new halves go into the tree at once and can be met by the next faces of A in
              // this pass. A's new halves wait for the list of the next pass.
              for (int32_t m : madeB) {
                b->FaceBounds(b->GetTopoFace(m), bb);
                tree->SplitTreeInsert(m, bb);
              }
            }
          }
        }
      }
      DeleteSplitTree(tree);
      // Stopped by a bound: the faces met so far are taken as they are.
      if (cut)
        for (RefineSide& s : sides)
          for (int32_t f : ListFaces(s.topology))
            if (static_cast<size_t>(f) < s.touched.size() && s.touched[static_cast<size_t>(f)] != 0)
              s.topology->GetTopoFace(f)->flags |= kTopoFaceFlatU | kTopoFaceFlatV;
    }
  }
  // Faces that are not patches are flat as they stand.
  for (MeshTopology* t : {a, b})
    for (int32_t f : ListFaces(t)) {
      TopoFace* face = t->GetTopoFace(f);
      if ((face->flags & kTopoFacePatch) == 0) face->flags |= kTopoFaceFlatU | kTopoFaceFlatV;
    }
  b->UnlockTopology();
  a->UnlockTopology();
  return passes;
}

void UnweightPatchTopology(MeshTopology* t, void* grid) {
  if (t == nullptr || grid == nullptr) return;
  if (RecordGet<int16_t>(grid, kPatchOffValues) != 4) return;
  const int32_t du = RecordGet<int16_t>(grid, kPatchOffUStep), dv = RecordGet<int16_t>(grid, kPatchOffVStep);
  const int32_t pu = PatchCountU(grid), pv = PatchCountV(grid);
  const auto* bytes = static_cast<const uint8_t*>(grid);
  auto plain = [&](int32_t row, int32_t column, double* out) {
    double h[4];
    std::memcpy(h, bytes + PatchPointOffset(grid, row, column), sizeof h);
    const double w = h[3] != 0.0 && std::isfinite(h[3]) ? h[3] : 1.0;
    for (int c = 0; c < 3; ++c) out[c] = h[c] / w;
  };
  auto index = [](double x, int32_t count) {
    return std::clamp(static_cast<int32_t>(std::lround(x * count)), 0, count);
  };
  t->LockTopology();
  for (TopoVertex* v = t->GetTopoVertex(t->firstVertex); v != nullptr; v = t->GetTopoVertex(v->next))
    plain(index(v->u, pu) * du, index(v->v, pv) * dv, v->position);
  for (TopoFace* f = t->GetTopoFace(t->firstFace); f != nullptr; f = t->GetTopoFace(f->next)) {
    const TopoVertex* corner = t->GetTopoVertex(f->corners[3]);
    if (corner == nullptr || (f->flags & kTopoFacePatch) == 0) continue;
    // A corner at u = 1 rounds to the patch count itself, where no patch begins, so it is taken
    // back to the last patch.
    const int32_t a = std::min(index(corner->u, pu), pu - 1), b = std::min(index(corner->v, pv), pv - 1);
    // The points go in row by row, in the order LoadFaceNet copies them out: for a bicubic face, i
    // = 1 and j = 2 start at real 18.
    for (int32_t i = 0; i <= du; ++i)
      for (int32_t j = 0; j <= dv; ++j) plain(a * du + i, b * dv + j, f->Room() + 3 * (i * (dv + 1) + j));
  }
  t->UnlockTopology();
}

// Polishes point by point and returns how many were moved. A point whose parameters are out of
// range or whose steps fail keeps its traced place, so a chain can end up partly polished. The
// doubled end point of a closed chain starts from equal values both times and so stays closed.
int32_t PolishCutChain(CutChain* chain, const PatchGridView& a, const PatchGridView& b, double reach) {
  if (chain == nullptr) return 0;
  PolishSurface sa, sb;
  if (!sa.Start(a) || !sb.Start(b)) return 0;
  const size_t n = chain->points.size() / 3;
  if (chain->uvA.size() < 2 * n || chain->uvB.size() < 2 * n) return 0;
  int32_t moved = 0;
  for (size_t i = 0; i < n; ++i) {
    double x[4] = {chain->uvA[2 * i], chain->uvA[2 * i + 1], chain->uvB[2 * i], chain->uvB[2 * i + 1]};
    bool usable = true;
    for (double& p : x) {
      if (!std::isfinite(p) || p < -1e-9 || p > 1.0 + 1e-9) usable = false;
      p = std::clamp(p, 0.0, 1.0);
    }
    if (!usable) continue;
    double* point = &chain->points[3 * i];
    if (!PolishPoint(&sa, &sb, x, point, reach)) continue;
    chain->uvA[2 * i] = x[0];
    chain->uvA[2 * i + 1] = x[1];
    chain->uvB[2 * i] = x[2];
    chain->uvB[2 * i + 1] = x[3];
    ++moved;
  }
  return moved;
}
