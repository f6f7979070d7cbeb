#pragma once
// A render view: one document view's renderer, bound to the view it shows. The
// model keeps its render views in a chain and stores each one's settings in the
// document (style, rectangle, depth, renderer kind, the position of the view it
// shows); after a read it finds its view again by that position and opens its
// renderer.
//
// The renderer itself is reached through RenderViewRendererOps, which the program
// installs at start-up from the renderer facade; without it a render view keeps its
// settings and opens nothing.

#include <cstdint>

#include "model/RenderViewLink.h"
#include "platform/korvath/Memory.h"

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
// The size of the handle that holds the renderer record.
inline constexpr int32_t kRenderViewHandleSize = 768;

class CGRenderView;

struct RenderViewRendererOps {
  // Opens (or reopens) the view's renderer of the kind (0: the program's current
  // kind) and depth on the rectangle; 1 on success, 0 with class 11 pending.
  int32_t (*allocate)(CGRenderView* view, int32_t kind, int32_t depth, const int32_t* rect, int32_t openValue);
  // Closes the view's renderer.
  void (*release)(CGRenderView* view);
  // The renderer kind of the view's renderer (1 own, 2 plug-in).
  int32_t (*rendererType)(CGRenderView* view);
};
const RenderViewRendererOps* SetRenderViewRendererOps(const RenderViewRendererOps* ops);

class CGRenderView : public RenderViewLink {
 public:
  TypeTag GetTag() const override { return kTagRenderView; }
  void Init() override { InitRenderView(nullptr); }
  void Delete() override;
  int32_t Write(int32_t mode) override;
  int32_t Read(int32_t mode) override;
  // Finds the shown view at the stored position of the model's view group and
  // opens the renderer.
  void ResolveRefs() override;

  virtual void InitRenderView(TNode* newParent);
  // The 768-byte record handle, then kind 1, depth 24 on {0, 0, width-1, height-1}.
  virtual int32_t InitRendererForSize(int32_t width, int32_t height);
  virtual int32_t AllocateRenderer(int32_t kind, int32_t depth, const int32_t* rect, int32_t openValue);
  // Gives the frame rectangle to its document view (here: remembers it).
  void ApplyViewFrame(const int32_t* rect) override;
  void GetViewFrame(int32_t* rect) const override;
  virtual int32_t GetUserLong() const { return userLong; }
  virtual void SetUserLong(int32_t value) { userLong = value; }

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
};

// The view group of a model, for the render view's position lookup.
CGLink* RenderViewGroupOf(CObject* model);

// The factory learns the render view class; Quit forgets it again.
void StartRenderViews();
void QuitRenderViews();
