/*
 * Keeps a track's value curve and a Bezier curve in the scene in step, in both directions, and
 * turns a scene curve into a track. The link has two sides: the track stores the curve's
 * registered id in shownPath, the curve stores curveOwner and ownerRole, and LinkedPathCurve
 * accepts the pair only when both sides agree. Track to curve goes through CurveDataOf and a swap
 * of the curve's data handle. Curve to track goes through ToBezierData, a world-to-local
 * transform, and new key parameters from which the timing is rebuilt. The script words at the end
 * run these steps over the selection.
 */
#include "anim/MotionPaths.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <vector>

#include "anim/AnimErrors.h"
#include "anim/AutoKey.h"
#include "anim/Behaviour.h"
#include "anim/CoordTrack.h"
#include "anim/Playback.h"
#include "anim/Track.h"
#include "anim/TrackWords.h"
#include "anim/TransformAttributes.h"
#include "core/BlockUndo.h"
#include "core/DDNode.h"
#include "core/ObjectFactory.h"
#include "curves/ArcLength.h"
#include "curves/BezierEval.h"
#include "curves/CBezier.h"
#include "curves/CPolyline.h"
#include "curves/CurveData.h"
#include "curves/ObjectConversions.h"
#include "model/document/CGModel.h"
#include "model/objects/CGObj.h"
#include "model/editing/CGSelect.h"
#include "model/GeometryHelpers.h"
#include "model/document/ModelServices.h"
#include "model/editing/UndoRecords.h"
#include "platform/korvath/Beeper.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Mat.h"
#include "platform/korvath/Memory.h"
#include "platform/korvath/ObjectRegistry.h"
#include "script/Registration.h"

namespace {

// An attribute id that IsCoordTrack turns away, as it does the rotation id, even when the track's
// tag fits.
inline constexpr int32_t kPathOrientIdB = 2598;
inline constexpr int16_t kPathUndoText = 629;
inline constexpr int16_t kReplaceUndoText = 630;
// 96 points make 95 equal steps, so the first and last points fall on the two ends of the sampled
// time range.
inline constexpr int32_t kSpeedPlotPoints = 96;
// Tools error of a curve that is part of a surface.
inline constexpr int32_t kToolErrSurfacePart = 56;

// Null for a null node, a node that is not a DDNode, or a behaviour of another type, so callers
// need one test for all three.
Behaviour* PathBehaviourOf(CObject* node) {
  auto* n = dynamic_cast<DDNode*>(node);
  return n != nullptr ? dynamic_cast<Behaviour*>(n->GetBehavior()) : nullptr;
}

// Point index -1 stands for the object as a whole. Such a path is placed under the object's
// parent, while other paths go under the object itself.
bool IsPositionOfWhole(const Track* t) {
  return t->attrKind == kTransformAttrKind && t->attrId == kPositionAttrId && t->pointIndex == -1;
}

// The tag decides here, and ObjectCoordTrack's static_cast to CoordTrack rests on that test.
bool IsCoordTrack(const Track* t) {
  return t != nullptr && t->GetTag() == kTagCoordTrack && t->attrId != kRotationAttrId && t->attrId != kPathOrientIdB;
}

// The curve data of a track's value curve, in a new handle; 0 without memory.
MemHandle CurveDataOf(const TrackCurve& curve) {
  const int32_t n = curve.Count();
  const MemHandle h = MemNewHandle(CurveDataSize(n, curve.dimension));
  // An error can be pending although a handle came back, so the handle is released before giving
  // up.
  if (h == 0 || ErrAnyPending()) {
    if (h != 0) MemHandleRelease(h);
    return 0;
  }
  const CurveData rec(MemHandleLock(h));
  rec.SetDegree(curve.degree);
  rec.SetCount(n);
  rec.SetDimension(curve.dimension);
  // The copy takes its length from the vector while the block was sized from Count() and
  // dimension, so the two must agree. A cubic path with two keys has 4 points of 3 reals, 12
  // doubles.
  if (!curve.points.empty()) std::memcpy(rec.Points(), curve.points.data(), curve.points.size() * sizeof(double));
  MemHandleUnlock(h);
  return h;
}

void Redraw(CGObj* o) {
  o->objFlags |= kObjChangedAndDirty;
  ModelNotifyObjChanged(o);
}

// The owner's behaviour applied at the current time without keying what it sets.
void ApplyWithoutKeys(CGObj* owner) {
  Behaviour* b = PathBehaviourOf(owner);
  if (b == nullptr) return;
  // The auto-key state is read first and turned back on only if it was on. With it left on,
  // applying the behaviour could key the very values the track has just produced.
  const int32_t keying = IsAutoKeying();
  AutoKeyOff();
  b->MarkForUpdate();
  b->ApplyAtTime(GetGlobalTime());
  if (keying != 0) AutoKeyOn();
}

// The track a linked curve names, when that track still shows it.
Track* TrackOfCurve(CCurve* curve) {
  if (curve == nullptr || !curve->Held() || curve->ownerRole != kRoleMotionPath) return nullptr;
  auto* t = dynamic_cast<Track*>(curve->curveOwner);
  // The reverse of LinkedPathCurve: a curve may still name a track that has dropped it or shows
  // another curve, and edits to such a curve must not reach the track.
  if (t == nullptr || LinkedPathCurve(t) != curve) return nullptr;
  return t;
}

// Takes the linked curve out of its track and out of the tree, its parent kept for
// the undo step, and records the step on the owner.
void UnlinkAndRecord(CGObj* owner, Track* t, CBezier* curve) {
  if (CGModel* model = GetCurrentModel(); model != nullptr && model->selection != nullptr)
    model->selection->DeselectObj(curve);
  // Clearing all three fields makes PathRefToWrite answer 0, so a hidden path is not written as a
  // reference or a rebuild marker. The curve keeps its curveOwner and role, but with shownPath at
  // 0 LinkedPathCurve no longer matches it.
  t->shownPath = 0;
  t->pathRebuild = 0;
  t->motionPathRef = 0;
  curve->linkFlags &= ~(kLinkFixed | kLinkInternal);
  DetachKeepingParent(curve);
  ModelNotifyObjChanged(curve);
  const int32_t key[2] = {t->attrKind, t->attrId};
  RecordTrackGeomUndo(owner, key, t->pointIndex, curve);
}

// Calls f with the point index of each selected part of the object, or once with -1 when the
// object is not selected or has no selected parts.
template <class F>
void ForEachPointOf(CGObj* object, F f) {
  CGModel* model = GetCurrentModel();
  CGSelect* s = model != nullptr ? model->selection : nullptr;
  if (s != nullptr && s->FindEntry(object) != 0 && s->CountSelectedParts(object) > 0) {
    // The indices are collected before f runs, because f may change the selection: removing a path
    // deselects its curve.
    std::vector<int32_t> points;
    s->ForEachSelectedPart(
        object, [](const int32_t* part, void* user) { static_cast<std::vector<int32_t>*>(user)->push_back(part[1]); },
        &points);
    for (int32_t p : points) f(p);
    return;
  }
  f(-1);
}

// A copy of the selection, so that callers can deselect or detach objects while they loop over it.
std::vector<CGObj*> SelectedObjects() {
  std::vector<CGObj*> out;
  CGModel* model = GetCurrentModel();
  if (model == nullptr || model->selection == nullptr) return out;
  model->selection->ForEachSelected([](CGObj* o, void* user) { static_cast<std::vector<CGObj*>*>(user)->push_back(o); },
                                    &out);
  return out;
}

void RefreshModel() {
  if (CGModel* model = GetCurrentModel()) model->Refresh();
}

// The segment's cubic in power form minus p: its first root in 0..1, or -1.
double TimingRoot(const double* q, double p) {
  // Bernstein to power form, with p taken off the constant term. For q = 0, 1, 2, 3 and p = 1.5
  // this gives c0 = -1.5, c1 = 3, c2 = c3 = 0, and the root is 0.5.
  const double c0 = q[0] - p, c1 = 3.0 * (q[1] - q[0]), c2 = 3.0 * (q[0] - 2.0 * q[1] + q[2]),
               c3 = -q[0] + 3.0 * q[1] - 3.0 * q[2] + q[3];
  double roots[3] = {};
  const int32_t n = SolveCubic(c0, c1, c2, c3, roots);
  // The small tolerance keeps a root at a segment's end that rounding has pushed just outside, and
  // the clamp brings it back. A root found is therefore never negative and cannot be confused with
  // -1.
  for (int32_t i = 0; i < n; ++i)
    if (roots[i] >= -1e-12 && roots[i] <= 1.0 + 1e-12) return std::clamp(roots[i], 0.0, 1.0);
  return -1.0;
}

}  // namespace

