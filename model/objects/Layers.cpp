/*
 * Keeps a model's layers, a vector held by the model, together with their undo steps, their stored
 * form and a named list that shows them to the user. The current layer carries both a flag and a
 * trailing " *" in its stored name, and the two must change together through Mark and Unmark.
 * Objects refer to layers by id, while items of the shown list refer to them by stored name, so a
 * change of name has to reach the item too. The model routines update the shown list only when one
 * exists; the user commands start from its current item.
 */
#include "model/objects/Layers.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/BlockUndo.h"
#include "core/CNamedList.h"
#include "core/NamedObject.h"
#include "core/Notify.h"
#include "model/editing/CGSelect.h"
#include "model/editing/CWorkPlane.h"
#include "model/services/EditHooks.h"
#include "model/document/LinkNote.h"
#include "model/services/ModelHost.h"
#include "model/editing/UndoRecords.h"
#include "model/document/CGModel.h"
#include "model/objects/CGObj.h"
#include "model/ModelErrors.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Memory.h"
#include "platform/korvath/ObjectRegistry.h"
#include "platform/korvath/Stream.h"
#include "platform/korvath/Text.h"

namespace {

// PlainOf and FitReadName take this off by a fixed length of two characters, so its length cannot
// change alone.
constexpr char kMark[] = " *";

// The shown list follows the layers after their undo steps.
void ResyncShownLayerList();
// Item of the shown list: append (made current and activated) or remove by name.
void ShowNewLayer(const char* name);
void UnshowLayer(const char* name);

// The vector belongs to the model. Pointers to its layers do not survive an insertion or removal.
std::vector<CLayer>* LayersOf(CGModel* model) { return model != nullptr ? &model->heldSections.layers : nullptr; }
std::vector<CLayer>* Layers() { return LayersOf(GetCurrentModel()); }

// The name without a trailing " *" (when marked may carry one), cut to 63
// characters, into kLayerNameSize bytes.
void PlainOf(const char* stored, bool marked, char* out) {
  size_t n = strnlen(stored, kLayerStoredNameSize - 1);
  // Only a marked name loses the ending: "Walls *" gives "Walls" for the current layer, while
  // another layer may really be called "Walls *".
  if (marked && n >= 2 && std::strncmp(stored + n - 2, kMark, 2) == 0) n -= 2;
  n = std::min(n, size_t{kLayerNameSize - 1});
  std::memcpy(out, stored, n);
  out[n] = '\0';
}

// At most 63 characters: the mark goes on top of them.
void StoreLayerName(CLayer& layer, const char* text) {
  // Clearing the whole field first ends the name with a zero and makes null text an empty name. It
  // also means that text must not point into layer.name.
  std::memset(layer.name, 0, sizeof layer.name);
  if (text != nullptr) std::memcpy(layer.name, text, std::min(std::strlen(text), size_t{kLayerNameSize - 1}));
}

void Mark(CLayer& layer) {
  // The plain name is taken while the flag still has its old value. A layer already current loses
  // its old mark first, so marking twice does not give two marks.
  char plain[kLayerNameSize];
  layer.GetPlainName(plain);
  layer.flags |= kLayerCurrentFlag;
  std::snprintf(layer.name, sizeof layer.name, "%s%s", plain, kMark);
}

void Unmark(CLayer& layer) {
  // Must be read before the flag is cleared, since GetPlainName strips the mark only from a
  // current layer.
  char plain[kLayerNameSize];
  layer.GetPlainName(plain);
  layer.flags &= ~kLayerCurrentFlag;
  StoreLayerName(layer, plain);
}

// A name read is cut to 63 characters; the current layer's mark stays on top of them.
void FitReadName(CLayer& layer) {
  // Cutting a marked name like any other could cut off the mark itself, so Mark strips it, cuts
  // the rest and puts it back.
  const size_t n = std::strlen(layer.name);
  if (layer.IsCurrent() && n >= 2 && std::strcmp(layer.name + n - 2, kMark) == 0) {
    Mark(layer);
    return;
  }
  // StoreLayerName clears the field before copying, so the text has to come from a separate
  // buffer.
  char read[kLayerStoredNameSize];
  std::memcpy(read, layer.name, sizeof read);
  StoreLayerName(layer, read);
}

// The smallest id from 1 that no layer uses, below limit (-1 when none): one walk
// of the list marks the ids in use, so a new layer costs one pass, not one per id.
int32_t FreeId(const std::vector<CLayer>& layers, int32_t limit) {
  if (limit <= 1) return -1;
  std::vector<bool> used(static_cast<size_t>(limit), false);
  // Ids outside the range are passed over, which keeps the index valid. With ids 1, 2 and 4 in use
  // the result is 3.
  for (const CLayer& l : layers)
    if (l.id >= 1 && l.id < limit) used[static_cast<size_t>(l.id)] = true;
  for (int32_t id = 1; id < limit; ++id)
    if (!used[static_cast<size_t>(id)]) return id;
  return -1;
}

// ---- Undo ----

// The step data: the layer and its place in the list.
struct LayerStep {
  // Where the layer stood when the step was recorded; PutLayerBack clamps it, as the list may be
  // shorter by then.
  int32_t position;
  CLayer layer;
};

// The step goes into the handle as raw bytes, so CLayer must stay trivially copyable. On 0, no
// memory, the callers record no step and the change itself stands.
MemHandle NewLayerStep(const CLayer& layer, int32_t position) {
  const MemHandle h = MemNewHandle(static_cast<int32_t>(sizeof(LayerStep)));
  if (h == 0) return 0;
  LayerStep step{position, layer};
  std::memcpy(MemHandleDref(h), &step, sizeof step);
  return h;
}

LayerStep* StepOf(uint32_t data) {
  return data != 0 && MemHandleValid(data) ? static_cast<LayerStep*>(MemHandleDref(data)) : nullptr;
}

// The model must keep a current layer: a layer made current since the step was
// recorded stays (model error 23), as RemoveLayer refuses it.
void TakeLayerOut(CObject*, uint32_t* data, int32_t*) {
  // Serves as the redo of a removal and the undo of a creation. The layer is looked up by id,
  // since its position may have changed since the step was recorded.
  LayerStep* step = StepOf(*data);
  std::vector<CLayer>* layers = Layers();
  if (step == nullptr || layers == nullptr) return;
  for (size_t i = 0; i < layers->size(); ++i)
    if ((*layers)[i].id == step->layer.id) {
      if ((*layers)[i].IsCurrent()) {
        PostModelError(kModelErrCurrentLayer);
        return;
      }
      layers->erase(layers->begin() + static_cast<std::ptrdiff_t>(i));
      ResyncShownLayerList();
      return;
    }
}

void PutLayerBack(CObject*, uint32_t* data, int32_t*) {
  LayerStep* step = StepOf(*data);
  std::vector<CLayer>* layers = Layers();
  if (step == nullptr || layers == nullptr) return;
  // A layer with this id is already there; inserting it again would give two layers one id.
  for (const CLayer& l : *layers)
    if (l.id == step->layer.id) return;
  // Position 5 in a list of three layers becomes 3, the end.
  const auto at = static_cast<size_t>(std::max(0, std::min<int32_t>(step->position, static_cast<int32_t>(layers->size()))));
  // Asked before the insertion, because afterwards the returned layer could itself be found as the
  // current one.
  const bool otherCurrent = GetCurrentLayerId() != -1;
  CLayer& back = *layers->insert(layers->begin() + static_cast<std::ptrdiff_t>(at), step->layer);
  // One current layer: the one in force keeps its mark.
  if (back.IsCurrent() && otherCurrent) Unmark(back);
  ResyncShownLayerList();
}

// The objects moved between layers: pairs of registry id and the other layer id;
// undo and redo swap each object's layer with the one held.
void SwapObjectLayers(CObject*, uint32_t* data, int32_t*) {
  if (*data == 0 || !MemHandleValid(*data)) return;
  // Two 32-bit values per object, 8 bytes; RemoveLayer writes the same layout.
  const int32_t count = MemHandleSize(*data) / 8;
  auto* pairs = static_cast<int32_t*>(MemHandleDref(*data));
  for (int32_t i = 0; i < count; ++i) {
    const auto id = static_cast<ObjectId>(pairs[2 * i]);
    // Objects are held by registry id rather than by pointer, so one that is gone by now is
    // skipped.
    if (!ValidObjectId(id)) continue;
    auto* obj = dynamic_cast<CGObj*>(static_cast<CObject*>(ObjectFromId(id)));
    if (obj == nullptr) continue;
    // The swap leaves the replaced layer id in the step, which makes the same function work in
    // both directions.
    std::swap(obj->layerId, pairs[2 * i + 1]);
  }
}

bool IsOwnedProfile(const CGObj* child, const CGObj* owner) {
  return (child->linkFlags & kLinkInternal) != 0 && child->parent == owner;
}

// The object walk: every object below the root (the root itself too when it has a
// number), children first.
void MoveObjects(TNode* node, int32_t from, int32_t to, std::vector<int32_t>& moved) {
  // The node passed in is not moved itself, only what is below it; RemoveLayer deals with a
  // numbered root on its own.
  for (TNode* c = node->firstChild; IsNodeLink(c); c = c->next) {
    auto* obj = dynamic_cast<CGObj*>(c);
    if (obj == nullptr) continue;
    // Goes down before the layer test, so children on the layer are found even when their parent
    // is on another.
    MoveObjects(c, from, to, moved);
    if (obj->layerId != from) continue;
    // The old layer id is recorded here, before the assignment below replaces it.
    moved.insert(moved.end(), {static_cast<int32_t>(RegisterObject(obj)), obj->layerId});
    obj->layerId = to;
    for (TNode* p = obj->firstChild; IsNodeLink(p); p = p->next)
      if (auto* part = dynamic_cast<CGObj*>(p); part != nullptr && IsOwnedProfile(part, obj) && part->layerId == from) {
        moved.insert(moved.end(), {static_cast<int32_t>(RegisterObject(part)), part->layerId});
        part->layerId = to;
      }
  }
}

}  // namespace

