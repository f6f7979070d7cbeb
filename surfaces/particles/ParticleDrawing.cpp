// The live particles as pictures and geometry: point markers, camera-facing quads or
// copies of the shape mesh; the system's box; the particles as one polygon mesh; the
// polygon estimate.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/GlobVars.h"
#include "model/EscapeCheck.h"
#include "model/GeometryHelpers.h"
#include "model/services/ObjectTracks.h"
#include "model/objects/ObjectViewMatrices.h"
#include "model/services/RenderServices.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Mat.h"
#include "platform/korvath/Vect.h"
#include "surfaces/particles/CParticleSys.h"
#include "surfaces/meshes/FaceList.h"
#include "surfaces/SurfaceRecordOps.h"
#include "surfaces/SurfaceRecords.h"

namespace {

// Quads go to the renderer this many to a mesh.
constexpr int32_t kQuadBatch = 250;
// In these two styles DrawGeometry puts a point marker at each particle's position and draws
// neither quads nor shape copies.
constexpr int32_t kOverlayStyle = 1;
constexpr int32_t kHiliteStyle = 2;
// The size track is the track of the size attribute (an object property).
constexpr int32_t kParticleSizeKind = 15;

// The rotation by angle about axis (not normalised), in the row-vector convention;
// the identity for a zero axis.
void SpinMatrix(double angle, const double* axis, double* m) {
  // The identity is written first, so the early return below leaves a valid matrix and the
  // division by the axis length is not reached with a zero length. Worked case: a quarter turn
  // about (1, 0, 0) has c = 0, s = 1, t = 1, so m[6] = 1 and m[9] = -1: y goes to z, and z goes to
  // -y.
  MatIdent(4, m);
  const double len = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
  if (len == 0 || angle == 0) return;
  const double u[3] = {axis[0] / len, axis[1] / len, axis[2] / len};
  const double c = std::cos(angle), s = std::sin(angle), t = 1 - c;
  // Row i is where the unit vector e_i goes.
  m[0] = c + t * u[0] * u[0], m[1] = t * u[0] * u[1] + s * u[2], m[2] = t * u[0] * u[2] - s * u[1];
  m[4] = t * u[1] * u[0] - s * u[2], m[5] = c + t * u[1] * u[1], m[6] = t * u[1] * u[2] + s * u[0];
  m[8] = t * u[2] * u[0] + s * u[1], m[9] = t * u[2] * u[1] - s * u[0], m[10] = c + t * u[2] * u[2];
}

// Takes the object's own world-to-local matrix when it reports one; a zero answer falls back to
// inverting the world matrix.
void WorldToLocalOf(CGObj* o, double* m) {
  if (o->GetWorldToLocalMatrix(m) != 0) return;
  double w[16];
  o->GetWorldMatrix(w);
  MatInvert(4, w, m);
}

}  // namespace

// Follows the next links from firstParticle. The size test ends the walk after pool.size() records
// even if the links form a loop. The pointers lead into pool, so the list is of no use once pool
// grows, is cleared or is restored.
std::vector<const ParticleRecord*> CParticleSys::LiveParticles() const {
  std::vector<const ParticleRecord*> out;
  for (int32_t i = firstParticle; i >= 0 && static_cast<size_t>(i) < pool.size() && out.size() < pool.size();
       i = pool[static_cast<size_t>(i)].next)
    out.push_back(&pool[static_cast<size_t>(i)]);
  return out;
}

// The size setting is written to out before the track is looked at, so a false result still leaves
// a usable size there. A track with fewer than two keys counts as none.
bool CParticleSys::ParticleSizeAt(const ParticleRecord& p, double time, double* out) const {
  *out = size;
  CObject* track = FindObjectTrack(this, kParticleSizeKind, kParticleAttrSize);
  double first = 0, last = 0;
  if (track == nullptr || ObjectTrackKeyRange(track, &first, &last) < 2) return false;
  // The track plays once over each particle's life.
  const double life = p.deathTime - p.birthTime;
  // Example: born at 3, dying at 5, time 4 gives f = 0.5, and a track keyed from 0 to 10 is read
  // at 5. The clamp holds the end keys outside the life; a life of zero length skips the division
  // and jumps from the first key to the last at death.
  const double f = life > 0 ? std::clamp((time - p.birthTime) / life, 0.0, 1.0) : (time >= p.deathTime ? 1.0 : 0.0);
  double v[4];
  if (ObjectTrackValueAtTime(track, first + (last - first) * f, v) < 1) return false;
  *out = v[0];
  return true;
}