// The first match in track order wins, whatever its attribute, so with several coordinate tracks
// for one point the order in the behaviour decides.
CoordTrack* ObjectCoordTrack(CGObj* object, int32_t point) {
  Behaviour* b = PathBehaviourOf(object);
  if (b == nullptr) return nullptr;
  for (Track* t : b->tracks)
    if (IsCoordTrack(t) && t->pointIndex == point) return static_cast<CoordTrack*>(t);
  return nullptr;
}

// The id is checked before it is turned into an object, then the object's type, role and back
// reference. A null track is accepted, which lets callers pass a lookup result straight in.
CBezier* LinkedPathCurve(const Track* track) {
  if (track == nullptr || track->shownPath == 0 || !ValidObjectId(track->shownPath)) return nullptr;
  auto* curve = dynamic_cast<CBezier*>(static_cast<CObject*>(ObjectFromId(track->shownPath)));
  if (curve == nullptr || curve->ownerRole != kRoleMotionPath || curve->curveOwner != track) return nullptr;
  return curve;
}

CBezier* ShowPathCurve(CGObj* object, const int32_t*, int32_t point, int32_t recordUndo,
                       int32_t linked) {
  if (object == nullptr || object->parent == nullptr) return nullptr;
  CoordTrack* t = ObjectCoordTrack(object, point);
  if (t == nullptr || !t->value.present || t->value.Count() < 2 || t->value.dimension != 3) return nullptr;
  // A second linked curve is refused, since shownPath holds one id. Independent copies may be made
  // as often as wanted.
  if (linked != 0 && LinkedPathCurve(t) != nullptr) return nullptr;
  TNode* parent = IsPositionOfWhole(t) ? object->parent : object;
  const MemHandle data = CurveDataOf(t->value);
  if (data == 0) return nullptr;
  auto* curve = static_cast<CBezier*>(CreateByTag(kTagBezier));
  if (curve == nullptr) {
    ReleaseCurveData(data);
    return nullptr;
  }
  // The new object's own data is released before the handle is replaced. From here the curve holds
  // the copy, and this function no longer releases it.
  ReleaseCurveData(curve->curveData);
  curve->curveData = data;
  curve->InitBezier(parent, t->value.dimension, t->value.degree, t->value.Count(), 0);
  Redraw(curve);
  if (linked != 0) {
    curve->linkFlags |= kLinkFixed | kLinkInternal;
    // Owner, role and shownPath must all be set for LinkedPathCurve to recognise the pair; with
    // one of them left out, later refreshes and edits would pass the curve by.
    curve->curveOwner = t;
    curve->ownerRole = kRoleMotionPath;
    t->shownPath = RegisterObject(curve);
    t->pathRebuild = 0;
  }
  // The points are copied in the space of the track's values, which is that of the chosen parent,
  // so a matrix other than the identity would shift the path away from the motion.
  MatIdent(4, curve->localMatrix);
  curve->UpdateBounds();
  if (CGModel* model = GetCurrentModel()) model->DrawInViews(curve);
  RefreshModel();
  if (recordUndo != 0) {
    if (linked != 0) {
      const int32_t key[2] = {t->attrKind, t->attrId};
      // No curve is passed, because the track showed none before this step; UnlinkAndRecord passes
      // the curve it took away.
      RecordTrackGeomUndo(object, key, point, nullptr);
    } else {
      RecordAddObjectUndo(curve);
    }
  }
  return curve;
}

