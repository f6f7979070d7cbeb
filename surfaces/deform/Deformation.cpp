/*
 * Twists, bends, tapers, stretches or skews geometry along one axis, and replaces selected objects
 * by deformed copies, with undo and optional animation keys. The work goes through one shared
 * state: setters and script words fill in type, amount, space and limits, ComputeDeformLimits
 * finds the span along the axis, and SetupDeformAtPoint derives a matrix, a frame and a curvature
 * for one point, which DeformPoint and DeformVector apply. Points are taken into a deformation
 * space whose z is the axis and brought back afterwards. The order limits, setup, apply matters,
 * as each step reads what the one before left in the state.
 */
#include "surfaces/deform/Deformation.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <vector>

#include "core/BlockUndo.h"
#include "core/GlobVars.h"
#include "core/ObjectFactory.h"
#include "model/document/CGModel.h"
#include "model/editing/CGSelect.h"
#include "model/editing/CWorkPlane.h"
#include "model/services/DeformationOps.h"
#include "model/GeometryHelpers.h"
#include "model/services/ModelHost.h"
#include "model/document/ModelServices.h"
#include "model/objects/ObjectViewMatrices.h"
#include "model/services/RenderServices.h"
#include "model/editing/UndoRecords.h"
#include "model/words/WordArguments.h"
#include "platform/korvath/Beeper.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Mat.h"
#include "platform/korvath/Numbers.h"
#include "platform/korvath/Vect.h"
#include "script/DDEntry.h"
#include "script/DictionaryAccess.h"
#include "script/Registration.h"
#include "surfaces/CSurface.h"
#include "surfaces/SurfaceErrors.h"
#include "surfaces/SurfaceFields.h"

