/*
 * Runs a scene model's life and keeps its shared state: the current-model pointer, the groups
 * under the model, the document settings, the object table and the render views. InitModel builds
 * a model and ends in ActivateModel, which first deactivates the former one, then hooks notes and
 * publishes the current members; Delete deactivates and takes the parts down in an order the nodes
 * depend on. Graph nodes reach the model through kServices, installed by StartModel and replaced
 * by the former services in QuitModel. Because nodes ask for the current model while they are made
 * and deleted, gCurrent is turned to the model being built or deleted for that time and put back
 * afterwards.
 */
#include "model/document/CGModel.h"

#include <algorithm>
#include <cstring>

#include "core/CachedCast.h"
#include "core/ClassTable.h"
#include "core/DDNode.h"
#include "core/GlobVars.h"
#include "core/Journal.h"
#include "core/LinkStream.h"
#include "core/Notify.h"
#include "core/ObjectFactory.h"
#include "model/objects/CGObj.h"
#include "model/editing/CGSelect.h"
#include "model/views/CGView.h"
#include "model/document/CMatNote.h"
#include "model/editing/CWorkPlane.h"
#include "model/words/ConstructionWords.h"
#include "model/services/RenderViewLink.h"
#include "model/objects/Layers.h"
#include "model/document/LinkNote.h"
#include "model/ModelErrors.h"
#include "model/services/ModelHost.h"
#include "model/document/ModelMembers.h"
#include "model/document/ModelServices.h"
#include "model/services/RenderServices.h"
#include "model/words/SelectionWords.h"
#include "model/words/LightWords.h"
#include "model/words/ShaderWords.h"
#include "model/words/TextureWords.h"
#include "model/words/ToolWords.h"
#include "model/words/ViewWords.h"
#include "model/views/WatchLinks.h"
#include "model/words/WorkPlaneWords.h"
#include "platform/korvath/Beeper.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/ObjectRegistry.h"
#include "platform/korvath/Stream.h"
#include "platform/korvath/Text.h"
#include "platform/korvath/Trace.h"

namespace {

inline constexpr TypeTag kTagString = MakeTag("STRN");
// Tag and name together pick the note that ActivateModel hooks; NoteChanged answers it by having
// the grids rebuilt.
constexpr char kRulerUnitsNote[] = "RulerUnits";

// The current model, kept as any model pointer is. Every object made or deleted asks
// for it, and a document is read with none: that answer needs no registry look-up.
class CurrentModelHold {
 public:
  CurrentModelHold& operator=(CGModel* model) {
    // Both members are set here and nowhere else, so they cannot drift apart. held_ just records
    // that a model was assigned; kept_ is still asked whenever it is true.
    kept_ = model;
    held_ = model != nullptr;
    return *this;
  }
  CGModel* Get() const { return held_ ? kept_.Get() : nullptr; }
  operator CGModel*() const { return Get(); }  // NOLINT: stands in for CGModel*
  CGModel* operator->() const { return Get(); }