// With row vectors the left factor acts first: size, then spin, then the shape matrix kept at
// birth, which already holds the emitter's world matrix. The result leads from shape coordinates
// to world coordinates.
void CParticleSys::GetParticleMatrix(const ParticleRecord& p, double time, double* out) const {
  if (p.spinAngle != 0) {
    double spin[16];
    SpinMatrix(p.spinAngle, p.spinAxis, spin);
    MatMul(4, spin, p.shapeMatrix, out);
  } else {
    MatCopy(4, p.shapeMatrix, out);
  }
  // The product's own translation row is replaced, since the simulated position is already a world
  // point.
  for (int k = 0; k < 3; ++k) out[12 + k] = p.position[k];
  double s = size;
  // ParticleSizeAt must run first because it fills s. Only when no track gave the size and the
  // setting is 1 is the scaling left out.
  if (!ParticleSizeAt(p, time, &s) && std::fabs(size - 1.0) <= 1e-12) return;
  double scale[16], scaled[16];
  MatIdent(4, scale);
  scale[0] = scale[5] = scale[10] = s;
  // Scaling from the left multiplies the three axis rows only, so the particle grows about its own
  // position instead of moving away from the world origin.
  MatMul(4, scale, out, scaled);
  MatCopy(4, scaled, out);
}

void CParticleSys::AddToBounds(int32_t, double* box) {
  // Without a shape mesh this box stays a single point, so each particle adds just its position.
  // The extent of quads is not in the box; ProjectBoundsToScreen allows for it on the screen.
  double shapeBox[6] = {0, 0, 0, 0, 0, 0};
  if (shapeMesh != 0 && MemHandleValid(shapeMesh))
    std::memcpy(shapeBox, static_cast<const uint8_t*>(MemHandleDref(shapeMesh)) + kMeshOffBounds, sizeof shapeBox);
  const double t = GetDocCurrentTime();
  bool any = false;
  double world[6];
  for (const ParticleRecord* p : LiveParticles()) {
    double m[16], b[6];
    GetParticleMatrix(*p, t, m);
    TransformBox(shapeBox, m, b);
    if (!any) std::copy(b, b + 6, world);
    else BoxUnion(world, b, world);
    any = true;
  }
  if (!any) {
    for (int k = 0; k < 3; ++k) box[k] = box[k + 3] = localMatrix[12 + k];
    return;
  }
  // Particles live in world coordinates, so their boxes are joined there and the union is taken to
  // the system's local coordinates once at the end.
  double toLocal[16];
  WorldToLocalOf(this, toLocal);
  TransformBox(world, toLocal, box);
}

// The caller owns the returned handle and must release it; 0 means the mesh could not be made. The
// arrays are sized by count, and only particles reached from first fill them, so count must not
// exceed the number linked from there on.
MemHandle CParticleSys::BuildParticleQuads(int32_t first, int32_t count, const double* g) const {
  const MemHandle h = NewPolyMesh(kMeshPoints | kMeshNormals | kMeshTexCoords, 4 * count, 6 * count + 1);
  if (h == 0) return 0;
  void* r = MemHandleDref(h);
  std::memcpy(static_cast<uint8_t*>(r) + kMeshOffBounds, bounds, sizeof bounds);
  double *points = nullptr, *normals = nullptr, *texCoords = nullptr;
  int32_t* faces = nullptr;
  GetMeshArrays(r, &points, &normals, nullptr, &faces, &texCoords);
  auto* uv = reinterpret_cast<uint8_t*>(texCoords);
  static constexpr double kCorner[4][2] = {{-1, -1}, {-1, 1}, {1, 1}, {1, -1}};
  static constexpr double kUV[4][2] = {{0, 1}, {0, 0}, {1, 0}, {1, 1}};
  // Sizes are world lengths: they take the scale of where g leads.
  const double scale = std::sqrt(g[0] * g[0] + g[1] * g[1] + g[2] * g[2]);
  const double t = GetDocCurrentTime();
  int32_t k = 0;
  for (int32_t i = first; i >= 0 && k < count; i = pool[static_cast<size_t>(i)].next, ++k) {
    const ParticleRecord& p = pool[static_cast<size_t>(i)];
    double s = size;
    ParticleSizeAt(p, t, &s);
    // Half the side, in target units: size 2 with a scale of 3 gives 3, a quad 6 units wide.
    const double h2 = s / 2 * scale;
    double R[16];
    SpinMatrix(p.spinAngle, p.spinAxis, R);
    double at[3];
    // Only the centre goes through g. The corners are turned by the spin and added afterwards in
    // the target coordinates, so an unspun quad lies parallel to the target's xy plane wherever
    // the emitter points.
    VectXform(3, p.position, g, at);
    for (int32_t c = 0; c < 4; ++c) {
      const double corner[3] = {kCorner[c][0] * h2, kCorner[c][1] * h2, 0}, up[3] = {0, 0, 1};
      double q[3], n[3];
      VectXformVect(3, corner, R, q);
      VectXformVect(3, up, R, n);
      for (int32_t a = 0; a < 3; ++a) {
        points[3 * (4 * k + c) + a] = q[a] + at[a];
        normals[3 * (4 * k + c) + a] = n[a];
      }
      // The coordinates follow the face list and need not be aligned.
      std::memcpy(uv + sizeof(double) * 2 * (4 * k + c), kUV[c], sizeof kUV[c]);
    }
    // One contour of four points per particle, six integers in all. For k = 1 it names points 4 to
    // 7 and fills faces[6] to faces[11].
    const int32_t face[6] = {kFaceContour, 4 * k, 4 * k + 1, 4 * k + 2, 4 * k + 3, kFaceEnd};
    std::memcpy(faces + 6 * k, face, sizeof face);
  }
  // The one extra integer asked for in NewPolyMesh holds the end mark of the whole list.
  faces[6 * count] = kFaceListEnd;
  return h;
}