void CLayer::GetPlainName(char* out) const { PlainOf(name, IsCurrent(), out); }

CLayer InitLayer(const char* name) {
  CLayer layer;
  std::vector<CLayer>* layers = Layers();
  // The id is -1 when there is no model or no free id. The layer is only built here, not added to
  // the list.
  layer.id = layers != nullptr ? FreeId(*layers, kMaxLayerId) : -1;
  StoreLayerName(layer, name);
  return layer;
}

// The current layer answers to both its stored and its plain name: "Walls *" and "Walls" find the
// same one. The pointer returned is into the model's vector, so it goes stale when layers are
// added or removed.
CLayer* FindLayer(const char* name) {
  std::vector<CLayer>* layers = Layers();
  if (layers == nullptr || name == nullptr) return nullptr;
  for (CLayer& l : *layers) {
    if (std::strncmp(l.name, name, kLayerStoredNameSize) == 0) return &l;
    if (l.IsCurrent()) {
      char plain[kLayerNameSize];
      l.GetPlainName(plain);
      if (std::strncmp(plain, name, kLayerNameSize) == 0) return &l;
    }
  }
  return nullptr;
}

CLayer* FindLayerById(int32_t id) {
  std::vector<CLayer>* layers = Layers();
  if (layers == nullptr) return nullptr;
  for (CLayer& l : *layers)
    if (l.id == id) return &l;
  return nullptr;
}

