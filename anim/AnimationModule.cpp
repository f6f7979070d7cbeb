/*
 * Connects animation to the core, model and deformation code through tables of function pointers,
 * so that those layers can use behaviours, tracks and the time base without naming their types.
 * The adapters take plain CObject pointers, cast them to the type they need and mostly answer
 * null, zero or nothing when the cast fails. StartAnimation registers the tables and installs the
 * script words; QuitAnimation takes them back. The tables are constants of this module and are
 * handed over by address, so they stay valid between the two calls.
 */
#include "anim/AnimationModule.h"

#include "anim/AnimationWords.h"
#include "anim/AutoKey.h"
#include "anim/Behaviour.h"
#include "anim/CGTimeBase.h"
#include "anim/ObjectTrackOps.h"
#include "anim/OpObject.h"
#include "anim/MotionPaths.h"
#include "anim/Playback.h"
#include "anim/Track.h"
#include "anim/TrackWords.h"
#include "core/AnimationServices.h"
#include "core/BaseStateOwner.h"
#include "core/DDNode.h"
#include "curves/CBezier.h"
#include "curves/CCurve.h"
#include "curves/GGeoView.h"
#include "model/document/CGModel.h"
#include "model/services/ModelHost.h"
#include "model/services/ObjectAnimation.h"
#include "platform/korvath/Numbers.h"
#include "surfaces/deform/Deformation.h"
#include "surfaces/patches/SurfaceLevelWords.h"

