/*
 * Gives every kind of surface its shared behaviour: an optional texture-space record, the
 * attributes and stream data built on it, the hand-off of box and frame to the renderer, and
 * picking by rendered pixel. The texture record is made on demand by the setters, while the
 * getters answer with neutral defaults when there is none, so a surface that never had its
 * texturing changed carries no record. Attribute calls of the surface's own kind pass through
 * those same getters and setters, with keying, undo and change notices wrapped around them; other
 * keys go to the property lists. Operations that need real geometry answer "nothing" here and are
 * left to the derived classes.
 */
#include "surfaces/CSurface.h"
#include "surfaces/trims/TrimApply.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/AnimationServices.h"
#include "core/BlockUndo.h"
#include "core/LinkStream.h"
#include "core/PropertyList.h"
#include "curves/CCurve.h"
#include "model/GeometryHelpers.h"
#include "model/document/ModelServices.h"
#include "model/objects/ObjectRecord.h"
#include "model/services/RenderServices.h"
#include "model/editing/Snapping.h"
#include "model/editing/UndoRecords.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Mat.h"
#include "platform/korvath/Memory.h"
#include "platform/korvath/Numbers.h"
#include "platform/korvath/Rotation.h"
#include "platform/korvath/Stream.h"
#include "surfaces/TextureMapping.h"
#include "surfaces/SurfaceRecords.h"

DDNode* CSurface::classDictEntry = nullptr;
int32_t CSurface::dictFieldCount = -1;

namespace {

constexpr int32_t kAttrKind = 15;
constexpr double kDegrees = 57.29577951308232;
constexpr double kRadians = 0.017453292519943295;
constexpr uint8_t kOrderXYZ[3] = {0, 1, 2};

// One value for the whole process rather than one per surface. SnapModeForHit below does not read
// it; it asks GetSnapMode instead.
int32_t gSurfSnapMode = 3;

// The animation services are optional, so a missing table or a missing callback counts as not
// auto-keying.
bool AutoKeying() {
  const AnimationServices* a = GetAnimationServices();
  return a != nullptr && a->isAutoKeying != nullptr && a->isAutoKeying() != 0;
}

// Does not test AutoKeying itself: callers call it unconditionally and the service decides what to
// do. Without a service nothing happens and the attribute is simply set.
void KeyNow(CSurface* s, const int32_t* key, const void* value, int32_t qualifier) {
  const AnimationServices* a = GetAnimationServices();
  if (a != nullptr && a->setKeyAtCurrentTime != nullptr) a->setKeyAtCurrentTime(s, key, value, qualifier, 1);
}

// Null for handle 0, which is how the getters recognise a surface without a record and the setters
// notice a failed allocation.
TextureSpaceRecord* Space(MemHandle h) {
  return h != 0 ? static_cast<TextureSpaceRecord*>(MemHandleDref(h)) : nullptr;
}

// Zeroing alone would leave a scale of 0 and a null matrix, so scale and matrix are then set to
// the identity. Offset, scale and matrix thus match what the getters answer when there is no
// record at all.
void DefaultSpace(TextureSpaceRecord* t) {
  std::memset(t, 0, sizeof *t);
  t->mapCode = kTexOnDemandCode;
  t->scale[0] = t->scale[1] = 1.0;
  MatIdent(4, t->matrix);
}

}  // namespace

int32_t GetSurfSnapMode() { return gSurfSnapMode; }
void SetSurfSnapMode(int32_t mode) { gSurfSnapMode = mode; }

CSurface* AsSurface(CObject* object) { return dynamic_cast<CSurface*>(object); }

// ---- Life ----

CSurface::CSurface(const CSurface& source)
    : CGObj(source),
      SurfaceFields(),
      stateFlags(source.stateFlags),
      linkWord(source.linkWord),
      primitiveKind(source.primitiveKind),
      texCoordsStale(source.texCoordsStale) {
  // SurfaceFields is built afresh above rather than copied, so these members have to be carried
  // over one by one. The texture record is not among them; CloneSurfaceBase gives the copy its
  // own.
  surfaceFlags = source.surfaceFlags;
  settings[0] = source.settings[0];
  settings[1] = source.settings[1];
}

// Meant for a surface that owns nothing yet: the trim list and the texture handle are reset
// without dropping or releasing what they refer to.
void CSurface::InitGeoObj(TNode* parent) {
  stateFlags = kSurfStateInitial;
  SetTexCoordsStale(1);
  trims.clear();
  textureSpace = 0;
  primitiveKind = 0;
  CGObj::InitGeoObj(parent);
}

