#pragma once
// The base of every geometric object of a document: curves, surfaces, meshes,
// particle systems, grids, cameras, the axis object, and the model's object root
// itself. It holds what every object has: its local transform and the matrices
// derived from it, bounds, material, layer, render style, visibility, the screen
// rectangle of the last drawing, transform ranges and locks, dependents and its
// number in the model's object table.
//
// Attaching, detaching, pasting and selecting objects keep the model, its views and
// its selection in step (through ModelServices); the editing verbs record their undo
// steps and roll back as graph links do. Derived classes override the operations
// below; every one has a harmless default here.

#include <cstdint>
#include <string_view>

#include "model/objects/CGLink.h"
#include "model/editing/CGSelect.h"
#include "platform/glimra/Renderer.h"
#include "platform/korvath/ObjectRegistry.h"

inline constexpr TypeTag kTagCGObj = MakeTag("OBJT");

// Object flags.
inline constexpr int32_t kObjChanged = 0x2;
inline constexpr int32_t kObjEditFrame = 0x4;
inline constexpr int32_t kObjBoundsDirty = 0x8;
inline constexpr int32_t kObjChangedAndDirty = 0xa;
// Display flags (visible): shown, and left out of drawing and bounds.
inline constexpr int32_t kObjVisible = 0x1;
inline constexpr int32_t kObjHidden = 0x40;
// Clip flags.
inline constexpr int32_t kClipNear = 0x1;
inline constexpr int32_t kClipFar = 0x2;
inline constexpr int32_t kClipRight = 0x4;
inline constexpr int32_t kClipLeft = 0x8;
inline constexpr int32_t kClipTop = 0x10;
inline constexpr int32_t kClipBottom = 0x20;
inline constexpr int32_t kClipOffScreen = 0x40;
inline constexpr int32_t kClipBeyondLimits = 0x80;
// What a clone does not keep: flags of the derived classes and the edit frame.
inline constexpr int32_t kObjCloneClearMask = 0x1 | 0x4 | 0x10;
// Selection flags.
inline constexpr int32_t kSelectNoSnap = 0x1;
inline constexpr int32_t kSelectRefused = 0x2;
// The left edge of a screen rectangle that is not there.
inline constexpr int32_t kNoScreenRect = static_cast<int32_t>(0x80000001u);
// Resource strings: the default object name and the caption of a clipboard group.
inline constexpr int32_t kObjectNameString = 173;
inline constexpr int32_t kClipboardGroupString = 178;
// Dependent events.
inline constexpr int32_t kDependentDisposed = 1;
inline constexpr int32_t kDependentDetached = 2;
inline constexpr int32_t kDependentAttached = 3;
// Lock flags of the seven transform ranges.
inline constexpr int32_t kAllRangeLocks = 0x7f;
// ApplyDeltaChange flags.
inline constexpr int32_t kDeltaAboutViewOrigin = 0x1;
inline constexpr int32_t kDeltaLimited = 0x2;

// A screen point as the hit value of HitPoint and HitNeighbourPoint: x in the low
// 16 bits, y in the high ones (the point's two values in memory order).
inline int32_t PixelHit(const int16_t* pixel) {
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint16_t>(pixel[0])) |
                              (static_cast<uint32_t>(static_cast<uint16_t>(pixel[1])) << 16));
}

class CGObj;

// One dependent of an object; the list is read, notified and unlinked here.
struct DependentLink {
  int32_t active;
  CGObj* object;
  DependentLink* next;
  DependentLink* prev;
};

// A registry id kept with its object; a copy of the object starts without one.
struct KeptOwnId {
  ObjectId id = 0;
  KeptOwnId() = default;
  KeptOwnId(const KeptOwnId&) {}
  KeptOwnId& operator=(const KeptOwnId&) { return *this; }
};

class CGObj : public CGLink {
 public:
  CGObj() = default;