// Returns 0 when the layer was added and 1 when there is no model or the name is taken. It records
// no undo step; CreateLayer and AddLayerWithUndo do that.
int32_t AddLayer(const char* name) {
  std::vector<CLayer>* layers = Layers();
  if (layers == nullptr) return 1;
  if (FindLayer(name) != nullptr) {
    PostModelError(kModelErrLayerExists);
    return 1;
  }
  layers->push_back(InitLayer(name));
  // Passes the stored name, which may have been cut, because the item must match the layer's name
  // exactly to be found later.
  ShowNewLayer(layers->back().name);
  return 0;
}

void RemoveLayer(const char* name, int32_t withUndo) {
  // The block opened here is closed at the end of the function, on the error paths too, so no
  // branch may return early.
  if (withUndo != 0) BeginBlockUndo(kUndoTextLayerRemove);
  CGModel* model = GetCurrentModel();
  std::vector<CLayer>* layers = Layers();
  CLayer* layer = FindLayer(name);
  if (layer == nullptr || layers == nullptr) {
    PostModelError(kModelErrNoSuchLayer);
  } else if (layer->IsCurrent()) {
    PostModelError(kModelErrCurrentLayer);
  } else {
    // A copy, because the erase leaves the pointer dangling while the name and id are still needed
    // below.
    const CLayer removed = *layer;
    const auto position = static_cast<int32_t>(layer - layers->data());
    layers->erase(layers->begin() + position);
    UnshowLayer(removed.name);
    const int32_t current = GetCurrentLayerId();
    // Without a current layer there is nowhere to move the objects, and they keep their layer id.
    if (current != -1 && model->objectRoot != nullptr) {
      std::vector<int32_t> moved;
      if (model->objectRoot->objNumber != 0) {
        // A numbered root is walked as one of the objects.
        if (model->objectRoot->layerId == removed.id) {
          moved.insert(moved.end(), {static_cast<int32_t>(RegisterObject(model->objectRoot)), removed.id});
          model->objectRoot->layerId = current;
        }
      }
      // Objects of the removed layer go to the current one, and each change is collected for a
      // single undo step.
      MoveObjects(model->objectRoot, removed.id, current, moved);
      if (withUndo != 0 && !moved.empty()) {
        const MemHandle h = MemNewHandle(static_cast<int32_t>(moved.size() * 4));
        if (h != 0) {
          std::memcpy(MemHandleDref(h), moved.data(), moved.size() * 4);
          // The redo function comes first and the undo function second; a swap serves as both.
          AddBlockUndoStep(model, h, SwapObjectLayers, SwapObjectLayers, nullptr, kUndoTextLayerRemove, 2, 0);
        }
      }
    }
    if (withUndo != 0) {
      if (const MemHandle h = NewLayerStep(removed, position); h != 0)
        AddBlockUndoStep(model, h, TakeLayerOut, PutLayerBack, nullptr, kUndoTextLayerRemove, 2, 0);
    }
  }
  if (withUndo != 0) EndBlockUndo();
}

