/*
 * Keeps each material paired with one owned shader entry and routes changes of look through that
 * entry, whose instance Refresh hands to the renderer. The material and its entry carry the same
 * name, so SetCaption writes both and then publishes a link note. SetShader exchanges entries,
 * either deleting the old one or parking it in an undo step as a registered object id. After a
 * read, the group's ResolveRefs turns the stored reference id into the current material, or makes
 * a fixed default one. Activate and Detach keep the model's current material in step with the
 * group.
 */
#include "model/views/CGMaterial.h"

#include <cstring>

#include "core/BlockUndo.h"
#include "core/Journal.h"
#include "core/ObjectFactory.h"
#include "model/document/CGModel.h"
#include "model/objects/CGObj.h"
#include "model/document/LinkNote.h"
#include "model/ModelErrors.h"
#include "model/services/RenderServices.h"
#include "model/views/ShaderEntry.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Memory.h"
#include "platform/korvath/ObjectRegistry.h"
#include "platform/korvath/Stream.h"
#include "platform/korvath/Text.h"
#include "platform/korvath/Trace.h"
#include "platform/korvath/VarSet.h"

namespace {

void Trace(const char* text) {
  TraceString(text);
  TraceEndMarker();
}

ShaderEntry* EntryOf(CObject* object) { return dynamic_cast<ShaderEntry*>(object); }

// Undo steps hold an entry as an object id, not a pointer. Zero, an id that is no longer valid or
// an object of another class gives null.
ShaderEntry* EntryFromData(uint32_t data) {
  return data != 0 && ValidObjectId(data) ? EntryOf(static_cast<CObject*>(ObjectFromId(data))) : nullptr;
}

void LoadName(int32_t id, char* name) {
  name[0] = '\0';
  UtlLoadString(id, name, kLinkNameSize);
}

// info starts zeroed, so a renderer that fills in nothing counts as not eight-bit.
bool EightBitDisplay() {
  RdrInfo info{};
  Rdr(&RenderServices::getInfo, &info);
  return info.bitsPerPixel == 8;
}

// The objects that use the material show its new look.
void UpdateMaterialObjects(CGModel* model, CGMaterial* material) {
  // Walks the whole object tree, because an object using the material can sit at any depth; the
  // objects are only flagged here, and the caller refreshes the model.
  if (model == nullptr || model->objectRoot == nullptr) return;
  struct Walk {
    static void Visit(TNode* node, CGMaterial* m) {
      for (TNode* c = node->firstChild; IsNodeLink(c); c = c->next) {
        if (auto* obj = dynamic_cast<CGObj*>(c); obj != nullptr && obj->material == m) obj->objFlags |= kObjChanged;
        Visit(c, m);
      }
    }
  };
  Walk::Visit(model->objectRoot, material);
}

// Serves as both undo and redo, since it exchanges the material's entry with the step's. If the
// material has B and the step A, undo leaves the material with A and the step with B, and redo
// swaps them back.
void SwapMaterialShader(CObject* target, uint32_t* data, int32_t*) {
  auto* material = dynamic_cast<CGMaterial*>(target);
  if (material == nullptr) return;
  // The held entry must be fetched before *data is overwritten with the outgoing entry's id.
  ShaderEntry* held = EntryFromData(*data);
  *data = material->shader != nullptr ? RegisterObject(material->shader) : 0;
  material->shader = held;
  if (held == nullptr) return;
  // The restored entry is already in place, so SetCaption gives the material that entry's old name
  // and leaves the outgoing entry's name alone.
  material->SetCaption(held->GetName());
  material->Refresh();
  if (CGModel* model = GetCurrentModel()) {
    UpdateMaterialObjects(model, material);
    model->Refresh();
  }
}

// The step owns whichever entry it holds when it is dropped: the replaced one after a do or redo,
// the newer one after an undo. Clearing the id keeps a second call from deleting it again.
void FreeMaterialShader(CObject*, uint32_t* data, int32_t*) {
  if (ShaderEntry* held = EntryFromData(*data)) held->Delete();
  *data = 0;
}

// The catalog keeps its own entry; the caller owns the copy.
ShaderEntry* CopyDefaultSurfaceEntry() {
  ShaderEntry* entry = EntryOf(Rdr(&RenderServices::catalogDefaultShader));
  return entry != nullptr ? entry->Copy() : nullptr;
}

}  // namespace

// ---- CGMaterial -------------------------------------------------------------------------------

void CGMaterial::Init() { InitMaterial(nullptr); }