namespace {

CObject* NewBehaviourFor(DDNode* owner) {
  auto* b = CObject::New<Behaviour>();
  if (b != nullptr) b->InitBehaviour(owner);
  return b;
}

// Returns 0 when either object is of the wrong type, and the track has then not been added.
int32_t AddTrackTo(CObject* behaviour, CObject* track) {
  auto* b = dynamic_cast<Behaviour*>(behaviour);
  auto* t = dynamic_cast<Track*>(track);
  if (b == nullptr || t == nullptr) return 0;
  b->AddTrack(t);
  return 1;
}

CObject* FirstTrack(const CObject* behaviour) {
  const auto* b = dynamic_cast<const Behaviour*>(behaviour);
  return b != nullptr ? b->GetTrack(1) : nullptr;
}

// Together with FirstTrack this walks a behaviour's tracks. The loop stops one short of the count,
// so with three tracks the third gives null instead of asking for a fourth. Each call searches
// from the start.
CObject* NextTrack(const CObject* track) {
  const auto* t = dynamic_cast<const Track*>(track);
  const Behaviour* b = t != nullptr ? t->GetBehaviour() : nullptr;
  if (b == nullptr) return nullptr;
  for (int32_t i = 1; i < b->GetTrackCount(); ++i)
    if (b->GetTrack(i) == t) return b->GetTrack(i + 1);
  return nullptr;
}

// The untyped value is read as doubles, so callers must pass an array of them.
void KeyFromProperty(DDNode* node, const int32_t* key, const void* value, int32_t qualifier, int32_t flag) {
  SetKeyAtCurrentTime(node, key, static_cast<const double*>(value), qualifier, flag);
}

void PathCurveEdited(CObject* curve) { UpdateTrackFromPath(dynamic_cast<CCurve*>(curve)); }
int32_t PathPointInserted(CObject* curve, int32_t segment, double u) {
  return AddKeyFromPathPoint(dynamic_cast<CCurve*>(curve), segment, u);
}

const AnimationServices kServices{&IsAutoKeying, &KeyFromProperty, &NewBehaviourFor, &AddTrackTo, &FirstTrack,
                                  &NextTrack};
int32_t RelinkCurve(CObject* curve) { return RelinkPathCurve(dynamic_cast<CCurve*>(curve)); }
const MotionPathServices kPathServices{&PathCurveEdited, &PathPointInserted, &RelinkCurve};
// A shown path is its track: moving its points edits the track and keys nothing.
int32_t IsShownPath(CObject* node) {
  // The link must hold both ways: the curve names a track as its owner, and that track's linked
  // curve is this one. A curve that merely still names a track does not count.
  auto* curve = dynamic_cast<CBezier*>(node);
  return curve != nullptr && curve->Held() && curve->ownerRole == kRoleMotionPath &&
                 curve->curveOwner != nullptr && LinkedPathCurve(dynamic_cast<Track*>(curve->curveOwner)) == curve
             ? 1
             : 0;
}
// A camera takes keys by bit 0 of its flags; -1 for any other node.
int32_t CameraAcceptsKeys(CObject* node) {
  const auto* camera = dynamic_cast<GGeoView*>(node);
  return camera != nullptr ? (camera->cameraFlags & 1) : -1;
}
const TransformKeyOps kTransformKeyOps{&IsShownPath, &CameraAcceptsKeys, nullptr};

// ---- The document time ----
CGTimeBase* Base() { return CurrentTimeBase(); }
// Calls the given getter on the current time base, or returns the fallback when there is none: 0
// for times and the playback mode, 30 for the frame rates.
template <class R>
R Get(R (CGTimeBase::*get)() const, R none) {
  const CGTimeBase* base = Base();
  return base != nullptr ? (base->*get)() : none;
}
// The setters do nothing without a current time base. The current time comes from GetGlobalTime
// instead of going through Get.
const DocTimeBaseOps kTimeOps{
    [] { return GetCurrentModel() != nullptr; },
    [] { return GetGlobalTime(); },
    [](double t) {
      if (CGTimeBase* b = Base()) b->SetCurrent(t);
    },
    [] { return Get(&CGTimeBase::GetStart, 0.0); },
    [](double t) {
      if (CGTimeBase* b = Base()) b->SetStart(t);
    },
    [] { return Get(&CGTimeBase::GetEnd, 0.0); },
    [](double t) {
      if (CGTimeBase* b = Base()) b->SetEnd(t);
    },
    [] { return Get(&CGTimeBase::GetFPS, 30); },
    [](int32_t fps) {
      if (CGTimeBase* b = Base()) b->SetFPS(fps);
    },
    [] { return Get(&CGTimeBase::GetPreviewFPS, 30); },
    [](int32_t fps) {
      if (CGTimeBase* b = Base()) b->SetPreviewFPS(fps);
    },
    [] { return Get(&CGTimeBase::GetPlaybackMode, static_cast<int16_t>(0)); },
    [](int16_t mode) {
      if (CGTimeBase* b = Base()) b->SetPlaybackMode(mode);
    },
    [](int32_t mode) {
      if (CGTimeBase* b = Base()) b->SetTimeMode(mode);
    },
};

// ---- Graph nodes ----
void SetOwnerOf(CObject* behaviour, CObject* owner) {
  if (auto* b = dynamic_cast<Behaviour*>(behaviour)) b->SetOwner(dynamic_cast<DDNode*>(owner));
}
// Passes on the larger of the two times: 5 with a minimum of 10 gives 10.
void ExtendLatest(double time, double minimum, int32_t recompute) {
  ExtendLatestTime(time > minimum ? time : minimum, recompute);
}
// An object leaving its place takes its shown position path away.
void RemovePathOf(CObject* object) {
  if (auto* o = dynamic_cast<CGObj*>(object)) RemoveObjectPathCurve(o);
}
const ObjectAnimationOps kObjectOps{&SetOwnerOf, &ExtendLatest, &RemovePathOf};

// For an object that is no Behaviour both outputs stay untouched, so callers should set them
// beforehand.
void TimeRangeOf(const CObject* behaviour, double* first, double* last) {
  if (const auto* b = dynamic_cast<const Behaviour*>(behaviour)) b->GetTimeRange(first, last);
}

// ---- The model's time-base section ----
int32_t WriteSection(CObject* model) {
  // A model without a time base gives 1 here and in ReadSection; otherwise the time base's own
  // result is passed on.
  CGTimeBase* base = TimeBaseOf(dynamic_cast<CGModel*>(model));
  return base != nullptr ? base->Write() : 1;
}
int32_t ReadSection(CObject* model, int32_t version) {
  CGTimeBase* base = TimeBaseOf(dynamic_cast<CGModel*>(model));
  return base != nullptr ? base->Read(version) : 1;
}
const ModelSectionOps kSectionOps{&WriteSection, &ReadSection};

// ---- Deformations recorded as operations ----
int32_t AwayFromBaseTime() {
  // The clamp runs first because it may change the base time the comparison reads. Without a time
  // base the current time counts as 0.
  ClampBaseAnimTime();
  const CGTimeBase* base = CurrentTimeBase();
  return FpRCmp(base != nullptr ? base->GetCurrent() : 0.0, GetBaseAnimTime()) != 0 ? 1 : 0;
}
// The object is deformed right after its operation is made: the shape it has now is
// the one every time starts from, kept before the deformation moves it (a shape
// kept already, under earlier operations, stays).
DDNode* MakeDeformOperation(DDNode* owner, const int32_t* key, MemHandle record) {
  OpObject* op = MakeOperation(owner, key, record);
  // Fetched after MakeOperation, so a behaviour made along with the operation is seen too. It
  // stays null when no operation was made.
  auto* b = op != nullptr ? dynamic_cast<Behaviour*>(owner->GetBehavior()) : nullptr;
  auto* base = dynamic_cast<BaseStateOwner*>(owner);
  // A saved state of 0 means none is kept yet, so the first deformation saves the shape and later
  // ones leave it alone; saving again would make an already deformed shape the starting one.
  if (b != nullptr && base != nullptr && b->GetSavedState() == 0) {
    MemHandle state = 0;
    base->SaveBaseState(&state);
    b->SetSavedState(state);
  }
  return op;
}
void KeyDeformAmount(DDNode* node, const int32_t* key, const double* value) {
  SetKeyAtCurrentTime(node, key, value, -1, 1);
}
const DeformRecordOps kDeformOps{&AwayFromBaseTime, &ObjectAcceptsKeys, &MakeDeformOperation, &KeyDeformAmount};

}  // namespace