// Gives -1 when there is no model or no layer has the flag; the callers read that as no current
// layer.
int32_t GetCurrentLayerId() {
  std::vector<CLayer>* layers = Layers();
  if (layers == nullptr) return -1;
  for (const CLayer& l : *layers)
    if (l.IsCurrent()) return l.id;
  return -1;
}

// out must hold kLayerNameSize bytes. An unknown id gives an empty string.
void GetLayerNameById(int32_t id, char* out) {
  out[0] = '\0';
  if (const CLayer* l = FindLayerById(id)) l->GetPlainName(out);
}

void SetCurrentLayerByName(const char* name) {
  CLayer* layer = FindLayer(name);
  if (layer == nullptr) {
    PostModelError(kModelErrNoSuchLayer);
    return;
  }
  // The id is kept because Unmark rewrites names but not ids. The marks come off first, so that
  // one layer is current afterwards, even when it was so before. The shown list is not updated
  // here; SetCurrentLayer does both.
  const int32_t id = layer->id;
  for (CLayer& l : *Layers())
    if (l.IsCurrent()) Unmark(l);
  Mark(*FindLayerById(id));
}

// Clears only the vector: the shown list, the objects' layer ids and the undo steps are left as
// they are.
void DeleteAllLayers(CGModel* model) {
  if (std::vector<CLayer>* layers = LayersOf(model)) layers->clear();
}

void CreateLayer() {
  std::vector<CLayer>* layers = Layers();
  if (layers == nullptr) return;
  // Remembered before the layer is added: the first layer without a current one beside it becomes
  // current itself.
  const bool noneCurrent = GetCurrentLayerId() == -1;
  int32_t n = FreeId(*layers, kMaxLayerId - 1);
  char base[kLayerNameSize] = {};
  UtlLoadString(kLayerNameBaseString, base, sizeof base);
  char name[kLayerNameSize] = {};
  bool found = false;
  // The number starts at a free id, but a renamed layer may already have that name. With ids 1 and
  // 2 in use the first try ends in 3, and if that name is taken the next ends in 4.
  for (int32_t tries = 0; tries < 65000 && !found; ++tries, ++n) {
    // At most 50 characters of the base and 11 of the number leave room for the two of the mark
    // within 63.
    std::snprintf(name, sizeof name, "%.50s%ld", base, static_cast<long>(n));
    found = FindLayer(name) == nullptr;
  }
  if (!found) name[0] = '\0';
  // The mark goes into the name before AddLayer, so that the shown item is made with the marked
  // name; the flag follows once the layer exists.
  if (noneCurrent) std::snprintf(name + std::strlen(name), sizeof name - std::strlen(name), "%s", kMark);
  if (AddLayer(name) != 0) return;
  CLayer& made = layers->back();
  if (noneCurrent) made.flags |= kLayerCurrentFlag;
  // Recorded after the flag is set, so the step's copy has both the mark and the flag and a redo
  // brings both back.
  if (const MemHandle h = NewLayerStep(made, static_cast<int32_t>(layers->size() - 1)); h != 0)
    AddBlockUndoStep(GetCurrentModel(), h, PutLayerBack, TakeLayerOut, nullptr, kUndoTextLayerCreate, 2, 0);
}

void EnsureCurrentLayer(CGModel* model) {
  std::vector<CLayer>* layers = LayersOf(model);
  if (layers == nullptr || GetCurrentLayerId() != -1) return;
  if (!layers->empty()) {
    // An existing first layer is made current rather than a new one added.
    Mark(layers->front());
    return;
  }
  // InitLayer picks a free id from the current model's list, so this model has to be current for
  // the call. The previous one is put back at the end.
  CGModel* previous = SetCurrentModel(model);
  CLayer layer = InitLayer(nullptr);
  char base[kLayerNameSize] = {};
  UtlLoadString(kLayerNameBaseString, base, sizeof base);
  std::snprintf(layer.name, sizeof layer.name, "%.50s%ld", base, static_cast<long>(layer.id));
  Mark(layer);
  layers->push_back(layer);
  SetCurrentModel(previous);
}

// The stored form of a new layer name: refused when empty, cut (with model error)
// when too long.
static bool LayerNameFrom(const char* text, char (&name)[kLayerNameSize]) {
  if (text[0] == '\0') {
    PostModelError(kModelErrEmptyLayerName);
    return false;
  }
  // Too long is reported but not refused; the name goes on in its cut form.
  if (std::strlen(text) > kLayerNameSize - 1) PostModelError(kModelErrLayerNameTooLong);
  // Copies no terminating zero; it relies on the caller having zeroed the buffer.
  std::memcpy(name, text, std::min(std::strlen(text), sizeof name - 1));
  return true;
}