void CSurface::Delete() {
  // Most surfaces carry no trims; a closed document drops them by the thousand.
  if (!trims.empty()) DropAllTrims(this);
  trims.clear();
  // The handle is owned by this surface alone, so it is released here, and it is zeroed afterwards
  // so that a second Delete finds nothing to release.
  if (textureSpace != 0 && MemHandleValid(textureSpace)) MemHandleRelease(textureSpace);
  textureSpace = 0;
  CGObj::Delete();
}

CObject* CSurface::Clone() const { return CloneSurfaceAs(*this); }

void CSurface::CloneSurfaceBase(const CSurface& source) {
  // The copy shares nothing it would release: trims are children, caches belong to
  // the source's facets.
  trims.clear();
  polygonData = 0;
  std::fill(std::begin(cache), std::end(cache), 0u);
  textureSpace = 0;
  if (source.textureSpace == 0) return;
  double m[16];
  // Copying through the setters makes EnsureTextureSpace allocate a record for this copy, so the
  // two surfaces never release the same handle.
  source.GetTextureMatrix(m);
  SetTextureMatrix(m);
  double su, sv, ou, ov;
  source.GetTextureOffsetScale(&su, &sv, &ou, &ov);
  SetTextureOffsetScale(&su, &sv, &ou, &ov);
  SetSurfaceMapType(source.GetSurfaceMapType());
  // Each flag is written whether on or off, because the new record starts from kTexOnDemandCode
  // and not from the source's code.
  for (int32_t flag : {kTexFlag1, kTexFlag2, kTexFlag3}) SetTextureFlag(flag, source.GetTextureFlag(flag));
}

int32_t CSurface::SetClassDictEntry(DDNode* entry) {
  classDictEntry = entry;
  return 1;
}

int32_t CSurface::SetDictFieldCount(int32_t count) {
  dictFieldCount = count;
  return 1;
}

// ---- Stream record ----

int32_t CSurface::Write(int32_t mode) { return WriteSurfaceBase(mode); }
int32_t CSurface::Read(int32_t mode) { return ReadSurfaceBase(mode); }

// The order here is the file layout: object record, presence word, then if present the map code,
// matrix, offset and scale, and last the primitive kind. ReadSurfaceBase must take them in the
// same order. Returns 1 on failure, 0 on success.
int32_t CSurface::WriteSurfaceBase(int32_t mode) {
  if (WriteObjectRecord(this, mode) != 0) return 1;
  const TextureSpaceRecord* t = Space(textureSpace);
  const int32_t present = t != nullptr ? 1 : 0;
  if (WriteLongs(&present, 1) != 0) return 1;
  if (t != nullptr) {
    if (WriteLongs(&t->mapCode, 1) != 0 || WriteReals(t->matrix, 16) != 0 || WriteReals(t->offset, 2) != 0 ||
        WriteReals(t->scale, 2) != 0)
      return 1;
  }
  return WriteLongs(&primitiveKind, 1) != 0 ? 1 : 0;
}

// Each later addition to the record is read only from the stream version that introduced it, so a
// new field needs its own version test here. Returns 1 on failure, 0 on success.
int32_t CSurface::ReadSurfaceBase(int32_t mode) {
  if (ReadObjectRecord(this, mode) != 0) return 1;
  const int32_t version = GetCurrentStreamVersion();
  StreamRun run;
  int32_t failed = 0;
  if (version >= kTexSpaceFrom) {
    int32_t present = 0;
    failed = run.Longs(&present, 1);
    if (failed == 0 && present != 0) {
      TextureSpaceRecord t;
      // Fields that an older stream lacks keep these defaults, an offset of 0 and a scale of 1;
      // only the map code falls back to 0 instead.
      DefaultSpace(&t);
      t.mapCode = 0;
      failed = (version >= kTexSpaceCodeFrom ? run.Longs(&t.mapCode, 1) : 0) != 0 || run.Reals(t.matrix, 16) != 0 ||
               (version >= kTexSpaceOffsetFrom && (run.Reals(t.offset, 2) != 0 || run.Reals(t.scale, 2) != 0));
      // A NaN or infinity would spread into every texture coordinate computed from the record, so
      // one such value fails the whole read as bad stream data.
      bool finite = true;
      for (double x : t.matrix) finite = finite && std::isfinite(x);
      for (double x : {t.offset[0], t.offset[1], t.scale[0], t.scale[1]}) finite = finite && std::isfinite(x);
      if (failed == 0 && !finite) {
        ErrRecord record;
        record.severity = kSevError;
        record.code = record.subcode = kStreamErrBadData;
        ErrSet(kErrStreamIO, &record);
        failed = 1;
      }
      // The surface is touched only once the whole record has been read and checked. An existing
      // handle is reused, so reading into a surface that already has a record does not leak it.
      if (failed == 0) {
        if (textureSpace == 0) textureSpace = MemNewHandle(static_cast<int32_t>(sizeof t));
        if (textureSpace == 0) failed = 1;
        if (failed == 0) std::memcpy(MemHandleDref(textureSpace), &t, sizeof t);
      }
    }
  }
  if (failed == 0 && version >= kSurfPrimitiveFrom) failed = run.Longs(&primitiveKind, 1);
  SetTexCoordsStale(1);
  return failed != 0 ? 1 : 0;
}

