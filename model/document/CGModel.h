#pragma once
// The model of one document: the root of its object tree (under the object root),
// the owner of its light, material and view groups, its render views, its object
// table and its document settings (render, page, tessellation, picture, colour). One
// model is the current model; graph nodes reach it through ModelServices, which the
// model installs (StartModel).
//
// The document is a link stream whose root node is the model. Reading replaces the
// contents only when the whole document was read: a truncated or damaged document
// leaves the open model as it was and posts model error 6.

#include <cstdint>
#include <vector>

#include "model/objects/CGLink.h"
#include "model/document/ModelSections.h"
#include "platform/korvath/Memory.h"

inline constexpr TypeTag kTagModel = MakeTag("MODL");
inline constexpr int32_t kObjectTableSize = 5000;
inline constexpr int32_t kTypeCountSize = 29;
// Resource strings: the model's name, the object root's name and the text font.
inline constexpr int32_t kModelNameString = 161;
inline constexpr int32_t kObjectRootNameString = 165;
inline constexpr int32_t kTextFontString = 174;
// Status messages while documents are read and written.
inline constexpr int32_t kStatusReading = 1272;
inline constexpr int32_t kStatusRead = 1273;
inline constexpr int32_t kStatusWriting = 1274;
inline constexpr int32_t kStatusWritten = 1275;
// Undo text of the model's picture and colour settings.
inline constexpr int32_t kUndoTextModelSetting = 630;
// A render views section with more entries than this is damage.
inline constexpr int32_t kMaxRenderViews = 100;
// Link flags every group gets.
inline constexpr int32_t kGroupLinkFlags = 9;
// The file extension of documents.
inline constexpr char kDocumentExtension[] = "ZTX";

// Version gates of the model record.
inline constexpr int32_t kModelTolerancesFrom = 0x1003;
inline constexpr int32_t kModelFinalFacetsFrom = 0x1004;
inline constexpr int32_t kModelAttrLevelAfter = 0x2000;
inline constexpr int32_t kModelLayersFrom = 0x2002;
inline constexpr int32_t kModelRenderViewsFrom = 0x2005;
inline constexpr int32_t kModelTimeBaseFrom = 0x2009;
inline constexpr int32_t kModelWatchLinksFrom = 0x200D;
inline constexpr int32_t kModelGroundPlaneFrom = 0x2010;
inline constexpr int32_t kModelRendererListFrom = 0x2011;
inline constexpr int32_t kModelObjectStyleAfter = 0x2014;
inline constexpr int32_t kModelRenderSettingsFrom = 0x2017;
inline constexpr int32_t kModelPictureFrom = 0x2020;
inline constexpr int32_t kModelHalfSizeFrom = 0x2021;

class CGObj;
class CGGroup;
class CGLghtGp;
class CGMatrGp;
class CGViewGp;
class CGSelect;
class RenderViewLink;
class CWorkPlane;

// The model font: the layout of a Windows LOGFONTA (five longs, eight bytes, a
// 32-character face name).
struct ModelFontRecord {
  int32_t height = 0;
  int32_t width = 0;
  int32_t escapement = 0;
  int32_t orientation = 0;
  int32_t weight = 0;
  uint8_t italic = 0, underline = 0, strikeOut = 0, charSet = 0;
  uint8_t outPrecision = 0, clipPrecision = 0, quality = 0, pitchAndFamily = 0;
  char faceName[32] = {};
};

// The ruler's record in the document: divisions, unit code, name code, ratio a and b.
struct ModelRuler {
  int32_t divisions = 4;
  int32_t unitCode = 3;
  int32_t nameCode = 3;
  double a = 1.0;
  double b = 1.0;
};

class CGModel : public CGLink {
 public:
  TypeTag GetTag() const override { return kTagModel; }
  // InitFromTag: what a model made by type needs before a document is read into it.
  void Init() override;
  // DisposeModel.
  void Delete() override;
  int32_t Write(int32_t mode) override;
  int32_t Read(int32_t mode) override;
  // The groups are made by AttachHeaders only.
  Link* NewChild(TypeTag type, int32_t position) override;
  // AttachHeaders.
  void ResolveRefs() override;
  // New ruler units make the model's grids rebuild themselves.
  void NoteChanged(int16_t subscription) override;

  // ---- Life ----
  // A new, empty document model; model error 1 (and the model disposed) on failure.
  // Answers 0 or non-zero.
  virtual int32_t InitModel();
  virtual void ActivateModel();
  virtual void DeactivateModel();
  // Finds the groups among the children, makes the missing ones; 0 or non-zero.
  virtual int32_t AttachHeaders();

  // ---- Documents ----
  // Replaces the contents with the document on the current input stream.
  virtual void ReadFile();
  // Writes the model as the root of a link stream on the current output stream.
  virtual int32_t WriteFile();