void RemoveTrackPathCurve(CGObj* object, int32_t* attributeKey, int32_t point) {
  CoordTrack* t = ObjectCoordTrack(object, point);
  CBezier* curve = LinkedPathCurve(t);
  // A null track gives a null curve, so past this line t is known to be set. The caller's key
  // array stays untouched on this exit.
  if (curve == nullptr) return;
  if (attributeKey != nullptr) {
    attributeKey[0] = t->attrKind;
    attributeKey[1] = t->attrId;
  }
  UnlinkAndRecord(object, t, curve);
}

void RemoveObjectPathCurve(CGObj* object) {
  if (object == nullptr) return;
  ForEachPointOf(object, [object](int32_t p) { RemoveTrackPathCurve(object, nullptr, p); });
}

void UpdatePathCurve(CGObj* object, const int32_t*, int32_t point) {
  if (CoordTrack* t = ObjectCoordTrack(object, point)) RefreshTrackPathCurve(t);
}

void RefreshTrackPathCurve(Track* track) {
  CBezier* curve = LinkedPathCurve(track);
  if (curve == nullptr || !track->value.present || track->value.Count() < 2) return;
  // The copy is made before the old data is released, so without memory the curve keeps its former
  // shape.
  const MemHandle data = CurveDataOf(track->value);
  if (data == 0) return;
  ReleaseCurveData(curve->curveData);
  curve->curveData = data;
  curve->objFlags |= kObjChangedAndDirty;
  curve->UpdateBounds();
  ModelNotifyObjChanged(curve);
  RefreshModel();
}

void HandPathCurve(Track* from, Track* to) {
  CBezier* curve = LinkedPathCurve(from);
  if (curve == nullptr || to == nullptr || to == from) return;
  from->shownPath = 0;
  to->shownPath = RegisterObject(curve);
  to->pathRebuild = 0;
  // Must come before the refresh, which finds the curve through LinkedPathCurve(to) and would do
  // nothing while the curve still named the other track.
  curve->curveOwner = to;
  RefreshTrackPathCurve(to);
}

bool RebuildTrackPath(Track* track) {
  if (track == nullptr || track->GetBehaviour() == nullptr) return false;
  // Nothing shown and nothing marked means there is nothing to rebuild; a marked track passes even
  // without a curve.
  if (track->shownPath == 0 && track->pathRebuild == 0) return false;
  if (CBezier* old = LinkedPathCurve(track)) {
    if (CGModel* model = GetCurrentModel(); model != nullptr && model->selection != nullptr)
      model->selection->DeselectObj(old);
    // The link bits and the owner go before the tree is deleted, so LinkedPathCurve(track) already
    // answers null while the curve is taken down.
    old->linkFlags &= ~(kLinkFixed | kLinkInternal);
    old->curveOwner = nullptr;
    old->DeleteTree();
  }
  track->shownPath = 0;
  track->pathRebuild = 0;
  track->motionPathRef = 0;
  // An owner that is not a CGObj becomes null here, and ShowPathCurve turns null away.
  auto* owner = dynamic_cast<CGObj*>(track->GetBehaviour()->GetOwner());
  const int32_t key[2] = {track->attrKind, track->attrId};
  ShowPathCurve(owner, key, track->pointIndex, 0, 1);
  return true;
}

int32_t PathRefToWrite(const Track* track) {
  if (track == nullptr) return 0;
  // The live curve comes first, then the marker, then the number read with the track. That last
  // case carries a reference not yet relinked through to the next write.
  if (CBezier* curve = LinkedPathCurve(track)) return static_cast<int32_t>(curve->refId);
  if (track->pathRebuild != 0) return kPathRebuildRef;
  return track->motionPathRef;
}