// ---- Texture space ----

void CSurface::EnsureTextureSpace() {
  // May fail quietly: when memory runs out textureSpace stays 0, which is why each setter tests
  // Space again after calling this.
  if (textureSpace != 0) return;
  const MemHandle h = MemNewHandle(static_cast<int32_t>(sizeof(TextureSpaceRecord)));
  if (h == 0) return;
  DefaultSpace(Space(h));
  textureSpace = h;
}

void CSurface::SetTextureOffset(double u, double v) {
  SetTexCoordsStale(1);
  EnsureTextureSpace();
  if (TextureSpaceRecord* t = Space(textureSpace)) {
    t->offset[0] = u;
    t->offset[1] = v;
  }
}

void CSurface::SetTextureScaleU(double s) {
  SetTexCoordsStale(1);
  EnsureTextureSpace();
  if (TextureSpaceRecord* t = Space(textureSpace)) t->scale[0] = s;
}

void CSurface::SetTextureScaleV(double s) {
  SetTexCoordsStale(1);
  EnsureTextureSpace();
  if (TextureSpaceRecord* t = Space(textureSpace)) t->scale[1] = s;
}

int32_t CSurface::GetSurfaceMapType() const {
  const TextureSpaceRecord* t = Space(textureSpace);
  return t != nullptr ? TextureMapTypeFromCode(t->mapCode) : 0;
}

void CSurface::SetSurfaceMapType(int32_t type) {
  SetTexCoordsStale(1);
  EnsureTextureSpace();
  if (TextureSpaceRecord* t = Space(textureSpace)) {
    // A type outside 1..5 is stored as code 1. Only the low byte is replaced and bits 8 to 15,
    // with any flags there, survive: type 9 on a code of 0x1204 gives 0x1200 | 1 = 0x1201.
    const int32_t code = type >= 1 && type <= 5 ? TextureMapCodeFromType(type) : 1;
    t->mapCode = (t->mapCode & 0xff00) | code;
  }
}

// Scale comes before offset in the argument list, the reverse of the order in the stream record.
void CSurface::GetTextureOffsetScale(double* su, double* sv, double* ou, double* ov) const {
  const TextureSpaceRecord* t = Space(textureSpace);
  *su = t != nullptr ? t->scale[0] : 1.0;
  *sv = t != nullptr ? t->scale[1] : 1.0;
  *ou = t != nullptr ? t->offset[0] : 0.0;
  *ov = t != nullptr ? t->offset[1] : 0.0;
}

void CSurface::SetTextureOffsetScale(double* su, double* sv, double* ou, double* ov) {
  SetTexCoordsStale(1);
  EnsureTextureSpace();
  TextureSpaceRecord* t = Space(textureSpace);
  // The arguments are pointers so that, when no record could be made, the caller gets back the
  // defaults that really apply instead of the values it asked for.
  if (t == nullptr) {
    *su = *sv = 1.0;
    *ou = *ov = 0.0;
    return;
  }
  t->scale[0] = *su;
  t->scale[1] = *sv;
  t->offset[0] = *ou;
  t->offset[1] = *ov;
}

int32_t CSurface::GetTextureFlag(int32_t flag) const {
  const TextureSpaceRecord* t = Space(textureSpace);
  return t != nullptr && (t->mapCode & flag) != 0 ? 1 : 0;
}