namespace {

DeformState gState;
constexpr int32_t kBeepBadValue = 10;

// Resets matrix, frame and curvature together, so that nothing from the previous point survives in
// a region that does not move.
void Identity() {
  MatIdent(4, gState.pointMatrix);
  MatIdent(3, gState.pointFrame);
  std::fill(std::begin(gState.pointCurvature), std::end(gState.pointCurvature), 0.0);
}

// The point matrix of a deformation whose output is linear in x and y at this z:
// x' = a x + b y + e, y' = c x + d y + f, z' = g y + h (row vectors, translation
// in the fourth row).
void SetPointMatrix(double a, double b, double c, double d, double g, double e, double f, double h) {
  // The z row stays cleared here. A kernel whose output depends directly on z has to set m[9] or
  // m[10] after this call, or the point loses its height.
  double* m = gState.pointMatrix;
  MatClear(4, m);
  m[0] = a;   // x -> x'
  m[1] = c;   // x -> y'
  m[4] = b;   // y -> x'
  m[5] = d;   // y -> y'
  m[6] = g;   // y -> z'
  m[12] = e;
  m[13] = f;
  m[14] = h;
  m[15] = 1.0;
}

// The frame holds first derivatives: row i, column j is the change of output i with input j. That
// is the transpose of the point matrix's layout, where inputs run down the rows.
void SetFrame(const double rows[9]) { std::copy(rows, rows + 9, gState.pointFrame); }

int32_t Below(double z) { return FpCmp(z, gState.lower) < 0 ? 1 : 0; }
int32_t Above(double z) { return FpCmp(z, gState.upper) > 0 ? 1 : 0; }

// Below the lower limit nothing turns, above the upper limit the full angle applies, and between
// them the angle grows linearly with z. With limits 0 and 10 and an angle of 1, the point at z = 5
// turns by a = 0.5 at a rate r = 0.1. A span of no length leaves a and r at 0, which avoids the
// division by L.
void TwistAtPoint(const double* p) {
  const double x = p[0], y = p[1], z = p[2];
  const double L = gState.upper - gState.lower;
  if (Below(z) != 0) return Identity();
  double a = 0.0, r = 0.0;
  if (Above(z) != 0) {
    a = gState.angle;
  } else if (FpRCmp(gState.lower, gState.upper) != 0) {
    a = gState.angle * (z - gState.lower) / L;
    r = gState.angle / L;
  }
  const double c = std::cos(a), s = std::sin(a);
  // x' = x c - y s, y' = x s + y c, z' = z; the angle depends on z, so the matrix
  // holds this point's own turn.
  SetPointMatrix(c, -s, s, c, 0.0, 0.0, 0.0, 0.0);
  gState.pointMatrix[10] = 1.0;
  const double frame[9] = {c, -s, -r * (x * s + y * c), s, c, r * (x * c - y * s), 0, 0, 1};
  SetFrame(frame);
  std::fill(std::begin(gState.pointCurvature), std::end(gState.pointCurvature), 0.0);
  // Differentiating x' and y' twice by z gives these two terms. Above the span r is 0, so they
  // vanish there.
  gState.pointCurvature[2] = r * r * (y * s - x * c);
  gState.pointCurvature[5] = -r * r * (x * s + y * c);
}

void BendAtPoint(const double* p) {
  const double y = p[1], z = p[2];
  const double L = gState.upper - gState.lower, A = gState.angle;
  // A zero angle or a zero span must leave before the next line, since k = A / L and R = -1 / k
  // would divide by zero.
  if (FpRSign(A) == 0 || Below(z) != 0 || L == 0.0) return Identity();
  // The axis becomes an arc of radius |R|. With limits 0 and 10 and A = 1, k is 0.1 and R is -10;
  // the axis point at z = 10 goes to y' = (1 - cos 1) * -10, about -4.60, and z' = 10 sin 1, about
  // 8.41.
  const double k = A / L, R = -1.0 / k;
  std::fill(std::begin(gState.pointCurvature), std::end(gState.pointCurvature), 0.0);
  if (Above(z) == 0) {
    const double a = (z - gState.lower) / L * A, c = std::cos(a), s = std::sin(a);
    // x' = x, y' = y c + (1 - c) R, z' = lower + (y - R) s.
    SetPointMatrix(1, 0, 0, c, s, 0.0, (1 - c) * R, gState.lower - R * s);
    // The height of the point already acts through the angle a, so z has no direct term of its own
    // in the matrix.
    gState.pointMatrix[10] = 0.0;
    const double frame[9] = {1, 0, 0, 0, c, (R - y) * k * s, 0, s, (y - R) * k * c};
    SetFrame(frame);
    // The second derivatives along the axis of the first derivatives above.
    gState.pointCurvature[5] = (R - y) * k * k * c;
    gState.pointCurvature[8] = (R - y) * k * k * s;
  } else {
    // Past the upper limit the bend continues as a rigid turn by the full angle. At z = upper it
    // gives the same point as the branch above, so the two regions meet, and the curvature stays
    // zero.
    const double c = std::cos(A), s = std::sin(A);
    // y' = y c - (z - upper) s + (1 - c) R, z' = lower + (y - R) s + (z - upper) c.
    SetPointMatrix(1, 0, 0, c, s, 0.0, gState.upper * s + (1 - c) * R, gState.lower - R * s - gState.upper * c);
    gState.pointMatrix[9] = -s;  // z -> y'
    gState.pointMatrix[10] = c;  // z -> z'
    const double frame[9] = {1, 0, 0, 0, c, -s, 0, s, c};
    SetFrame(frame);
  }
}

void TaperAtPoint(const double* p) {
  const double x = p[0], y = p[1], z = p[2];
  const double T = gState.taperScale, L = gState.upper - gState.lower;
  if (FpCmp(T, 1.0) == 0 || Below(z) != 0) return Identity();
  std::fill(std::begin(gState.pointCurvature), std::end(gState.pointCurvature), 0.0);
  if (Above(z) == 0) {
    // The factor f runs from 1 at the lower limit to T at the upper one. With T = 0.5 and limits 0
    // and 10, z = 5 gives t = 0.5 and f = 0.75. A zero span gives f = 1 instead of dividing by
    // zero.
    const double t = L != 0.0 ? (z - gState.lower) / L : 0.0, f = (T - 1) * t + 1;
    const double d = L != 0.0 ? (T - 1) / L : 0.0;
    SetPointMatrix(f, 0, 0, f, 0, 0, 0, 0);
    gState.pointMatrix[10] = 1.0;
    // The third column is how x' and y' change with z, since the factor itself changes by d per
    // unit of height.
    const double frame[9] = {f, 0, x * d, 0, f, y * d, 0, 0, 1};
    SetFrame(frame);
  } else {
    SetPointMatrix(T, 0, 0, T, 0, 0, 0, 0);
    gState.pointMatrix[10] = 1.0;
    const double frame[9] = {T, 0, 0, 0, T, 0, 0, 0, 1};
    SetFrame(frame);
  }
}

// Inside the span z' = lower + S (z - lower); above it the point shifts by the whole gain in
// length. With limits 2 and 6 and S = 1.5, z = 4 goes to 5, z = 6 to 8 and z = 7 to 9, so the
// parts meet at the upper limit.
void StretchAtPoint(const double* p) {
  const double z = p[2], S = gState.stretchFactor, L = gState.upper - gState.lower;
  if (FpRCmp(z, gState.lower) < 0) return Identity();
  Identity();
  if (FpRCmp(z, gState.upper) > 0) {
    gState.pointMatrix[14] = L * (S - 1);
  } else {
    gState.pointMatrix[10] = S;
    gState.pointMatrix[14] = -(S - 1) * gState.lower;
    gState.pointFrame[8] = S;
  }
}

// Moves y in proportion to the height above the lower limit, up to K. With K = 3 and limits 0 and
// 6 the slope is 0.5, so a point at z = 2 gains 1 in y and one above z = 6 gains 3.
void SkewAtPoint(const double* p) {
  const double z = p[2], K = gState.skewAmount, L = gState.upper - gState.lower;
  if (FpSign(K) == 0 || Below(z) != 0) return Identity();
  Identity();
  if (Above(z) == 0) {
    const double slope = L != 0.0 ? K / L : 0.0;
    gState.pointMatrix[9] = slope;  // z -> y'
    gState.pointMatrix[13] = -slope * gState.lower;
    gState.pointFrame[5] = slope;
  } else {
    gState.pointMatrix[13] = K;
  }
}

bool HasWorkPlane() {
  CGModel* model = GetCurrentModel();
  return model != nullptr && model->workPlane != nullptr;
}

// Every non-zero value, -1 (not read yet) included, is on.
bool ReverseOn() { return gState.reverse != 0; }

// Writes the smallest x, y, z to box[0] to box[2] and the largest to box[3] to box[5]. The
// object's matrices are updated and its bounds marked dirty before the bounds are asked for.
void ObjectBox(CGObj* object, double* box) {
  UpdateObjMatrix(object);
  object->objFlags |= kObjBoundsDirty;
  object->UpdateBounds();
  std::copy(object->bounds, object->bounds + 6, box);
}

}  // namespace

DeformState& GetDeformState() { return gState; }

// Replaces the whole state, including the hold counter and the held matrices, so it must not run
// while DeformAttachedTrims is at work.
void ResetDeformState() { gState = DeformState{}; }

// ---- Kernels ----

void SetupDeformAtPoint(const double* point) {
  // The point must already be in deformation space. What this leaves in the state belongs to that
  // one point: for a type whose matrix varies with z, using it for a point at another height gives
  // a wrong position.
  switch (gState.type) {
    case kDeformTwist: TwistAtPoint(point); break;
    case kDeformBend: BendAtPoint(point); break;
    case kDeformTaper: TaperAtPoint(point); break;
    case kDeformStretch: StretchAtPoint(point); break;
    case kDeformSkew: SkewAtPoint(point); break;
    default: Identity(); break;  // no type chosen yet: nothing moves
  }
}

void DeformPoint(const double* in, double* out) { VectXform(3, in, gState.pointMatrix, out); }

