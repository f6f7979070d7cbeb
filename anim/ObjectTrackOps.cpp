/*
 * Answers queries about an object's tracks, and moves its placement tracks, through one table of
 * function pointers; a second table lets behaviours reach surfaces and camera views.
 * InstallObjectTrackOps registers both tables, and RemoveObjectTrackOps takes them out again
 * without disturbing a table someone else has set. Objects cross the tables as plain CObject
 * pointers, so each function casts at run time and answers null, 0 or nothing for a wrong type.
 * The only state kept here is the owner table that was in force before the install.
 */
#include "anim/ObjectTrackOps.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "anim/Behaviour.h"
#include "anim/CoordTrack.h"
#include "anim/MotionPaths.h"
#include "anim/OrientTrack.h"
#include "anim/Quaternion.h"
#include "anim/Track.h"
#include "curves/GGeoView.h"
#include "anim/TransformAttributes.h"
#include "curves/CCurve.h"
#include "model/services/ObjectTracks.h"
#include "platform/korvath/Mat.h"
#include "platform/korvath/Rotation.h"
#include "platform/korvath/Vect.h"
#include "surfaces/CSurface.h"

namespace {

CObject* FindWholeTrack(const CObject* behaviour, int32_t kind, int32_t id) {
  const auto* b = dynamic_cast<const Behaviour*>(behaviour);
  if (b == nullptr) return nullptr;
  for (Track* t : b->tracks)
    if (t->attrKind == kind && t->attrId == id && t->pointIndex < 0) return t;
  return nullptr;
}

int32_t TrackValueAt(CObject* track, double time, double* out) {
  auto* t = dynamic_cast<Track*>(track);
  if (t == nullptr || t->GetKeyCount() < 2) return 0;
  // Tracks of rotations answer Euler angles: three reals.
  const int32_t n = dynamic_cast<OrientTrack*>(t) != nullptr ? 3 : t->ValueDimension();
  if (n < 1 || n > 4) return 0;
  // The track writes into this buffer rather than into out, so a failed evaluation leaves the
  // caller's values alone and success copies just n reals.
  double buffer[32] = {};
  if (t->ValueAtTime(time, buffer) == 0) return 0;
  std::memcpy(out, buffer, sizeof(double) * static_cast<size_t>(n));
  return n;
}

int32_t TrackKeyRange(const CObject* track, double* first, double* last) {
  const auto* t = dynamic_cast<const Track*>(track);
  if (t == nullptr) return 0;
  *first = t->GetFirstKeyTime();
  *last = t->GetLastKeyTime();
  return t->GetKeyCount();
}

int32_t TrackLargestValue(const CObject* track, double* out) {
  const auto* t = dynamic_cast<const Track*>(track);
  if (t == nullptr || t->ValueDimension() != 1 || t->GetKeyCount() < 1) return 0;
  bool any = false;
  for (int32_t k = 0; k < t->GetKeyCount(); ++k) {
    double v = 0;
    if (t->ReadKeyValue(k, &v) == 0) continue;
    // The first key that can be read seeds the result, so values of -5 and -2 give -2 and not 0.
    if (!any || v > *out) *out = v;
    any = true;
  }
  return any ? 1 : 0;
}

// Every point of the rotation curve turned by the rotation of the matrix; a point
// that lands in the other half of the sphere than the first is negated, so the
// spline keeps taking the short way.
void TurnRotationTrack(Track* t, const double* matrix) {
  double d[16];
  MatCopy(4, matrix, d);
  // The length of the first row serves as the scale of all three rows; dividing by it leaves a
  // turn for the quaternion conversion. A zero row has no direction, so the track then stays as it
  // is.
  const double len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  if (len == 0) return;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) d[4 * r + c] /= len;
  d[12] = d[13] = d[14] = 0;
  double firstAngle = 0;
  for (int32_t i = 0; i < t->value.Count(); ++i) {
    double* q = t->value.Point(i);
    double m[16], turned[16], nq[4];
    QuatToMat(q, m);
    MatMul(4, m, d, turned);
    MatToQuat(turned, nq);
    const double norm = std::sqrt(nq[0] * nq[0] + nq[1] * nq[1] + nq[2] * nq[2] + nq[3] * nq[3]);
    if (norm > 0)
      for (double& c : nq) c /= norm;
    // Compared with the old point, which is why q is overwritten only at the end. With a first
    // angle of 0.3 and a later one of 2.8, the difference of 2.5 exceeds pi/2 and that point is
    // negated.
    const double angle = QuatAngleBetween(q, nq);
    if (i == 0) firstAngle = angle;
    else if (std::fabs(angle - firstAngle) > 1.5707963267948966)
      for (double& c : nq) c = -c;
    std::memcpy(q, nq, sizeof nq);
  }
}