  // ---- Render views ----
  virtual void AddRenderView(RenderViewLink* view);
  virtual void RemoveRenderView(RenderViewLink* view);
  virtual int32_t WriteRenderViews();
  virtual int32_t ReadRenderViews();
  virtual void ResolveRenderViews();
  // Takes every render view out of the chain and deletes it.
  virtual void DeleteRenderViews();

  // ---- Object table ----
  virtual int32_t RegisterObject(CGObj* object);
  virtual CGObj* LookupObject(int32_t index);
  virtual void UnregisterObject(int32_t index);
  virtual int32_t GetObjectCount() const { return objectCount; }

  // ---- Settings of the facet level in force ----
  virtual double GetSurfTolerance() const;
  virtual void SetSurfTolerance(double value);
  virtual int32_t GetSurfSubdivU() const;
  virtual void SetSurfSubdivU(int32_t n);
  virtual int32_t GetSurfSubdivV() const;
  virtual void SetSurfSubdivV(int32_t n);
  virtual int32_t IsSubdivisionFacet() const;
  virtual int32_t SetSubdivisionFacet(int32_t flag);
  virtual int32_t SetSurfNormals(int32_t flag);
  virtual int32_t GetSurfNormals() const;

  // ---- Statistics ----
  virtual void CountObjectTypes();
  virtual int32_t GetObjectTypeCount(int32_t index) const;
  virtual void MarkModified() { countsStale = 1; }

  // ---- Document settings ----
  // The whole font record (when given), at most 64 characters of the face name (no
  // terminator added to a 64-character name) and the size.
  virtual void SetFontSetting(const char* faceName, const ModelFontRecord* font, double size);
  // At most 64 characters of the face name into a buffer of 65; the font record
  // itself (not a copy) and the size; any output may be null.
  virtual void GetFontSetting(char* faceName, const ModelFontRecord** font, double* size) const;
  // The backdrop picture (a memory handle; the model owns it), with undo.
  virtual void SetPictureSetting(MemHandle newPicture);
  // The printable area, resolutions, page size and tiling from the printer; then the
  // window is redrawn.
  virtual void ComputePageLayout();
  // Prints the model over pagesAcross x pagesDown pages through the page routine the
  // printing module installs; outside bitmap mode the current view is then redrawn
  // and refreshed.
  virtual void PrintAllObjects();
  // The model colour (red, green, blue in 0..1), with undo when it changes.
  virtual void SetColorSetting(const float* rgb);
  virtual CObject* GetGlobSettings() const { return globSettings; }
  virtual int32_t GetLastRenderResult() const { return lastFinalResult; }

  // ---- Drawing (ModelDrawing.cpp) ----
  // RedrawModel.
  void Refresh() override;
  // The active render view, then (when all views are updated) the others.
  virtual void RedrawModel();
  // The whole renderer display and window (InvalidateRect: a rectangle of them).
  virtual void InvalidateWindow();
  virtual void InvalidateRect(const int32_t* rect);
  virtual void RedrawAllViews();
  // The window of a render view other than the active one paints its picture at
  // once; nothing for the active view, whose picture goes onto the model's window.
  void PaintViewWindow(RenderViewLink* view);
  virtual void SetWindow(uint32_t newWindow) { window = newWindow; }
  // Copies the rendered picture of the rectangle (window coordinates) onto the
  // drawing pane's device context, with the selection's highlights and the heads-up
  // axis over it; a model that is not current beeps without a context.
  virtual void RedrawRect(const int32_t* rect);
  // Grows the dirty rectangle by the object's last screen rectangle and tells every
  // render view (null: the active one only, the whole view).
  virtual void NotifyObjChanged(CGObj* object);
  // Null without an active render view; otherwise each render view redraws the
  // object's area (null: all of it) at once.
  virtual CObject* DrawInViews(CObject* argument);
  virtual void RenderFinal();
  // The axis tripod of the drawing view in its lower left corner (with the
  // heads-up-axis switch on).
  virtual void DrawHeadsUpAxis();
  virtual void SetFinalAttrs(int32_t attrs, int32_t styleBits, int32_t level);
  virtual void GetFinalAttrs(int32_t* attrs, int32_t* styleBits, int32_t* level);
  // World box of the objects {min x, y, z, max x, y, z}; the empty box (+max, -max)
  // without any.
  virtual void GetModelBounds(double* box, int32_t visibleOnly, int32_t withCamera);
  virtual void SetUpdateActiveViewOnly(int32_t flag);
  virtual int32_t SendLights();
  // The renderer settings to the catalog, and (with flag) back from it.
  virtual void ApplyRenderSettings();
  virtual void SaveRenderSettings(int32_t flag);
  // The global settings choose the renderer before each redraw that is not overlay.
  virtual void SelectRenderer();
  // Lights lose their renderer handles and the palette is forgotten (a new renderer).
  virtual void ResetRenderCaches();
  // The active render view's view: eye distance, projection and view matrix to the
  // current renderer.
  void ApplyActiveViewToRenderer();