int32_t RelinkPathCurve(CCurve* curve) {
  auto* bezier = dynamic_cast<CBezier*>(curve);
  if (bezier == nullptr || bezier->parent == nullptr || bezier->ownerRole != kRoleMotionPath || bezier->refId == 0 ||
      static_cast<int32_t>(bezier->refId) == kPathRebuildRef)
    return 0;
  // Reference 0 means none and 1 is the rebuild marker, so both were refused above; matching on
  // them could tie the curve to an unrelated track.
  const auto ref = static_cast<int32_t>(bezier->refId);
  Track* found = nullptr;
  // Takes the first track that carries the reference and shows no curve yet. Once something is
  // found, further calls return at once.
  auto match = [&](CObject* owner, bool positionOfWhole) {
    Behaviour* b = PathBehaviourOf(owner);
    if (b == nullptr || found != nullptr) return;
    for (Track* t : b->tracks)
      if (IsCoordTrack(t) && IsPositionOfWhole(t) == positionOfWhole && t->motionPathRef == ref &&
          LinkedPathCurve(t) == nullptr) {
        found = t;
        return;
      }
  };
  // The object's own position path lies beside it; its other paths below it.
  for (TNode* c = bezier->parent->firstChild; IsNodeLink(c) && found == nullptr; c = c->next)
    if (c != bezier) match(c, true);
  // Reached even after a find beside the curve, where it has no effect. The false flag leaves out
  // the parent's own position track, whose path would lie beside the parent.
  match(bezier->parent, false);
  if (found == nullptr) return 0;
  found->shownPath = RegisterObject(bezier);
  found->pathRebuild = 0;
  // The stored number has done its work; from now on PathRefToWrite takes the reference from the
  // curve itself.
  found->motionPathRef = 0;
  bezier->curveOwner = found;
  return 1;
}

// One qualifying point is enough for a 1. With onlyWhenNotShown set, a track that already shows
// its curve does not count.
int32_t CanShowObjectPath(CGObj* object, int32_t onlyWhenNotShown) {
  if (object == nullptr) return 0;
  bool can = false;
  ForEachPointOf(object, [&](int32_t p) {
    CoordTrack* t = ObjectCoordTrack(object, p);
    // For the object as a whole the track is looked up by the position attribute's ids, so another
    // coordinate track with index -1 does not count.
    if (p == -1) {
      Behaviour* b = PathBehaviourOf(object);
      Track* own = b != nullptr ? b->FindTrack(kTransformAttrKind, kPositionAttrId, -1, nullptr) : nullptr;
      t = IsCoordTrack(own) ? static_cast<CoordTrack*>(own) : nullptr;
    }
    if (t != nullptr && (onlyWhenNotShown == 0 || LinkedPathCurve(t) == nullptr)) can = true;
  });
  return can ? 1 : 0;
}

int32_t IsObjectPathShown(CGObj* object) {
  if (object == nullptr) return 0;
  bool shown = false;
  ForEachPointOf(object, [&](int32_t p) {
    if (LinkedPathCurve(ObjectCoordTrack(object, p)) != nullptr) shown = true;
  });
  return shown ? 1 : 0;
}

void UpdateTrackFromPath(CCurve* curve) {
  Track* t = TrackOfCurve(curve);
  if (t == nullptr) return;
  const MemHandle data = curve->ToBezierData();
  if (data == 0 || ErrAnyPending()) {
    if (data != 0) ReleaseCurveData(data);
    return;
  }
  double toLocal[16];
  // The linked curve was given an identity local matrix, so its local space is the one the track's
  // values are in. The points from ToBezierData are taken back into it before they are stored.
  ObjGetWorldToLocalMatrix(curve, toLocal);
  {
    const CurveData rec(MemHandleLock(data));
    TransformCurveData(rec, toLocal);
    const int32_t segments = rec.Segments();
    // Only moved points are accepted here: the number of segments must still match the keys, as 3
    // segments with 10 points match 4 keys. Otherwise the track is left as it was. The keyParams
    // test matters because the calls below fill one entry per key.
    if (rec.Dimension() == t->value.dimension && rec.Degree() == t->value.degree && segments == t->keyCount - 1 &&
        static_cast<int32_t>(t->keyParams.size()) >= t->keyCount) {
      t->value.points.assign(rec.Points(), rec.Points() + static_cast<size_t>(rec.Count()) * rec.Dimension());
      if ((t->trackFlags & kTrackArcLengthTiming) != 0) {
        CumulativeSegmentLengths(rec, rec.Points(), segments, t->keyParams.data());
        // The table maps length to curve parameter for the old shape, so it is dropped and built
        // again when next needed.
        if (auto* c = dynamic_cast<CoordTrack*>(t)) c->ReleasePathTables();
      } else {
        ComputeJointParams(rec, rec.Points(), segments, t->keyParams.data());
      }
      // Follows the new keyParams, because the timing must run over the changed lengths or joint
      // parameters.
      t->BuildTimingCurve();
    } else {
      MemHandleUnlock(data);
      ReleaseCurveData(data);
      return;
    }
    MemHandleUnlock(data);
  }
  ReleaseCurveData(data);
  Behaviour* b = t->GetBehaviour();
  auto* owner = b != nullptr ? dynamic_cast<CGObj*>(b->GetOwner()) : nullptr;
  if (owner == nullptr) return;
  Redraw(owner);
  // Moves the object to its place on the changed path at the current time; the selection matrix is
  // published after that, so it reflects the new position.
  ApplyWithoutKeys(owner);
  if (CGModel* model = GetCurrentModel(); model != nullptr && model->selection != nullptr)
    model->selection->PublishSelectionMatrix();
}