  // ---- Life ----
  TypeTag GetTag() const override;
  void Init() override;  // InitGeoObj without a parent
  // DestroyGeoObj: a fixed object stays as it is; others leave the model's table,
  // their dependents and watch links, then go with their property list.
  void Delete() override;
  // CloneObj: a new number, the current layer, and a surface's material as a
  // reference to resolve.
  CObject* Clone() const override;
  virtual void InitGeoObj(TNode* parent);

  // ---- Names ----
  void SetCaption(const char* text) override;
  // Either settles a default name still owed (RecordNamedObjects). Final: a record
  // read names the object through SetNameText.
  void SetName(const char* text) final;
  // SetName of a text of at most 63 characters that lies outside the object, given
  // with its length (a record read hands over the stream's bytes).
  void SetNameText(std::string_view text);
  int32_t ReadNames() override;

  // ---- Tree and editing ----
  void Attach(TNode* parent, int32_t position) override;
  void Detach(TNode** oldParent, int32_t* index) override;
  void Activate() override;
  Link* NewChild(TypeTag type, int32_t position) override;
  void Remove() override;
  // Pasting into the object root adds; pasting onto another object replaces it.
  Link* Paste() override;
  // The clipboard copy carries the world placement: the local matrix is the
  // local-to-world matrix while the tree is written, then restored.
  int32_t Copy() override;
  void CopyText() override;
  int32_t IsShown() const override;
  // ResolveObjRefs: the stored material reference becomes a material of the model.
  void ResolveRefs() override;
  // Kept once made: the walks after a read ask for it by the ten thousand.
  ObjectId OwnId() const override;
  // ReAttach, and the object becomes its view's root again.
  virtual void ReAttachObj();
  // The ObjectRecord (ObjectRecord.h); derived classes write their own fields after it.
  int32_t Write(int32_t mode) override;
  int32_t Read(int32_t mode) override;

  // ---- Selection and materials ----
  virtual void SelectObj(int32_t mode);
  virtual void SetMaterial(CObject* value);
  virtual CObject* GetMaterial() const { return material; }
  virtual bool CanContainTag(TypeTag tag) const;
  virtual void SetObjOpen(int32_t flag);
  virtual int32_t IsObjOpen() const { return open; }

  // ---- Properties, keyed by the class description in the data dictionary ----
  int32_t GetAttribute(const int32_t* key, void* out, int32_t qualifier) override;
  int32_t SetAttribute(const int32_t* key, const void* value, int32_t qualifier) override;
  virtual int32_t GetObjProperty(const int32_t* key, void* out, int32_t qualifier);
  virtual int32_t SetObjProperty(const int32_t* key, const void* value, int32_t qualifier);
  // Every property may carry keys but those of implicit surfaces (2599 to 2606 but
  // 2601).
  int32_t IsAttributeEnabled(const int32_t* key) const override;
  virtual int32_t CanAnimateProperty(const int32_t* key) const;

  // ---- Matrices ----
  // localMatrix := m; the object is redrawn.
  virtual void SetLocalMatrix(const double* m);
  virtual void GetLocalMatrix(double* out) const;
  // worldMatrix := local x parent's world (local alone under a non-object); viewMatrix := m.
  virtual void SetViewSpaceMatrix(const double* m);
  virtual void GetViewSpaceMatrix(double* out) const;
  virtual void GetViewSpaceInverse(double* out) const;
  virtual void SetViewSpaceInverse(const double* m);
  virtual void GetWorldMatrix(double* out) const;
  virtual void GetEditFrame(double* out) const;
  virtual void GetHandleViewMatrix(double* out) const;
  // localMatrix := viewMatrix x parent's viewInverse, under an object parent.
  virtual void SyncLocalFromView();
  // A change given in view space (interactive move, rotate, scale). Flags 0x1:
  // about the view origin instead of the object's; 0x2: through the range limits.
  virtual void ApplyDeltaChange(const double* delta, int32_t flags);
  // Moves the origin by a world-space vector; geometry and children stay in place.
  virtual void MoveOriginBy(const double* vector);
  // localMatrix := localMatrix x m; the children keep their place in the parent's space.
  virtual void TransformObj(const double* matrix);
  // Through the ranges: the nearest allowed transform (a range-limited class
  // overrides it); here the plain SetLocalMatrix.
  virtual void SetLocalMatrixLimited(const double* m);