void RenameLayer(int32_t id, const char* text) {
  CLayer* layer = FindLayerById(id);
  if (layer == nullptr || text == nullptr) return;
  char name[kLayerNameSize] = {};
  if (!LayerNameFrom(text, name)) return;
  CLayer* other = FindLayer(name);
  // The name already finds this very layer, in its plain or marked form, so there is nothing to
  // change.
  if (other == layer) return;
  if (other != nullptr) {
    PostModelError(kModelErrLayerExists);
    return;
  }
  StoreLayerName(*layer, name);
  // StoreLayerName has written the plain name, so a current layer needs its mark put back.
  if (layer->IsCurrent()) Mark(*layer);
}

// Writes the count, then id, flags and stored name for each layer, the mark included.
// LayerListRead depends on this order.
int32_t LayerListWrite(CObject* m) {
  auto* model = dynamic_cast<CGModel*>(m);
  if (model == nullptr) return 1;
  const std::vector<CLayer>& layers = model->heldSections.layers;
  const auto count = static_cast<int32_t>(layers.size());
  if (WriteLongs(&count, 1) != 0) return 1;
  for (const CLayer& l : layers) {
    const int32_t longs[2] = {l.id, l.flags};
    if (WriteLongs(longs, 2) != 0 || WriteString(l.name) != 0) return 1;
  }
  return 0;
}

int32_t LayerListRead(CObject* m, int32_t version) {
  auto* model = dynamic_cast<CGModel*>(m);
  if (model == nullptr) return 1;
  // Older data has no layer list: nothing is read, and the model's list stays as it is.
  if (version < kModelLayersFrom) return 0;
  int32_t count = 0;
  if (ReadLongs(&count, 1) != 0) return 1;
  const int32_t stream = GetInputStream();
  // Each layer takes at least twelve bytes: a count the rest cannot hold is damage.
  if (count < 0 || count > kMaxStoredLayers ||
      static_cast<int64_t>(count) * 12 > GetStreamLength(stream) - GetStreamPosition(stream)) {
    // For example, a count of 10 with 100 bytes left fails, as it needs at least 120.
    ErrRecord record{kSevError, 4, 4, 0, nullptr, 0};
    ErrSet(kErrStreamFormat, &record);
    return 1;
  }
  // Read into a separate list first, so a failure halfway leaves the model's own layers unchanged.
  std::vector<CLayer> read;
  read.reserve(static_cast<size_t>(count));
  bool current = false;
  for (int32_t i = 0; i < count; ++i) {
    CLayer layer;
    int32_t longs[2] = {};
    if (ReadLongs(longs, 2) != 0 || ReadString(layer.name, sizeof layer.name) != 0) return 1;
    layer.id = longs[0];
    layer.flags = longs[1];
    // Needs the flags already set, because it asks whether the layer is current.
    FitReadName(layer);
    current = current || layer.IsCurrent();
    read.push_back(layer);
  }
  // Makes sure that a list which is not empty has a current layer.
  if (!current && !read.empty()) Mark(read.front());
  model->heldSections.layers = std::move(read);
  return 0;
}

int32_t AddLayerWithUndo(const char* name) {
  if (AddLayer(name) != 0) return 1;
  std::vector<CLayer>* layers = Layers();
  if (layers == nullptr || layers->empty()) return 1;
  // The step holds a copy of the layer as added, so a redo brings it back with the same id.
  if (const MemHandle h = NewLayerStep(layers->back(), static_cast<int32_t>(layers->size() - 1)); h != 0)
    AddBlockUndoStep(GetCurrentModel(), h, PutLayerBack, TakeLayerOut, nullptr, kUndoTextLayerCreate, 2, 0);
  return 0;
}

// ---- The layer list shown to the user ----