 private:
  KeptObject<CGModel> kept_;
  bool held_ = false;
};

CurrentModelHold gCurrent;
int32_t gMissingShader = 0;
KeptObject<RenderViewLink> gRenderViewToActivate;

void Trace(const char* text) {
  TraceString(text);
  TraceEndMarker();
}

// Null when the object is no CGModel. The service functions below use the result without a test,
// so they must be given the model that the first of them answers.
CGModel* AsModel(CObject* model) { return CachedDynamicCast<CGModel>(model); }

void ClearMemoryFailure() {
  // Clears just a fatal memory error, so that the caller can post its own message in its place; a
  // lesser one stays as it is.
  if (ErrGet(kErrMemory) == kSevFatal) ResetErrorHandler(kErrMemory);
}

// Every geometric object of the tree, parents before children.
template <class Visit>
void ForEachObj(TNode* root, Visit visit) {
  // The next sibling is read after the visit to a node and its subtree, so a visitor must not
  // detach or delete what it is given.
  if (!IsNodeLink(root)) return;
  if (auto* obj = CachedDynamicCast<CGObj>(root)) visit(obj);
  for (TNode* c = root->firstChild; IsNodeLink(c); c = c->next) ForEachObj(c, visit);
}

void ResolveTree(CGLink* root) {
  if (root != nullptr) root->ResolveRefsTree();
}

// Clears the fixed flag on the node and all its descendants (a document may have
// fixed any of them), so that deleting the tree really deletes it.
void UnfixTree(TNode* root) {
  if (auto* link = CachedDynamicCast<CGLink>(root)) link->linkFlags &= ~kLinkFixed;
  for (TNode* c = root->firstChild; IsNodeLink(c); c = c->next) UnfixTree(c);
}

// The first node of the subtree in post-order; each node passed on the way down has
// its fixed flag cleared.
TNode* DeepestFirstUnfixing(TNode* node) {
  for (;;) {
    if (auto* link = CachedDynamicCast<CGLink>(node)) link->linkFlags &= ~kLinkFixed;
    if (!IsNodeLink(node->firstChild)) return node;
    node = node->firstChild;
  }
}

// Deletes a group's tree whatever flags it carries. quietTree: the tree's model is the
// current one and tearing down, so the object tree's nodes go without each telling
// what a tree that stays would need (told once after the walk instead).
template <class T>
void DeleteGroup(T*& group, bool quietTree = false) {
  // For a root with children A and B, where A has a child a, the walk deletes a, A and B in that
  // order, and DeleteTree then finds the root alone. The pointer is taken by reference and ends as
  // null, so a second call does nothing.
  if (group == nullptr) return;
  if (group->GetTag() == kTagCGObj) {
    // The object tree is the document's bulk: it leaves the model, its descendants go
    // in one walk, each unfixed when the walk first reaches it (every node below and
    // above a node is unfixed before it goes), then the root goes alone.
    group->linkFlags &= ~kLinkFixed;
    if (group->parent != nullptr) {
      TNode* oldParent = nullptr;
      int32_t index = 0;
      group->Detach(&oldParent, &index);
    }
    TNode* current = DeepestFirstUnfixing(group);
    // With no descendants there is nothing to silence and nothing to tell afterwards.
    const bool quiet = quietTree && current != group;
    while (current != group) {
      // The successor is found before current goes, because its links go with it: the deepest
      // first node under the next sibling, or the parent once the last sibling is reached.
      TNode* target = IsNodeLink(current->next) ? DeepestFirstUnfixing(current->next) : current->parent;
      if (quiet) SetObjGoingWithTree(current);
      current->Delete();
      current = target;
    }
    if (quiet) {
      // The mark is taken back before the notes below, so that nothing after the walk still counts
      // as going with the tree.
      SetObjGoingWithTree(nullptr);
      // What each detaching node told, the same every time: once, for all of them.
      CObject* model = CurrentModel();
      // With a model the note names it as attached; without one it tells that the object is gone.
      PublishLinkNote(GeoLinkNote(), model, model != nullptr ? kNoteAttached : kNoteGone);
      ModelDeselectObj(CachedDynamicCast<CGObj>(static_cast<TNode*>(group)));
    }
  } else {
    UnfixTree(group);
  }
  group->DeleteTree();
  group = nullptr;
}

// ---- Services for graph nodes ----

// Empties the table's entry at index, a live one; obj is its object, null when that
// is gone or no geometry object.
void DropObjectEntry(CGModel& model, ObjectId* table, int32_t index, CGObj* obj) {
  // The caller must pass a live entry, since the count drops by one on each call.
  if (obj != nullptr) {
    if (model.selection != nullptr && !ObjGoingQuietly(obj)) model.selection->DeselectObj(obj);
    obj->objNumber = 0;
    if (model.currentObject == obj) model.currentObject = nullptr;
  }
  table[index] = 0;
  --model.objectCount;
  // No free entry may lie below the hint, as RegisterObject starts its search there: with the hint
  // at 40, freeing entry 12 moves it to 12, while freeing entry 50 leaves it at 40.
  model.firstFreeHint = std::min(model.firstFreeHint, index);
}

// The functions are matched to the fields of ModelServices by position, so their order here must
// follow the order of the declaration.
const ModelServices kServices = {
    [] { return static_cast<CObject*>(gCurrent); },
    [](CObject* m) { AsModel(m)->Refresh(); },
    [](CObject* m, CGObj* o) { return AsModel(m)->RegisterObject(o); },
    [](CObject* m, CGObj* o) {
      // m is what currentModel gave, the model itself: asked for every object a closed
      // document drops, so not cast again.
      auto* model = static_cast<CGModel*>(m);
      // Its entry goes when the entry is still its own; looked up once.
      if (const int32_t index = o->objNumber; index >= 0 && index < kObjectTableSize && model->objectTable != 0) {
        // The number alone proves nothing: 0 is a real index, but also what an object carries when
        // it got no entry or has lost it. Without the comparison such an object would empty the
        // entry of whichever object is registered at 0.
        auto* table = static_cast<ObjectId*>(MemHandleDref(model->objectTable));
        // The entry's object compared as it is: an object of another class is not o either.
        if (table[index] != 0 && ObjectFromId(table[index]) == static_cast<CObject*>(o))
          DropObjectEntry(*model, table, index, o);
      }
      // Needed besides DropObjectEntry, for a current object that had no entry of its own.
      if (model->currentObject == o) model->currentObject = nullptr;
    },
    [](CObject* m) { return static_cast<CObject*>(AsModel(m)->currentMaterial); },
    [](CObject* m) { return AsModel(m)->defaultObjectStyle; },
    // New objects go onto the current layer (none: 0).
    [](CObject*) { return std::max(GetCurrentLayerId(), 0); },
    [](CObject* m) { return AsModel(m)->objectRoot; },
    [](CObject* m) { return AsModel(m)->currentObject; },
    [](CObject* m, CGObj* o) { AsModel(m)->NotifyObjChanged(o); },
    // ---- Selection ----
    [](CObject* m) { return AsModel(m)->selection != nullptr; },
    [](CObject* m, CGObj* o) {
      if (CGSelect* s = AsModel(m)->selection) s->DeselectObj(o);
    },
    [](CObject* m) {
      if (CGSelect* s = AsModel(m)->selection) s->DeselectAll();
    },
    [](CObject* m, CGObj* o, int32_t mode) {
      if (CGSelect* s = AsModel(m)->selection) s->AddObj(o, mode);
    },
    [](CObject* m) { AsModel(m)->currentObject = AsModel(m)->objectRoot; },
    [](CObject* m) {
      if (CGSelect* s = AsModel(m)->selection) s->DeselectAll();
      AsModel(m)->InvalidateWindow();
    },
    // ---- End of selection ----
    [](CObject* m) { AsModel(m)->InvalidateWindow(); },
    [](CObject* m) -> Link* { return AsModel(m)->materialGroup; },
    [](CObject* m, CObject** fallback) -> Link* {
      // The fallback is written only when there is a material group, so the caller must set it
      // beforehand.
      CGGroup* group = AsModel(m)->materialGroup;
      if (group != nullptr) *fallback = group->CurrentMember();
      return group;
    },
    [](CObject* m) -> int32_t* { return AsModel(m)->dirtyRect; },
    [](CObject*, CGObj* o) { ForgetWorkPlaneObject(o); },
    // An object that goes takes its watch links with it.
    &RemoveWatchLinksOf,
    &UniqueCopyName,
    [](CObject* node) { return CachedDynamicCast<CGView>(node) != nullptr; },
    [](CObject* view, CGObj* o) {
      if (auto* v = CachedDynamicCast<CGView>(view)) v->SetRootObject(o);
    },
};

// What was installed before StartModel, put back by QuitModel.
const ModelServices* gSavedServices = nullptr;
ObjectConstructor gSavedModel = nullptr;

}  // namespace