// Applies the frame, not the point matrix, so a direction picks up no translation. The result is
// built in r first, which lets in and out be the same array.
void DeformVector(const double* in, double* out) {
  double r[3];
  for (int i = 0; i < 3; ++i) r[i] = VectDot(3, in, gState.pointFrame + 3 * i);
  VectCopy(3, r, out);
}

// Gives the matrix from object coordinates to deformation space and its inverse; either output may
// be null. Without an object or a work plane both are the identity, and the pair kept in the state
// is not touched.
void GetDeformSpaceMatrix(CGObj* object, double* matrix, double* inverse) {
  if (object == nullptr || !HasWorkPlane()) {
    if (matrix != nullptr) MatIdent(4, matrix);
    if (inverse != nullptr) MatIdent(4, inverse);
    return;
  }
  // During a hold the last matrices built are handed out whatever object is passed, so its own box
  // or placement has no influence.
  if (gState.holdCount > 0) {
    if (matrix != nullptr) MatCopy(4, gState.spaceMatrix, matrix);
    if (inverse != nullptr) MatCopy(4, gState.spaceInverse, inverse);
    return;
  }
  double box[6];
  ObjectBox(object, box);
  const double cx = (box[0] + box[3]) / 2, cy = (box[1] + box[4]) / 2, cz = (box[2] + box[5]) / 2;
  double m[16];
  MatIdent(4, m);
  const bool reverse = ReverseOn();
  // A turn that sends the coordinates (x, y, z) to the columns given.
  auto turn = [&](const double move[3], const double rows[9]) {
    // With row vectors, t times r moves first and turns second. Row i of the turn is where input
    // axis i ends up.
    double t[16], r[16];
    MatIdent(4, t);
    VectCopy(3, move, t + 12);
    MatIdent(4, r);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) r[4 * i + j] = rows[3 * i + j];
    MatMul(4, t, r, m);
  };
  switch (gState.space) {
    case 1: {
      // x' = -y, y' = -z, z' = x; reversed: x' = -y, y' = z, z' = -x.
      const double move[3] = {0, -cy, -cz};
      const double rows[9] = {0, 0, reverse ? -1.0 : 1.0, -1, 0, 0, 0, reverse ? 1.0 : -1.0, 0};
      turn(move, rows);
      break;
    }
    case 2: {
      // x' = z, y' = x, z' = y; reversed: x' = z, y' = -x, z' = -y.
      const double move[3] = {-cx, 0, -cz};
      const double s = reverse ? -1.0 : 1.0;
      const double rows[9] = {0, s, 0, 0, 0, s, 1, 0, 0};
      turn(move, rows);
      break;
    }
    case 4: {
      // The plane as it is now (a replayed key sets it inside a push).
      double local[16], frame[16], toPlane[16], origin[3];
      object->GetLocalToWorldMatrix(local);
      // Starting from the identity keeps the fourth column at 0, 0, 0, 1, as the calls below fill
      // in just three numbers of each row.
      MatIdent(4, frame);
      GetWPOrientation(origin, frame, frame + 4);
      VectCross(frame, frame + 4, frame + 8);
      VectCopy(3, origin, frame + 12);
      if (MatInvert(4, frame, toPlane) != 0) MatIdent(4, toPlane);
      // Object to world comes first, then world to plane, so the axis is the normal of the work
      // plane.
      MatMul(4, local, toPlane, m);
      if (reverse) {
        // Two signs change rather than one. The axis then runs the other way while the space keeps
        // its handedness, as in the reversed turns of the box axes.
        const double flip[3] = {1, -1, -1};
        MatScale(4, m, flip, m);
      }
      break;
    }
    default: {
      const double move[3] = {-cx, -cy, 0};
      const double s = reverse ? -1.0 : 1.0;
      const double rows[9] = {1, 0, 0, 0, s, 0, 0, 0, s};
      turn(move, rows);
      break;
    }
  }
  // Kept for a later hold as well as for this call. A matrix that cannot be inverted gets the
  // identity as its inverse.
  MatCopy(4, m, gState.spaceMatrix);
  if (MatInvert(4, m, gState.spaceInverse) != 0) MatIdent(4, gState.spaceInverse);
  if (matrix != nullptr) MatCopy(4, gState.spaceMatrix, matrix);
  if (inverse != nullptr) MatCopy(4, gState.spaceInverse, inverse);
}

// Stores the span in the state and returns 1 when it has a length, 0 when it is flat. The limits
// are overwritten even in the flat case; a null object changes nothing.
int32_t ComputeDeformLimits(CGObj* object) {
  if (object == nullptr) return 0;
  double lower = 0.0, upper = 0.0;
  if (gState.limitsFollowBounds != 0) {
    double box[6];
    ObjectBox(object, box);
    if (gState.space >= 1 && gState.space <= 3) {
      const int axis = gState.space - 1;
      lower = box[axis];
      upper = box[axis + 3];
      // The reversed axis runs through negated coordinates, so the ends also change places: a box
      // from 2 to 6 gives limits -6 and -2.
      if (ReverseOn()) {
        lower = -box[axis + 3];
        upper = -box[axis];
      }
    } else {
      // The matrix already holds the reverse turn: its z range is the span.
      double m[16], moved[6];
      GetDeformSpaceMatrix(object, m, nullptr);
      TransformBox(box, m, moved);
      lower = moved[2];
      upper = moved[5];
    }
  } else {
    double m[16], a[3], b[3];
    GetDeformSpaceMatrix(object, m, nullptr);
    // The limit points are kept in world coordinates, so they pass through the object's own space
    // before the deformation space. Of each result only z counts.
    object->WorldToLocal(gState.firstLimit, a);
    object->WorldToLocal(gState.secondLimit, b);
    VectXform(3, a, m, a);
    VectXform(3, b, m, b);
    lower = a[2];
    upper = b[2];
  }
  // The kernels compare against lower and upper separately and need them in this order, whichever
  // point was given first.
  if (upper < lower) std::swap(lower, upper);
  gState.lower = lower;
  gState.upper = upper;
  return FpRCmp(lower, upper) != 0 ? 1 : 0;
}