namespace {

constexpr TypeTag kTagLightObject = MakeTag("OLGT");
constexpr TypeTag kTagCurveBase = MakeTag("CURV");
constexpr TypeTag kTagAxisObject = MakeTag("AXIS");
// Together with kKeyVisibility this forms the key under which SetLayerVis records and sets an
// object's visibility.
constexpr int32_t kKeyKind = 15;
constexpr int32_t kKeyVisibility = 2587;

struct LayerListState {
  // The value of "LayerListDataNote": the shown list, which publishes itself here.
  CObject* list = nullptr;
  // The plain name of the item activated last, published through nameNote.
  char name[kLayerNameSize] = {};
  // Indices of the two notes in the current notifier; -1 means not registered.
  int16_t dataNote = -1;
  int16_t nameNote = -1;
};
LayerListState gShown;

// One layer in the shown list; picking it publishes the layer's plain name.
class LayerListItem : public NamedObject {
 public:
  CObject* Clone() const override { return CloneNamedAs(*this); }
  void Activate() override {
    char name[kNamedObjectNameSize];
    GetName(name);
    // An item does not know whether its layer is current, so a trailing mark is always taken off.
    // The text is in place before the note goes out.
    PlainOf(name, true, gShown.name);
    if (Notify* notify = CurrentNotify(); notify != nullptr && gShown.nameNote >= 0) NotifyNote(notify, gShown.nameNote);
    NamedObject::Activate();
  }
};

// Also checks that the notes still point at this storage, so indices left from another notifier do
// not count as registered.
bool NotesRegistered() {
  Notify* notify = CurrentNotify();
  return notify != nullptr && gShown.dataNote >= 0 && gShown.nameNote >= 0 &&
         GetNoteData(notify, gShown.dataNote) == &gShown.list && GetNoteData(notify, gShown.nameNote) == gShown.name;
}

CNamedList* List() { return dynamic_cast<CNamedList*>(gShown.list); }

// Appends an item, makes it current and activates it; null without memory.
DDNode* AppendItem(CNamedList* list, const char* name) {
  auto* item = CObject::New<LayerListItem>();
  if (item == nullptr) return nullptr;
  item->SetName(name);
  if (CListAppend(list, item) != 0) {
    // The list has not taken the item, so it has to be deleted here.
    item->Delete();
    return nullptr;
  }
  list->SetCurrent(item);
  item->Activate();
  return item;
}

// The item of the model's first layer becomes current and is activated.
void ShowFirstLayer(CNamedList* list) {
  std::vector<CLayer>* layers = Layers();
  if (layers == nullptr || layers->empty()) return;
  if (DDNode* item = list->FindByName(layers->front().name)) {
    list->SetCurrent(item);
    item->Activate();
  }
}

void ResyncShownLayerList() {
  // With no shown list there is nothing to follow, and none is created.
  if (List() != nullptr) BuildLayerList();
}

void ShowNewLayer(const char* name) {
  CNamedList* list = List();
  if (list == nullptr) return;
  AppendItem(list, name);
  list->Publish();
}

// The name must be the stored one, mark included, since that is what the items carry.
void UnshowLayer(const char* name) {
  CNamedList* list = List();
  if (list == nullptr) return;
  if (DDNode* item = list->FindByName(name)) list->RemoveItem(item);
  list->Publish();
}

// The layer of the list's current item (the " *" rule of FindLayer), or null.
CLayer* PickedLayer() {
  // The name is the only link between item and layer, so whoever renames a layer must rename its
  // item as well, as SetCurrentLayer and SetLayerName do.
  CNamedList* list = List();
  DDNode* item = list != nullptr ? list->GetCurrent(1) : nullptr;
  if (item == nullptr) return nullptr;
  char name[kNamedObjectNameSize];
  item->GetName(name);
  return FindLayer(name);
}

// The object walk of the layer words: from the object root (from its first child
// when the root has number 0), each chain's children before the object itself.
template <class F>
void VisitChain(TNode* node, F& visit) {
  // The next link is read after the visit, so visit must not unlink the object. A node that is not
  // a CGObj is skipped together with what is below it.
  for (TNode* n = node; IsNodeLink(n); n = n->next) {
    auto* o = dynamic_cast<CGObj*>(n);
    if (o == nullptr) continue;
    VisitChain(n->firstChild, visit);
    visit(o);
  }
}
template <class F>
void VisitLayerObjects(CGModel* model, F visit) {
  CGObj* root = model != nullptr ? model->objectRoot : nullptr;
  if (root == nullptr) return;
  VisitChain(root->objNumber != 0 ? static_cast<TNode*>(root) : root->firstChild, visit);
}

// "gLayerLink", entered with the model's variables. Looked up by name: the layers do
// not pull the model's note module into every program that uses them.
int16_t LayerLinkIndex(const Notify* notify) {
  for (int16_t i = 0; i < notify->entryCount; ++i) {
    const NoteEntry& e = notify->entries[i];
    if (e.kind == kNoteVariable && e.type == MakeTag("STRN") && e.name != nullptr &&
        std::strcmp(e.name, "gLayerLink") == 0)
      return i;
  }
  return -1;
}

void PublishLayerLink(const CLayer& layer) {
  Notify* notify = CurrentNotify();
  const int16_t index = notify != nullptr ? LayerLinkIndex(notify) : -1;
  // Without the variable nothing is published, and the layer change itself is not affected.
  if (index < 0) return;
  if (auto* text = static_cast<char*>(GetNoteData(notify, index))) {
    // The variable's text is written in place, so it must hold kLayerNameSize bytes; the note
    // follows the write.
    layer.GetPlainName(text);
    NotifyNote(notify, index);
  }
}

// Puts the object and its internal profile curves onto the layer, recorded in the
// open layer undo.
void MoveOntoLayer(CGObj* o, const CLayer& layer) {
  if (o->layerId == layer.id) return;
  // Has to come before the assignment so that the old layer is what gets recorded.
  AddLayerUndo(o);
  o->layerId = layer.id;
  for (TNode* p = o->firstChild; IsNodeLink(p); p = p->next)
    if (auto* part = dynamic_cast<CGObj*>(p); part != nullptr && IsOwnedProfile(part, o) && part->layerId != layer.id) {
      AddLayerUndo(part);
      part->layerId = layer.id;
    }
  PublishLayerLink(layer);
}

void MoveSubtreeOntoLayer(TNode* node, const CLayer& layer) {
  // Reaches each CGObj below the node but does not move the node itself; the caller has done that.
  for (TNode* c = node->firstChild; IsNodeLink(c); c = c->next)
    if (auto* o = dynamic_cast<CGObj*>(c)) {
      MoveOntoLayer(o, layer);
      MoveSubtreeOntoLayer(o, layer);
    }
}

// What selecting a layer's objects leaves out: light objects that show no symbol
// of their own, the profile curves of closed owners, and an axis's construction parts.
bool LeftOutOfLayerSelection(CGObj* o) {
  if (o->GetTag() == kTagLightObject) {
    const ModelPeerOps* peers = GetModelPeerOps();
    // When the symbol kind cannot be asked for, 2 is assumed, which keeps the light selectable;
    // kinds 2 to 4 are the ones selected.
    const int32_t kind = peers != nullptr && peers->lightSymbolKind != nullptr ? peers->lightSymbolKind(o) : 2;
    return kind < 2 || kind > 4;
  }
  auto* owner = dynamic_cast<CGObj*>(o->parent);
  // From here on only objects linked internally to an owning CGObj can be left out.
  if ((o->linkFlags & kLinkInternal) == 0 || owner == nullptr) return false;
  if (ObjectDerivesFrom(o, kTagCurveBase) && owner->IsObjOpen() == 0) return true;
  return (o->linkFlags & kLinkConstruction) != 0 && owner->GetTag() == kTagAxisObject;
}

}  // namespace