ModelRuler* GetCurrentRuler() {
  // The pointer leads into the model itself and is good only as long as that model lives.
  CGModel* model = GetCurrentModel();
  return model != nullptr ? &model->ruler : nullptr;
}

void SetUsePicture(int32_t flag) {
  if (CGModel* model = GetCurrentModel()) model->usePicture = flag;
}
int32_t GetUsePicture() {
  CGModel* model = GetCurrentModel();
  return model != nullptr ? model->usePicture : 0;
}
void SetPictureName(const char* name) {
  CGModel* model = GetCurrentModel();
  if (model == nullptr) return;
  // strncpy leaves a name that fills the buffer without a terminator, so the last byte is kept out
  // of the copy and set by hand. A null name is stored as an empty one.
  std::strncpy(model->pictureName, name != nullptr ? name : "", sizeof model->pictureName - 1);
  model->pictureName[sizeof model->pictureName - 1] = '\0';
}
const char* GetPictureName() {
  // Answers the model's own buffer, not a copy, so the text changes with the next SetPictureName.
  CGModel* model = GetCurrentModel();
  return model != nullptr ? model->pictureName : "";
}

CGModel* GetCurrentModel() { return gCurrent; }

// Moves the pointer and nothing more: no notes are hooked or published and the journal stays. A
// full change of model goes through ActivateModel.
CGModel* SetCurrentModel(CGModel* model) {
  CGModel* old = gCurrent;
  gCurrent = model;
  return old;
}

void SetMissingShaderFlag(int32_t flag) { gMissingShader = flag; }
int32_t GetMissingShaderFlag() { return gMissingShader; }

void SetRenderViewToActivate(RenderViewLink* view) { gRenderViewToActivate = view; }
// Hands the view over once; a second call answers null until another view is set.
RenderViewLink* TakeRenderViewToActivate() {
  RenderViewLink* view = gRenderViewToActivate;
  gRenderViewToActivate = nullptr;
  return view;
}

void StartModel() {
  StartModelMembers();
  // The model's script words are bound before the interpreter starts.
  BindSelectionWords();
  BindConstructionWords();
  BindTextureWords();
  BindShaderWords();
  BindLightWords();
  BindToolWords();
  BindViewWords();
  BindWorkPlaneWords();
  // The former constructor and services are kept, so that QuitModel can put them back.
  gSavedModel = RegisterObjectConstructor(kTagModel, [] { return static_cast<CObject*>(CObject::New<CGModel>()); });
  gSavedServices = SetModelServices(&kServices);
}

void QuitModel() {
  // The matrix notes go with the model's variables at the latest here.
  DeleteModelMatNotes();
  // The services go back before the words are unbound, and the words are unbound in the reverse
  // order of StartModel. The current model is forgotten at the end, not deleted.
  SetModelServices(gSavedServices);
  RegisterObjectConstructor(kTagModel, gSavedModel);
  QuitModelMembers();
  UnbindWorkPlaneWords();
  UnbindViewWords();
  UnbindToolWords();
  UnbindLightWords();
  UnbindShaderWords();
  UnbindTextureWords();
  UnbindConstructionWords();
  UnbindSelectionWords();
  gCurrent = nullptr;
}

// ---- Life ----------------------------------------------------------------------------------------

void CGModel::Init() {
  Trace("ICGModel");
  InitLink(this, nullptr);
  UtlLoadString(kTextFontString, textFont, sizeof textFont);
  textSize = 1.0;
  printMode = 1;
  finalAttrs = 2;
  currentView = nullptr;
  currentObject = nullptr;
  finalRenderLevel = 2;
  facetType = 0;
  reservedFlag = 1;
  wpObject = nullptr;
  // 4 bytes for each entry. A table already there is kept, and InitModel in turn keeps the one
  // made here. If none can be made the error is posted and the model goes on without; the table
  // methods test for that.
  if (objectTable == 0) objectTable = MemNewHandle(kObjectTableSize * 4);
  if (objectTable == 0) {
    ClearMemoryFailure();
    PostModelError(kModelErrNoModel);
  }
  if (finalAttrLevel == 0) finalAttrLevel = 1;
}