// The entry is made first so that SetCaption can name it too, and attaching comes last because
// Attach publishes and refreshes only when there is an entry.
void CGMaterial::InitMaterial(TNode* parent) {
  Trace("IGMaterial");
  shader = CopyDefaultSurfaceEntry();
  CGLink::Init();
  char name[kLinkNameSize];
  LoadName(kMaterialNameString, name);
  SetCaption(name);
  refId = OwnRefId(this);
  if (parent != nullptr) Attach(parent, kAttachLast);
  Trace("IGMaterial");
}

// A fixed material, such as the group's default, refuses to go. Otherwise the model's and the
// group's pointers to it are cleared before the base class deletes the link, so neither is left
// dangling.
void CGMaterial::Delete() {
  Trace("CGMaterial::Dispose");
  if ((linkFlags & kLinkFixed) != 0) return;
  if (CGModel* model = GetCurrentModel(); model != nullptr && model->currentMaterial == this)
    model->currentMaterial = nullptr;
  if (auto* group = dynamic_cast<CGMatrGp*>(parent); group != nullptr && group->current == this) group->current = nullptr;
  if (shader != nullptr) shader->Delete();
  shader = nullptr;
  CGLink::Delete();
  Trace("CGMaterial::Dispose");
}

CObject* CGMaterial::Clone() const {
  auto* copy = CloneGraphAs(*this);
  if (copy == nullptr) return nullptr;
  // The clone needs its own reference id so that a saved reference stays unambiguous, cleared
  // flags so that a copy of the fixed default can be deleted, and its own entry because both
  // materials delete theirs.
  copy->refId = OwnRefId(copy);
  copy->linkFlags = 0;
  copy->shader = CopyShader();
  return copy;
}

void CGMaterial::SetCaption(const char* text) {
  CGLink::SetCaption(text);
  // The entry takes the name as the link stored it, not the raw argument, so the two stay equal.
  if (shader != nullptr) shader->SetName(GetNameText());
  PublishLinkNote(MaterialLinkNote(), this, kNoteRenamed);
}

int32_t CGMaterial::Write(int32_t) {
  // The description, which readers skip: the starting block of five colour groups
  // and a real.
  double description[16];
  // Five groups of three reals fill indexes 0 to 14; index 15 is the single real after them.
  for (double& v : description) v = 0.01;
  description[15] = 0.0;
  if (WriteReals(description, 16) != 0) return 1;
  if (shader != nullptr) {
    if (shader->Write() != 0) return 1;
  } else {
    // The record always contains an entry, because Read expects one at this place; a temporary
    // default entry with the material's name fills the gap.
    ShaderEntry stand(kSurfaceEntryDefault, false);
    stand.SetName(GetNameText());
    if (stand.Write() != 0) return 1;
  }
  const auto ref = static_cast<int32_t>(refId);
  return WriteLongs(&ref, 1) != 0 || WriteString(GetNameText()) != 0 ? 1 : 0;
}

// The stream has no field tags, so each version test must consume exactly what that version wrote;
// a wrong bound would misalign everything after it. Returns 0, or 1 on failure.
int32_t CGMaterial::Read(int32_t) {
  const int32_t version = StreamVersion();
  if (version >= kMaterialDescriptionFrom) {
    double skip[16];
    if (ReadReals(skip, 16) != 0) return 1;
  }
  if (version >= kMaterialDescriptionFrom && version < kMaterialOldTableBefore) {
    int32_t flag = 0;
    if (ReadLongs(&flag, 1) != 0) return 1;
    if (flag != 0) {
      int32_t shape[3] = {};
      if (ReadLongs(shape, 3) != 0) return 1;
      // Widened before multiplying: 65536 by 65536 is 2^32, which a 32-bit product cannot hold.
      // The signs are tested separately below, since -2 by -3 would pass as 6.
      const int64_t longs = static_cast<int64_t>(shape[1]) * shape[2];
      const int32_t stream = GetInputStream();
      // Compared in longs: a table of two sides near 2^31 holds more bytes than a count of them can.
      if (shape[1] < 0 || shape[2] < 0 || longs > (GetStreamLength(stream) - GetStreamPosition(stream)) / 4) {
        ErrRecord record{kSevError, 4, 4, 0, nullptr, 0};
        ErrSet(kErrStreamFormat, &record);
        return 1;
      }
      for (int64_t i = 0; i < longs; ++i) {
        int32_t ignored = 0;
        if (ReadLongs(&ignored, 1) != 0) return 1;
      }
    }
  }
  if (version >= kMaterialShaderRecordFrom) {
    // An entry the material already has is read into, not replaced; one is made only when there is
    // none.
    if (shader == nullptr && (shader = CObject::New<ShaderEntry>(kSurfaceEntryDefault, false)) == nullptr) return 1;
    // Records older than the entry form hold a variable set instead, which is read to move past it
    // and then released, leaving the material's present entry as it was.
    if (shader->Read() != 0) return 1;
  } else if (MemHandle set = ReadMVar(); set != 0) {
    MemHandleRelease(set);
  }
  int32_t ref = 0;
  char name[kLinkNameSize] = {};
  if (ReadLongs(&ref, 1) != 0 || ReadString(name, sizeof name) != 0) return 1;
  refId = static_cast<uint32_t>(ref);
  // The base class's SetCaption is called so that no rename note goes out during a read; the entry
  // is therefore named by hand.
  CGLink::SetCaption(name);
  if (shader != nullptr) shader->SetName(GetNameText());
  return 0;
}

