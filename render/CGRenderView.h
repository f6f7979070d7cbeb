#pragma once
// A render view: one document view's renderer, bound to the view it shows. It owns
// a Renderer record in a memory handle, (re)allocates it for a kind, depth and
// rectangle, makes it current while the model draws through it and stores its
// settings in the document (style, rectangle, depth, renderer kind, the position of
// the view it shows); after a read it finds its view again by that position and
// opens its renderer.
//
// Without a renderer library loaded a view keeps its settings and opens nothing;
// with one, a kind and depth the library has no entry for is a failed
// allocation.

#include <algorithm>
#include <cstdint>

#include "model/services/RenderViewLink.h"
#include "platform/glimra/Renderer.h"
#include "platform/korvath/Memory.h"
#include "platform/korvath/ObjectRegistry.h"

class CGModel;

// Version gates of the render view record.
inline constexpr int32_t kRenderViewUserLongFrom = 0x2008;
inline constexpr int32_t kRenderViewSavedDepthFrom = 0x2016;
inline constexpr int32_t kRenderViewKindFrom = 0x2108;
// Renderer kinds: the program's own, a plug-in renderer.
inline constexpr int32_t kRendererKindOwn = 1;
inline constexpr int32_t kRendererKindPlugIn = 2;
inline constexpr int32_t kRenderViewDefaultStyle = 128;
inline constexpr int32_t kRenderViewDefaultDepth = 8;
inline constexpr int32_t kRenderViewOpenValue = 6000;
// The handle that holds the renderer record: 768 bytes, or the record if larger.
inline constexpr int32_t kRenderViewHandleSize = std::max<int32_t>(768, kRendererRecordSize);
// Slots of the select stack; slot 0 is never used.
inline constexpr int32_t kRenderViewSelectSlots = 16;

class CGRenderView : public RenderViewLink {
 public:
  TypeTag GetTag() const override { return kTagRenderView; }
  void Init() override { InitRenderView(nullptr); }
  // Closes the renderer and releases the record handle.
  void Delete() override;
  int32_t Write(int32_t mode) override;
  int32_t Read(int32_t mode) override;
  // Finds the shown view at the stored position of the model's view group and
  // opens the renderer with the stored kind and style.
  void ResolveRefs() override;

  virtual void InitRenderView(TNode* newParent);
  // ---- Drawing (RenderViewDrawing.cpp) ----
  // Redraws the dirty area of the view: unchanged objects only within it.
  void Refresh() override;
  // Redraws the listed objects (registry ids of the objects) within the dirty area
  // grown by 2.
  virtual void RedrawObjectList(const ObjectId* objects, int32_t count);
  // Marks the object's screen area (null: the whole view) and grows the dirty
  // rectangle by it; InvalidateArea leaves the dirty rectangle alone.
  virtual void InvalidateObject(CObject* object);
  virtual void InvalidateArea(CObject* object);
  // The object's screen rectangle in this view and whether it shows; with null the
  // view rectangle and true.
  bool GetObjectScreenRect(CObject* object, int32_t* rect) override;
  int32_t HasDrawingPort() const override { return recordHandle != 0 ? 1 : 0; }
  // Every object's screen rectangle for this view.
  virtual void UpdateScreenRects();
  void MarkObjChanged(CObject* object) override { InvalidateObject(object); }
  void InvalidateObjRect(CObject* object) override;
  void UpdateObjScreenRects() override { UpdateScreenRects(); }
  void EnterRenderView() override { SelectRenderView(); }
  void LeaveRenderView() override { DeselectRenderView(); }
  int32_t GetViewRenderLevel() const override { return renderStyle; }
  CGLink* GetShownView() const override { return shownView; }
  void SetShownView(CGLink* view) override { shownView = view; }
  virtual int32_t GetUserLong() const { return userLong; }
  virtual void SetUserLong(int32_t value) { userLong = value; }
  // {0, 0, 100, 100} and 100 while no view element shows the render view.
  virtual int32_t GetPaneRect(int32_t* rect) const;
  // 1 on success, 0 with class 11 pending. A negative open value forces a
  // reallocation; kind 0 keeps the program-wide kind.
  int32_t AllocateRenderer(int32_t kind, int32_t depth, const int32_t* rect, int32_t openValue) override;
  // AllocateRenderer; when that fails and a model is current, once more with the
  // renderer's last working depth and rectangle.
  virtual int32_t AllocateRendererRetry(int32_t kind, int32_t depth, const int32_t* rect, int32_t openValue);
  virtual void GetRenderSettings(int32_t* outDepth, int32_t* outRect, int32_t* outOpenValue) const;
  void SetViewRenderStyle(int32_t style) override;
  bool GetDirtyArea(int32_t* rect) const override {
    if (dirtyRect[0] > dirtyRect[2] || dirtyRect[1] > dirtyRect[3]) return false;
    std::copy(dirtyRect, dirtyRect + 4, rect);
    return true;
  }
  virtual int32_t GetViewRenderStyle() const { return renderStyle; }
  virtual void SelectRenderView();
  virtual void DeselectRenderView();
  virtual void MakeCurrentRenderView();
  // Kind 1, depth 24 on {0, 0, width - 1, height - 1}; a side of 1 gives 512 by 342.
  virtual int32_t InitRendererForSize(int32_t width, int32_t height);
  // Kind 1 with the main render view's depth and size, else the preferences.
  virtual int32_t InitRendererFromSettings();
  int32_t GetDepth() const override { return depth; }
  void SetViewCentre(const int32_t* point) override;
  void GetViewCentre(int32_t* point) const override;

  // Gives the frame rectangle to its document view (here: remembers it).
  void ApplyViewFrame(const int32_t* rect) override;
  void GetViewFrame(int32_t* rect) const override;

  // The record in the handle, null without one.
  Renderer* RendererRecord() const;

  int32_t viewRect[4] = {};
  MemHandle recordHandle = 0;
  int32_t savedDepth = kRenderViewDefaultDepth;
  int32_t renderStyle = kRenderViewDefaultStyle;
  int32_t viewPosition = 1;  // 1-based among the model's views
  int32_t viewCentre[2] = {};
  int32_t dirtyRect[4] = {65536, 65536, -65536, -65536};
  int32_t selectCount = 0;
  int32_t rendererKind = kRendererKindOwn;
  int32_t reservedLong = 0;
  CGLink* shownView = nullptr;
  int32_t depth = kRenderViewDefaultDepth;
  int32_t openValue = 10000;
  int32_t partialRedraw = 0;
  int32_t userLong = 0;
  // The document view's frame, written with the model's render views.
  int32_t frameRect[4] = {};

 private:
  // The model of the shown view; null without one.
  CGModel* ShownModel() const;
  // Refresh (list null) and RedrawObjectList.
  void DrawObjects(const ObjectId* objects, int32_t count);
  // Allocates and locks the record handle when there is none; false on failure.
  bool EnsureRecordHandle();
};

// The view group of a model, for the render view's position lookup.
CGLink* RenderViewGroupOf(CObject* model);

// Back to the start-up state: renderer kind 1 and an empty select stack.
void ResetRenderViewState();

// The factory learns the render view class; Quit forgets it again.
void StartRenderViews();
void QuitRenderViews();