// Answers 0 when the model is ready and active. Answers 1 after a failure, by which time the model
// has deleted itself, so the caller must not touch it again.
int32_t CGModel::InitModel() {
  Trace("ICGModel");
  CGModel* previous = gCurrent;
  auto fail = [&] {
    ClearMemoryFailure();
    PostModelError(kModelErrNoModel);
    // The nodes going with the half-built model must find it as the current one. Afterwards the
    // former model is current again, or none if that was this very model, which is then just
    // compared by address.
    gCurrent = this;
    Delete();
    gCurrent = previous == this ? nullptr : previous;
    Trace("ICGModel Error");
    return 1;
  };
  // Tested before anything is built.
  if (HostHasCurrentRenderer() == 0) return fail();
  InitLink(this, nullptr);
  linkFlags |= kLinkNameFixed;
  UtlLoadString(kTextFontString, textFont, sizeof textFont);
  textSize = 1.0;
  // The model's own copies of the catalog's settings, when the catalog has them.
  if (globSettings == nullptr) globSettings = Rdr(&RenderServices::catalogCloneGlobSettings);
  if (rendererSettings == nullptr) rendererSettings = Rdr(&RenderServices::catalogCloneRendererSettings);
  finalStyleBits = 0;
  printMode = 1;
  finalAttrs = 2;
  defaultObjectStyle = 128;
  currentView = nullptr;
  currentObject = nullptr;
  modelColor[0] = modelColor[1] = modelColor[2] = 1.0f;
  // From here on the groups, selection and working plane are made, and what they create asks for
  // the current model.
  gCurrent = this;
  char name[kLinkNameSize] = {};
  UtlLoadString(kModelNameString, name, sizeof name);
  SetName(name);
  // A model made by type already has its table from InitFromTag.
  if (objectTable == 0) objectTable = MemNewHandle(kObjectTableSize * 4);
  if (objectTable == 0) return fail();
  ruler = ModelRuler{};
  // Running out of memory may show in the error state rather than in a return value, so that is
  // asked as well, here and after AttachHeaders.
  if (ErrGet(kErrMemory) == kSevFatal) return fail();
  if (AttachHeaders() != 0 || ErrGet(kErrMemory) == kSevFatal) return fail();
  if (selection == nullptr && (selection = NewModelSelection()) == nullptr) return fail();
  if (workPlane == nullptr && (workPlane = NewModelWorkPlane()) == nullptr) return fail();
  // References are resolved after AttachHeaders, when the four groups are there to be walked.
  ResolveTree(materialGroup);
  ResolveTree(lightGroup);
  ResolveTree(objectRoot);
  ResolveTree(viewGroup);
  firstRenderView = activeRenderView = nullptr;
  updateAllViews = allViewsCurrent = 1;
  facetType = 0;
  // The index is the facet level that HostFacetLevel answers in the accessors below. Level 1
  // starts finer, with half the tolerance of level 0, and with normals on.
  surfTolerance[0] = 0.007;
  surfTolerance[1] = 0.0035;
  surfSubdiv[0][0] = surfSubdiv[0][1] = 0;
  surfSubdiv[1][0] = surfSubdiv[1][1] = 1;
  byTolerance[0] = byTolerance[1] = 1;
  surfNormals[0] = 0;
  surfNormals[1] = 1;
  finalRenderLevel = 1;
  gpVisible = 0;
  wpVisible = 1;
  reservedFlag = 1;
  std::memset(typeCounts, 0, sizeof typeCounts);
  wpHalfSize[0] = wpHalfSize[1] = 1.0;
  wpObject = gpObject = nullptr;
  // The counters were just zeroed, not counted.
  countsStale = 1;
  // The former model must be current again before ActivateModel runs. If this model still were,
  // ActivateModel would neither deactivate the former one nor hook notes and publish the members.
  gCurrent = previous;
  ComputePageLayout();
  ActivateModel();
  if (finalAttrLevel == 0) finalAttrLevel = 1;
  if (GetMissingShaderFlag() != 0) PostModelError(kModelErrShaderMissing);
  Trace("ICGModel");
  return 0;
}

void CGModel::ActivateModel() {
  // The former model is deactivated while gCurrent still names it, because DeactivateModel returns
  // at once for a model that is not current.
  if (gCurrent != nullptr && gCurrent != this) gCurrent->DeactivateModel();
  if (gCurrent != this) {
    gCurrent = this;
    // Undo steps recorded before the change must not be replayed into this model. DeactivateModel
    // clears the journal too, but it does not run when no model was current.
    if (Journal* journal = CurrentJournal()) ClearJournal(journal);
    CallPeer(&ModelPeerOps::rebindAllTextures);
    // -1 means not hooked, so the note is never hooked twice.
    if (rulerUnitsHook == -1) {
      if (Notify* notify = CurrentNotify()) rulerUnitsHook = HookNote(notify, this, kTagString, kRulerUnitsNote);
    }
    if (selection != nullptr) {
      selection->HookUpSelectionNotes();
      selection->PublishSelectionMatrix();
    }
    CallPeer(&ModelPeerOps::activateRuler, static_cast<CObject*>(this));
    // The current members are made current again, and published.
    CGLink* light = currentLight != nullptr ? currentLight : lightGroup != nullptr ? lightGroup->CurrentMember() : nullptr;
    // The model's own current member wins; failing that, the group's current member is taken, and
    // with no group it is null.
    CGLink* view = currentView != nullptr ? currentView : viewGroup != nullptr ? viewGroup->CurrentMember() : nullptr;
    CGLink* material = currentMaterial != nullptr       ? currentMaterial
                       : materialGroup != nullptr ? materialGroup->CurrentMember()
                                                  : nullptr;
    // All three are cleared and then set and published one by one, so whoever hears the light's
    // note finds no material or view that has not been announced yet.
    currentLight = currentView = currentMaterial = nullptr;
    if ((currentLight = light) != nullptr) PublishLinkNote(LightLinkNote(), light, kNoteCurrent);
    if ((currentMaterial = material) != nullptr) PublishLinkNote(MaterialLinkNote(), material, kNoteCurrent);
    if ((currentView = view) != nullptr) PublishLinkNote(ViewLinkNote(), view, kNoteCurrent);
    if (currentObject != nullptr) {
      PublishLinkNote(GeoLinkNote(), currentObject, kNoteAttached);
      // The root is told as attached, another object as current.
      PublishLinkNote(ObjLinkNote(), currentObject, currentObject == objectRoot ? kNoteAttached : kNoteCurrent);
    } else {
      currentObject = objectRoot;
      PublishLinkNote(GeoLinkNote(), objectRoot, kNoteAttached);
      PublishLinkNote(ObjLinkNote(), objectRoot, kNoteAttached);
    }
    // The catalog shows this model's global settings again.
    if (globSettings != nullptr) {
      const RenderServices* services = GetRenderServices();
      if (services != nullptr && services->catalogReplaceGlob != nullptr) {
        // The catalog is given a clone, so the model's own settings stay the model's to delete.
        if (CObject* copy = globSettings->Clone()) {
          services->catalogReplaceGlob(copy, 1);
          PublishLinkNote(GeoLinkNote(), objectRoot, kNoteEdited);
        }
      }
    }
    CallPeer(&ModelPeerOps::refreshTimeControls);
  }
  CallPeer(&ModelPeerOps::rebuildShownLayerList, static_cast<CObject*>(this));
  // Runs for a model that was already active too: whatever object was current, the root is current
  // at the end.
  currentObject = objectRoot;
  PublishLinkNote(ObjLinkNote(), objectRoot, kNoteCurrent);
}

