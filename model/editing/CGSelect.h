#pragma once
// The selection of one document model: the selected objects and, per object, the
// selected parts (control points and handles). It marks its objects (objFlags 0x1,
// 0x4 while only parts are selected), keeps the model's current object and the
// link variables up to date, moves, turns and scales its objects as one drag with
// one undo step, publishes the selection matrix on "objmat" and "aObjMat", deletes
// its objects with undo, counts them by kind and draws their highlights.
//
// Entries form a small tree in one store: entry 0 is the root, its children the
// selected objects (newest first), their children the selected parts. Entries name
// their objects by registry id, so an undo step that outlives an object never
// reaches it.

#include <cstdint>
#include <vector>

#include "core/Link.h"
#include "platform/korvath/ObjectRegistry.h"

class CGLink;
class CGObj;
class CGModel;

inline constexpr TypeTag kTagSelect = MakeTag("CGST");

inline constexpr int32_t kSelectionCapacity = 128;
inline constexpr int32_t kSelectionGrowStep = 128;
inline constexpr int32_t kSelectionMaxCapacity = 512;
inline constexpr int32_t kSelectTypeCount = 29;

// objFlags the selection keeps.
inline constexpr int32_t kObjSelected = 0x1;

// Model errors of the selection.
inline constexpr int32_t kModelErrSelectionFull = 4;
inline constexpr int32_t kModelErrNoUndoClone = 5;
inline constexpr int32_t kModelErrReplaceFailed = 12;

// Undo texts of the selection's steps.
inline constexpr int16_t kUndoTextSelectState = 630;
inline constexpr int16_t kUndoTextTransform = 632;
inline constexpr int16_t kUndoTextDelete = 628;

// Entry kinds: free, object; any other value is a part entry of that part kind.
inline constexpr int32_t kSelectEntryFree = 0;
inline constexpr int32_t kSelectEntryObject = 1;

struct SelectionEntry {
  int32_t next = 0;
  int32_t prev = 0;
  int32_t parent = 0;
  int32_t firstChild = 0;
  ObjectId object = 0;
  // Per-operation scratch that undo steps carry: a local matrix, a point, or the
  // saved state of SaveParents; the swap operations keep a second object here.
  double saved[16] = {};
  ObjectId savedObject = 0;
  int32_t kind = kSelectEntryFree;
  int32_t partId = 0;
};

class CGSelect : public Link {
 public:
  using ObjectProc = void (*)(CGObj* object, void* user);
  using PartProc = void (*)(const int32_t* part, void* user);

  TypeTag GetTag() const override { return kTagSelect; }
  // Clears the active side selection when it is this one, then the node goes.
  void Delete() override;
  // The entries in use only (capacity = their count); null without memory.
  CObject* Clone() const override;
  void NoteChanged(int16_t subscription) override;

  virtual void InitSelection(TNode* parent, int32_t capacity);
  // The whole store, at full capacity.
  virtual CGSelect* CloneSelection() const;
  // Moves the used entries down into free places; the count in use, root included.
  virtual int32_t CompactEntries();
  virtual int32_t ReserveEntries(int32_t n);
  virtual void DeselectAll();
  virtual void AddObj(CGObj* object, int32_t extend);
  virtual void SelectPart(CGObj* object, int32_t kind, int32_t id, int32_t extend);
  virtual void ConcatSelectionMatrix(const double* matrix, int32_t flags);
  virtual int32_t FirstFreeEntry();
  virtual void DrawHighlights();
  virtual void BeginTransform();
  virtual void EndTransform();
  virtual void SaveParents();
  virtual void SnapshotForUndo();
  virtual void DeleteSelected();
  virtual void ForEachSelected(ObjectProc proc, void* user);
  virtual void DeselectObj(CGObj* object);
  virtual void DropPartEntries();
  virtual void HookUpSelectionNotes();
  virtual void UnhookSelectionNotes();
  virtual void PublishSelectionMatrix();
  virtual void TransformSelection(int16_t subscription);
  virtual void SetSelectEditMode(int32_t mode);
  virtual int32_t CountSelectedParts(CGObj* object);
  virtual void ForEachSelectedPart(CGObj* object, PartProc proc, void* user);
  virtual void SetSelectedObj(CGObj* object, int32_t extend);
  virtual void SetSelectedStyle(int32_t style);
  // Newest first from 0; -1 or past the end: the oldest; null when none.
  virtual CGObj* GetSelectedObj(int32_t position);
  virtual void CountSelectedTypes();
  virtual int32_t GetSelectedTypeCount(int32_t index) const;
  virtual void GetDuplicateMatrix(double* out) const;
  virtual void SetDuplicateMatrix(const double* matrix);
  // ---- Editing (SelectionEditing.cpp) ----
  // The selected objects to the clipboard (several under one clipboard group).
  virtual void CopySelected();
  // Copies beside their sources, moved by the duplicate matrix, one undo step;
  // keep != 0 leaves the copies selected, else the sources are selected again.
  virtual void DuplicateSelected(int32_t keep);
  // Copies as the last child of their sources, one undo step.
  virtual void DuplicateLinkSelected();
  // Each selected object traded for a pasted copy of the clipboard, one undo step.
  virtual void ReplaceWithClipboard();
  // The neighbour of a single selected part that the hit finds, selected (Hit...)
  // or only answered (Find...); null when none.
  virtual CGObj* HitSelectedObj(int32_t extend, int32_t hit);
  virtual CGObj* FindSelectedObjHit(int32_t hit);
  // The highlights, the newest entry's geometry brought up to date first.
  virtual void RedrawSelection();