int32_t AddKeyFromPathPoint(CCurve* curve, int32_t segment, double u) {
  Track* t = TrackOfCurve(curve);
  auto* bezier = dynamic_cast<CBezier*>(curve);
  if (t == nullptr || bezier == nullptr || bezier->curveData == 0 || !std::isfinite(u)) return 0;
  if (segment < 0 || segment + 1 >= t->keyCount || static_cast<int32_t>(t->keyParams.size()) < t->keyCount) return 0;
  // The key parameter is taken linearly between the segment's two keys. With parameters 0, 4, 10,
  // segment 1 and u = 0.5 it is 4 + 6 * 0.5 = 7.
  const double p = t->keyParams[segment] + (t->keyParams[segment + 1] - t->keyParams[segment]) * u;
  double time = p;
  const int32_t timingSegments = t->timing.present && t->timing.degree == 3 ? (t->timing.Count() - 1) / 3 : 0;
  // The timing curve is used when it has one cubic segment per sample interval. Otherwise time
  // keeps the parameter p as its value.
  if (timingSegments > 0 && t->sampleCount == timingSegments + 1) {
    double param = -1.0;
    // Inverts the timing curve by searching its segments in order, so where the motion passes the
    // same parameter twice the earliest time is taken.
    for (int32_t s = 0; s < timingSegments && param < 0.0; ++s) {
      const double r = TimingRoot(t->timing.Point(3 * s), p);
      if (r >= 0.0) param = (s + r) / timingSegments;
    }
    if (param < 0.0) return 0;
    int32_t interval = 0;
    // Splits the global parameter into an interval and a place within it. With 4 segments, 0.375
    // is halfway through interval 1, and samples 1 and 3 around it give time 1 + 0.5 * 2 = 2. The
    // clamp covers a parameter at the very end.
    CurveParamToSegment(&param, t->timing.Count(), 3, &interval);
    interval = std::clamp(interval, 0, timingSegments - 1);
    time = t->samples[interval] + param * (t->samples[interval + 1] - t->samples[interval]);
  }
  double point[3] = {};
  {
    // The lock is confined to this block because RefreshTrackPathCurve later releases this same
    // data handle.
    CurveDataLock lock(bezier->curveData);
    if (lock->Dimension() != 3 || lock->Degree() != 3 || segment >= lock->Segments()) return 0;
    SegmentDerivatives(*lock, lock->SegmentPoints(segment), u, 0, point);
  }
  Behaviour* b = t->GetBehaviour();
  auto* owner = b != nullptr ? b->GetOwner() : nullptr;
  // Cloned before AddKey changes the track, so the undo step holds the state without the new key.
  // If AddKey refuses, the clone is deleted here.
  auto* before = static_cast<Track*>(t->Clone());
  if (t->AddKey(time, point) == 0) {
    if (before != nullptr) before->Delete();
    return 0;
  }
  // The curve stays with the live track; the saved copy must not claim it as well.
  if (before != nullptr) before->shownPath = 0;
  RecordTrackUndo(owner, before, t->attrKind, t->attrId, t->pointIndex);
  RefreshTrackPathCurve(t);
  if (auto* o = dynamic_cast<CGObj*>(owner)) ApplyWithoutKeys(o);
  return 1;
}

Track* MakePositionTrackFromCurve(CCurve* curve, double start, double end) {
  if (curve == nullptr || !std::isfinite(start) || !std::isfinite(end)) return nullptr;
  Track* t = MakeTrackForAttribute(kTransformAttrKind, kPositionAttrId);
  if (t == nullptr) return nullptr;
  t->InitTrack(kTransformAttrKind, kPositionAttrId, -1);
  // The track belongs to no behaviour yet, so each failure below deletes it, and on success the
  // caller must add it to one or delete it.
  t->SetSelStartTime(start);
  t->SetSelEndTime(end);
  const MemHandle data = curve->ToBezierData();
  if (data == 0 || ErrAnyPending()) {
    if (data != 0) ReleaseCurveData(data);
    t->Delete();
    return nullptr;
  }
  bool made = false;
  {
    CurveDataLock lock(data);
    const CurveData& rec = *lock;
    const int32_t n = rec.Segments();
    if (rec.Degree() == 3 && rec.Dimension() == 3 && n >= 1 && n + 1 <= kMaxTrackKeys) {
      // Cumulative lengths with a leading 0, one entry per joint: segments of length 2 and 6 give
      // 0, 2, 8.
      std::vector<double> lengths(static_cast<size_t>(n) + 1, 0.0);
      for (int32_t k = 0; k < n; ++k) lengths[k + 1] = lengths[k] + BezierSegmentLength(rec, rec.SegmentPoints(k));
      const double total = lengths[n];
      // A curve of no length is refused, because the key times below are divided by the total.
      if (std::isfinite(total) && total > 0.0) {
        t->value = TrackCurve{true, 0, 3, 3, {}, {}};
        t->value.points.assign(rec.Points(), rec.Points() + static_cast<size_t>(3 * n + 1) * 3);
        t->timing = TrackCurve{true, 0, 3, 1, std::vector<double>(static_cast<size_t>(3 * n + 1), 0.0), {}};
        for (int32_t k = 0; k < n; ++k) {
          const double a = lengths[k], b = lengths[k + 1];
          t->timing.points[3 * k] = a;
          // Handles at the thirds make each timing segment a straight line, so length grows evenly
          // within it. The segment from 2 to 8 gets the points 2, 4, 6, 8.
          t->timing.points[3 * k + 1] = a + (b - a) / 3.0;
          t->timing.points[3 * k + 2] = a + 2.0 * (b - a) / 3.0;
        }
        t->timing.points[3 * n] = total;
        t->keyCount = n + 1;
        t->hasKeyTable = true;
        t->keyTimes.resize(static_cast<size_t>(n) + 1);
        // Time is shared out by length: with lengths 0, 2, 8 and times 0 to 4, the keys fall at 0,
        // 1 and 4, and both segments run at 2 length units per time unit.
        for (int32_t k = 0; k <= n; ++k) t->keyTimes[k] = start + (end - start) * lengths[k] / total;
        // Set outright, so that rounding cannot leave the last key beside the requested end.
        t->keyTimes[n] = end;
        t->keyParams = lengths;
        t->keyFlags.assign(static_cast<size_t>(n) + 1, 0);
        // Samples equal to the key times give one timing segment per interval, the layout that
        // SpeedAtTime and AddKeyFromPathPoint work with.
        t->samples = t->keyTimes;
        t->sampleCount = n + 1;
        t->firstKeyTime = start;
        t->lastKeyTime = end;
        made = true;
      }
    }
  }
  ReleaseCurveData(data);
  if (!made) {
    t->Delete();
    return nullptr;
  }
  return t;
}