void CGModel::DeactivateModel() {
  // gCurrent still names this model when the method is done; ActivateModel or Delete moves it on.
  // Setting the hook back to -1 is what lets a later activation hook the note again.
  if (gCurrent != this) return;
  CallPeer(&ModelPeerOps::unbindAllTextures);
  if (Journal* journal = CurrentJournal()) ClearJournal(journal);
  if (rulerUnitsHook != -1) {
    if (Notify* notify = CurrentNotify()) UnhookNote(notify, rulerUnitsHook);
    rulerUnitsHook = -1;
  }
  if (selection != nullptr) selection->UnhookSelectionNotes();
  CallPeer(&ModelPeerOps::deactivateRuler, static_cast<CObject*>(this));
}

void CGModel::NoteChanged(int16_t subscription) {
  // The second test keeps a subscription of -1 from matching a model that has no hook.
  if (subscription != rulerUnitsHook || rulerUnitsHook == -1) return;
  if (const ModelHostOps* host = GetModelHostOps(); host != nullptr && host->rebuildGridsForUnits != nullptr)
    host->rebuildGridsForUnits();
}

void CGModel::DeleteGroups() {
  // Cleared before the nodes go, so that none of them is found as a current member while it is
  // being deleted.
  currentObject = nullptr;
  currentView = currentMaterial = currentLight = nullptr;
  // Every object goes: the views' whole pictures are stale, so each detaching object
  // need not work out its own screen area.
  for (RenderViewLink* view : std::vector<RenderViewLink*>(renderViews)) view->MarkObjChanged(nullptr);
  const bool wasTearingDown = tearingDown;
  // The former value is put back at the end, so a call made during another teardown does not end
  // that one's state.
  tearingDown = true;
  // The quiet way is taken only for the current model, since the single note sent after the walk
  // names the current model.
  DeleteGroup(objectRoot, gCurrent == this);
  DeleteGroup(viewGroup);
  DeleteGroup(materialGroup);
  DeleteGroup(lightGroup);
  // Takes whatever else hangs under the model. The first child is read afresh each time, so the
  // loop ends only if DeleteTree really removes it; a child kept by its fixed flag would come up
  // again without end.
  while (IsNodeLink(firstChild)) {
    auto* child = static_cast<TNode*>(firstChild);
    UnfixTree(child);
    child->DeleteTree();
  }
  tearingDown = wasTearingDown;
}

void CGModel::Delete() {
  Trace("Dispose");
  // With readVessel set, link notes are neither suspended nor published here, and the matrix note
  // filter is left alone.
  const bool quiet = readVessel;
  const SuspendedLinkNotes suspended = quiet ? SuspendedLinkNotes{} : SuspendModelLinkNotes();
  if (!quiet) SetMatrixNoteFilter(1);
  for (CObject** settings : {&globSettings, &rendererSettings}) {
    if (*settings != nullptr) (*settings)->Delete();
    *settings = nullptr;
  }
  // Must come before gCurrent is turned to this model: for a model that is not current it does
  // nothing, but after the assignment it would run its whole course.
  DeactivateModel();
  CGModel* previous = gCurrent;
  // The nodes deleted below ask for the current model, to empty their table entries and leave the
  // selection.
  gCurrent = this;
  if (!quiet) PublishLinkNote(GeoLinkNote(), nullptr, kNoteGone);
  if (picture != 0) MemHandleRelease(picture);
  picture = 0;
  if (wpObject != nullptr) wpObject->linkFlags &= ~kLinkFixed;
  // A hidden working-plane grid is out of the tree but still the model's.
  CGObj* hiddenGrid = wpObject != nullptr && wpObject->parent == nullptr ? wpObject : nullptr;
  // Forgotten before the grid goes. A grid that still has a parent is not deleted here but goes
  // with the tree.
  wpObject = nullptr;
  if (hiddenGrid != nullptr) hiddenGrid->DeleteTree();
  if (workPlane != nullptr) workPlane->Delete();
  workPlane = nullptr;
  const bool hadRoot = objectRoot != nullptr;
  // The selection is emptied while its objects still exist, but is itself deleted further down,
  // because objects on their way out still reach it through the services.
  if (selection != nullptr) selection->DeselectAll();
  DeleteGroups();
  if (hadRoot && !quiet) PublishLinkNote(ObjLinkNote(), nullptr, kNoteGone);
  DeleteRenderViews();
  firstRenderView = activeRenderView = drawingRenderView = nullptr;
  // Released after the objects, since each of them looks up its own entry as it goes.
  if (objectTable != 0) MemHandleRelease(objectTable);
  objectTable = 0;
  if (selection != nullptr) {
    selection->UnhookSelectionNotes();
    selection->Delete();
    selection = nullptr;
  }
  if (timeBase != nullptr) timeBase->Delete();
  timeBase = nullptr;
  ResumeModelLinkNotes(suspended);
  if (!quiet) SetMatrixNoteFilter(0);
  gCurrent = previous == this ? nullptr : previous;
  if (parent != nullptr) {
    TNode* oldParent = nullptr;
    int32_t index = 0;
    Detach(&oldParent, &index);
  }
  // DeactivateModel cleared the journal only if this model was current. Here it is cleared in
  // either case, before the object its steps may name is gone.
  if (Journal* journal = CurrentJournal()) ClearJournal(journal);
  // A fixed link would not really be deleted.
  linkFlags &= ~kLinkFixed;
  Trace("Dispose");
  CGLink::Delete();
}

Link* CGModel::NewChild(TypeTag, int32_t) {
  // The model takes no children this way, whatever tag is asked for; its groups come from
  // AttachHeaders.
  pBeeper(10);
  return nullptr;
}

// The result is dropped; a failure to make a group has been posted by then.
void CGModel::ResolveRefs() { AttachHeaders(); }

