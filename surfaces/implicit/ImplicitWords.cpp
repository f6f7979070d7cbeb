/*
 * Turns curves into implicit surfaces for script words, and adds curves to a surface that exists.
 * The curves come from the selection, either at once or through the pending list gPending, which
 * is opened, matched with the selection, then built or dropped. Both routes take a curve from its
 * parent, give it a matrix in the surface's frame, adopt it, link a field source for it and
 * rebuild. Undo records kept in a memory handle swap their matrices with the profiles, so one
 * record serves undo and redo.
 */
#include "surfaces/implicit/ImplicitWords.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

#include "core/BlockUndo.h"
#include "curves/CCurve.h"
#include "model/objects/CGLink.h"
#include "model/document/CGModel.h"
#include "model/editing/CGSelect.h"
#include "model/GeometryHelpers.h"
#include "model/document/ModelServices.h"
#include "model/services/ObjectTracks.h"
#include "model/objects/ObjectViewMatrices.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Mat.h"
#include "platform/korvath/ObjectRegistry.h"
#include "script/Registration.h"
#include "surfaces/implicit/CImplicitSurf.h"
#include "surfaces/meshes/FaceList.h"
#include "surfaces/SurfaceRecordOps.h"
#include "surfaces/SurfaceRecords.h"

namespace {

constexpr int16_t kUndoTextBuild = 629;
constexpr int16_t kUndoTextChange = 630;
constexpr int32_t kAlertAlreadyProfile = 21;
constexpr int32_t kErrNoProfileList = 32;
constexpr int32_t kTextureMapImplicit = 3;
constexpr double kDefaultRadius = 0.1;
constexpr double kDefaultBlend = 1.0;

struct ProfileListRecord {
  int32_t mark;
  int32_t sign;
  CCurve* profile;
  ObjectId profileId;
  double radius;
  double blend;
};

// What one profile needs to go back where it was; a step's data is a handle of them.
struct ProfileUndoRecord {
  int32_t added;  // 1: added to a surface that existed
  // radius, blend and sign are filled in when added is 1, as redo then makes a new field source
  // from them; for a new surface they stay zero, because its sources remain on the surface.
  double radius;
  double blend;
  int16_t sign;
  CCurve* profile;
  ObjectId profileId;
  // The local matrix to put in at the next swap: the old one before an undo, the one under the
  // surface before a redo.
  double matrix[16];
  // What the profile's keyed placement was multiplied by when it joined the surface.
  double trackChange[16];
  TNode* oldParent;
  ObjectId oldParentId;
  int32_t oldPosition;
};

// Null while no list is open. Its curve pointers may outlive the curves, which is why each entry
// carries an id for Alive.
std::vector<ProfileListRecord>* gPending = nullptr;

bool Alive(const CObject* o, ObjectId id) { return o != nullptr && ValidObjectRef(o, id); }

void LocalToWorldOf(CGObj* o, double* m) {
  if (o->GetLocalToWorldMatrix(m) == 0) o->GetWorldMatrix(m);
}

bool IsProfile(const CCurve* c) { return c->ownerRole == kRoleImplicitSource && (c->linkFlags & kLinkInternal) != 0; }

void Unmark(CCurve* c) {
  c->linkFlags &= ~(kLinkFixed | kLinkInternal);
  c->curveOwner = nullptr;
  c->ownerRole = 0;
  c->curveFlags &= ~kCurveShapeChanged;
}

void Mark(CCurve* c, CImplicitSurf* s) {
  c->linkFlags |= kLinkFixed | kLinkInternal;
  c->curveOwner = s;
  c->ownerRole = kRoleImplicitSource;
}

// The profile takes a new local matrix; its keyed rotations and path go along, so
// that its animation stays where it was in the world. The change goes to the record.
void PlaceProfile(CCurve* c, const double* local, double* change) {
  double inverse[16];
  MatIdent(4, change);
  // With row vectors, change = inverse(old local) * new local, so old local * change gives the new
  // one. If the old matrix has no inverse, change stays the identity while the new matrix still
  // goes in.
  if (MatInvert(4, c->localMatrix, inverse) == 0) MatMul(4, inverse, local, change);
  MatCopy(4, local, c->localMatrix);
  TransformObjectPlacementTracks(c, change);
}

// Exchanging instead of copying lets the same call serve undo and redo: kept then holds the matrix
// for the way back.
void SwapMatrix(CCurve* c, double* kept) {
  double m[16];
  MatCopy(4, c->localMatrix, m);
  MatCopy(4, kept, c->localMatrix);
  MatCopy(4, m, kept);
  c->objFlags |= kObjChangedAndDirty;
}

// Undo takes the keyed placement back out of the surface's frame; redo puts it in.
void RetrackProfile(CCurve* c, const double* change, bool back) {
  double inverse[16];
  if (!back) TransformObjectPlacementTracks(c, change);
  else if (MatInvert(4, change, inverse) == 0) TransformObjectPlacementTracks(c, inverse);
}

// Returns a copy, so callers that swap matrices must hand it to StoreRecords. A zero or invalid
// handle gives an empty list.
std::vector<ProfileUndoRecord> RecordsOf(uint32_t data) {
  std::vector<ProfileUndoRecord> out;
  if (data == 0 || !MemHandleValid(data)) return out;
  out.resize(static_cast<size_t>(MemHandleSize(data)) / sizeof(ProfileUndoRecord));
  std::memcpy(out.data(), MemHandleDref(data), out.size() * sizeof(ProfileUndoRecord));
  return out;
}
void StoreRecords(uint32_t data, const std::vector<ProfileUndoRecord>& records) {
  if (data != 0 && MemHandleValid(data))
    std::memcpy(MemHandleDref(data), records.data(), records.size() * sizeof(ProfileUndoRecord));
}

// Puts the profiles back under their old parents, then either drops the added source or takes the
// whole new surface out of the model. *owned becomes 1 for a detached surface; RedoProfiles sets
// it to 0 again.
void UndoProfiles(CObject* target, uint32_t* data, int32_t* owned) {
  auto* s = dynamic_cast<CImplicitSurf*>(target);
  if (s == nullptr || data == nullptr) return;
  std::vector<ProfileUndoRecord> records = RecordsOf(*data);
  bool added = false;
  for (ProfileUndoRecord& r : records) {
    if (!Alive(r.profile, r.profileId)) continue;
    Unmark(r.profile);
    r.profile->Detach(nullptr, nullptr);
    // The old parent may be gone by now; the object root takes the profile then.
    TNode* back = r.oldParent != nullptr && ValidObjectRef(r.oldParent, r.oldParentId) ? r.oldParent : ModelObjectRoot();
    if (back != nullptr) r.profile->Attach(back, r.oldPosition);
    SwapMatrix(r.profile, r.matrix);
    RetrackProfile(r.profile, r.trackChange, true);
    if (r.added != 0) {
      s->RemoveSource(r.profile);
      added = true;
      break;
    }
  }
  // The swaps changed the copies alone; without this a redo would start from the wrong matrices.
  StoreRecords(*data, records);
  if (!added) {
    ModelDeselectObj(s);
    s->Detach(nullptr, nullptr);
    *owned = 1;
  } else {
    s->changeFlags |= kImplicitRebuildDue;
    s->NoteChanged();
  }
  UpdateModel();
}

void RedoProfiles(CObject* target, uint32_t* data, int32_t* owned) {
  auto* s = dynamic_cast<CImplicitSurf*>(target);
  if (s == nullptr || data == nullptr) return;
  std::vector<ProfileUndoRecord> records = RecordsOf(*data);
  bool added = false;
  for (ProfileUndoRecord& r : records) {
    if (!Alive(r.profile, r.profileId)) continue;
    r.profile->Detach(nullptr, nullptr);
    Mark(r.profile, s);
    r.profile->Attach(s, kAttachLast);
    SwapMatrix(r.profile, r.matrix);
    RetrackProfile(r.profile, r.trackChange, false);
    if (r.added != 0) {
      // Undo removed the source, so a new one is made from the recorded values and goes to the
      // head of the list, as when the profile was first added.
      auto* source = CObject::New<ImplicitFieldSource>();
      if (source != nullptr) {
        source->SetupSource(s, r.profile, s->threshold, r.radius, r.blend, r.sign);
        source->next = s->sources;
        s->sources = source;
        ++s->sourceCount;
      }
      added = true;
      break;
    }
  }
  StoreRecords(*data, records);
  if (!added) {
    *owned = 0;
    if (s->parent == nullptr) s->ReAttachObj();
    if (s->parent == nullptr && ModelObjectRoot() != nullptr) s->Attach(ModelObjectRoot(), kAttachLast);
  }
  s->changeFlags |= kImplicitRebuildDue;
  s->NoteChanged();
  UpdateModel();
}

void FreeProfiles(CObject*, uint32_t* data, int32_t*) {
  if (data != nullptr && *data != 0 && MemHandleValid(*data)) MemHandleRelease(*data);
  if (data != nullptr) *data = 0;
}

// Records the profile and detaches it. Must run before PlaceProfile, since it keeps the matrix the
// profile has now, and after the world matrix is read, since that depends on the parent.
ProfileUndoRecord TakeProfile(CCurve* c, int32_t added) {
  ProfileUndoRecord r{};
  r.added = added;
  r.profile = c;
  r.profileId = RegisterObject(c);
  MatCopy(4, c->localMatrix, r.matrix);
  MatIdent(4, r.trackChange);
  TNode* parent = nullptr;
  int32_t position = 0;
  r.oldParent = c->parent;
  r.oldParentId = c->parent != nullptr ? RegisterObject(c->parent) : 0;
  c->Detach(&parent, &position);
  r.oldPosition = position;
  return r;
}

MemHandle HandleOf(const std::vector<ProfileUndoRecord>& records) {
  const MemHandle h = MemNewHandle(static_cast<int32_t>(records.size() * sizeof(ProfileUndoRecord)));
  if (h != 0) std::memcpy(MemHandleDref(h), records.data(), records.size() * sizeof(ProfileUndoRecord));
  return h;
}

// The surface's origin moves to the middle of its mesh, its profiles staying put;
// shift is what their local matrices were multiplied by.
void CentreOnMesh(CImplicitSurf* s, double* shift) {
  // Stays the identity without a mesh, so the caller can multiply by it either way.
  MatIdent(4, shift);
  if (s->mesh == 0) return;
  void* r = MemHandleDref(s->mesh);
  double box[6];
  // The record's box may hold the object's box: the points decide.
  PointsBounds(GetMeshPoints(r), MeshVertexCount(r), box);
  // A mesh running from x = 2 to 6 gives c[0] = 4: its points then run from -2 to 2, the surface's
  // own x goes up by 4, its children's down by 4, and shift[12] is -4.
  const double c[3] = {0.5 * (box[0] + box[3]), 0.5 * (box[1] + box[4]), 0.5 * (box[2] + box[5])};
  double* points = GetMeshPoints(r);
  for (int32_t i = 0; i < MeshVertexCount(r); ++i)
    for (int k = 0; k < 3; ++k) points[3 * i + k] -= c[k];
  for (int k = 0; k < 3; ++k) {
    box[k] -= c[k];
    box[k + 3] -= c[k];
    s->localMatrix[12 + k] += c[k];
  }
  std::memcpy(static_cast<uint8_t*>(r) + kMeshOffBounds, box, sizeof box);
  for (int k = 0; k < 3; ++k) shift[12 + k] = -c[k];
  for (TNode* n = s->firstChild; n != nullptr; n = n->next)
    if (auto* child = dynamic_cast<CGObj*>(n)) {
      for (int k = 0; k < 3; ++k) child->localMatrix[12 + k] -= c[k];
      TransformObjectPlacementTracks(child, shift);
      UpdateObjMatrix(child);
    }
  UpdateObjMatrix(s);
}

}  // namespace