namespace {

// Point and first derivative (dimension reals each) at u of the cubic segment whose
// four points, of one to three reals each, start at `points`.
void CubicSegmentDerivative(const double* points, int32_t dimension, double u, double* out) {
  // A block on the stack with room for the header, four points of three reals, and two spare
  // reals. A dimension above three would not fit, and out must hold twice the dimension.
  double block[kCurveHeaderSize / sizeof(double) + 12 + 2] = {};
  CurveData segment(block);
  segment.SetDegree(3);
  segment.SetCount(4);
  segment.SetDimension(dimension);
  std::memcpy(segment.Points(), points, 4 * static_cast<size_t>(dimension) * sizeof(double));
  SegmentDerivatives(segment, segment.Points(), u, 1, out);
}

}  // namespace

double SpeedAtTime(Track* t, double time) {
  if (t == nullptr || !t->value.present || !t->timing.present || !t->hasKeyTable || t->sampleCount < 2 ||
      t->timing.degree != 3 || t->timing.Count() < 3 * (t->sampleCount - 1) + 1 || t->keyCount < 2 ||
      static_cast<int32_t>(t->keyParams.size()) < t->keyCount || t->value.degree != 3 || t->value.dimension != 3 ||
      t->value.Count() < 3 * (t->keyCount - 1) + 1)
    return 0.0;
  const int32_t intervals = t->sampleCount - 1;
  const double* samples = t->samples.data();
  // A time outside the samples is moved to the nearest end, so the answer there is the speed at
  // that end.
  const double clamped = std::clamp(time, samples[0], samples[intervals]);
  int32_t i = std::clamp(FindParamInterval(clamped, samples, intervals), 0, intervals - 1);
  const double span = samples[i + 1] - samples[i];
  // Written as a negated comparison so that a NaN span also ends here, before the division.
  if (!(span > 0.0)) return 0.0;
  const double local = std::clamp((clamped - samples[i]) / span, 0.0, 1.0);
  double sd[2] = {};
  CubicSegmentDerivative(t->timing.Point(3 * i), 1, local, sd);
  const double s = sd[0], ds = sd[1];
  // With arc-length timing the timing value is already a length, so its rate is the speed. An
  // interval of 2 seconds with timing points 0, 2, 4, 6 has ds = 6 and gives 3.
  if ((t->trackFlags & kTrackArcLengthTiming) != 0) return std::fabs(ds / span);
  const int32_t segments = t->keyCount - 1;
  const double* params = t->keyParams.data();
  const int32_t k = std::clamp(FindParamInterval(s, params, segments), 0, segments - 1);
  const double keySpan = params[k + 1] - params[k];
  if (!(keySpan > 0.0)) return 0.0;
  const double v = std::clamp((s - params[k]) / keySpan, 0.0, 1.0);
  double d[6] = {};
  CubicSegmentDerivative(t->value.Point(3 * k), 3, v, d);
  // The chain rule: path by segment parameter, that by key parameter, that by time. With a path
  // derivative of length 10, keySpan 0.5, span 2 and ds 0.5, the scale is 2 * 0.5 * 0.5 = 0.5 and
  // the speed 5.
  const double scale = (1.0 / keySpan) * (1.0 / span) * ds;
  return std::sqrt(d[3] * d[3] + d[4] * d[4] + d[5] * d[5]) * std::fabs(scale);
}

namespace {

// Draws a graph under the scene's root: x is the share of the sampled time from 0 to 1, y the
// speed. The plot has no link to the track, so later edits leave it unchanged.
CGObj* ShowSpeedPlot(CGObj* object, int32_t point) {
  CoordTrack* t = ObjectCoordTrack(object, point);
  CGModel* model = GetCurrentModel();
  if (t == nullptr || model == nullptr || model->objectRoot == nullptr || !t->value.present || !t->timing.present ||
      !t->hasKeyTable || t->sampleCount < 2)
    return nullptr;
  auto* plot = static_cast<CPolyLine*>(CreateByTag(kTagPolyline));
  if (plot == nullptr) return nullptr;
  plot->InitPolyline(model->objectRoot);
  plot->GrowPoints(kSpeedPlotPoints);
  // Growing can fall short, so the capacity is tested as well as the pending error before 96
  // points are written. The plot was given the root as its parent and is detached before it is
  // deleted.
  if (ErrAnyPending() || plot->capacity < kSpeedPlotPoints) {
    plot->Detach(nullptr, nullptr);
    plot->Delete();
    return nullptr;
  }
  const double t0 = t->samples.front(), t1 = t->samples[static_cast<size_t>(t->sampleCount) - 1];
  for (int32_t k = 0; k < kSpeedPlotPoints; ++k) {
    const double at = t0 + (t1 - t0) * k / (kSpeedPlotPoints - 1);
    const double p[3] = {static_cast<double>(k) / (kSpeedPlotPoints - 1), SpeedAtTime(t, at), 0.0};
    plot->SetIndexedPoint(p, k);
  }
  plot->SetPointCount(static_cast<int16_t>(kSpeedPlotPoints));
  Redraw(plot);
  plot->UpdateBounds();
  return plot;
}

void PostPathError(int32_t code) { PostAnimError(code); }

}  // namespace