// Adopts the groups found among the model's children, then makes those still missing, so it can
// run again on a model read from a document without doubling them. Answers 1 when one cannot be
// made; the groups already made stay attached and go with the model.
int32_t CGModel::AttachHeaders() {
  Trace("CGModel::AttachHeaders");
  for (TNode* c = firstChild; IsNodeLink(c); c = c->next) {
    auto* link = CachedDynamicCast<CGLink>(c);
    if (link == nullptr) continue;
    // With several children of one kind, the last one is taken.
    if (auto* g = CachedDynamicCast<CGLghtGp>(c)) lightGroup = g;
    else if (auto* g2 = CachedDynamicCast<CGMatrGp>(c)) materialGroup = g2;
    else if (auto* g3 = CachedDynamicCast<CGViewGp>(c)) viewGroup = g3;
    else if (auto* o = CachedDynamicCast<CGObj>(c)) objectRoot = o;
    else continue;
    link->SetLinkFlags(kGroupLinkFlags, 1);
  }
  if (viewGroup != nullptr) {
    for (TNode* v = viewGroup->firstChild; IsNodeLink(v); v = v->next) {
      // A view whose refId is 0 becomes the current one, the last such view if there are several.
      auto* view = CachedDynamicCast<CGLink>(v);
      if (view != nullptr && view->refId == 0) currentView = view;
    }
  }
  auto make = [&](TypeTag tag) -> CGLink* {
    auto* made = CachedDynamicCast<CGLink>(CreateByTag(tag));
    // Memory trouble of whatever severity counts as failure, even when an object came back; that
    // object is deleted, as nothing owns it yet.
    if (made == nullptr || ErrGet(kErrMemory) != 0) {
      if (made != nullptr) made->Delete();
      ClearMemoryFailure();
      PostModelError(kModelErrNoModel);
      Trace("CGModel::AttachHeaders, Error");
      return nullptr;
    }
    made->Attach(this, kAttachLast);
    made->SetLinkFlags(kGroupLinkFlags, 1);
    return made;
  };
  // The casts rely on the constructor registered for a tag making the class that belongs to it.
  if (lightGroup == nullptr && (lightGroup = static_cast<CGLghtGp*>(make(kTagLightGroup))) == nullptr) return 1;
  if (materialGroup == nullptr && (materialGroup = static_cast<CGMatrGp*>(make(kTagMaterialGroup))) == nullptr)
    return 1;
  if (viewGroup == nullptr && (viewGroup = static_cast<CGViewGp*>(make(kTagViewGroup))) == nullptr) return 1;
  if (objectRoot == nullptr && (objectRoot = static_cast<CGObj*>(make(kTagCGObj))) == nullptr) return 1;
  char name[kLinkNameSize] = {};
  UtlLoadString(kObjectRootNameString, name, sizeof name);
  // The root's name is fixed: set it past the flag.
  const int32_t flags = objectRoot->linkFlags;
  objectRoot->linkFlags &= ~kLinkNameFixed;
  objectRoot->SetName(name);
  objectRoot->linkFlags = flags;
  return 0;
}

// ---- Document settings ---------------------------------------------------------------------------

void CGModel::SetFontSetting(const char* faceName, const ModelFontRecord* font, double size) {
  // A null font or face name leaves that part as it was, while the size is set in every case.
  if (font != nullptr) fontRecord = *font;
  // Kept terminated: a 64-character name is cut to 63 rather than left open.
  if (faceName != nullptr) {
    std::strncpy(textFont, faceName, sizeof textFont - 1);
    textFont[sizeof textFont - 1] = '\0';
  }
  textSize = size;
}

void CGModel::GetFontSetting(char* faceName, const ModelFontRecord** font, double* size) const {
  // The caller's buffer must hold one character more than textFont: 65 for a field of 64, because
  // the whole field is copied and a terminator is put behind it. The font record is answered as a
  // pointer into the model, not as a copy.
  if (faceName != nullptr) {
    std::memcpy(faceName, textFont, sizeof textFont);
    faceName[sizeof textFont] = '\0';
  }
  if (font != nullptr) *font = &fontRecord;
  if (size != nullptr) *size = textSize;
}

namespace {

// Undo and redo of a picture swap the model's picture with the step's.
void SwapPictureStep(CObject* target, uint32_t* data, int32_t*) {
  auto* model = CachedDynamicCast<CGModel>(target);
  if (model == nullptr) return;
  // One function serves both directions, because after a swap the step holds the other picture:
  // with B in the model and A in the step, undo gives A and keeps B, and redo turns it round
  // again.
  std::swap(model->picture, *data);
  model->Refresh();
}

// Undo and redo of a colour swap the model's colour with the three reals the step holds.
void SwapColourStep(CObject* target, uint32_t* data, int32_t*) {
  auto* model = CachedDynamicCast<CGModel>(target);
  auto* kept = *data != 0 ? static_cast<double*>(MemHandleDref(*data)) : nullptr;
  if (model == nullptr || kept == nullptr) return;
  for (int i = 0; i < 3; ++i) {
    // The step keeps doubles and the model floats; a float passes through a double unchanged, so
    // repeated undo and redo do not shift the colour.
    const double old = model->modelColor[i];
    model->modelColor[i] = static_cast<float>(kept[i]);
    kept[i] = old;
  }
  model->Refresh();
}

void ReleaseStepHandle(CObject*, uint32_t* data, int32_t*) {
  // Releases what the step holds when it is dropped. After an undo that is the undone value, so
  // the one in the model is not touched.
  if (*data != 0) MemHandleRelease(*data);
  *data = 0;
}

}  // namespace

void CGModel::SetPictureSetting(MemHandle newPicture) {
  if (newPicture == picture) return;  // a step would own the picture still in use
  // With a journal the former picture passes to the step, which releases it later; without one it
  // is released here. Either way the model owns the new handle from now on.
  if (Journal* journal = CurrentJournal()) {
    RecordUndoStep(journal, this, picture, SwapPictureStep, SwapPictureStep, ReleaseStepHandle,
                   kUndoTextModelSetting, 2, 0);
  } else if (picture != 0) {
    MemHandleRelease(picture);
  }
  picture = newPicture;
}