// Deforms packed x, y, z triples in place. The limits must have been computed before; the space
// matrix is built once, as it is the same for the whole array.
void DeformPointArray(CGObj* object, double* points, int64_t count) {
  if (points == nullptr || count <= 0) return;
  double m[16], inverse[16];
  GetDeformSpaceMatrix(object, m, inverse);
  for (int64_t i = 0; i < count; ++i) {
    double* p = points + 3 * i;
    VectXform(3, p, m, p);
    // Set up again for each point, because the angle or factor depends on the point's height.
    SetupDeformAtPoint(p);
    DeformPoint(p, p);
    VectXform(3, p, inverse, p);
  }
}

// Moves the grid point (i, j) and up to eight neighbours as a patch corner with its tangent and
// twist points. The grid must already be in deformation space, as no space matrix is applied here.
// Rows above lastI and columns above lastJ, like negative ones, count as absent.
void DeformPatchCorner(double* grid, int32_t columns, int32_t i, int32_t j, int32_t lastI, int32_t lastJ) {
  auto at = [&](int32_t r, int32_t c) { return grid + 3 * (int64_t{r} * columns + c); };
  double* P = at(i, j);
  SetupDeformAtPoint(P);
  double P0[3];
  VectCopy(3, P, P0);
  DeformPoint(P, P);
  // Neighbours first saved, then moved along the frame.
  const int32_t dr[2] = {-1, 1}, dc[2] = {-1, 1};
  // The old positions are needed after the edge points have been overwritten, because the twist
  // offsets below are measured between original points.
  double old[3][3][3];
  bool has[3][3] = {};
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b < 3; ++b) {
      const int32_t r = i + a - 1, c = j + b - 1;
      if ((a == 1 && b == 1) || r < 0 || c < 0 || r > lastI || c > lastJ) continue;
      if (r < i - 1 || r > i + 1) continue;
      has[a][b] = true;
      VectCopy(3, at(r, c), old[a][b]);
    }
  auto frameMove = [&](const double* d, double* out) { DeformVector(d, out); };
  // Edge neighbours: N = P + frame x (N0 - P0).
  const int edges[4][2] = {{0, 1}, {2, 1}, {1, 0}, {1, 2}};
  for (const auto& e : edges) {
    if (!has[e[0]][e[1]]) continue;
    double d[3], v[3];
    // An edge point is a handle relative to the corner, so its offset goes through the derivative.
    // This keeps tangents matched to the deformed shape, which moving the point on its own would
    // not do.
    VectSub(3, old[e[0]][e[1]], P0, d);
    frameMove(d, v);
    VectAdd(3, P, v, at(i + e[0] - 1, j + e[1] - 1));
  }
  // Twist points: T = U + S - P + frame x e + curvature x m.
  for (int a : {0, 2})
    for (int b : {0, 2}) {
      // A twist point needs both edge points beside it, and those have already been moved by the
      // loop above.
      if (!has[a][b] || !has[a][1] || !has[1][b]) continue;
      double u[3], s[3], e[3], m[3], v[3], T[3];
      VectSub(3, old[a][1], P0, u);
      VectSub(3, old[1][b], P0, s);
      // After the next line e is what the twist point deviates from a parallelogram. For P = (0,
      // 0, 0), U = (1, 0, 0), S = (0, 1, 0) and a twist point at (1, 1, 0) it is zero, and the new
      // twist point is simply U + S - P.
      VectSub(3, old[a][b], old[a][1], e);
      VectSub(3, e, s, e);
      VectMul(3, u, s, m);
      frameMove(e, v);
      VectAdd(3, at(i + a - 1, j), at(i, j + b - 1), T);
      VectSub(3, T, P, T);
      VectAdd(3, T, v, T);
      // The kernels fill just the third column of the curvature, so the product of the two z
      // offsets is what counts. For a curvature of -0.01 in x and z offsets of 2 and 2, x moves by
      // -0.04.
      for (int k = 0; k < 3; ++k) T[k] += VectDot(3, gState.pointCurvature + 3 * k, m);
      VectCopy(3, T, at(i + a - 1, j + b - 1));
    }
  (void)dr;
  (void)dc;
}

void DeformAttachedTrims(CSurface* surface) {
  if (surface == nullptr) return;
  // The hold makes each trim use the space matrix last built, so the caller must have built the
  // surface's own one first. It is a counter, so nested calls do not end an outer hold early.
  ++gState.holdCount;
  for (ObjectId id : surface->trims) {
    // An id that is no longer valid, or that names something other than a CGObj, is passed over.
    auto* trim = ValidObjectId(id) ? dynamic_cast<CGObj*>(static_cast<CObject*>(ObjectFromId(id))) : nullptr;
    if (trim != nullptr) trim->ApplyDeformation();
  }
  --gState.holdCount;
}

// ---- Settings ----

void SetDeformAmount(int32_t type, double amount) {
  // An infinite or undefined number is refused with a beep, and the old amount stays.
  if (!std::isfinite(amount)) {
    pBeeper(kBeepBadValue);
    return;
  }
  switch (type) {
    case kDeformTwist:
    // Twist and bend share one angle, in radians, so setting it for one type also sets it for the
    // other.
    case kDeformBend: gState.angle = amount; break;
    case kDeformTaper: gState.taperScale = amount; break;
    case kDeformStretch: gState.stretchFactor = amount; break;
    case kDeformSkew: gState.skewAmount = amount; break;
    default: pBeeper(kBeepBadValue); break;
  }
}

// Takes limits along the unreversed axis and turns them when reverse is on: 2 and 6 become -6 and
// -2. They last until ComputeDeformLimits next runs for an object, which replaces both.
void SetDeformLimits(double lower, double upper) {
  if (ReverseOn()) {
    const double l = -upper, u = -lower;
    lower = l;
    upper = u;
  }
  if (upper < lower) std::swap(lower, upper);
  gState.lower = lower;
  gState.upper = upper;
}