void CGMaterial::Activate() {
  CGLink::Activate();
  CGModel* model = GetCurrentModel();
  if (model == nullptr || model->currentMaterial == this) return;
  // Set before the note is published, so that subscribers asking the model already find this
  // material. The test above makes a repeated Activate do nothing.
  model->currentMaterial = this;
  if (MaterialLinkNote().node != this) PublishLinkNote(MaterialLinkNote(), this, kNoteCurrent);
  Refresh();
}

int32_t CGMaterial::GetAttribute(const int32_t* key, void* out, int32_t) {
  return shader != nullptr ? shader->GetAttribute(key, out) : 0;
}

int32_t CGMaterial::SetAttribute(const int32_t* key, const void* value, int32_t) {
  if (shader == nullptr) return 0;
  const int32_t done = shader->SetAttribute(key, value);
  // Forgetting the walk makes Refresh bind again, so the changed attribute reaches the instance
  // even in the middle of a drawing walk.
  boundInWalk = 0;
  Refresh();
  return done;
}

void CGMaterial::Attach(TNode* parent, int32_t position) {
  CGLink::Attach(parent, position);
  if (shader == nullptr) return;
  if (parent != nullptr) PublishLinkNote(MaterialLinkNote(), this, kNoteAttached);
  Refresh();
}

void CGMaterial::Detach(TNode** oldParent, int32_t* index) {
  // For a fixed or unattached material nothing happens, and oldParent and index are left
  // unwritten.
  if ((linkFlags & kLinkFixed) != 0 || parent == nullptr) return;
  CGLink::Detach(oldParent, index);
  CGModel* model = GetCurrentModel();
  if (model == nullptr || model->materialGroup == nullptr) return;
  // The group's current material takes over. If there is none, or it is the one being detached,
  // subscribers are told that no material is left and the model's pointer is cleared.
  CGLink* fallback = model->materialGroup->current;
  if (fallback != nullptr && fallback != this) {
    PublishLinkNote(MaterialLinkNote(), fallback, kNoteAttached);
    fallback->Activate();
  } else {
    PublishLinkNote(MaterialLinkNote(), nullptr, kNoteGone);
    model->currentMaterial = nullptr;
  }
  // Replacing the material in the objects that use it comes with the model's
  // editing operations (ReplaceMaterial).
  if (EightBitDisplay() && model->currentView != nullptr) model->Refresh();
}

void* CGMaterial::ShaderInstance() const { return shader != nullptr ? shader->Instance() : nullptr; }

// Binding happens once per walk: with walk 7 and boundInWalk 7 it is skipped. Outside a walk the
// number is 0 and every call binds. The instance is handed over each time, because another
// material may have been set in between.
void CGMaterial::Refresh() {
  if (shader == nullptr) return;
  const uint32_t walk = CurrentDrawWalk();
  if (walk == 0 || boundInWalk != walk) shader->BindShaderInstance();
  boundInWalk = walk;
  Rdr(&RenderServices::setShader, shader->Instance());
}

void CGMaterial::ResolveRefs() {
  if (shader == nullptr) return;
  // A bind that answers 0 means the entry's shader could not be found, which is recorded in the
  // missing-shader flag.
  if (shader->BindShaderInstance() == 0) SetMissingShaderFlag(1);
  Refresh();
}