void CGModel::ComputePageLayout() {
  int32_t printable[4] = {0, 0, 0, 0};
  int32_t dpiX = 0, dpiY = 0;
  if (!GetPrinterPage(printable, &dpiX, &dpiY) || dpiX <= 0 || dpiY <= 0) {
    // Without a usable printer the page count and sizes are 0, which also keeps the divisions
    // below away from a resolution of 0.
    pagesAcross = pagesDown = 0;
    pageWidth = pageHeight = 0.0;
    std::memset(printableRect, 0, sizeof printableRect);
    InvalidateWindow();
    return;
  }
  std::memcpy(printableRect, printable, sizeof printableRect);
  printerDpiX = dpiX;
  printerDpiY = dpiY;
  SetPrintAspect(static_cast<double>(dpiY) / dpiX);
  // Printer dots become points, 72 to the inch: 2400 dots at 300 to the inch are 8 inches, or 576
  // points.
  pageWidth = static_cast<double>(printableRect[2]) / dpiX * 72.0;
  pageHeight = static_cast<double>(printableRect[3]) / dpiY * 72.0;
  // One screen pixel of the view counts as one point of the page.
  int32_t view[4] = {0, 0, 0, 0};
  RenderGetViewRect(view);
  auto tiles = [](int32_t edge, double page) {
    if (page <= 0.0 || edge <= 0) return 0;
    // A part page counts as a whole one: an edge of 800 over pages of 576 gives 1 whole page
    // covering 576, so 2; an edge of 1152 is covered by exactly 2.
    const auto whole = static_cast<int32_t>(edge / page);
    return whole * page < edge ? whole + 1 : whole;
  };
  pagesAcross = tiles(view[2], pageWidth);
  pagesDown = tiles(view[3], pageHeight);
  InvalidateWindow();
}

void CGModel::SetColorSetting(const float* rgb) {
  // An unchanged colour makes no undo step.
  if (rgb[0] == modelColor[0] && rgb[1] == modelColor[1] && rgb[2] == modelColor[2]) return;
  if (Journal* journal = CurrentJournal()) {
    const MemHandle kept = MemNewHandle(3 * sizeof(double));
    // If no handle can be had the colour still changes, just without an undo step.
    if (kept != 0) {
      auto* old = static_cast<double*>(MemHandleDref(kept));
      for (int i = 0; i < 3; ++i) old[i] = modelColor[i];
      RecordUndoStep(journal, this, kept, SwapColourStep, SwapColourStep, ReleaseStepHandle, kUndoTextModelSetting,
                     2, 0);
    }
  }
  for (int i = 0; i < 3; ++i) modelColor[i] = rgb[i];
}

// ---- Object table --------------------------------------------------------------------------------

int32_t CGModel::RegisterObject(CGObj* object) {
  // A full table is not looked at again until an entry is freed.
  auto* table = objectTable != 0 && firstFreeHint < kObjectTableSize
                    ? static_cast<ObjectId*>(MemHandleDref(objectTable))
                    : nullptr;
  if (table != nullptr) {
    // The entries below the hint are taken, so the search starts there.
    for (int32_t i = firstFreeHint; i < kObjectTableSize; ++i) {
      // An entry whose object is no longer in the registry counts as free and is used again.
      if (table[i] != 0 && ValidObjectId(table[i])) continue;
      table[i] = object->OwnId();
      object->objNumber = i;
      ++objectCount;
      firstFreeHint = i + 1;
      return i;
    }
    // The hint now lies past the end, which sends later calls straight to the error until
    // DropObjectEntry lowers it.
    firstFreeHint = kObjectTableSize;
  }
  object->objNumber = 0;
  PostModelError(kModelErrObjectTableFull);
  return 0;
}

CGObj* CGModel::LookupObject(int32_t index) {
  // A number outside the table is an error and is posted; an empty entry, or one whose object is
  // no CGObj, quietly answers null.
  if (index < 0 || index >= kObjectTableSize) {
    PostModelError(kModelErrBadObjectNumber);
    return nullptr;
  }
  if (objectTable == 0) return nullptr;
  const ObjectId id = static_cast<ObjectId*>(MemHandleDref(objectTable))[index];
  return id != 0 ? CachedDynamicCast<CGObj>(static_cast<CObject*>(ObjectFromId(id))) : nullptr;
}

void CGModel::UnregisterObject(int32_t index) {
  if (objectTable == 0) return;
  if (index < 0 || index >= kObjectTableSize) {
    PostModelError(kModelErrBadObjectNumber);
    return;
  }
  auto* table = static_cast<ObjectId*>(MemHandleDref(objectTable));
  // DropObjectEntry must have a live entry, or the count would drop for nothing.
  if (table[index] == 0) return;
  // The entry is emptied even when its object has gone; the object is then null, and just the
  // table, the count and the hint change.
  DropObjectEntry(*this, table, index, CachedDynamicCast<CGObj>(static_cast<CObject*>(ObjectFromId(table[index]))));
}

// ---- Settings of the facet level -----------------------------------------------------------------

double CGModel::GetSurfTolerance() const { return surfTolerance[HostFacetLevel()]; }
void CGModel::SetSurfTolerance(double value) { surfTolerance[HostFacetLevel()] = value; }
int32_t CGModel::GetSurfSubdivU() const { return surfSubdiv[HostFacetLevel()][0]; }
void CGModel::SetSurfSubdivU(int32_t n) { surfSubdiv[HostFacetLevel()][0] = n; }
int32_t CGModel::GetSurfSubdivV() const { return surfSubdiv[HostFacetLevel()][1]; }
void CGModel::SetSurfSubdivV(int32_t n) { surfSubdiv[HostFacetLevel()][1] = n; }
int32_t CGModel::IsSubdivisionFacet() const { return byTolerance[HostFacetLevel()] == 0 ? 1 : 0; }
// Stored the other way round, as byTolerance, and the answer is the stored value: a flag of 1
// stores and answers 0, after which IsSubdivisionFacet answers 1.
int32_t CGModel::SetSubdivisionFacet(int32_t flag) { return byTolerance[HostFacetLevel()] = flag == 0 ? 1 : 0; }
int32_t CGModel::SetSurfNormals(int32_t flag) { return surfNormals[HostFacetLevel()] = flag != 0 ? 1 : 0; }
int32_t CGModel::GetSurfNormals() const { return surfNormals[HostFacetLevel()]; }