// Anything registered here needs its counterpart in QuitAnimation, or callers would go on reaching
// animation after it has quit.
void StartAnimation() {
  SetAnimationServices(&kServices);
  SetMotionPathServices(&kPathServices);
  SetTransformKeyOps(&kTransformKeyOps);
  SetDocTimeBaseOps(&kTimeOps);
  SetObjectAnimationOps(&kObjectOps);
  SetBehaviourTimeRangeOp(&TimeRangeOf);
  SetModelSectionOps(kSectionTimeBase, &kSectionOps);
  SetDeformRecordOps(&kDeformOps);
  InstallObjectTrackOps();
  SetTrackTransferOp(&TransferTracks);
  InstallAnimationWords();
  InstallTrackWords();
  InstallMotionPathWords();
}

// Tables that have a getter are cleared if they are still the ones set here. The setters for
// transform keys and track transfer return the previous entry instead, so those are cleared first
// and an entry from elsewhere is put back.
void QuitAnimation() {
  RemoveObjectTrackOps();
  if (GetAnimationServices() == &kServices) SetAnimationServices(nullptr);
  if (GetMotionPathServices() == &kPathServices) SetMotionPathServices(nullptr);
  // Another table in place stays.
  if (const TransformKeyOps* previous = SetTransformKeyOps(nullptr); previous != &kTransformKeyOps)
    SetTransformKeyOps(previous);
  if (GetDocTimeBaseOps() == &kTimeOps) SetDocTimeBaseOps(nullptr);
  SetObjectAnimationOps(nullptr);
  SetBehaviourTimeRangeOp(nullptr);
  if (GetModelSectionOps(kSectionTimeBase) == &kSectionOps) SetModelSectionOps(kSectionTimeBase, nullptr);
  SetDeformRecordOps(nullptr);
  if (const TrackTransferOp previous = SetTrackTransferOp(nullptr);
      previous != static_cast<TrackTransferOp>(&TransferTracks))
    SetTrackTransferOp(previous);
  RemoveAnimationWords();
  RemoveTrackWords();
  RemoveMotionPathWords();
}

// Does its work through two resets, auto-keying first and then playback.
void ResetGlobalTime() {
  ResetAutoKeying();
  ResetPlayback();
}