  // ---- Transform ranges ----
  // On: the ranges of the masked degrees of freedom are pinned to their current
  // values and locked; off: unlocked. All seven locked marks the transform locked.
  virtual void SetRangesToCurrent(int32_t mask, int32_t on);
  // ---- Ranges, locks and properties (ObjectRanges.cpp) ----
  // Degrees of freedom 0..6: x, y, z, roll, pitch, yaw, scale; lock bit 1 << dof.
  virtual void GetRange(int32_t dof, double* out) const;
  virtual void SetRange(int32_t dof, const double* range);
  // 1 when the degree of freedom's lock is set.
  virtual int32_t GetLock(int32_t dof) const;
  // 1 pins the range to the current value and locks it; any other value unlocks it
  // (a move or rotate lock takes its whole group along when the other two are off).
  virtual void SetLock(int32_t dof, int32_t value);
  // The ranges applied to m (its translation clamped in place), then localMatrix := m.
  virtual void LimitLocalMatrix(double* m);
  // Keys for the new local matrix while keying is on (through the edit hooks).
  virtual int32_t AutoKeyTransform(const double* oldLocal, const int32_t* what);
  virtual int32_t AutoKeyShape(const double* oldPoint, const double* newPoint, const int32_t* what);

  // ---- Screen, visibility, bounds ----
  virtual void GetScreenRect(int32_t* out) const;
  virtual void SetScreenRect(const int32_t* rect);
  virtual int32_t GetVisible() const { return visible & 1; }
  virtual void GetBounds(double* out) const;
  // Adds the screen areas of the object and its descendants to the model's dirty
  // rectangle (nothing while the object is already marked changed).
  virtual void InvalidateObj();

  // ---- Bounds, screen rectangles and drawing (ObjectDrawing.cpp) ----
  // Curves, surfaces and the other geometry classes override AddToBounds (grow the
  // box by their points) and DrawGeometry (call the base first, then draw).
  // Grows box by the origin while the object is open (through the matrix stack
  // when useMatrix).
  virtual void AddToBounds(int32_t useMatrix, double* box);
  // Recomputes bounds when they are dirty (0x8), never in overlay or highlight drawing.
  virtual void UpdateBounds();
  virtual void SendBoundsToDriver();
  // Output to the current driver table (ObjectOutput.cpp): the base sends the
  // object's layer name and its material colour; the classes then send their
  // geometry. The flag is the caller's; the base does not use it.
  virtual void SetDrawStyle(int32_t flag);
  // The screen rectangle of the bounds through m (object to view space) and the
  // clip flags; 0 and no rectangle when the object is hidden or out of depth.
  virtual int32_t ProjectBoundsToScreen(const double* m, const RdrProjection& projection, int32_t* rect,
                                        int32_t* flags);
  virtual void ComputeScreenRect();
  virtual void UpdateScreenRect();
  // The renderer's transform combined with localMatrix / taken as the view matrix.
  virtual void ApplyLocalMatrix();
  virtual void CaptureViewMatrix();
  virtual void DrawTree();
  virtual void DrawTreeInRect(const RdrRect& rect);
  virtual void DrawTreeAll();
  virtual void UpdateScreenRectsTree();
  virtual void CaptureViewMatricesTree();
  // DrawGeoObj: colour key, render level, object axes, draw mode.
  virtual void DrawGeometry();
  virtual void DrawIdLabel();