void SetDeformLimitsFromBounds(int32_t flag) { gState.limitsFollowBounds = flag != 0 ? 1 : 0; }
int32_t GetDeformLimitsFromBounds() { return gState.limitsFollowBounds; }

void SetDeformationType(int32_t type) {
  if (type < kDeformTwist || type > kDeformSkew) {
    pBeeper(kBeepBadValue);
    return;
  }
  gState.type = type;
}

void SetDeformationSpace(int32_t space) {
  if (space < 1 || space > 4) {
    pBeeper(kBeepBadValue);
    return;
  }
  gState.space = space;
}

// Takes world positions. Clearing the flag is what makes ComputeDeformLimits use these points
// instead of the object's box.
void SetFFDLimitPoints(const double* first, const double* second) {
  VectCopy(3, first, gState.firstLimit);
  VectCopy(3, second, gState.secondLimit);
  gState.limitsFollowBounds = 0;
}

// Multiplies coefficient lists, as in (1 + 2t)(3 + t): {1, 2} and {3, 1} give {3, 7, 2}. The sum
// is built in r, so out may overlap an input. A negative degree or a result above degree 3 leaves
// out untouched.
void PolyMultiply(const double* a, int16_t degreeA, const double* b, int16_t degreeB, double* out) {
  const int32_t degree = degreeA + degreeB;
  if (degreeA < 0 || degreeB < 0 || degree > 3) return;
  double r[4] = {0, 0, 0, 0};
  for (int32_t i = 0; i <= degreeA; ++i)
    for (int32_t j = 0; j <= degreeB; ++j) r[i + j] += a[i] * b[j];
  std::copy(r, r + degree + 1, out);
}

// Coefficients must start with the constant term, as lists of different degree are lined up at
// index 0.
void PolyAdd(const double* a, int16_t degreeA, const double* b, int16_t degreeB, double* out) {
  const int32_t degree = std::max(degreeA, degreeB);
  if (degreeA < 0 || degreeB < 0 || degree > 3) return;
  double r[4] = {0, 0, 0, 0};
  for (int32_t i = 0; i <= degreeA; ++i) r[i] += a[i];
  for (int32_t i = 0; i <= degreeB; ++i) r[i] += b[i];
  std::copy(r, r + degree + 1, out);
}

// ---- Recording ----

namespace {

// While this is null no deformation is recorded; objects are still deformed.
const DeformRecordOps* gRecordOps = nullptr;

int32_t ReadReverse();

// Field 0 names the record itself and higher numbers its fields. Type 2 with field 1 adds 0x201 to
// the base id, so a field number must stay below 256 or it would run into the type.
void RecordKey(int32_t type, int32_t field, int32_t* key) {
  key[0] = kDeformDictKind;
  key[1] = static_cast<int32_t>(kDeformRecordId | static_cast<uint32_t>(type) << 8 | static_cast<uint32_t>(field));
}

// The amount the words set for the type, in the record's units (degrees for the
// twist and the bend).
double CurrentAmount(int32_t type) {
  switch (type) {
    case kDeformTwist:
    case kDeformBend: return gState.angle * kDegreesPerRadian;
    case kDeformTaper: return gState.taperScale;
    case kDeformStretch: return gState.stretchFactor;
    default: return gState.skewAmount;
  }
}

// Whether the deformation should be recorded for the replacement: away from the
// base time, and (for the selected object itself) on an object that takes keys.
bool RecordingWanted(CGObj* replacement, bool askKeys) {
  if (gRecordOps == nullptr || gRecordOps->awayFromBaseTime() == 0) return false;
  return !askKeys || gRecordOps->acceptsKeys(replacement) != 0;
}

}  // namespace

// Keeps the pointer, not a copy, so the table must outlive its use. The former table is returned
// so that the caller can put it back.
const DeformRecordOps* SetDeformRecordOps(const DeformRecordOps* ops) {
  const DeformRecordOps* previous = gRecordOps;
  gRecordOps = ops;
  return previous;
}

// Packs the current deformation into a record and hands it to an operation on the replacement.
// Positions are in the source's coordinates and the limits come from the state, so
// ComputeDeformLimits must have run for this source.
void RecordDeformationOp(CGObj* source, CGObj* replacement) {
  const int32_t type = gState.type;
  if (type < kDeformTwist || type > kDeformSkew) {
    pBeeper(kBeepBadValue);
    return;
  }
  if (source == nullptr || replacement == nullptr || gRecordOps == nullptr) return;
  const MemHandle record = MemNewHandle(kDeformRecordSize);
  if (record == 0) {
    ResetErrorHandler(kErrMemory);
    return;
  }
  double m[16], inverse[16];
  GetDeformSpaceMatrix(source, m, inverse);
  double reals[16] = {};
  // The record starts with the amount that changes nothing: 1 for the two scale factors, 0 for an
  // angle or a skew.
  reals[0] = type == kDeformTaper || type == kDeformStretch ? 1.0 : 0.0;
  double* origin = reals + 1;
  double* horizontal = reals + 4;
  double* vertical = reals + 7;
  const int32_t space = gState.space;
  if (space == 4) {
    double o[3], h[3], v[3];
    GetWPOrientation(o, h, v);
    source->WorldToLocal(o, origin);
    source->WorldVectorToLocal(h, horizontal);
    source->WorldVectorToLocal(v, vertical);
  } else if (space >= 1 && space <= 3) {
    const double zero[3] = {0, 0, 0};
    // The inverse takes the zero of deformation space back to the object, which gives the centre
    // the kernel works around.
    VectXform(3, zero, inverse, origin);
    // Each row is a horizontal and a vertical axis whose cross product is the deformation axis:
    // for space 1, (0, -1, 0) x (0, 0, -1) = (1, 0, 0). The reverse option is stored on its own,
    // so these stay unreversed.
    const double axes[3][6] = {{0, -1, 0, 0, 0, -1}, {0, 0, 1, 1, 0, 0}, {1, 0, 0, 0, 1, 0}};
    VectCopy(3, axes[space - 1], horizontal);
    VectCopy(3, axes[space - 1] + 3, vertical);
  } else {
    pBeeper(kBeepBadValue);
  }
  // The limits are heights on the z axis of deformation space; as points in object coordinates
  // they can be turned into a span again.
  const double lower[3] = {0, 0, gState.lower}, upper[3] = {0, 0, gState.upper};
  VectXform(3, lower, inverse, reals + 10);
  VectXform(3, upper, inverse, reals + 13);
  // Read through the preference, so that an option not read yet is settled, where the host knows
  // it, before it is stored.
  const int32_t longs[3] = {type, space, ReadReverse()};
  auto* bytes = static_cast<uint8_t*>(MemHandleDref(record));
  std::memcpy(bytes, reals, sizeof reals);
  std::memcpy(bytes + 128, longs, sizeof longs);
  int32_t recordKey[2], amountKey[2];
  RecordKey(type, 0, recordKey);
  RecordKey(type, 1, amountKey);
  DDNode* op = gRecordOps->makeOperation(replacement, recordKey, record);
  if (op == nullptr) {
    // Without an operation the record is still owned here and has to be released; once one is
    // made, it is no longer released here.
    MemHandleRelease(record);
    PostError(kDeformRecordClass, kDeformErrNoOp);
    return;
  }
  // The real amount is keyed at the current time and then also written to the record, over the
  // neutral value it was made with.
  const double value = CurrentAmount(type);
  gRecordOps->keyAtCurrentTime(op, amountKey, &value);
  WriteDictField(recordKey, amountKey, record, &value, sizeof value, 0);
}

