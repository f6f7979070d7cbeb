/*
 * Keeps each model's list of layers: it makes, finds, renames and removes them, picks the current
 * one and stores the list in the document. Being current is recorded twice, as a flag and as the "
 * *" at the end of the name, so both must change together; Mark and Unmark do this. Objects refer
 * to a layer by id alone, which is why removal also moves them to the current layer. For undo, a
 * step holds a copy of the layer and its list position, and one pair of functions takes the layer
 * out or puts it back.
 */
#include "model/Layers.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/BlockUndo.h"
#include "model/CGModel.h"
#include "model/CGObj.h"
#include "model/ModelErrors.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Memory.h"
#include "platform/korvath/ObjectRegistry.h"
#include "platform/korvath/Stream.h"
#include "platform/korvath/Text.h"

namespace {

constexpr char kMark[] = " *";

std::vector<CLayer>* LayersOf(CGModel* model) { return model != nullptr ? &model->heldSections.layers : nullptr; }
std::vector<CLayer>* Layers() { return LayersOf(GetCurrentModel()); }

// The zero fill keeps the last byte zero, so a text too long for the field is cut but still
// terminated.
void SetLayerName(CLayer& layer, const char* text) {
  std::memset(layer.name, 0, sizeof layer.name);
  if (text != nullptr) std::memcpy(layer.name, text, std::min(std::strlen(text), sizeof layer.name - 1));
}

// The plain name is read first, so marking a layer that is already current does not add a second "
// *". The text is cut to 61 characters to leave room for the mark.
void Mark(CLayer& layer) {
  char plain[kLayerNameSize];
  layer.GetPlainName(plain);
  layer.flags |= kLayerCurrentFlag;
  std::snprintf(layer.name, sizeof layer.name, "%.61s%s", plain, kMark);
}

void Unmark(CLayer& layer) {
  char plain[kLayerNameSize];
  // This must come before the flag is cleared: GetPlainName strips the mark only while the layer
  // counts as current.
  layer.GetPlainName(plain);
  layer.flags &= ~kLayerCurrentFlag;
  SetLayerName(layer, plain);
}

// The lowest id from 1 to limit - 1 that no layer uses, or -1 when all are taken. With ids 1, 2
// and 4 in the list the answer is 3, so the id of a removed layer can be given out again.
int32_t FreeId(const std::vector<CLayer>& layers, int32_t limit) {
  for (int32_t id = 1; id < limit; ++id) {
    bool used = false;
    for (const CLayer& l : layers) used = used || l.id == id;
    if (!used) return id;
  }
  return -1;
}

// ---- Undo ----

// The step data: the layer and its place in the list.
struct LayerStep {
  int32_t position;
  CLayer layer;
};

MemHandle NewLayerStep(const CLayer& layer, int32_t position) {
  const MemHandle h = MemNewHandle(static_cast<int32_t>(sizeof(LayerStep)));
  if (h == 0) return 0;
  LayerStep step{position, layer};
  // The step is copied byte by byte into the handle, so CLayer has to stay trivially copyable,
  // with no strings or vectors inside.
  std::memcpy(MemHandleDref(h), &step, sizeof step);
  return h;
}

LayerStep* StepOf(uint32_t data) {
  return data != 0 && MemHandleValid(data) ? static_cast<LayerStep*>(MemHandleDref(data)) : nullptr;
}

void TakeLayerOut(CObject*, uint32_t* data, int32_t*) {
  LayerStep* step = StepOf(*data);
  std::vector<CLayer>* layers = Layers();
  if (step == nullptr || layers == nullptr) return;
  for (size_t i = 0; i < layers->size(); ++i)
    if ((*layers)[i].id == step->layer.id) {
      layers->erase(layers->begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
}

// Does nothing if the id is in the list already. The position is clamped to the present size: 5 in
// a list of 3 inserts at 3, the end.
void PutLayerBack(CObject*, uint32_t* data, int32_t*) {
  LayerStep* step = StepOf(*data);
  std::vector<CLayer>* layers = Layers();
  if (step == nullptr || layers == nullptr) return;
  for (const CLayer& l : *layers)
    if (l.id == step->layer.id) return;
  const auto at = static_cast<size_t>(std::max(0, std::min<int32_t>(step->position, static_cast<int32_t>(layers->size()))));
  layers->insert(layers->begin() + static_cast<std::ptrdiff_t>(at), step->layer);
}

// The objects moved between layers: pairs of registry id and the other layer id;
// undo and redo swap each object's layer with the one held.
void SwapObjectLayers(CObject*, uint32_t* data, int32_t*) {
  if (*data == 0 || !MemHandleValid(*data)) return;
  const int32_t count = MemHandleSize(*data) / 8;
  auto* pairs = static_cast<int32_t*>(MemHandleDref(*data));
  for (int32_t i = 0; i < count; ++i) {
    const auto id = static_cast<ObjectId>(pairs[2 * i]);
    if (!ValidObjectId(id)) continue;
    auto* obj = dynamic_cast<CGObj*>(static_cast<CObject*>(ObjectFromId(id)));
    if (obj == nullptr) continue;
    // Swapping lets one function serve both ways. After layer 2 was removed with 4 current, the
    // object has 4 and the pair 2; undo turns this round and redo turns it back.
    std::swap(obj->layerId, pairs[2 * i + 1]);
  }
}

bool IsOwnedProfile(const CGObj* child, const CGObj* owner) {
  return (child->linkFlags & kLinkInternal) != 0 && child->parent == owner;
}

// The object walk: every object below the root (the root itself too when it has a
// number), children first.
void MoveObjects(TNode* node, int32_t from, int32_t to, std::vector<int32_t>& moved) {
  for (TNode* c = node->firstChild; IsNodeLink(c); c = c->next) {
    auto* obj = dynamic_cast<CGObj*>(c);
    if (obj == nullptr) continue;
    MoveObjects(c, from, to, moved);
    if (obj->layerId != from) continue;
    // The old layer must be noted before it is overwritten, as undo has no other source for it.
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

// out must have room for kLayerNameSize bytes. The mark is removed only from a current layer, so
// another layer whose own name ends in " *" keeps it.
void CLayer::GetPlainName(char* out) const {
  std::memcpy(out, name, kLayerNameSize);
  out[kLayerNameSize - 1] = '\0';
  const size_t n = std::strlen(out);
  if (IsCurrent() && n >= 2 && std::strcmp(out + n - 2, kMark) == 0) out[n - 2] = '\0';
}

CLayer InitLayer(const char* name) {
  CLayer layer;
  std::vector<CLayer>* layers = Layers();
  layer.id = layers != nullptr ? FreeId(*layers, kMaxLayerId) : -1;
  SetLayerName(layer, name);
  return layer;
}

// The current layer answers to both forms of its name: "Walls" and "Walls *" find the same one.
// The result points into the vector, so adding or erasing a layer can make it invalid.
CLayer* FindLayer(const char* name) {
  std::vector<CLayer>* layers = Layers();
  if (layers == nullptr || name == nullptr) return nullptr;
  for (CLayer& l : *layers) {
    if (std::strncmp(l.name, name, kLayerNameSize) == 0) return &l;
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

// Answers 0 on success and 1 on failure. The new layer goes to the end, where callers pick it up
// with back().
int32_t AddLayer(const char* name) {
  std::vector<CLayer>* layers = Layers();
  if (layers == nullptr) return 1;
  if (FindLayer(name) != nullptr) {
    PostModelError(kModelErrLayerExists);
    return 1;
  }
  layers->push_back(InitLayer(name));
  return 0;
}

void RemoveLayer(const char* name, int32_t withUndo) {
  if (withUndo != 0) BeginBlockUndo(kUndoTextLayerRemove);
  CGModel* model = GetCurrentModel();
  std::vector<CLayer>* layers = Layers();
  CLayer* layer = FindLayer(name);
  if (layer == nullptr || layers == nullptr) {
    PostModelError(kModelErrNoSuchLayer);
  } else if (layer->IsCurrent()) {
    PostModelError(kModelErrCurrentLayer);
  } else {
    // Copy and position have to be taken before the erase, which leaves the pointer invalid.
    const CLayer removed = *layer;
    const auto position = static_cast<int32_t>(layer - layers->data());
    layers->erase(layers->begin() + position);
    const int32_t current = GetCurrentLayerId();
    if (current != -1 && model->objectRoot != nullptr) {
      std::vector<int32_t> moved;
      if (model->objectRoot->objNumber != 0) {
        // A numbered root is walked as one of the objects.
        if (model->objectRoot->layerId == removed.id) {
          moved.insert(moved.end(), {static_cast<int32_t>(RegisterObject(model->objectRoot)), removed.id});
          model->objectRoot->layerId = current;
        }
      }
      MoveObjects(model->objectRoot, removed.id, current, moved);
      if (withUndo != 0 && !moved.empty()) {
        // Two longs per object make eight bytes a pair, the size SwapObjectLayers divides by.
        const MemHandle h = MemNewHandle(static_cast<int32_t>(moved.size() * 4));
        if (h != 0) {
          std::memcpy(MemHandleDref(h), moved.data(), moved.size() * 4);
          AddBlockUndoStep(model, h, SwapObjectLayers, SwapObjectLayers, nullptr, kUndoTextLayerRemove, 2, 0);
        }
      }
    }
    if (withUndo != 0) {
      if (const MemHandle h = NewLayerStep(removed, position); h != 0)
        AddBlockUndoStep(model, h, TakeLayerOut, PutLayerBack, nullptr, kUndoTextLayerRemove, 2, 0);
    }
  }
  // Reached on the error paths too, so the block opened above is closed in each case.
  if (withUndo != 0) EndBlockUndo();
}

int32_t GetCurrentLayerId() {
  std::vector<CLayer>* layers = Layers();
  if (layers == nullptr) return -1;
  for (const CLayer& l : *layers)
    if (l.IsCurrent()) return l.id;
  return -1;
}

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
  // The name has been found by now, so a wrong name leaves the current layer as it was. Clearing
  // all marks first leaves one current layer, even if several carried the flag.
  const int32_t id = layer->id;
  for (CLayer& l : *Layers())
    if (l.IsCurrent()) Unmark(l);
  Mark(*FindLayerById(id));
}

void DeleteAllLayers(CGModel* model) {
  if (std::vector<CLayer>* layers = LayersOf(model)) layers->clear();
}

void CreateLayer() {
  std::vector<CLayer>* layers = Layers();
  if (layers == nullptr) return;
  const bool noneCurrent = GetCurrentLayerId() == -1;
  // The name's number starts at a free id but goes up while the name is taken, so the two may
  // differ: if the name with 3 exists, a layer with id 3 can be called by 4.
  int32_t n = FreeId(*layers, kMaxLayerId - 1);
  char base[kLayerNameSize] = {};
  UtlLoadString(kLayerNameBaseString, base, sizeof base);
  char name[kLayerNameSize] = {};
  bool found = false;
  for (int32_t tries = 0; tries < 65000 && !found; ++tries, ++n) {
    std::snprintf(name, sizeof name, "%.50s%ld", base, static_cast<long>(n));
    found = FindLayer(name) == nullptr;
  }
  if (!found) name[0] = '\0';
  if (noneCurrent) std::snprintf(name + std::strlen(name), sizeof name - std::strlen(name), "%s", kMark);
  if (AddLayer(name) != 0) return;
  CLayer& made = layers->back();
  // The name already ends in the mark, so only the flag is missing. It is set before the undo step
  // copies the layer, so redo brings it back as current.
  if (noneCurrent) made.flags |= kLayerCurrentFlag;
  if (const MemHandle h = NewLayerStep(made, static_cast<int32_t>(layers->size() - 1)); h != 0)
    AddBlockUndoStep(GetCurrentModel(), h, PutLayerBack, TakeLayerOut, nullptr, kUndoTextLayerCreate, 2, 0);
}

void EnsureCurrentLayer(CGModel* model) {
  std::vector<CLayer>* layers = LayersOf(model);
  if (layers == nullptr || GetCurrentLayerId() != -1) return;
  if (!layers->empty()) {
    Mark(layers->front());
    return;
  }
  // InitLayer takes its id from the current model's list, so the given model is made current for
  // the call and the former one restored at the end.
  CGModel* previous = SetCurrentModel(model);
  CLayer layer = InitLayer(nullptr);
  char base[kLayerNameSize] = {};
  UtlLoadString(kLayerNameBaseString, base, sizeof base);
  std::snprintf(layer.name, sizeof layer.name, "%.50s%ld", base, static_cast<long>(layer.id));
  Mark(layer);
  layers->push_back(layer);
  SetCurrentModel(previous);
}

void RenameLayer(int32_t id, const char* text) {
  CLayer* layer = FindLayerById(id);
  if (layer == nullptr || text == nullptr) return;
  if (text[0] == '\0') {
    PostModelError(kModelErrEmptyLayerName);
    return;
  }
  char name[kLayerNameSize] = {};
  // A long name is reported but still used, cut to fit.
  if (std::strlen(text) > kLayerNameSize - 1) PostModelError(kModelErrLayerNameTooLong);
  std::memcpy(name, text, std::min(std::strlen(text), sizeof name - 1));
  CLayer* other = FindLayer(name);
  if (other == layer) return;
  if (other != nullptr) {
    PostModelError(kModelErrLayerExists);
    return;
  }
  SetLayerName(*layer, name);
  // SetLayerName has overwritten the mark along with the old name.
  if (layer->IsCurrent()) Mark(*layer);
}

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
  if (version < kModelLayersFrom) return 0;
  int32_t count = 0;
  if (ReadLongs(&count, 1) != 0) return 1;
  const int32_t stream = GetInputStream();
  // Each layer takes at least twelve bytes: a count the rest cannot hold is damage.
  if (count < 0 || count > kMaxStoredLayers ||
      static_cast<int64_t>(count) * 12 > GetStreamLength(stream) - GetStreamPosition(stream)) {
    ErrRecord record{kSevError, 4, 4, 0, nullptr, 0};
    ErrSet(kErrStreamFormat, &record);
    return 1;
  }
  // Layers are gathered apart and moved in at the end, so a read that fails halfway leaves the
  // model's list untouched.
  std::vector<CLayer> read;
  read.reserve(static_cast<size_t>(count));
  bool current = false;
  for (int32_t i = 0; i < count; ++i) {
    CLayer layer;
    int32_t longs[2] = {};
    if (ReadLongs(longs, 2) != 0 || ReadString(layer.name, sizeof layer.name) != 0) return 1;
    layer.id = longs[0];
    layer.flags = longs[1];
    current = current || layer.IsCurrent();
    read.push_back(layer);
  }
  // In a stored list without a current layer the first one becomes current; an empty list stays
  // empty.
  if (!current && !read.empty()) Mark(read.front());
  model->heldSections.layers = std::move(read);
  return 0;
}

int32_t AddLayerWithUndo(const char* name) {
  if (AddLayer(name) != 0) return 1;
  std::vector<CLayer>* layers = Layers();
  if (layers == nullptr || layers->empty()) return 1;
  if (const MemHandle h = NewLayerStep(layers->back(), static_cast<int32_t>(layers->size() - 1)); h != 0)
    AddBlockUndoStep(GetCurrentModel(), h, PutLayerBack, TakeLayerOut, nullptr, kUndoTextLayerCreate, 2, 0);
  return 0;
}