// Makes a record even when a flag is being cleared, and unlike the other texture setters it does
// not mark the texture coordinates stale.
void CSurface::SetTextureFlag(int32_t flag, int32_t on) {
  EnsureTextureSpace();
  if (TextureSpaceRecord* t = Space(textureSpace)) t->mapCode = on != 0 ? (t->mapCode | flag) : (t->mapCode & ~flag);
}

void CSurface::SetTextureMatrix(const double* m) {
  SetTexCoordsStale(1);
  EnsureTextureSpace();
  if (TextureSpaceRecord* t = Space(textureSpace)) std::memcpy(t->matrix, m, sizeof t->matrix);
}

void CSurface::GetTextureMatrix(double* out) const {
  if (const TextureSpaceRecord* t = Space(textureSpace))
    std::memcpy(out, t->matrix, sizeof t->matrix);
  else
    MatIdent(4, out);
}

// The flags are set before the notification goes out, so whoever is told of the change already
// finds the surface marked.
void CSurface::EnterPropUpdate() {
  InvalidateObj();
  objFlags |= kObjChangedAndDirty;
  stateFlags |= kSurfStatePropUpdate;
  ModelNotifyObjChanged(this);
}

// ---- Attributes ----

int32_t CSurface::GetAttribute(const int32_t* key, void* out, int32_t qualifier) {
  // Only keys of kind 15 have their output typed here; a null argument or another kind is left for
  // the property list to judge.
  if (key == nullptr || out == nullptr || key[0] != kAttrKind) return PropertyListGet(this, key, out, qualifier);
  auto* reals = static_cast<double*>(out);
  auto* longs = static_cast<int32_t*>(out);
  double su, sv, ou, ov;
  GetTextureOffsetScale(&su, &sv, &ou, &ov);
  switch (key[1]) {
    case kSurfAttrTexOffset:
      reals[0] = ou;
      reals[1] = ov;
      reals[2] = 0.0;
      return 1;
    case kSurfAttrTexScaleU: reals[0] = su; return 1;
    case kSurfAttrTexScaleV: reals[0] = sv; return 1;
    case kSurfAttrMapType: longs[0] = GetSurfaceMapType(); return 1;
    case kSurfAttrTexFlag1: longs[0] = GetTextureFlag(kTexFlag1); return 1;
    case kSurfAttrTexFlag2: longs[0] = GetTextureFlag(kTexFlag2); return 1;
    case kSurfAttrTexFlag3: longs[0] = GetTextureFlag(kTexFlag3); return 1;
    case kSurfAttrTexOrientation: {
      double m[16], angles[3] = {0, 0, 0}, translation[3], scale[3];
      GetTextureMatrix(m);
      // Only the rotation is reported, in degrees; the translation and scale of the matrix are
      // worked out and dropped. An angle of 1.5708 radians comes out as about 90.
      MatDecompose(m, kOrderXYZ, angles, translation, scale);
      for (int k = 0; k < 3; ++k) reals[k] = angles[k] * kDegrees;
      return 1;
    }
    default: return GetObjProperty(key, out, qualifier);
  }
}