// ---- Applying ----

namespace {

void SelectSamePart(const int32_t* part, void* user) {
  auto* replacement = static_cast<CGObj*>(user);
  CGModel* model = GetCurrentModel();
  if (model != nullptr && model->selection != nullptr)
    model->selection->SelectPart(replacement, part[0], part[1], 1);
}

// Walks the source tree and its copy side by side, so the two must have the same shape; pairing
// ends with the shorter list. Descendants are handled before their parent.
void DeformChildObjs(TNode* source, TNode* copy) {
  for (; source != nullptr && copy != nullptr; source = source->next, copy = copy->next) {
    DeformChildObjs(source->firstChild, copy->firstChild);
    auto* c = dynamic_cast<CGObj*>(copy);
    if (c == nullptr || c->IsDeformable() == 0) continue;
    // Computed per child, so when limits follow bounds each child is deformed over its own span
    // and not over that of the selected object.
    ComputeDeformLimits(c);
    c->InvalidateObj();
    // Recorded before the copy changes, from the source, which keeps its original shape.
    if (auto* from = dynamic_cast<CGObj*>(source); from != nullptr && RecordingWanted(c, false))
      RecordDeformationOp(from, c);
    c->ApplyDeformation();
  }
}

void Gather(CGObj* object, void* user) { static_cast<std::vector<ObjectId>*>(user)->push_back(IdOfObject(object)); }

}  // namespace

// Deforms a copy and puts it in the object's place, so that the untouched original can go to the
// undo record. An object that is not deformable is not copied; its own ApplyDeformation is called
// instead.
void DeformSelectedObj(CGObj* object) {
  if (object == nullptr) return;
  if (object->IsDeformable() == 0) {
    object->ApplyDeformation();
    return;
  }
  // Checked before anything is cloned or detached, so a flat object is reported and left exactly
  // where it was.
  if (ComputeDeformLimits(object) == 0) {
    PostSurfaceError(kDeformErrFlat);
    return;
  }
  ModelNotifyObjChanged(object);
  auto* copy = dynamic_cast<CGObj*>(object->CloneTree());
  // The original is still in the tree at this point, so dropping the copy is enough to back out.
  if (copy == nullptr || ErrAnyPending()) {
    if (copy != nullptr) copy->DeleteTree();
    return;
  }
  copy->ResolveRefsTree();
  RelinkClonedTrims(object, copy);
  MatCopy(4, object->localMatrix, copy->localMatrix);
  MatCopy(4, object->viewMatrix, copy->viewMatrix);
  MatCopy(4, object->viewInverse, copy->viewInverse);
  if (object->parent != nullptr) copy->Attach(object->parent, 0);
  CGModel* model = GetCurrentModel();
  CGSelect* selection = model != nullptr ? model->selection : nullptr;
  if (selection != nullptr && (object->objFlags & kObjSelected) != 0) {
    // The selected parts are read from the original, so they must be carried over before it is
    // deselected.
    selection->ForEachSelectedPart(object, &SelectSamePart, copy);
    selection->DeselectObj(object);
  }
  // Taken out of the tree but not deleted, as the undo record made next needs the original.
  object->Detach(nullptr, nullptr);
  RecordReplaceObjectUndo(copy, object, 0);
  char name[kLinkNameSize];
  object->GetName(name);
  copy->SetName(name);
  copy->SetMaterial(object->GetMaterial());
  if (RecordingWanted(copy, true)) RecordDeformationOp(object, copy);
  copy->ApplyDeformation();
  // The children come last because each of them overwrites the limits in the state, which the
  // recording and deforming of the copy still use.
  if (gState.downTree != 0) DeformChildObjs(object->firstChild, copy->firstChild);
}

void DeformObjects() {
  CGModel* model = GetCurrentModel();
  if (model == nullptr) return;
  BeginBlockUndo(kUndoTextDeform);
  // The selection changes as objects are replaced (a replacement takes the selected
  // parts of its source): the objects to deform are taken first.
  std::vector<ObjectId> selected;
  if (model->selection != nullptr) model->selection->ForEachSelected(&Gather, &selected);
  // Ids are held instead of pointers and checked again at each turn, since replacing one object
  // may affect another in the list, such as its child.
  for (ObjectId id : selected)
    if (ValidObjectId(id)) DeformSelectedObj(dynamic_cast<CGObj*>(static_cast<CObject*>(ObjectFromId(id))));
  EndBlockUndo();
  model->Refresh();
  // Limit points therefore serve one run; the next one takes its span from the bounds unless
  // points are set again.
  gState.limitsFollowBounds = 1;
}