// ---- Statistics ----------------------------------------------------------------------------------

void CGModel::CountObjectTypes() {
  // Stays set until the count is complete, so a model without an object tree keeps its counters
  // marked as stale.
  countsStale = 1;
  std::memset(typeCounts, 0, sizeof typeCounts);
  if (objectRoot == nullptr) return;
  static constexpr TypeTag kCurve = MakeTag("CURV"), kPoints = MakeTag("PNTS"), kPatch = MakeTag("SURF"),
                           kTrim = MakeTag("TRIM"), kLightObject = MakeTag("OLGT");
  // Starts at the root's children, so the root itself is not counted.
  for (TNode* c = objectRoot->firstChild; IsNodeLink(c); c = c->next) {
    ForEachObj(c, [&](CGObj* obj) {
      const TypeTag tag = obj->GetTag();
      const bool visible = (obj->visible & 1) != 0;
      const bool curve = TagDerivesFrom(tag, kCurve);
      const bool trim = TagDerivesFrom(tag, kTrim);
      // The counters overlap and do not add up to the first one: a hidden curve raises 0, 1 and 5,
      // and more if it is also deformable or selected by one of the flags below.
      ++typeCounts[0];
      if (curve) ++typeCounts[1];
      if (TagDerivesFrom(tag, kPatch)) ++typeCounts[2];
      if (obj->IsSimplifiable() != 0) ++typeCounts[3];
      if (obj->IsDeformable() != 0) ++typeCounts[4];
      if (!visible) ++typeCounts[5];
      if ((obj->objFlags & 1) != 0) {
        ++typeCounts[6];
        if (!TagDerivesFrom(tag, kPoints)) ++typeCounts[8];
      }
      if (trim) ++typeCounts[9];
      if ((obj->linkFlags & kLinkConstruction) != 0) {
        ++typeCounts[17];
        if (visible) ++typeCounts[21];
      }
      if (obj->GetBehavior() != nullptr) ++typeCounts[22];
      if (curve && (obj->linkFlags & kLinkInternal) != 0) ++typeCounts[24];
      // Compares the tag itself, so unlike the curve and trim counters this one leaves out derived
      // classes.
      if (visible && tag == kLightObject) ++typeCounts[25];
      if (visible && trim) ++typeCounts[27];
      if (obj->IsEditable() == 0) ++typeCounts[28];
    });
  }
  // Animated settings, materials and lights count with the animated objects.
  if (auto* settings = CachedDynamicCast<DDNode>(globSettings); settings != nullptr && settings->GetBehavior() != nullptr)
    ++typeCounts[22];
  // Counter 22 therefore is no subset of the objects in counter 0 and can exceed it.
  for (CGGroup* group : {static_cast<CGGroup*>(materialGroup), static_cast<CGGroup*>(lightGroup)}) {
    if (group == nullptr) continue;
    for (TNode* m = group->firstChild; IsNodeLink(m); m = m->next)
      if (auto* member = CachedDynamicCast<CGLink>(m); member != nullptr && member->GetBehavior() != nullptr)
        ++typeCounts[22];
  }
  countsStale = 0;
}

int32_t CGModel::GetObjectTypeCount(int32_t index) const {
  // Answers the last count without renewing it; -1 stands for an index outside the table.
  return index >= 0 && index < kTypeCountSize ? typeCounts[index] : -1;
}

void CGModel::GetSelectedTrack(CObject** animatedObject, CObject** track) const {
  // Either pointer may be null when the caller wants just the other value.
  if (animatedObject != nullptr) *animatedObject = selectedTrackObject;
  if (track != nullptr) *track = selectedTrack;
}

void CGModel::SetSelectedTrack(CObject* animatedObject, CObject* track) {
  selectedTrackObject = animatedObject;
  selectedTrack = track;
}

// ---- Render views --------------------------------------------------------------------------------

void CGModel::AddRenderView(RenderViewLink* view) {
  view->model = this;
  renderViews.push_back(view);
  // Taken from the list afresh, so it stays the oldest view. The first view added also becomes the
  // active one.
  firstRenderView = renderViews.front();
  if (activeRenderView == nullptr) activeRenderView = view;
}

void CGModel::RemoveRenderView(RenderViewLink* view) {
  // Takes the view out of the list and turns the pointers away from it: the active view falls back
  // to the first one left, or null, and the drawing view to null. The view itself is not deleted.
  std::erase(renderViews, view);
  firstRenderView = renderViews.empty() ? nullptr : renderViews.front();
  if (activeRenderView == view) activeRenderView = firstRenderView;
  if (drawingRenderView == view) drawingRenderView = nullptr;
  view->model = nullptr;
}

void CGModel::DeleteRenderViews() {
  while (!renderViews.empty()) {
    RenderViewLink* view = renderViews.back();
    // Removed before it is deleted, so the model keeps no pointer to a view that is gone and the
    // loop moves on.
    RemoveRenderView(view);
    view->Delete();
  }
  firstRenderView = activeRenderView = drawingRenderView = nullptr;
}

void CGModel::ResolveRenderViews() {
  // Walks the list itself, not a copy as DeleteGroups does, so a view must not add or remove
  // render views while it resolves.
  for (RenderViewLink* view : renderViews) view->ResolveRefs();
}
