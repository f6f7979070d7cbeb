#pragma once
// The layers of a document model: an ordered list of named layers, one of them
// current (its bit 0x1 set and " *" at the end of its name). Every geometric object
// records the id of its layer; new objects go onto the current layer. The list is
// written with the model as its layer section:
//   long count, then per layer: long id, long flags, string name (as stored).
// Everything here acts on the current model.

#include <cstdint>

class CGModel;
class CNamedList;
class CObject;

inline constexpr int32_t kLayerCurrentFlag = 0x1;
inline constexpr int32_t kLayerNameSize = 64;
// A stored name: up to 63 characters and, on the current layer, the mark " *".
inline constexpr int32_t kLayerStoredNameSize = kLayerNameSize + 2;
inline constexpr int32_t kLayerNameBaseString = 1905;
inline constexpr int16_t kUndoTextLayerCreate = 629;
inline constexpr int16_t kUndoTextLayerRemove = 628;
inline constexpr int16_t kUndoTextLayerVisibility = 630;
inline constexpr int32_t kMaxLayerId = 64386;
// Model errors of the layers.
inline constexpr int32_t kModelErrNoSuchLayer = 22;
inline constexpr int32_t kModelErrCurrentLayer = 23;
inline constexpr int32_t kModelErrLayerExists = 24;
inline constexpr int32_t kModelErrEmptyLayerName = 25;
inline constexpr int32_t kModelErrLayerNameTooLong = 26;

struct CLayer {
  char name[kLayerStoredNameSize] = {};
  int32_t id = -1;
  int32_t flags = 0;
  bool IsCurrent() const { return (flags & kLayerCurrentFlag) != 0; }
  // The name without the " *" of the current layer, into kLayerNameSize bytes.
  void GetPlainName(char* out) const;
};

// A new layer's fields: the smallest free id from 1 (-1 when none is free or there
// is no current model) and the first 63 characters of the name.
CLayer InitLayer(const char* name);
// The layer of that name (the current layer also under its plain name), or null.
// The pointer lasts until the list changes.
CLayer* FindLayer(const char* name);
CLayer* FindLayerById(int32_t id);
// Appends a layer; model error 24 when one of that name exists. 0 or non-zero.
int32_t AddLayer(const char* name);
// Model errors 22 (none) and 23 (the current layer). Its objects go onto the
// current layer; with undo the whole removal is one step.
void RemoveLayer(const char* name, int32_t withUndo);
int32_t GetCurrentLayerId();
void GetLayerNameById(int32_t id, char* out);
// AddLayer, and one undo step (joining an open block) that takes the layer out again.
int32_t AddLayerWithUndo(const char* name);
// Model error 22 when there is no such layer.
void SetCurrentLayerByName(const char* name);
void DeleteAllLayers(CGModel* model);
// The word CreateLayer: a new layer named by string 1905 and a number, current when
// the list was empty; one undo step.
void CreateLayer();
// After a read: a model without layers gets a current one.
void EnsureCurrentLayer(CGModel* model);
// Renames the layer of that id (model errors 24 to 26); the current mark stays.
void RenameLayer(int32_t id, const char* name);

// The layer section of the model record.
int32_t LayerListWrite(CObject* model);
int32_t LayerListRead(CObject* model, int32_t version);

// ---- The layer list shown to the user ----
// A named list bound to "LayerListDataNote" with one item per layer, named with the
// layer's stored name; picking an item publishes its plain name in "LayerNameNote".
// The words act on the list's current item. The list is the program's, not a
// model's: it shows the current model's layers between BuildLayerList and
// DisposeLayerList.

// Enters "LayerListDataNote" (CLST) and "LayerNameNote" (STRN); with the model notes.
void RegisterLayerNotes();
CNamedList* ShownLayerList();
// The text of "LayerNameNote" (64 bytes).
const char* LayerNameNoteText();

void BuildLayerList();
void DisposeLayerList();
// After a model was read or activated: the shown list, when there is one, lists the
// current model's layers again.
void RebuildShownLayerList(CObject* model);
// The words: RemoveLayer of the current item with undo; making its layer current;
// hiding (1) or showing (0) its objects, one undo step; renaming it; moving the
// selected objects onto it (with their subtrees while the option key is held), one
// undo step; selecting its objects.
void DeleteLayer();
void SetCurrentLayer();
void SetLayerVis(int32_t hide);
void SetLayerName(const char* name);
void MoveLayerObjs();
void SelectLayerObjs();
// The list and the variables' indexes forgotten (a clean start); the list is deleted.
void ResetLayerList();