// Draws the object's box as the current settings would deform it, without changing its geometry.
// The early exit on a flat span has to pop the matrix pushed above.
void DrawObjDeformBox(CGObj* object) {
  if (object == nullptr || (object->visible & kObjVisible) == 0) return;
  Rdr(&RenderServices::pushMatrix);
  Rdr(&RenderServices::concatMatrix, static_cast<const double*>(object->viewMatrix));
  if (ComputeDeformLimits(object) == 0) {
    Rdr(&RenderServices::popMatrix);
    return;
  }
  double m[16], inverse[16];
  GetDeformSpaceMatrix(object, m, inverse);
  const double* b = object->bounds;
  bool flat = false;
  // One side of no length makes the box flat. Then a single ring is drawn and the upright edges
  // are left out.
  for (int k = 0; k < 3; ++k) flat = flat || FpRCmp(b[k], b[k + 3]) == 0;
  auto corner = [&](int x, int y, int z, double* out) {
    out[0] = b[x * 3];
    out[1] = b[1 + y * 3];
    out[2] = b[2 + z * 3];
  };
  auto edge = [&](const double* from, const double* to) {
    // Six samples give five segments per edge, so that a twisted or bent edge shows as a curve.
    // Each sample needs its own setup, as its height may differ.
    for (int s = 0; s <= 5; ++s) {
      double q[3], p[3];
      VectIntrp(3, from, to, s / 5.0, q);
      VectXform(3, q, m, p);
      SetupDeformAtPoint(p);
      DeformPoint(p, p);
      VectXform(3, p, inverse, p);
      Rdr(s == 0 ? &RenderServices::moveTo3D : &RenderServices::lineTo3D, static_cast<const double*>(p));
    }
  };
  // The first corner is repeated at the end so that k + 1 closes the ring.
  const int ring[5][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}};
  double a[3], c[3];
  if (!flat)
    for (int k = 0; k < 4; ++k) {
      corner(ring[k][0], ring[k][1], 0, a);
      corner(ring[k][0], ring[k][1], 1, c);
      edge(a, c);
    }
  for (int z = 0; z < (flat ? 1 : 2); ++z)
    for (int k = 0; k < 4; ++k) {
      corner(ring[k][0], ring[k][1], z, a);
      corner(ring[k + 1][0], ring[k + 1][1], z, c);
      edge(a, c);
    }
  Rdr(&RenderServices::popMatrix);
}