// Checks the target and the curve first, then opens the undo block, builds the new track, swaps it
// in, takes the curve out of the scene and reapplies the behaviour. Once the block is open, each
// way out has to close it.
int32_t ReplaceTrackWithGeom() {
  CGModel* model = GetCurrentModel();
  if (model == nullptr) {
    PostPathError(kAnimErrNoCurrent);
    return 0;
  }
  CObject* selected = nullptr;
  CObject* item = nullptr;
  model->GetSelectedTrack(&selected, &item);
  if (selected == nullptr) {
    PostPathError(kAnimErrNoCurrent);
    return 0;
  }
  auto* target = dynamic_cast<CGObj*>(selected);
  if (target == nullptr) {
    PostPathError(kAnimErrNotSceneObject);
    return 0;
  }
  if (target->objNumber == 0) {
    PostPathError(kAnimErrNoCurrent);
    return 0;
  }
  // This may create an empty behaviour, which is why the failure exits below delete it when it is
  // still empty. One that already holds tracks stays.
  Behaviour* b = GetOrMakeBehaviour(target);
  if (b == nullptr) {
    PostPathError(kAnimErrNoBehaviour);
    return 0;
  }
  // The selected coordinate track, else the object's own position track (another
  // selected track must not leave the object with two tracks of its position).
  Track* old = nullptr;
  if (auto* chosen = dynamic_cast<Track*>(item); chosen != nullptr && IsCoordTrack(chosen) && chosen->GetBehaviour() == b)
    old = chosen;
  if (old == nullptr) old = b->FindTrack(kTransformAttrKind, kPositionAttrId, -1, nullptr);
  auto* curve = dynamic_cast<CCurve*>(model->currentObject);
  if (curve == nullptr) {
    if (b->IsEmpty()) b->Delete();
    PostPathError(kAnimErrNotACurve);
    return 0;
  }
  if (curve == target) {
    if (b->IsEmpty()) b->Delete();
    PostPathError(kAnimErrCurveIsTarget);
    return 0;
  }
  // A held curve already belongs to a track or a surface and cannot be used up here; its role
  // selects the error.
  if (curve->Held()) {
    if (b->IsEmpty()) b->Delete();
    if (curve->ownerRole == kRoleMotionPath) {
      PostPathError(kAnimErrCurveIsPath);
    } else {
      PostError(kErrTools, kToolErrSurfacePart);
    }
    return 0;
  }
  BeginBlockUndo(kReplaceUndoText);
  // Into the space of the target's parent, in which its position is given.
  double toLocal[16], toParent[16];
  ObjGetWorldToLocalMatrix(target, toLocal);
  // World to the target's own space, then on to its parent, so the target's present placement
  // cancels out.
  MatMul4(toLocal, target->localMatrix, toParent);
  // A replaced track hands on its key range. Without one, the new track runs from 0 to the current
  // time, which must then be above 0.
  double start = 0.0, end = GetGlobalTime();
  if (old != nullptr) {
    start = old->GetFirstKeyTime();
    end = old->GetLastKeyTime();
  } else if (!(end > 0.0)) {
    if (b->IsEmpty()) b->Delete();
    PostPathError(kAnimErrNoTimeRange);
    EndBlockUndo();
    return 0;
  }
  Track* made = MakePositionTrackFromCurve(curve, start, end);
  if (made == nullptr) {
    if (b->IsEmpty()) b->Delete();
    pBeeper(kAnimBeep);
    EndBlockUndo();
    return 0;
  }
  made->firstKeyTime = start;
  made->lastKeyTime = end;
  {
    // TransformCurveData works on a curve data block, so the points go through a temporary one and
    // come back in the same number.
    const MemHandle data = CurveDataOf(made->value);
    if (data != 0) {
      {
        const CurveData rec(MemHandleLock(data));
        TransformCurveData(rec, toParent);
        std::memcpy(made->value.points.data(), rec.Points(), made->value.points.size() * sizeof(double));
        MemHandleUnlock(data);
      }
      ReleaseCurveData(data);
    }
  }
  if (old != nullptr) {
    Behaviour* ob = old->GetBehaviour();
    if (ob == nullptr || ob->GetOwner() == nullptr) {
      made->Delete();
      pBeeper(kAnimBeep);
      PostPathError(kAnimErrNoTrackBehaviour);
      EndBlockUndo();
      return 0;
    }
    // Read before UnlinkAndRecord, which clears both shownPath and pathRebuild; the answer decides
    // whether the new track shows a path too.
    const bool showed = LinkedPathCurve(old) != nullptr || old->pathRebuild != 0;
    if (CBezier* shown = LinkedPathCurve(old)) UnlinkAndRecord(target, old, shown);
    int32_t index = 0;
    for (int32_t i = 1; i <= ob->GetTrackCount(); ++i)
      if (ob->GetTrack(i) == old) index = i;
    // The new track was made for the whole object's position, but the old one may drive another
    // attribute or a single point, so its identity is taken over.
    made->attrKind = old->attrKind;
    made->attrId = old->attrId;
    made->pointIndex = old->pointIndex;
    // Track indices start at 1. Whether the old track was current must be read before it is
    // detached; the new track is then selected by the last index, where it was added.
    const bool wasCurrent = ob->GetCurrentIndex() == index;
    ob->DetachTrackAt(index);
    ob->AddTrack(made);
    if (wasCurrent) ob->SetCurrentIndex(ob->GetTrackCount());
    FollowCurrentItem(old, made);
    // The old track is detached, not deleted, and is handed to the undo step.
    RecordTrackUndo(ob->GetOwner(), old, made->attrKind, made->attrId, made->pointIndex);
    if (showed) {
      const int32_t key[2] = {made->attrKind, made->attrId};
      ShowPathCurve(target, key, made->pointIndex, 1, 1);
    }
  } else {
    b->AddTrack(made);
    RecordAddTrackUndo(made);
  }
  b->MarkForUpdate();
  // The curve now lives on as the track.
  if (model->selection != nullptr) model->selection->DeselectObj(curve);
  // The current object falls back to the root, so that it does not go on naming a curve that is no
  // longer in the scene.
  if (model->currentObject == curve) model->currentObject = model->objectRoot;
  curve->Detach(nullptr, nullptr);
  RecordRemoveObjectUndo(curve);
  ModelNotifyObjChanged(target);
  double saved[16];
  // Saved before the behaviour is applied, because that overwrites the local matrix the undo step
  // needs.
  std::memcpy(saved, target->localMatrix, sizeof saved);
  ApplyWithoutKeys(target);
  RecordMatrixUndo(target, saved);
  target->objFlags |= kObjChangedAndDirty;
  model->Refresh();
  EndBlockUndo();
  return 1;
}