int32_t CSurface::SetAttribute(const int32_t* key, const void* value, int32_t qualifier) {
  if (key == nullptr || value == nullptr || key[0] != kAttrKind) return PropertyListSet(this, key, value, qualifier);
  const auto* reals = static_cast<const double*>(value);
  const auto* longs = static_cast<const int32_t*>(value);
  const int32_t id = key[1];
  // Called ahead of the setter, while the attribute still holds its old value; afterwards there
  // would be nothing to go back to. It records only while auto-keying, in an undo block of its
  // own.
  auto recordOld = [&] {
    if (!AutoKeying()) return;
    BeginBlockUndo(kUndoTextSurfaceChange);
    PostUndoUpdate();
    RecordAttributeUndo(this, kAttrKind, id, qualifier);
    EndBlockUndo();
  };
  switch (id) {
    case kSurfAttrTexOffset: {
      // Keyed as three numbers with a zero third, the same shape in which GetAttribute hands the
      // offset out.
      const double keyed[3] = {reals[0], reals[1], 0.0};
      KeyNow(this, key, keyed, qualifier);
      if (AutoKeying()) EnterPropUpdate();
      SetTextureOffset(reals[0], reals[1]);
      return 1;
    }
    case kSurfAttrTexScaleU:
    case kSurfAttrTexScaleV: {
      double su, sv, ou, ov;
      GetTextureOffsetScale(&su, &sv, &ou, &ov);
      const double current = id == kSurfAttrTexScaleU ? su : sv;
      // An unchanged scale counts as success but makes no key and marks nothing as changed.
      if (FpCmp(reals[0], current) == 0) return 1;
      KeyNow(this, key, reals, qualifier);
      if (id == kSurfAttrTexScaleU)
        SetTextureScaleU(reals[0]);
      else
        SetTextureScaleV(reals[0]);
      if (AutoKeying()) EnterPropUpdate();
      return 1;
    }
    case kSurfAttrMapType:
      recordOld();
      SetSurfaceMapType(longs[0]);
      ModelNotifyObjChanged(this);
      EnterPropUpdate();
      return 1;
    case kSurfAttrTexFlag1:
    case kSurfAttrTexFlag2:
    case kSurfAttrTexFlag3: {
      recordOld();
      const int32_t flag = id == kSurfAttrTexFlag1 ? kTexFlag1 : id == kSurfAttrTexFlag2 ? kTexFlag2 : kTexFlag3;
      SetTextureFlag(flag, longs[0]);
      ModelNotifyObjChanged(this);
      // Flags 1 and 2 always start a property update; flag 3 does so only while auto-keying and
      // otherwise just sends the notification.
      if (id != kSurfAttrTexFlag3 || AutoKeying()) EnterPropUpdate();
      return 1;
    }
    case kSurfAttrTexOrientation: {
      KeyNow(this, key, reals, qualifier);
      if (AutoKeying()) EnterPropUpdate();
      double angles[3], m[16];
      for (int k = 0; k < 3; ++k) angles[k] = reals[k] * kRadians;
      // The matrix is built from the angles alone and replaces the old one entirely, so a
      // translation or scale held in the previous texture matrix does not survive setting the
      // orientation.
      MatFromEuler(m, kOrderXYZ, angles, nullptr, nullptr);
      SetTextureMatrix(m);
      return 1;
    }
    default: return SetObjProperty(key, value, qualifier);
  }
}

// ---- Drawing and picking ----

void CSurface::DrawGeometry() {
  CGObj::DrawGeometry();
  SendBoundsToDriver();
}

// With a texture record the renderer gets box, world matrix, texture matrix, offsets and map code;
// without one it gets the stored bounds and null texture pointers, and only then is the material
// link refreshed.
void CSurface::SendBoundsToDriver() {
  double world[16];
  GetWorldMatrix(world);
  const TextureSpaceRecord* t = Space(textureSpace);
  if (t != nullptr) {
    double box[6];
    std::copy(bounds, bounds + 6, box);
    if (open != 0) {
      // The box of the points as they are, not of the last drawing.
      const int32_t wasOpen = open;
      // AddToBounds is virtual and may answer differently for an open object, so the surface poses
      // as closed for the call and the old value is put back right after.
      open = 0;
      // An inside-out box, so that the first point added sets both ends: for x = 5 the minimum of
      // 1e30 and 5 and the maximum of -1e30 and 5 are both 5.
      box[0] = box[1] = box[2] = 1e30;
      box[3] = box[4] = box[5] = -1e30;
      AddToBounds(0, box);
      open = wasOpen;
    }
    const double offsetScale[4] = {t->offset[0], t->offset[1], t->scale[0], t->scale[1]};
    Rdr(&RenderServices::setObjectFrame, static_cast<const double*>(box), static_cast<const double*>(box),
        static_cast<const double*>(world), static_cast<const void*>(t->matrix),
        static_cast<const void*>(offsetScale), t->mapCode);
    return;
  }
  Rdr(&RenderServices::setObjectFrame, static_cast<const double*>(bounds), static_cast<const double*>(bounds),
      static_cast<const double*>(world), static_cast<const void*>(nullptr), static_cast<const void*>(nullptr), 1);
  if (auto* m = dynamic_cast<Link*>(material)) m->Refresh();
}

int32_t CSurface::SnapModeForHit(int32_t) { return GetSnapMode(); }