namespace {

// Covers a whole list of siblings with their descendants. The caller passes a first child, so
// siblings of the selected object itself are not drawn.
void DrawBoxes(TNode* node) {
  for (; node != nullptr; node = node->next) {
    if (gState.downTree != 0) DrawBoxes(node->firstChild);
    if (auto* o = dynamic_cast<CGObj*>(node)) DrawObjDeformBox(o);
  }
}

void DrawSelectedDeformBox(CGObj* object, void*) {
  DrawObjDeformBox(object);
  if (gState.downTree != 0) DrawBoxes(object->firstChild);
}

// ---- Words ----

ScriptResult SetAngleWord(ScriptCall& call) {
  SetDeformAmount(kDeformTwist, call.Real(0));
  return {};
}
template <int32_t Type>
ScriptResult SetAmountWord(ScriptCall& call) {
  SetDeformAmount(Type, call.Real(0));
  return {};
}
ScriptResult SetTypeWord(ScriptCall& call) {
  SetDeformationType(call.Long(0));
  return {};
}
ScriptResult SetSpaceWord(ScriptCall& call) {
  SetDeformationSpace(call.Long(0));
  return {};
}
ScriptResult GetSpaceWord(ScriptCall&) { return ScriptLong(gState.space); }
ScriptResult SetLimitPointsWord(ScriptCall& call) {
  double a[3], b[3];
  if (!WordCoordinates(call, 0, a, 3) || !WordCoordinates(call, 1, b, 3)) return {};
  SetFFDLimitPoints(a, b);
  return {};
}
ScriptResult DeformObjectsWord(ScriptCall&) {
  DeformObjects();
  return {};
}
ScriptResult DrawDeformBoxWord(ScriptCall&) {
  CGModel* model = GetCurrentModel();
  if (model != nullptr && model->selection != nullptr) model->selection->ForEachSelected(&DrawSelectedDeformBox, nullptr);
  return {};
}
ScriptResult SetReverseWord(ScriptCall& call) {
  const int32_t on = call.Long(0) != 0 ? 1 : 0;
  // An unread value of -1 differs from both 0 and 1, so the first call stores the option and
  // writes the preference.
  if (gState.reverse == on) return {};
  gState.reverse = on;
  WordWritePreference("ffdReverse", on);
  return {};
}
// Reads the preference on first need. If the host cannot supply it the value stays -1, which
// ReverseOn takes as on, and the next call asks again.
int32_t ReadReverse() {
  if (gState.reverse == -1) {
    const ModelHostOps* host = GetModelHostOps();
    int32_t v = 0;
    if (host != nullptr && host->preferenceInt != nullptr && host->preferenceInt("ffdReverse", &v) != 0)
      gState.reverse = v != 0 ? 1 : 0;
  }
  return gState.reverse;
}
ScriptResult GetReverseWord(ScriptCall&) { return ScriptLong(ReadReverse()); }
ScriptResult SetDownTreeWord(ScriptCall& call) {
  const int32_t on = call.Long(0) != 0 ? 1 : 0;
  if (gState.downTree == on) return {};
  gState.downTree = on;
  WordWritePreference("FFDDownTree", on);
  return {};
}
ScriptResult GetDownTreeWord(ScriptCall&) { return ScriptLong(gState.downTree); }

const ScriptNativeBinding kDeformWords[] = {
    {"SetFFDLimitPoints", SetLimitPointsWord},
    {"SetTwistAngle", SetAngleWord},
    {"SetBendAngle", SetAngleWord},
    {"SetTaperScale", SetAmountWord<kDeformTaper>},
    {"SetSkewAmount", SetAmountWord<kDeformSkew>},
    {"SetDeformationType", SetTypeWord},
    {"DeformObjects", DeformObjectsWord},
    {"DrawDeformBox", DrawDeformBoxWord},
    {"SetDeformationSpace", SetSpaceWord},
    {"GetDeformationSpace", GetSpaceWord},
    {"SetStretchFactor", SetAmountWord<kDeformStretch>},
    {"SetFFDReverse", SetReverseWord},
    {"GetFFDReverse", GetReverseWord},
    {"SetFFDDownTree", SetDownTreeWord},
    {"GetFFDDownTree", GetDownTreeWord},
};

// The table the object model's deformation keys replay through.
int32_t OpsGetFollow() { return gState.limitsFollowBounds; }
void OpsSetFollow(int32_t f) { gState.limitsFollowBounds = f != 0 ? 1 : 0; }
int32_t OpsGetSpace() { return gState.space; }
void OpsSetSpace(int32_t s) { SetDeformationSpace(s); }
// This pair passes the raw value, -1 included, and leaves the preference alone. A replay can thus
// set the option and later restore exactly what it found.
int32_t OpsGetReverse() { return gState.reverse; }
void OpsSetReverse(int32_t r) { gState.reverse = r; }
const DeformationOps kOps{&OpsGetFollow,        &OpsSetFollow,       &OpsGetSpace,         &OpsSetSpace,
                          &SetFFDLimitPoints,   &ComputeDeformLimits, &SetDeformationType, &SetDeformAmount,
                          &OpsGetReverse,       &OpsSetReverse,      &GetDeformSpaceMatrix, &SetupDeformAtPoint,
                          &DeformPoint,         &DeformVector};
const DeformationOps* gPreviousOps = nullptr;
bool gInstalled = false;

// The built-in dictionary's records of the five recorded deformations, for those it
// lacks: a 144-byte record whose every field is described, so that a document keeps
// the whole record (a field left out of the description is not written): the amount
// (0xC0000T01, the one field keys animate), the frame's origin and axes, the two limit
// points, the type, the space and the reverse option (0xC0000T02 to 0xC0000T09).
struct DeformRecordField {
  const char* name;
  int32_t kind;
  int32_t offset;
  int32_t size;
};
// The order fixes the field keys, counted from 1, and the offsets must match what
// RecordDeformationOp copies: sixteen reals in bytes 0 to 127, then three longs up to byte 139.
// Moving an entry changes the meaning of stored keys.
constexpr DeformRecordField kDeformRecordFields[] = {
    {"amount", kDictReal, 0, 8},         {"origin", kDictVector, 8, 24},  {"horizontal", kDictVector, 32, 24},
    {"vertical", kDictVector, 56, 24},   {"lower", kDictVector, 80, 24},  {"upper", kDictVector, 104, 24},
    {"type", kDictLong, 128, 4},         {"space", kDictLong, 132, 4},    {"reverse", kDictLong, 136, 4},
};

void AddDeformRecordEntries() {
  auto* builtins = dynamic_cast<DDEntry*>(GetBuiltinsDict());
  if (builtins == nullptr) return;
  const char* const names[5] = {"Twist", "Bend", "Taper", "Stretch", "Skew"};
  for (int32_t type = kDeformTwist; type <= kDeformSkew; ++type) {
    int32_t key[2];
    RecordKey(type, 0, key);
    // Lets the function run again for the same dictionary without adding a record twice.
    if (builtins->FindEntryByKey(key) != nullptr) continue;
    auto* record = dynamic_cast<DDEntry*>(CreateByTag(kTagDDEntry));
    if (record == nullptr) return;
    record->SetEntryKind(kDictRecord);
    std::copy(key, key + 2, record->key);
    record->size = kDeformRecordSize;
    // The index relies on the types counting from 1 in the order of the names above.
    record->SetEntryName(names[type - 1]);
    // Made anew at every start: never written with a description, and carried into
    // the dictionary of a description read later.
    record->SetPluginMark(1);
    int32_t id = 1;
    for (const DeformRecordField& f : kDeformRecordFields) {
      auto* field = dynamic_cast<DDEntry*>(CreateByTag(kTagDDEntry));
      if (field == nullptr) {
        // Fields already inserted hang under the record, so deleting its tree removes them with
        // it.
        record->DeleteTree();
        return;
      }
      field->SetEntryKind(f.kind);
      RecordKey(type, id++, field->key);
      field->offset = f.offset;
      field->size = f.size;
      // Only the amount is keyed; the rest places it.
      if (f.offset != 0) field->flags = 0;
      field->SetEntryName(f.name);
      InsertDictEntry(record, field);
    }
    // Joined to the dictionary after its last field, so a partly built record does not appear
    // there.
    InsertDictEntry(builtins, record);
  }
}

}  // namespace

// A second call must do nothing: it would save this module's own table as the previous one, and
// removal could then no longer restore the real predecessor.
void InstallDeformation() {
  if (gInstalled) return;
  gInstalled = true;
  gPreviousOps = SetDeformationOps(&kOps);
  // The dictionaries come with the description, after the modules start: the
  // records are added whenever a description brings its dictionaries.
  AddDictInstaller(&AddDeformRecordEntries);
  BindScriptNatives(kDeformWords, static_cast<int32_t>(std::size(kDeformWords)));
}

void RemoveDeformation() {
  if (!gInstalled) return;
  gInstalled = false;
  // Undone in the reverse order of the installation, ending with the operations table that was in
  // place before.
  UnbindScriptNatives(kDeformWords, static_cast<int32_t>(std::size(kDeformWords)));
  RemoveDictInstaller(&AddDeformRecordEntries);
  SetDeformationOps(gPreviousOps);
  gPreviousOps = nullptr;
}