void RegisterLayerNotes() {
  Notify* notify = CurrentNotify();
  if (notify == nullptr || NotesRegistered()) return;
  gShown.dataNote = AddNote(notify, "LayerListDataNote", &gShown.list, MakeTag("CLST"));
  gShown.nameNote = AddNote(notify, "LayerNameNote", gShown.name, MakeTag("STRN"));
  // A list that already exists is told its new index, so it goes on publishing under the right
  // note.
  if (CNamedList* list = List()) list->SetVariableIndex(gShown.dataNote);
}

CNamedList* ShownLayerList() { return List(); }
const char* LayerNameNoteText() { return gShown.name; }

void BuildLayerList() {
  // Comes first because the new list is created with the note's index; if the registration fails,
  // the list gets -1.
  RegisterLayerNotes();
  DisposeLayerList();
  CNamedList* list = NewNamedList(NotesRegistered() ? gShown.dataNote : -1);
  if (list == nullptr) return;
  gShown.list = list;
  if (std::vector<CLayer>* layers = Layers()) {
    for (const CLayer& layer : *layers) AppendItem(list, layer.name);
  }
  // Each append makes its item current and activates it, so after the loop the last layer would be
  // the one picked.
  ShowFirstLayer(list);
  list->Publish();
}

void DisposeLayerList() {
  if (CNamedList* list = List()) PtrListDeleteAll(list);
  // Cleared so that List() reports no list. The notes stay registered and the next build uses them
  // again.
  gShown.list = nullptr;
}

void RebuildShownLayerList(CObject*) { ResyncShownLayerList(); }

void DeleteLayer() {
  CNamedList* list = List();
  DDNode* item = list != nullptr ? list->GetCurrent(1) : nullptr;
  if (item == nullptr) return;
  char name[kNamedObjectNameSize];
  // Copied out, because the removal deletes the item from the list.
  item->GetName(name);
  // A refused removal, such as that of the current layer, still goes on below, and the first
  // layer's item is picked.
  RemoveLayer(name, 1);
  // The removal may have rebuilt the list.
  if ((list = List()) == nullptr) return;
  ShowFirstLayer(list);
  list->Publish();
}

void SetCurrentLayer() {
  CNamedList* list = List();
  // A layer found here also means that list is not null.
  CLayer* layer = PickedLayer();
  if (layer == nullptr) return;
  for (CLayer& l : *Layers()) {
    if (!l.IsCurrent() || &l == layer) continue;
    // The item must be found before Unmark changes the name it is looked up by; it then takes the
    // new one.
    DDNode* oldItem = list->FindByName(l.name);
    Unmark(l);
    if (oldItem != nullptr) oldItem->SetName(l.name);
  }
  if (DDNode* item = list->FindByName(layer->name)) {
    Mark(*layer);
    // An item that carries the plain name is not found by the layer's stored name; the picked item
    // is used instead.
    item->SetName(layer->name);
  } else if (DDNode* current = list->GetCurrent(1)) {
    Mark(*layer);
    current->SetName(layer->name);
  }
  list->Publish();
}