void CSurface::ResetFrame(const double* plane) {
  // Works on a copy of the list, so the loop stays valid even if resetting or reversing a trim
  // changes trims. Ids that no longer lead to a graphic object are skipped.
  for (ObjectId id : std::vector<ObjectId>(trims)) {
    auto* trim = dynamic_cast<CGObj*>(static_cast<CObject*>(ObjectFromId(id)));
    if (trim == nullptr) continue;
    trim->ResetFrame(plane);
    if (auto* curve = dynamic_cast<CCurve*>(trim)) curve->Reverse();
  }
}

// Tries the exact pixel first, then a small square around it, and turns the pixel that hit into a
// world point. On a miss it returns 0 and leaves world untouched.
int32_t CSurface::PickPoint(int32_t screen, double* world, double*, double*, int32_t* index) {
  // The screen point packs x in the low 16 bits and y in the high 16, both signed, so positions
  // left of or above the window survive: 0xFFFE0005 is x = 5, y = -2.
  const int32_t x = static_cast<int16_t>(screen & 0xffff);
  const int32_t y = static_cast<int16_t>((static_cast<uint32_t>(screen) >> 16) & 0xffff);
  int32_t pixel[2] = {x, y};
  if (Rdr(&RenderServices::pickObject, static_cast<const int32_t*>(pixel)) != objNumber) {
    if (index != nullptr) *index = -1;
    bool found = false;
    // The square runs from -radius to radius - 1, so a radius of 3 around x = 100 covers 97 to
    // 102. The first hit in scan order wins, which need not be the one nearest the cursor.
    for (int32_t px = x - kSurfPickRadius; px <= x + kSurfPickRadius - 1 && !found; ++px)
      for (int32_t py = y - kSurfPickRadius; py <= y + kSurfPickRadius - 1 && !found; ++py) {
        const int32_t probe[2] = {px, py};
        if (Rdr(&RenderServices::pickObject, probe) == objNumber) {
          pixel[0] = px;
          pixel[1] = py;
          found = true;
        }
      }
    if (!found) return 0;
  }
  // Depth is read at the pixel that hit, not at the one asked for; otherwise a near miss would
  // take the depth of whatever lies behind or beside the surface.
  const double depth = Rdr(&RenderServices::getDepthAt, static_cast<const int32_t*>(pixel));
  const double view[3] = {static_cast<double>(pixel[0]), static_cast<double>(pixel[1]), depth};
  ScreenPointToWorld(view, world);
  return 1;
}

// Far larger than any ordinary distance, so a search for the nearest object passes over a surface
// that does not measure itself.
double CSurface::DistanceTo(const double*, double*) { return 1e30; }
int32_t CSurface::PickHandle(int32_t, double*, int32_t*) { return 0; }
int32_t CSurface::SnapParams(double*, double*, const double*, double*) { return 0; }
int32_t CSurface::GetEditFrame(int32_t, double, double, int32_t, double*, double*, double*) { return 0; }

int32_t CSurface::InsertControlPoint(double, double, int32_t* index) {
  if (index != nullptr) *index = -1;
  return 0;
}

// Forwards to the shorter virtual form and ignores the extra arguments, so a class that overrides
// only that one serves both calls.
int32_t CSurface::InsertControlPoint(int32_t, double u, double v, const double*, int32_t* index) {
  return InsertControlPoint(u, v, index);
}

int32_t CSurface::RemoveControlPoint(int32_t) { return 0; }

void CSurface::EvalPoint(double, double, double* out) { out[0] = out[1] = out[2] = 0.0; }
// A zero tangent has no direction, so callers must not normalise it or build a normal from it
// without checking its length.
void CSurface::EvalTangentU(double, double, double* out) { out[0] = out[1] = out[2] = 0.0; }
void CSurface::EvalTangentV(double, double, double* out) { out[0] = out[1] = out[2] = 0.0; }

// Lighter than EnterPropUpdate: it neither invalidates the object nor sets kSurfStatePropUpdate.
void CSurface::NoteChanged() {
  ModelNotifyObjChanged(this);
  objFlags |= kObjChangedAndDirty;
}

// The subject borrows the surface's texture handle rather than copying the record, so it must not
// outlive the surface or release the handle. The surface is closed during the bounds call for the
// same reason as in SendBoundsToDriver.
TextureSubject TextureSubjectOf(CSurface* surface) {
  TextureSubject subject;
  subject.object = surface;
  subject.space = surface->textureSpace;
  const int32_t wasOpen = surface->open;
  surface->open = 0;
  surface->AddToBounds(0, subject.bounds);
  surface->open = wasOpen;
  return subject;
}
