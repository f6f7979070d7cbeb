#pragma once
// Views and the view group. A view is the document's record of one way of looking
// at the scene: its world-to-view matrix (in inches), the eye distance in pixels,
// the projection kind, the edit mode of the matrix it publishes on "viewmat", and
// an optional root object whose subtree alone it shows. A view change (Begin,
// Apply*, End) is one undo step that gives the whole view state back. The view
// group numbers the plain views made in it and keeps the view a model starts from.

#include <cstdint>

#include "model/document/ModelMembers.h"

class CGModel;
class CGObj;

// Resource strings: the view group, its first view, plain views, cameras.
inline constexpr int32_t kViewGroupNameString = 162;
inline constexpr int32_t kFirstViewNameString = 166;
inline constexpr int32_t kViewNameString = 170;
inline constexpr int32_t kCameraViewNameString = 177;
inline constexpr int32_t kViewTypeNameString = 247;
inline constexpr int32_t kCameraTypeNameString = 318;

inline constexpr int16_t kUndoTextViewChange = 635;
inline constexpr int32_t kModelErrViewLocked = 32;

// The version the view writer writes, and the forms older documents have.
inline constexpr int32_t kViewRecordVersion = 8458;
inline constexpr int32_t kViewSavedStateFrom = 0x1005;
inline constexpr int32_t kViewLinkFlagsFrom = 0x1008;
inline constexpr int32_t kViewOldPictureBefore = 0x2018;
inline constexpr int32_t kViewObsoleteLongFrom = 0x2008;
inline constexpr int32_t kViewObsoleteLongBefore = 0x200f;
inline constexpr int32_t kViewCameraFlagFrom = 0x200e;

inline constexpr double kViewLimitScale = 100000.0;

// The state a view change starts from; the data of its undo step.
struct ViewChangeSnapshot {
  double viewMatrix[16];
  double eyeDistance;
  int32_t centre[2];
  int32_t projection;
  int32_t renderStyle;
  ObjectId rootObject;
};

class CGView : public CGLink {
 public:
  TypeTag GetTag() const override { return kTagView; }
  void Init() override;
  void Delete() override;
  // A camera view refuses (class 16, code 38).
  CObject* Clone() const override;
  void SetCaption(const char* text) override;
  int32_t Write(int32_t mode) override;
  int32_t Read(int32_t mode) override;
  void Activate() override;
  void Attach(TNode* parent, int32_t position) override;
  void Detach(TNode** oldParent, int32_t* index) override;
  void Refresh() override;
  void NoteChanged(int16_t subscription) override;
  void GetTypeName(char* buffer) const override;
  // Binds the camera object that names this view, or makes one for a camera view
  // that has none (a document may hold a camera view without its object).
  void ResolveRefs() override;

  virtual void InitView(TNode* parent);
  virtual void InitCameraView(TNode* parent);
  virtual void UpdateInverse();
  virtual void RedrawShowingViews();
  virtual int32_t IsFrozen() const;
  virtual void ApplyViewChange(const double* change);
  virtual void BeginViewChange();
  virtual void EndViewChange();
  virtual void ApplyViewNote(int16_t subscription);
  virtual void BuildViewMatrix();
  virtual void SetViewEditMode(int32_t mode);
  virtual void HookUpViewNotes();
  virtual void UnhookViewNotes();
  virtual void GetProjection(int32_t* kind, double* distance) const;
  virtual void SetProjection(int32_t kind, double distance);
  virtual void SetRootObject(CGObj* object);
  // Paste and a new object of the first type allowed there, into the root object
  // the view shows, else into the model's object root.
  virtual Link* PasteToViewRoot();
  virtual Link* NewChildInViewRoot();
  virtual void SetCameraShown(int32_t flag);
  int32_t IsCameraView() const override { return cameraFlag; }

  double eyeDistance = 1000.0;
  double viewMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  double inverseMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  double deltaMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  double cameraStartMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  ObjectId rootObject = 0;
  CObject* model = nullptr;
  CObject* cameraObject = nullptr;
  int32_t viewRect[4] = {};
  int32_t projection = 2;
  ViewChangeSnapshot changeSnapshot{};
  double savedMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  double savedEyeDistance = 1000.0;
  int32_t reserved1[2] = {};
  int32_t savedProjection = 2;
  int32_t reserved2 = 0;
  int32_t editMode = 1;
  int16_t viewmatHook = -1;
  int16_t editModeHook = -1;
  int32_t cameraFlag = 0;
  // The camera object was fixed when the view took it out of the tree with itself;
  // it is fixed again when the view comes back. Not stored.
  int32_t cameraWasFixed = 0;

 private:
  void TakeSnapshot(ViewChangeSnapshot* s) const;
};

class CGViewGp : public CGGroup {
 public:
  TypeTag GetTag() const override { return kTagViewGroup; }
  CObject* Clone() const override { return CloneGraphAs(*this); }
  void Init() override;
  void Delete() override;
  int32_t Write(int32_t mode) override;
  int32_t Read(int32_t mode) override;
  void DeleteTree() override;
  Link* NewChild(TypeTag type, int32_t position) override;
  void ResolveRefs() override;

  virtual void InitViewGroup(TNode* parent);
  virtual int32_t NextViewNumber() { return nextViewNumber++; }
  virtual bool AcceptsViewTag(TypeTag tag) const { return tag == kTagView || tag == kTagCamera; }
  virtual void RedrawGroupViews();

  int32_t nextViewNumber = 1;
  // The current view's reference id between a read and ResolveRefs.
  uint32_t readCurrentRef = 0;
};

// While set, no view's Refresh does anything (a read, building four views).
void SetViewsFrozen(int32_t flag);
int32_t GetViewsFrozen();
// Zooms and turns the current model's current view onto a screen rectangle
// {left, top, right, bottom} of the active render view; a click (no rectangle)
// zooms by factor. The option key zooms out.
void ZoomToRect(const int32_t* rect, double factor, int32_t optionKey);
// flag 1: the five link variables fall silent (those that were active are
// remembered); 0: those come back and the current members are announced again.
void SuspendLinkNotes(int32_t flag);
void ResetLinkSuspension();
// The group imported geometry is collected under (a point object at the position,
// or the origin; one undo step): it becomes the object root until
// AttachImportedObj(previous root), which answers the group. Answers the previous root.
CGObj* NewImportGroup(const double* position);
CGObj* AttachImportedObj(CGObj* previous);
// flag 1: the objects an import attaches mark no view changed one by one (each would
// work out its screen area); 0: every view of the current model is marked changed
// whole once, when anything changed meanwhile.
void HoldObjChanges(int32_t flag);
// The undo and redo of a view change: the view's state and the stored one trade places.
void RestoreViewState(CObject* target, uint32_t* data, int32_t* owned);