  // ---- Editing operations (ModelEditing.cpp) ----
  // Each picks its target (current object, view, light or material, the selection),
  // brackets the change for undo, publishes it and redraws; without its target it
  // does nothing (or answers 0 / null).
  virtual void BeginModelEdit();
  virtual void EndModelEdit();
  virtual CObject* ClearSelection();
  // The selection's copy to the clipboard, its duplicate (redraw non-zero: drawn and
  // the model redrawn) and its duplicate as children of the originals.
  virtual void CopySelection();
  // Into the current view's root when nothing more specific is current, else point
  // data into each selected object, else the clipboard replaces the selection.
  virtual void PasteSelection();
  virtual void DuplicateSelection(int32_t keepSelection, int32_t redraw);
  virtual void DuplicateLinkSelection();
  virtual void EditCurrent();
  virtual void NewObject();
  virtual int32_t AddViewToGroup();
  // A camera view in the view group.
  virtual void AddCamera();
  virtual void AddMaterial();
  virtual void AddLight(TypeTag type);
  virtual void BeginCurrentViewChange();
  virtual void ApplyCurrentViewDelta(const double* matrix);
  virtual void EndCurrentViewChange();
  virtual void SetCurrentViewProject(int32_t kind, double eyeDistance);
  virtual void GetCurrentViewProject(int32_t* kind, double* eyeDistance);
  virtual void SetCurrentViewEdit(int32_t mode);
  virtual void SetCurrentViewRoot(CGObj* object);
  // The active render view's render style and its view centre in pixels (the
  // centre stays while its view is locked).
  virtual void SetActiveViewOption(int32_t style);
  virtual void SetActiveViewOffset(const int32_t* point);
  virtual void GetActiveViewOffset(int32_t* point);
  // The current view's root object when it shows a subtree, else the object root.
  virtual CGObj* GetObjectRoot();
  virtual void SetObjectRoot(CGObj* object);
  virtual void BeginSelectionChange();
  virtual void EndSelectionChange();
  virtual CObject* ApplySelectionDelta(const double* matrix, int32_t flag);
  virtual void SetSelectionEditMode(int32_t mode);
  // The selection's newest entry drawn over the others.
  virtual void RedrawSelectionFirst();
  virtual void SetExtendSelection(int32_t flag) { extendSelection = flag; }
  virtual void DeselectAllObjs();
  // 1 when the point was handled, 0 when nothing was picked.
  virtual int32_t SelectByHit(const int16_t* point, void (*callback)(CGObj* object));
  virtual int32_t SelectPointAt(const int16_t* point) { return SelectByHit(point, nullptr); }
  // Kind 1: constructions only, 2: no constructions, 3: any object.
  virtual int32_t PickObjectAt(const int16_t* point, int32_t kind);
  // Every selected object becomes a child of the target, keeping its place.
  virtual void SelectLinkTarget(int32_t objectNumber, int32_t lockValue);
  virtual void AlignSelection(int32_t lockMask);
  virtual int32_t IsCurrentObjOpen();
  virtual void SetCurrentObjOpen(int32_t flag);
  virtual void SetSelectionOpen(int32_t flag);
  virtual void MaskSelection(int32_t mask, int32_t set);
  virtual void MaskObjects(int32_t mask, int32_t bits, int32_t op);
  virtual CObject* SelectAllVisible();
  // The current light's matrix kept, and its change recorded for undo.
  virtual void BeginLightChange();
  virtual void EndLightChange();
  // Mode non-zero: the descendants take the material too, recorded as one step.
  virtual CObject* SetMaterialSelectMode(int32_t mode);
  virtual void ReplaceMaterial(CObject* oldMaterial);
  virtual int32_t SelectUsersOfMaterial(int32_t extend, CObject* material);
  virtual void UpdateMaterialObjects(CObject* material);
  virtual int32_t FindByName(int32_t objectsOnly, int32_t matchMode, const char* text);
  virtual int32_t FindAgain(int32_t objectsOnly, int32_t matchMode, const char* text);
  virtual int32_t FindAll(int32_t objectsOnly, int32_t matchMode, const char* text);
  int32_t extendSelection = 0;

  virtual void GetSelectedTrack(CObject** animatedObject, CObject** track) const;
  virtual void SetSelectedTrack(CObject* animatedObject, CObject* track);