  // The entry of an object, 0 when it has none.
  int32_t FindEntry(const CGObj* object) const;
  const std::vector<SelectionEntry>& Entries() const { return entries; }
  int32_t Capacity() const { return static_cast<int32_t>(entries.size()); }

  double changeMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  double duplicateMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 72.0, 0, 0, 1};
  int32_t typeCounts[kSelectTypeCount] = {};
  int32_t editMode = 1;
  int16_t objmatHook = -1;
  int16_t editModeHook = -1;
  int16_t aObjMatHook = -1;

 private:
  friend void TransformSwapStep(CObject*, uint32_t*, int32_t*);
  friend void StateSwapStep(CObject*, uint32_t*, int32_t*);
  friend void DeleteRedoStep(CObject*, uint32_t*, int32_t*);
  friend void DeleteUndoStep(CObject*, uint32_t*, int32_t*);
  friend void FreeSelectionObjects(CObject*, uint32_t*, int32_t*);
  friend void SwapPairsStep(CObject*, uint32_t*, int32_t*);
  std::vector<int32_t> DuplicableEntries();
  CGObj* CopyEntryObject(int32_t index, bool asChild);
  bool FinishDuplicateWalk();
  CGSelect* RecordDuplicateStep();
  CGObj* NeighbourHit(int32_t hit, int32_t* kind, int32_t* id);
  void Unlink(int32_t index);
  void DisposeEntry(int32_t index);
  void FillObjectEntry(int32_t index, CGObj* object);
  void AnnounceCurrent(CGObj* object);
  void SelectionMatrix(int32_t mode, double* out) const;
  void KeyTransformedEntries();
  template <class Visit>
  void WalkEntries(int32_t first, Visit visit);
  std::vector<SelectionEntry> entries;
};

// The model's selection, or null.
CGSelect* ModelSelection(CGModel* model);
// The side selection (null when none) that duplicates collect into.
void SetActiveSelection(CGSelect* selection);
CGSelect* GetActiveSelection();
// Installs another selection as the model's: the old one unhooks and goes.
void ReplaceSelection(CGModel* model, CGSelect* selection);
// Makes a selection for a model; null and model error 1 without memory.
CGSelect* NewModelSelection();

// Notes: the five link variables batched (on) or released (off); the matrix notes
// of the current model's selection held back (on) or released (off). Each answers
// 1, or 0 when there is no shared-variable table.
int32_t SetMajorNoteFilter(int32_t on);
// The score-activation value: the setter answers the old one; a new selection clears it.
int32_t SetScoreActivation(int32_t value);
int32_t GetScoreActivation();
int32_t SetMatrixNoteFilter(int32_t on);
// Redraws every selected object in every render view; 1 when one view was handled.
int32_t DrawSelectedObjs();
// Forgets the module state (side selection, remembered filters, copy-name
// counters) for a clean start.
void ResetSelectionState();

// Names a copy: its base name, resource string 175 and the next number of its kind
// (lights, materials, objects, views, the rest).
void UniqueCopyName(CGLink* object);
void ResetCopyNameCounters();
// The undo steps of the duplicates (the target is the selection's clone).
void DuplicateRedoStep(CObject* target, uint32_t* data, int32_t* owned);
void DuplicateUndoStep(CObject* target, uint32_t* data, int32_t* owned);
void FreeSelectionObjects(CObject* target, uint32_t* data, int32_t* owned);
// Announcements: an edited object, link, material, shader, light or light shader
// (code 5); an object made current by selection (code 3) or after a reset (code 1).
void SendChangeNote(CObject* thing);
void SelectAndAnnounce(CGObj* object);
void AnnounceCurrentReset(CGObj* object);
// Element by element under the common tolerance.
bool RealsEqual(int32_t count, const double* a, const double* b);