  // ---- Points ----
  virtual void GetPoint(const int32_t* part, double* out);
  virtual void SetPoint(const int32_t* part, const double* point);
  virtual void GetPointOffset(const int32_t* part, double* out);
  virtual void SetPointOffset(const int32_t* part, const double* point);
  virtual void TransformPoint(const int32_t* part, const double* matrix);
  virtual int32_t HitNeighbourPoint(int32_t hit, const int32_t* part, int32_t* outPart);
  virtual int32_t HitPoint(int32_t hit, int32_t* outPart);
  // The object's parts whose screen positions lie inside rect (left, top, right,
  // bottom, edges included) join the model's selection; 1 when one did.
  virtual int32_t HitObject(const int32_t* rect);
  virtual void SelectFirstPoint(const int32_t* part);
  virtual void SelectNextPoint(const int32_t* part);
  virtual void DrawPointHandle(const int32_t* part);
  virtual void DrawPointHandles();
  virtual int32_t GetPointAnchor(const int32_t* part, double* out, int32_t flags);

  // ---- Dependents ----
  // The AND of every dependent's answer (1 without dependents).
  virtual int32_t NotifyDependents(int32_t event, int32_t argument);
  virtual int32_t DependentEvent(int32_t event, CGObj* source, int32_t argument);
  virtual int32_t AllowDependentEvent(int32_t event, CGObj* source);
  // 1 unlink the object's links, 2 mark them inactive, 3 active, 4 replace the object.
  virtual int32_t EditDependents(int32_t op, CGObj* object, CGObj* value);

  // ---- Object flags ----
  virtual void SetObjFlagsTree(int32_t mask, int32_t on);
  virtual void SaveObjFlagsTree();
  virtual void RestoreObjFlagsTree();

  // ---- Conversions and frames (the curve classes provide them) ----
  virtual int32_t LocalToWorld(const double* point, double* out);
  virtual int32_t WorldToLocal(const double* point, double* out);
  virtual int32_t ScreenToLocal(const int16_t* screen, double* out);
  virtual int32_t LocalToScreen(const double* point, int16_t* out);
  virtual int32_t LocalVectorToWorld(const double* vector, double* out);
  virtual int32_t WorldVectorToLocal(const double* vector, double* out);
  virtual int32_t WorldPlaneToLocal(const double* plane, double* out);
  virtual int32_t ScreenToLocalRay(const int16_t* screen, double* origin, double* second);
  virtual int32_t GetLocalToWorldMatrix(double* out);
  virtual int32_t GetWorldToLocalMatrix(double* out);
  virtual int32_t SnapModeForHit(int32_t hit);
  virtual void PostMultLocal(const double* matrix);
  virtual void ResetFrame(const double* plane);

  // ---- Shape ----
  virtual void TransformGeometry(const double* matrix);
  virtual void ReplaceProfileCurve(CGObj* old, CGObj* replacement);
  // DeformGeoObj: the model hears of the change; the deforming classes call it last.
  virtual void ApplyDeformation();
  virtual int32_t IsDeformable() const { return 1; }
  virtual int32_t IsSimplifiable() const { return 1; }
  virtual int32_t HasSurfaceForm() const { return 0; }
  virtual int32_t IsEditable() const { return 1; }
  virtual void ReverseDirection();
  virtual int32_t IsReversable();
  virtual int32_t CopyEditMesh(int32_t* out);
  virtual void TimeChanged();
  virtual int32_t ExportToPlugin(void* exporter);

  // ---- Fields ----
  // The four matrices have no initializers: every object is value-initialized in a
  // zero-filled block (CObject::New; no class below declares a default constructor of
  // its own) or copied (CloneBlock), so they start as zeros without being cleared
  // again, which cost a string store of its own each when a read makes objects by the
  // ten thousand.
  double viewMatrix[16];
  double viewInverse[16];
  double worldMatrix[16];
  double unitTriple[3] = {};
  double localMatrix[16];
  double bounds[6] = {};
  double ranges[14] = {};
  int32_t lockFlags = 0;
  DependentLink* dependents = nullptr;
  int32_t objNumber = 0;
  mutable KeptOwnId ownId;  // OwnId
  CObject* material = nullptr;
  // A material's reference id from a document or a clone, until ResolveRefs.
  uint32_t materialRef = 0;
  int32_t objFlags = 0;
  int32_t savedFlags = 0;
  int32_t clipFlags = 0;
  int32_t visible = 0;
  // The view whose root object this is, kept across a detach.
  ObjectId viewRootId = 0;
  int32_t renderLevel = 0;
  int32_t layerId = 0;
  int32_t selectFlags = 0;
  int32_t screenRect[4] = {};
  int32_t open = 0;
  // Made within RecordNamedObjects and not named since: its default name is owed.
  bool defaultNameOwed = false;