  // ---- Fields ----
  CGLghtGp* lightGroup = nullptr;
  CGMatrGp* materialGroup = nullptr;
  CGViewGp* viewGroup = nullptr;
  CGObj* objectRoot = nullptr;
  CGObj* currentObject = nullptr;
  CGLink* currentView = nullptr;
  CGLink* currentMaterial = nullptr;
  CGLink* currentLight = nullptr;
  RenderViewLink* firstRenderView = nullptr;
  RenderViewLink* activeRenderView = nullptr;
  RenderViewLink* drawingRenderView = nullptr;
  ModelRuler ruler;
  // Copies of the render settings; the render settings section owns them.
  CObject* globSettings = nullptr;
  CObject* rendererSettings = nullptr;
  MemHandle objectTable = 0;
  double textSize = 1.0;
  double surfTolerance[2] = {0.007, 0.0035};
  float modelColor[3] = {1.0f, 1.0f, 1.0f};
  MemHandle picture = 0;
  int32_t usePicture = 0;
  char pictureName[256] = {};
  int32_t dirtyRect[4] = {65536, 65536, -65536, -65536};
  // The palette the picture is shown with (none: 0).
  uint32_t palette = 0;
  int32_t finalAttrs = 2;
  int32_t finalRenderLevel = 1;
  int32_t defaultObjectStyle = 128;
  int32_t finalStyleBits = 0;
  int32_t finalAttrLevel = 0;
  int32_t lastFinalResult = 0;
  int32_t objectCount = 0;
  int32_t printMode = 1;
  // The page layout of printing (ComputePageLayout): the printable area in device
  // pixels, the printer's pixels per inch, the page in points and the tiling of the
  // view's rectangle into pages; all 0 without a printer.
  int32_t printableRect[4] = {};
  int32_t printerDpiX = 0;
  int32_t printerDpiY = 0;
  double pageWidth = 0.0;
  double pageHeight = 0.0;
  int32_t pagesAcross = 0;
  int32_t pagesDown = 0;
  int32_t facetType = 0;
  double wpHalfSize[2] = {1.0, 1.0};
  int32_t surfSubdiv[2][2] = {{0, 0}, {1, 1}};
  int32_t typeCounts[kTypeCountSize] = {};
  CGObj* wpObject = nullptr;
  CGObj* gpObject = nullptr;
  ModelFontRecord fontRecord;
  int16_t rulerUnitsHook = -1;
  char textFont[64] = {};
  int32_t reservedFlag = 1;
  int32_t updateAllViews = 1;
  int32_t allViewsCurrent = 1;
  int32_t wpVisible = 1;
  int32_t gpVisible = 0;
  int32_t byTolerance[2] = {1, 1};
  int32_t surfNormals[2] = {0, 1};
  int32_t countsStale = 1;
  CObject* selectedTrackObject = nullptr;
  CObject* selectedTrack = nullptr;
  // No free entry of the object table lies below this index.
  int32_t firstFreeHint = 0;
  // The document window the model draws into (window system handle).
  uint32_t window = 0;
  // The render views in chain order; the model owns them.
  std::vector<RenderViewLink*> renderViews;
  // What the sections without an owner read, written back unchanged (ModelSections.h).
  ModelHeldSections heldSections;
  // The time base (made by animation on first use, owned and disposed with the model).
  CObject* timeBase = nullptr;

  // The selection (CGSelect.h): owned, not a tree child; made by InitModel.
  CGSelect* selection = nullptr;
  // The current view's reference id as a document names it, until the read resolves it.
  uint32_t readViewRef = 0;
  // The working plane (CWorkPlane.h): owned, made by InitModel or by the read of its
  // section.
  CWorkPlane* workPlane = nullptr;

 private:
  // A model that only carries a document while it is read: its disposal tells no one.
  bool readVessel = false;
  // Set while the whole tree is torn down: views are invalidated once, not per object.
  bool tearingDown = false;
  void DeleteGroups();
  void TakeContentsOf(CGModel* source);
  int32_t ReadModelRecord();
};

// The current model, or null.
CGModel* GetCurrentModel();
// The current model's ruler, or null.
ModelRuler* GetCurrentRuler();
// Act on the current model; nothing (empty, 0) without one.
void SetUsePicture(int32_t flag);
int32_t GetUsePicture();
// At most 255 characters, terminated.
void SetPictureName(const char* name);
const char* GetPictureName();
// Makes the model current (null: none) without activating it; answers the old one.
CGModel* SetCurrentModel(CGModel* model);
// The factory learns the model, its groups, members and render views, and the model
// installs its services; Quit undoes both.
void StartModel();
void QuitModel();

// Set when a shader of a light or material could not be bound while a document was
// read or a model made; InitModel and ReadFile then post model error 14.
void SetMissingShaderFlag(int32_t flag);
int32_t GetMissingShaderFlag();
// The render view whose document view is activated after a read (from the active
// index of the render views section); Take answers it and forgets it.
void SetRenderViewToActivate(RenderViewLink* view);
RenderViewLink* TakeRenderViewToActivate();