// Takes ownership of entry, which must be a different object from the present one, since either of
// the two may be deleted here. A first entry is simply adopted, with no undo step and no change of
// name.
void CGMaterial::SetShader(ShaderEntry* entry, int32_t withUndo) {
  if (entry == nullptr) return;
  boundInWalk = 0;
  if (shader == nullptr) {
    shader = entry;
    Refresh();
    return;
  }
  if (withUndo == 1) {
    if (shader->SameEntry(*entry)) {
      entry->Delete();
      return;
    }
    ShaderEntry* old = shader;
    shader = entry;
    // The switch comes before SetCaption so that the new name is not written into the old entry,
    // which undo needs under its own name.
    SetCaption(entry->GetName());
    RecordUndoStep(CurrentJournal(), this, RegisterObject(old), SwapMaterialShader, SwapMaterialShader,
                   FreeMaterialShader, kUndoTextMaterial, 2, 0);
  } else {
    ShaderEntry* old = shader;
    shader = entry;
    SetCaption(entry->GetName());
    old->Delete();
  }
  Refresh();
}

ShaderEntry* CGMaterial::CopyShader() const { return shader != nullptr ? shader->Copy() : nullptr; }

// The present entry stays in use, though SetCaption renames it as well; the given entry waits in
// the step until undo swaps it in. Without a current material the entry is not taken over.
void SetMaterialUndoShader(ShaderEntry* entry) {
  CGModel* model = GetCurrentModel();
  auto* material = model != nullptr ? dynamic_cast<CGMaterial*>(model->currentMaterial) : nullptr;
  if (material == nullptr || entry == nullptr) return;
  material->SetCaption(entry->GetName());
  AddBlockUndoStep(material, RegisterObject(entry), SwapMaterialShader, SwapMaterialShader, FreeMaterialShader,
                   kUndoTextMaterial, 2, 0);
  material->Refresh();
}

// ---- CGMatrGp ---------------------------------------------------------------------------------

void CGMatrGp::Init() {
  Trace("IGMaterialGroup");
  CGGroup::Init();
  char name[kLinkNameSize];
  LoadName(kMaterialGroupNameString, name);
  SetName(name);
  Trace("IGMaterialGroup");
}

void CGMatrGp::Delete() {
  if ((linkFlags & kLinkFixed) != 0) return;
  CGGroup::Delete();
}

int32_t CGMatrGp::Write(int32_t) { return WriteCurrentRefAndName(); }

int32_t CGMatrGp::Read(int32_t) { return ReadCurrentRefAndName(&currentRef); }

// A new material becomes current at once. A pending model error is cleared and posted again as
// model error 9, whether or not a child was made.
Link* CGMatrGp::NewChild(TypeTag type, int32_t position) {
  Link* made = CGGroup::NewChild(type, position);
  if (auto* material = dynamic_cast<CGMaterial*>(made)) {
    material->Activate();
    if (EightBitDisplay())
      if (CGModel* model = GetCurrentModel()) model->Refresh();
  }
  if (ErrGet(kErrModel) != 0) {
    ResetErrorHandler(kErrModel);
    PostModelError(9);
  }
  return made;
}

void CGMatrGp::ResolveRefs() {
  // A current material already set wins over the id from the stream, so resolving a second time,
  // when currentRef is 0, keeps the choice.
  const uint32_t wanted = current != nullptr ? current->refId : currentRef;
  current = FixMembersWithRef<CGMaterial>(wanted);
  currentRef = 0;
  if (current != nullptr) return;
  auto* material = CObject::New<CGMaterial>();
  if (material == nullptr) return;
  material->InitMaterial(this);
  char name[kLinkNameSize];
  LoadName(kDefaultMaterialNameString, name);
  material->SetName(name);
  // SetName on the material does not reach the entry as SetCaption would, so the entry is named
  // separately.
  if (material->shader != nullptr) material->shader->SetName(name);
  // Fixed last, after which Delete and Detach refuse it and the group keeps a material to fall
  // back on.
  material->SetLinkFlags(kLinkFixed, 1);
  current = material;
}

// Visits direct children only, skipping those that are not materials.
void CGMatrGp::RefreshMaterials() {
  for (TNode* c = firstChild; IsNodeLink(c); c = c->next)
    if (auto* material = dynamic_cast<CGMaterial*>(c)) material->Refresh();
}

namespace {
// What registration returned for the two tags, group first, kept so that QuitMaterials can put it
// back; StartMaterials must therefore have run before it.
ObjectConstructor gSaved[2] = {};
}

void StartMaterials() {
  gSaved[0] =
      RegisterObjectConstructor(kTagMaterialGroup, [] { return static_cast<CObject*>(CObject::New<CGMatrGp>()); });
  gSaved[1] = RegisterObjectConstructor(kTagMaterial, [] { return static_cast<CObject*>(CObject::New<CGMaterial>()); });
}

void QuitMaterials() {
  RegisterObjectConstructor(kTagMaterial, gSaved[1]);
  RegisterObjectConstructor(kTagMaterialGroup, gSaved[0]);
}