 protected:
  // The clone of a class below this one, as Clone describes it.
  template <class T>
  static T* CloneObjAs(const T& source) {
    T* copy = CloneGraphAs(source);
    if (copy != nullptr) copy->FinishObjClone(source);
    return copy;
  }
  void FinishObjClone(const CGObj& source);

 private:
  Link* PasteIntoRoot();
  Link* PasteReplacing();
};

// The angle about axis `skip` from axis `ref` to the projection of v (0 when v
// lies along `skip`).
double AngleFromRow(const double* v, int32_t skip, int32_t ref);

// The object's default name: resource string 173 and its number ("0" at the start of
// the text puts the number first).
void DefaultObjectName(int32_t number, char* buffer);
// The object-model helpers learn the matrices, bounds and flags of geometric objects,
// and the factory the plain geometric object.
void StartGeoObjects();
// The world matrix from the local matrices up the tree (what worldMatrix becomes at
// the next drawing), so that an object just moved projects where it now is.
void ComputeWorldMatrix(const CGObj* object, double* out);
// The object-axes switch (SetDrawObjAxes).
void SetDrawObjAxes(int32_t on);
// The number of the drawing walk of a tree (DrawTreeInRect) under way, 0 outside
// one: nothing a material depends on changes within one walk.
uint32_t CurrentDrawWalk();
int32_t GetDrawObjAxes();
// The redraw procedure render views give a plug-in renderer: draws the objects
// whose screen rectangles meet rect.
void RedrawRectProc(const RdrRect* rect);
void QuitGeoObjects();
// The node a model's teardown of its whole object tree is deleting now (or none):
// its parent and the rest of the tree go with it, so its detaching leaves out what
// only a tree that stays could observe (the teardown tells that once, after its walk).
// Inline: set for every node of the tree.
extern const TNode* gObjGoingWithTree;
inline void SetObjGoingWithTree(const TNode* node) { gObjGoingWithTree = node; }
// True for that node when it is not selected: it leaves the selection as it was, and
// the selection hears once after the walk. Inline: every node of the tree asks twice.
inline bool ObjGoingQuietly(const CGObj* object) {
  return object != nullptr && object == gObjGoingWithTree && (object->objFlags & kObjSelected) == 0;
}
// The node whose tree a model's read is attaching whole (or none): its attaching
// leaves marking the tree changed to the read, which walks the tree anyway.
void SetObjArrivingWithTree(const TNode* node);

// While a document is read into a model of its own (no current model, the first
// language current), each object made is named by its record right after: it is made
// without the default name the record's replaces, which leaves its names as they
// would be. An object whose record named it not is owed the default name, given by
// GiveOwedObjectName once the read is taken. Scopes nest.
class RecordNamedObjects {
 public:
  RecordNamedObjects();
  ~RecordNamedObjects();
  RecordNamedObjects(const RecordNamedObjects&) = delete;
  RecordNamedObjects& operator=(const RecordNamedObjects&) = delete;
};
// How many objects made in the last such scope still owe their name (a hint: an
// object deleted owes none).
int32_t OwedObjectNames();
// The default name the object would have been made with, when it still owes it.
void GiveOwedObjectName(CGObj* object);
// The same for every object of the last scope that is still live and owes it.
void GiveAllOwedObjectNames();