void CParticleSys::DrawGeometry() {
  const int32_t style = Rdr(&RenderServices::getRenderStyle);
  const bool points = style == kOverlayStyle || style == kHiliteStyle;
  const double t = GetDocCurrentTime();
  // The object's matrices are brought up to date before WorldToLocalOf reads them below.
  UpdateObjMatrix(this);
  CSurface::DrawGeometry();
  Rdr(&RenderServices::pushMatrix);
  Rdr(&RenderServices::setObjectFlags, 0);
  double c[16], toLocal[16], g[16];
  MatIdent(4, c);
  Rdr(&RenderServices::getMatrix, static_cast<double*>(c));
  WorldToLocalOf(this, toLocal);
  // World to local, then local to the renderer's coordinates: g takes a particle's world position
  // straight to where quads are built.
  MatMul(4, toLocal, c, g);
  const std::vector<const ParticleRecord*> live = LiveParticles();
  if (points) {
    // The renderer joins a matrix before its current one: world to local, then on.
    Rdr(&RenderServices::concatMatrix, static_cast<const double*>(toLocal));
    for (const ParticleRecord* p : live) {
      // An escape leaves the loop, not the method, so the matrix pushed above is still popped at
      // the end. The other two branches do the same.
      if (CheckEscape() != 0) break;
      Rdr(&RenderServices::drawPoint, static_cast<const double*>(p->position));
    }
  } else if (shapeMesh != 0) {
    MemHandle shape = shapeMesh;
    const bool grid = (shapeFlags & kParticleShapePoly) == 0;
    // A grid shape is converted once and the result drawn for every particle. That mesh belongs to
    // this call and is released after the loop, while a polygon shape is the system's own mesh and
    // must not be.
    if (grid) shape = GridMeshToPolyMesh(shapeMesh);
    for (const ParticleRecord* p : live) {
      if (shape == 0 || CheckEscape() != 0) break;
      Rdr(&RenderServices::pushMatrix);
      double m[16], placed[16];
      GetParticleMatrix(*p, t, m);
      // The particle's matrix ends in world coordinates, but the renderer's current matrix expects
      // local ones, so toLocal comes between.
      MatMul(4, m, toLocal, placed);
      Rdr(&RenderServices::concatMatrix, static_cast<const double*>(placed));
      Rdr(&RenderServices::drawFacets, shape);
      Rdr(&RenderServices::popMatrix);
    }
    if (grid && shape != 0) MemHandleRelease(shape);
  } else {
    // Quads are made in the renderer's own coordinates, facing the eye; its current
    // matrix is undone for them.
    double undo[16];
    // Joined before the current matrix c, its inverse cancels it, so points already taken through
    // g are not transformed twice.
    MatInvert(4, c, undo);
    Rdr(&RenderServices::concatMatrix, static_cast<const double*>(undo));
    size_t done = 0;
    int32_t next = firstParticle;
    while (done < live.size()) {
      if (CheckEscape() != 0) break;
      // Example: 600 live particles go out as meshes of 250, 250 and 100.
      const auto n = static_cast<int32_t>(std::min<size_t>(kQuadBatch, live.size() - done));
      const MemHandle quads = BuildParticleQuads(next, n, g);
      if (quads == 0) break;
      Rdr(&RenderServices::drawFacets, quads);
      MemHandleRelease(quads);
      // Steps over the particles just drawn, so next is the head of the following batch.
      for (int32_t k = 0; k < n && next >= 0; ++k) next = pool[static_cast<size_t>(next)].next;
      done += static_cast<size_t>(n);
    }
  }
  Rdr(&RenderServices::popMatrix);
}