namespace {

// With linked 1 the curves stay tied to their tracks, with 0 they are independent copies. One undo
// block covers the whole selection.
void ShowPaths(int32_t linked) {
  BeginBlockUndo(kPathUndoText);
  const int32_t key[2] = {kTransformAttrKind, kPositionAttrId};
  for (CGObj* o : SelectedObjects())
    ForEachPointOf(o, [&](int32_t p) { ShowPathCurve(o, key, p, 1, linked); });
  EndBlockUndo();
  RefreshModel();
}

ScriptResult ShowTrackGeomWord(ScriptCall&) {
  ShowPaths(1);
  return ScriptLong(0);
}

ScriptResult ConvertToProfileWord(ScriptCall&) {
  ShowPaths(0);
  return ScriptLong(0);
}

ScriptResult HideTrackGeomWord(ScriptCall&) {
  BeginBlockUndo(kPathUndoText);
  for (CGObj* o : SelectedObjects()) {
    // A selected object may be a path curve itself, in which case its own track lets go of it, or
    // an animated object, whose paths are then removed. TrackOfCurve takes the null that the cast
    // gives for other objects.
    auto* curve = dynamic_cast<CBezier*>(o);
    if (Track* t = TrackOfCurve(curve)) {
      Behaviour* b = t->GetBehaviour();
      auto* owner = b != nullptr ? dynamic_cast<CGObj*>(b->GetOwner()) : nullptr;
      if (owner != nullptr) UnlinkAndRecord(owner, t, curve);
      continue;
    }
    RemoveObjectPathCurve(o);
  }
  EndBlockUndo();
  RefreshModel();
  return ScriptLong(0);
}

ScriptResult ShowTrackVelocityWord(ScriptCall&) {
  for (CGObj* o : SelectedObjects()) ForEachPointOf(o, [o](int32_t p) { ShowSpeedPlot(o, p); });
  RefreshModel();
  return ScriptLong(0);
}

// A lighter test than the command makes: it does not look at held curves or the time range, so
// ReplaceTrackWithGeom may still refuse with an error.
ScriptResult EnableReplaceTrackWord(ScriptCall&) {
  CGModel* model = GetCurrentModel();
  if (model == nullptr) return ScriptLong(0);
  CObject* selected = nullptr;
  CObject* item = nullptr;
  model->GetSelectedTrack(&selected, &item);
  auto* target = dynamic_cast<CGObj*>(selected);
  auto* curve = dynamic_cast<CCurve*>(model->currentObject);
  return ScriptLong(target != nullptr && curve != nullptr && curve != target ? 1 : 0);
}

// The script result is 0 whether or not the replacement worked; a failure shows through the posted
// error or the beep.
ScriptResult ReplaceTrackWithGeomWord(ScriptCall&) {
  ReplaceTrackWithGeom();
  return ScriptLong(0);
}

// Two of the words, SetObjectPathCalc and ReplaceTrackWithGeom, share one handler. Installing and
// removing both use this table, so a new entry is covered by both.
const ScriptNativeBinding kMotionPathWords[] = {
    {"ShowTrackVelocity", ShowTrackVelocityWord},   {"ShowTrackGeom", ShowTrackGeomWord},
    {"HideTrackGeom", HideTrackGeomWord},           {"SetObjectPathCalc", ReplaceTrackWithGeomWord},
    {"ReplaceTrackWithGeom", ReplaceTrackWithGeomWord}, {"EnableReplaceTrack", EnableReplaceTrackWord},
    {"ConvertToProfile", ConvertToProfileWord},
};

}  // namespace

void InstallMotionPathWords() {
  BindScriptNatives(kMotionPathWords, static_cast<int32_t>(std::size(kMotionPathWords)));
}
void RemoveMotionPathWords() {
  UnbindScriptNatives(kMotionPathWords, static_cast<int32_t>(std::size(kMotionPathWords)));
}