void SetLayerVis(int32_t hide) {
  if (List() == nullptr) return;
  CGModel* model = GetCurrentModel();
  BeginBlockUndo(kUndoTextLayerVisibility);
  int32_t count = 0;
  bool changed = false;
  if (const CLayer* layer = PickedLayer(); layer != nullptr && model != nullptr) {
    const int32_t id = layer->id;
    // The object the work plane is attached to keeps its visibility and is not counted.
    CGObj* planeObject = GetWPAttachedObject();
    // Each change is recorded here, in this one block.
    const CallerRecordsPropertyUndo recorded;
    VisitLayerObjects(model, [&](CGObj* o) {
      if (o->layerId != id || o == planeObject) return;
      ++count;
      const bool shown = (o->visible & kObjVisible) != 0;
      const int32_t key[2] = {kKeyKind, kKeyVisibility};
      // True when the object's state differs from the one asked for: hiding a shown object or
      // showing a hidden one.
      changed = changed || (hide != 0) == shown;
      if (hide != 0 && shown) {
        // The model is told while the object is visible: before it is hidden here, and after it is
        // shown in the other branch.
        model->NotifyObjChanged(o);
        RecordAttributeUndo(o, kKeyKind, kKeyVisibility, 4);
        const int32_t off = 0;
        o->SetAttribute(key, &off, 4);
      } else if (hide == 0 && !shown) {
        RecordAttributeUndo(o, kKeyKind, kKeyVisibility, 4);
        const int32_t on = 1;
        o->SetAttribute(key, &on, 4);
        model->NotifyObjChanged(o);
      }
    });
  }
  // Objects that were as asked already leave no step behind.
  if (changed) PostUndoUpdate();
  EndBlockUndo();
  // Refreshes as soon as the layer has objects, even if none of them changed.
  if (count != 0 && model != nullptr) model->Refresh();
}

void SetLayerName(const char* text) {
  CNamedList* list = List();
  if (list == nullptr || text == nullptr) return;
  char name[kLayerNameSize] = {};
  if (!LayerNameFrom(text, name)) return;
  // Works on the picked item rather than on an id as RenameLayer does, and so also renames the
  // item and publishes the link.
  CLayer* layer = PickedLayer();
  DDNode* item = list->GetCurrent(1);
  if (layer == nullptr || item == nullptr) return;
  CLayer* other = FindLayer(name);
  if (other == layer) return;
  if (other != nullptr) {
    PostModelError(kModelErrLayerExists);
    return;
  }
  StoreLayerName(*layer, name);
  if (layer->IsCurrent()) Mark(*layer);
  // Taken from the layer after Mark, so that the item has the stored form with any mark.
  item->SetName(layer->name);
  list->Publish();
  PublishLayerLink(*layer);
}

void MoveLayerObjs() {
  CGModel* model = GetCurrentModel();
  if (List() == nullptr || model == nullptr || model->selection == nullptr) return;
  // With the edit option key down, what is below each selected object moves too.
  const bool withChildren = EditOptionKeyDown() != 0;
  const CLayer* picked = PickedLayer();
  if (picked == nullptr) return;
  struct Move {
    // A copy of the layer, so the callback holds no pointer into the model's list.
    CLayer layer;
    bool withChildren;
  } move{*picked, withChildren};
  BeginLayerUndo();
  model->selection->ForEachSelected(
      [](CGObj* o, void* user) {
        const auto* m = static_cast<const Move*>(user);
        MoveOntoLayer(o, m->layer);
        if (m->withChildren) MoveSubtreeOntoLayer(o, m->layer);
      },
      &move);
  EndLayerUndo();
}

void SelectLayerObjs() {
  CGModel* model = GetCurrentModel();
  const CLayer* layer = PickedLayer();
  if (model == nullptr || layer == nullptr) return;
  const int32_t id = layer->id;
  model->DeselectAllObjs();
  // The suspended notes and the filter stay in force until the matching calls below, so nothing in
  // between may return early.
  const SuspendedLinkNotes suspended = SuspendModelLinkNotes();
  SetMatrixNoteFilter(1);
  VisitLayerObjects(model, [&](CGObj* o) {
    if (o->layerId == id && !LeftOutOfLayerSelection(o)) o->SelectObj(1);
  });
  model->Refresh();
  ResumeModelLinkNotes(suspended);
  SetMatrixNoteFilter(0);
}

void ResetLayerList() {
  // The list is disposed of while gShown still points to it. The reset then sets the note indices
  // to -1, so the next build registers the notes again.
  DisposeLayerList();
  gShown = LayerListState{};
}