int32_t CParticleSys::ProjectBoundsToScreen(const double* m, const RdrProjection& projection, int32_t* rect,
                                            int32_t* flags) {
  // The base result stands as it is when it is 0, when no rectangle is wanted, or when a shape
  // mesh is set, whose extent AddToBounds already counted.
  const int32_t result = CSurface::ProjectBoundsToScreen(m, projection, rect, flags);
  if (result == 0 || rect == nullptr || shapeMesh != 0) return result;
  // A quad's half diagonal at the largest keyed size (else 1), and a pixel either side.
  double a = 1.0;
  if (ObjectTrackLargestValue(FindObjectTrack(this, kParticleSizeKind, kParticleAttrSize), &a) == 0) a = 1.0;
  // Keeps the conversion to a 32-bit integer below in range for extreme keyed sizes.
  a = std::clamp(a, -1e6, 1e6);
  // A largest size of 3 gives 6: the root of 18 is about 4.24, plus 2, cut to a whole number.
  const auto e = static_cast<int32_t>(a != 0 ? std::sqrt(2 * a * a) + 2 : a + 2);
  rect[0] -= e, rect[1] -= e, rect[2] += e, rect[3] += e;
  return result;
}

// Returns a new mesh that the caller owns, or 0 when building fails or a shape system has no live
// particles.
int32_t CParticleSys::CopyEditMesh(int32_t* out) {
  if (out != nullptr) *out = 2;
  double toLocal[16];
  WorldToLocalOf(this, toLocal);
  const double t = GetDocCurrentTime();
  if (shapeMesh == 0) {
    double view[16], viewInverse[16], g[16];
    GetViewSpaceMatrix(view);
    GetViewSpaceInverse(viewInverse);
    // Quads are built in view space so that they face the eye; the finished mesh is then carried
    // back by the inverse.
    MatMul(4, toLocal, view, g);
    const MemHandle quads = BuildParticleQuads(firstParticle, liveCount, g);
    if (quads != 0) TransformPolyMesh(MemHandleDref(quads), viewInverse);
    return static_cast<int32_t>(quads);
  }
  MemHandle result = 0;
  for (const ParticleRecord* p : LiveParticles()) {
    // Each particle gets its own copy, cloned or converted, because TransformPolyMesh changes the
    // mesh it is given and shapeMesh must stay as it is.
    MemHandle copy = (shapeFlags & kParticleShapePoly) != 0 ? MemHandleClone(shapeMesh) : GridMeshToPolyMesh(shapeMesh);
    if (copy == 0) {
      if (result != 0) MemHandleRelease(result);
      return 0;
    }
    double m[16], placed[16];
    GetParticleMatrix(*p, t, m);
    MatMul(4, m, toLocal, placed);
    TransformPolyMesh(MemHandleDref(copy), placed);
    if (result == 0) {
      result = copy;
    } else {
      AppendPolyMesh(&result, &copy);
      // The handle is tested again because AppendPolyMesh receives its address as well as the
      // result's. What is left of the copy is released before the error check, so a failure there
      // has only the result to free.
      if (copy != 0 && MemHandleValid(copy)) MemHandleRelease(copy);
      if (ErrAnyPending()) {
        MemHandleRelease(result);
        return 0;
      }
    }
  }
  return static_cast<int32_t>(result);
}

int32_t CParticleSys::CountPolygons() {
  // Counted in reals: a shape read from a damaged file may name any size.
  double per = 2;
  if (shapeMesh != 0 && MemHandleValid(shapeMesh)) {
    void* r = MemHandleDref(shapeMesh);
    if ((shapeFlags & kParticleShapePoly) != 0) {
      per = 2.0 * CountMeshFaces(r);
    } else {
      const int32_t rows = RecordGet<int32_t>(r, kMeshOffRows), columns = RecordGet<int32_t>(r, kMeshOffColumns);
      const int32_t flags = RecordGet<int32_t>(r, kMeshOffFlags);
      // Two per grid cell plus one for each of the two low flag bits. With 5 rows, 4 columns and
      // both bits set: 2 * 4 * 3 + 2 = 26.
      per = 2.0 * std::max(0, rows - 1) * std::max(0, columns - 1) + (flags & 1) + ((flags >> 1) & 1);
    }
  }
  // The larger of the initial and the live count, plus one frame's births: a rate of 100 at 30
  // frames a second adds 3.
  const double count = std::max(initialCount, liveCount) + std::floor(rate / ParticleFrames());
  return static_cast<int32_t>(std::min(per * count, 2147483647.0));
}