void TransformPlacement(CObject* behaviour, const double* matrix) {
  auto* b = dynamic_cast<Behaviour*>(behaviour);
  if (b == nullptr) return;
  for (Track* t : b->tracks) {
    if (t->attrKind != kTransformAttrKind || t->pointIndex >= 0 || !t->value.present || t->value.Count() == 0) continue;
    if (t->attrId == kRotationAttrId && t->value.dimension == 4) {
      TurnRotationTrack(t, matrix);
    } else if (t->attrId == kPositionAttrId && t->value.dimension == 3) {
      for (int32_t i = 0; i < t->value.Count(); ++i) {
        double p[3];
        // The point is both source and target, so the result goes through p before it is stored.
        VectXform(3, t->value.Point(i), matrix, p);
        std::memcpy(t->value.Point(i), p, sizeof p);
      }
    } else {
      continue;
    }
    // Moved points can change the lengths along the curve. The key parameters are renewed first,
    // then the timing curve that leads to them.
    if (t->GetKeyCount() >= 2) {
      t->NormalizeKeyTimes();
      t->BuildTimingCurve();
    }
    if (t->shownPath != 0) RefreshTrackPathCurve(t);
  }
}

const ObjectTrackOps kObjectTrackOps{&FindWholeTrack, &TrackValueAt, &TrackKeyRange, &TrackLargestValue,
                                     &TransformPlacement};

// A field source curve moved by its animation: its surface takes it up at its next
// bounds update.
CObject* SourceCurveSurface(CObject* owner) {
  auto* c = dynamic_cast<CCurve*>(owner);
  if (c == nullptr || !c->Held() || c->ownerRole != kRoleImplicitSource) return nullptr;
  return dynamic_cast<CSurface*>(c->curveOwner);
}
void NoteSourceMoved(CObject* surface, CObject* curve) {
  if (auto* c = dynamic_cast<CCurve*>(curve)) c->curveFlags |= kCurveShapeChanged;
  if (auto* s = dynamic_cast<CSurface*>(surface)) s->NoteChanged();
}
// A camera moved by its animation: the view it shows follows it.
void CameraMoved(CObject* owner) {
  if (auto* camera = dynamic_cast<GGeoView*>(owner)) SyncViewFromCamera(camera);
}
const BehaviourOwnerOps kOwnerOps{&SourceCurveSurface, &NoteSourceMoved, &CameraMoved};
const BehaviourOwnerOps* gKeptOwnerOps = nullptr;

}  // namespace

void InstallObjectTrackOps() {
  SetObjectTrackOps(&kObjectTrackOps);
  // The table replaced here is kept so that removal can put it back.
  gKeptOwnerOps = SetBehaviourOwnerOps(&kOwnerOps);
}

void RemoveObjectTrackOps() {
  // Setting null is how the current table is learned; if it is another one, it goes straight back.
  if (const ObjectTrackOps* previous = SetObjectTrackOps(nullptr); previous != &kObjectTrackOps)
    SetObjectTrackOps(previous);
  if (const BehaviourOwnerOps* previous = SetBehaviourOwnerOps(gKeptOwnerOps); previous != &kOwnerOps)
    SetBehaviourOwnerOps(previous);
  gKeptOwnerOps = nullptr;
}