// Uses the list's live curves that are not yet profiles and returns the new surface, or null when
// no such curve is left, there is no model or object root, or the surface can't be made. The whole
// build is one undo step.
static CImplicitSurf* BuildImplicitSurface(std::vector<ProfileListRecord>& list) {
  CGModel* model = GetCurrentModel();
  std::vector<ProfileListRecord> usable;
  for (const ProfileListRecord& r : list)
    if (Alive(r.profile, r.profileId) && !IsProfile(r.profile)) usable.push_back(r);
  if (model == nullptr || model->objectRoot == nullptr || usable.empty()) return nullptr;
  BeginBlockUndo(kUndoTextBuild);
  auto* s = CObject::New<CImplicitSurf>();
  if (s == nullptr) {
    EndBlockUndo();
    return nullptr;
  }
  s->InitImplicit(model->objectRoot, kImplicitBuildThreshold);
  // A list with no positive entry gets its first one turned positive: signs -2, -2 become 1, -2.
  if (std::none_of(usable.begin(), usable.end(), [](const ProfileListRecord& r) { return r.sign > 0; }))
    usable.front().sign = 1;
  std::vector<ProfileUndoRecord> undo;
  ImplicitFieldSource* head = nullptr;
  for (const ProfileListRecord& r : usable) {
    // Made before the profile is touched, so a failure leaves this curve and the later ones in
    // place and the surface is built from the earlier ones.
    auto* source = CObject::New<ImplicitFieldSource>();
    if (source == nullptr) break;
    ModelNotifyObjChanged(r.profile);
    double world[16];
    LocalToWorldOf(r.profile, world);
    undo.push_back(TakeProfile(r.profile, 0));
    // The surface is set up with the object root, so the profile's world matrix serves as its
    // local one.
    PlaceProfile(r.profile, world, undo.back().trackChange);
    s->AdoptProfile(r.profile);
    source->SetupSource(s, r.profile, kImplicitBuildThreshold, r.radius, r.blend, static_cast<int16_t>(r.sign));
    source->next = head;
    head = source;
  }
  s->SetFieldSources(head);
  s->SelectObj(0);
  s->Rebuild();
  s->objFlags |= kObjChangedAndDirty;
  double shift[16];
  // Comes after Rebuild, because it measures s->mesh.
  CentreOnMesh(s, shift);
  for (ProfileUndoRecord& u : undo) {
    double both[16];
    // The tracks were changed twice, by the placement and by the shift; the record keeps the
    // product so that one transform undoes both. The recorded matrix needs no update, as undo
    // swaps in the current one.
    MatMul(4, u.trackChange, shift, both);
    MatCopy(4, both, u.trackChange);
  }
  s->SetSurfaceMapType(kTextureMapImplicit);
  const MemHandle data = HandleOf(undo);
  AddBlockUndoStep(s, data, &RedoProfiles, &UndoProfiles, &FreeProfiles, kUndoTextChange, 0, 0);
  PostUndoUpdate();
  EndBlockUndo();
  s->Activate();
  return s;
}

namespace {

// The selected curves (point objects too) and, for each, its curve children.
void VisitSelectedCurves(CGModel* model, std::vector<CCurve*>* out) {
  if (model->selection == nullptr) return;
  std::vector<CGObj*> selected;
  model->selection->ForEachSelected([](CGObj* o, void* user) { static_cast<std::vector<CGObj*>*>(user)->push_back(o); },
                                    &selected);
  for (CGObj* o : selected)
    if (auto* c = dynamic_cast<CCurve*>(o)) out->push_back(c);
}

bool Companion(const CGObj* o) {
  const TypeTag t = o->GetTag();
  return t == MakeTag("OLGT") || t == MakeTag("GEOV");
}

ScriptResult MakeImplicitSurfaceWord(ScriptCall&) {
  CGModel* model = GetCurrentModel();
  if (model == nullptr) return {};
  std::vector<CCurve*> curves;
  VisitSelectedCurves(model, &curves);
  std::vector<ProfileListRecord> list;
  for (CCurve* c : curves)
    if (!Companion(c)) list.push_back({1, 1, c, RegisterObject(c), kDefaultRadius, kDefaultBlend});
  if (ErrGet(kErrMemory) != 0) {
    PostError(kErrTools, kErrNoProfileList);
    return {};
  }
  BuildImplicitSurface(list);
  UpdateModel();
  return {};
}

ScriptResult BeginISurfWord(ScriptCall&) {
  if (gPending == nullptr) gPending = new std::vector<ProfileListRecord>();
  gPending->clear();
  return {};
}

// Marks a curve's entry or adds one, then does the same for its curve children. A companion or an
// existing profile ends the walk there, so its children are not reached. A curve met twice, by
// itself and through its parent, gets one entry.
void FollowSelection(CGModel* model, CCurve* c, double radius, double blend, int32_t sign, bool* redraw) {
  if (Companion(c)) return;
  if (IsProfile(c)) {
    if (model->selection != nullptr) model->selection->DeselectObj(c);
    PostAlert(kAlertAlreadyProfile);
    *redraw = true;
    return;
  }
  auto found = std::find_if(gPending->begin(), gPending->end(),
                            [c](const ProfileListRecord& r) { return r.profile == c && Alive(r.profile, r.profileId); });
  if (found != gPending->end()) found->mark = 1;
  else gPending->push_back({1, sign >= 0 ? 2 : -2, c, RegisterObject(c), radius, blend});
  for (TNode* n = c->firstChild; n != nullptr; n = n->next)
    if (auto* child = dynamic_cast<CCurve*>(n)) FollowSelection(model, child, radius, blend, sign, redraw);
}

// Makes the list match the selection. With A and B listed and B and C selected, A goes, B keeps
// its old radius, blend and sign, and C comes in with the new ones. Bad numbers return before any
// mark is cleared, leaving the list as it was.
ScriptResult AddSelectedISurfProfilesWord(ScriptCall& call) {
  CGModel* model = GetCurrentModel();
  if (model == nullptr || gPending == nullptr) return {};
  double radius = 0, blend = 0;
  if (!call.RealIn(0, -kScriptCoordinateLimit, kScriptCoordinateLimit, &radius) || !call.RealIn(1, -1e9, 1e9, &blend))
    return {};
  const int32_t sign = call.Long(2);
  for (ProfileListRecord& r : *gPending) r.mark = 0;
  // Collected first, because FollowSelection may deselect curves on the way.
  std::vector<CCurve*> curves;
  VisitSelectedCurves(model, &curves);
  bool redraw = false;
  for (CCurve* c : curves) FollowSelection(model, c, radius, blend, sign, &redraw);
  gPending->erase(std::remove_if(gPending->begin(), gPending->end(), [](const ProfileListRecord& r) { return r.mark == 0; }),
                  gPending->end());
  if (redraw) UpdateModel();
  return {};
}

ScriptResult BuildISurfWord(ScriptCall&) {
  if (gPending == nullptr) return {};
  BuildImplicitSurface(*gPending);
  UpdateModel();
  delete gPending;
  gPending = nullptr;
  return {};
}

ScriptResult EndISurfWord(ScriptCall&) {
  delete gPending;
  gPending = nullptr;
  return {};
}

// Adds the pending curves to the first implicit surface found in the selection, with one undo step
// each inside one block. The list stays open afterwards.
ScriptResult AddProfilesToISurfWord(ScriptCall&) {
  CGModel* model = GetCurrentModel();
  if (model == nullptr || model->selection == nullptr || gPending == nullptr || gPending->empty()) return {};
  CImplicitSurf* s = nullptr;
  for (int32_t i = 0; i < (1 << 20) && s == nullptr; ++i) {
    CGObj* o = model->selection->GetSelectedObj(i);
    if (o == nullptr) break;
    s = dynamic_cast<CImplicitSurf*>(o);
    if (o == model->selection->GetSelectedObj(-1)) break;
  }
  if (s == nullptr) return {};
  const bool live = (s->buildFlags & kImplicitLiveBuild) != 0;
  // Live building is off while the profiles go in, as each is followed by an explicit Rebuild;
  // SetAttribute turns it on again at the end.
  s->buildFlags &= ~kImplicitLiveBuild;
  BeginBlockUndo(kUndoTextChange);
  PostUndoUpdate();
  double toSurface[16];
  if (s->GetWorldToLocalMatrix(toSurface) == 0) {
    double w[16];
    s->GetWorldMatrix(w);
    MatInvert(4, w, toSurface);
  }
  for (const ProfileListRecord& r : *gPending) {
    if (!Alive(r.profile, r.profileId) || IsProfile(r.profile) || r.profile == static_cast<CGObj*>(s)) continue;
    auto* source = CObject::New<ImplicitFieldSource>();
    if (source == nullptr) continue;
    double world[16], placed[16];
    LocalToWorldOf(r.profile, world);
    ProfileUndoRecord u = TakeProfile(r.profile, 1);
    u.radius = r.radius;
    u.blend = r.blend;
    u.sign = static_cast<int16_t>(r.sign);
    // World first, then into the surface's frame: a curve at world x = 7 under an unrotated,
    // unscaled surface at x = 5 gets local x = 2.
    MatMul(4, world, toSurface, placed);
    PlaceProfile(r.profile, placed, u.trackChange);
    s->AdoptProfile(r.profile);
    source->SetupSource(s, r.profile, s->threshold, r.radius, r.blend, static_cast<int16_t>(r.sign));
    source->next = s->sources;
    s->sources = source;
    ++s->sourceCount;
    s->SelectObj(0);
    s->Rebuild();
    s->objFlags |= kObjChangedAndDirty;
    const MemHandle data = HandleOf({u});
    AddBlockUndoStep(s, data, &RedoProfiles, &UndoProfiles, &FreeProfiles, kUndoTextChange, 0, 0);
    PostUndoUpdate();
  }
  EndBlockUndo();
  if (live) {
    const int32_t key[2] = {15, kImplicitAttrLiveBuild}, on = 1;
    s->SetAttribute(key, &on, 0);
  }
  UpdateModel();
  return {};
}

const ScriptNativeBinding kImplicitWords[] = {
    {"MakeImplicitSurface", MakeImplicitSurfaceWord},
    {"BeginISurf", BeginISurfWord},
    {"AddSelectedISurfProfiles", AddSelectedISurfProfilesWord},
    {"BuildISurf", BuildISurfWord},
    {"EndISurf", EndISurfWord},
    {"AddProfilesToISurf", AddProfilesToISurfWord},
};

}  // namespace

void InstallImplicitWords() { BindScriptNatives(kImplicitWords, static_cast<int32_t>(std::size(kImplicitWords))); }

void RemoveImplicitWords() {
  UnbindScriptNatives(kImplicitWords, static_cast<int32_t>(std::size(kImplicitWords)));
  // Frees a list that a script opened and left open.
  delete gPending;
  gPending = nullptr;
}
