#include "render/CGRenderView.h"

#include <cstring>

#include "core/LinkStream.h"
#include "core/ObjectFactory.h"
#include "model/CGModel.h"
#include "model/ModelMembers.h"
#include "model/RenderServices.h"
#include "platform/korvath/Stream.h"

namespace {
const RenderViewRendererOps* gOps = nullptr;
ObjectConstructor gSavedConstructor = nullptr;
}  // namespace

void StartRenderViews() {
  gSavedConstructor =
      RegisterObjectConstructor(kTagRenderView, [] { return static_cast<CObject*>(CObject::New<CGRenderView>()); });
}

void QuitRenderViews() { RegisterObjectConstructor(kTagRenderView, gSavedConstructor); }

const RenderViewRendererOps* SetRenderViewRendererOps(const RenderViewRendererOps* ops) {
  const RenderViewRendererOps* old = gOps;
  gOps = ops;
  return old;
}

CGLink* RenderViewGroupOf(CObject* model) {
  auto* m = dynamic_cast<CGModel*>(model);
  return m != nullptr ? m->viewGroup : nullptr;
}

void CGRenderView::InitRenderView(TNode* newParent) {
  InitLink(this, newParent);
  std::memset(viewRect, 0, sizeof viewRect);
  recordHandle = 0;
  savedDepth = kRenderViewDefaultDepth;
  renderStyle = kRenderViewDefaultStyle;
  selectCount = 0;
  rendererKind = kRendererKindOwn;
  reservedLong = 0;
  depth = kRenderViewDefaultDepth;
  openValue = 10000;
  partialRedraw = 0;
  userLong = 0;
  refId = OwnRefId(this);
}

void CGRenderView::Delete() {
  if (recordHandle != 0) {
    if (gOps != nullptr && gOps->release != nullptr) gOps->release(this);
    MemHandleRelease(recordHandle);
    recordHandle = 0;
  }
  CGLink::Delete();
}

int32_t CGRenderView::Write(int32_t) {
  // The position of the shown view among its siblings, counted from the first.
  int32_t position = viewPosition;
  if (shownView != nullptr && shownView->parent != nullptr) {
    position = 1;
    for (TNode* v = shownView->parent->firstChild; IsNodeLink(v) && v != shownView; v = v->next) ++position;
  }
  int32_t kind = rendererKind;
  if (recordHandle != 0 && gOps != nullptr && gOps->rendererType != nullptr) kind = gOps->rendererType(this);
  const int32_t record[11] = {position,   renderStyle, viewRect[0], viewRect[1], viewRect[2], viewRect[3],
                              depth,      savedDepth,  userLong,    kind,        reservedLong};
  return WriteLongs(record, 11);
}

int32_t CGRenderView::Read(int32_t) {
  const int32_t version = GetCurrentStreamVersion();
  int32_t record[7] = {};
  if (ReadLongs(record, 7) != 0) return 1;
  viewPosition = record[0];
  renderStyle = record[1] != 0 ? record[1] : kRenderViewDefaultStyle;
  std::memcpy(viewRect, record + 2, sizeof viewRect);
  if (viewRect[2] == 0 || viewRect[3] == 0) RenderGetViewRect(viewRect);
  depth = record[6] != 0 ? record[6] : kRenderViewDefaultDepth;
  savedDepth = depth;
  if (version >= kRenderViewSavedDepthFrom && ReadLongs(&savedDepth, 1) != 0) return 1;
  if (version >= kRenderViewUserLongFrom && ReadLongs(&userLong, 1) != 0) return 1;
  rendererKind = kRendererKindOwn;
  reservedLong = 0;
  if (version >= kRenderViewKindFrom) {
    int32_t tail[2] = {};
    if (ReadLongs(tail, 2) != 0) return 1;
    rendererKind = tail[0];
    reservedLong = tail[1];
  }
  return 0;
}

void CGRenderView::ResolveRefs() {
  shownView = nullptr;
  if (CGLink* group = RenderViewGroupOf(model)) {
    int32_t position = 1;
    for (TNode* v = group->firstChild; IsNodeLink(v); v = v->next, ++position) {
      if (position == viewPosition) {
        shownView = dynamic_cast<CGLink*>(v);
        break;
      }
    }
  }
  if (recordHandle == 0 && gOps != nullptr) {
    recordHandle = MemNewHandle(kRenderViewHandleSize);
    const int32_t kind = rendererKind == kRendererKindPlugIn ? kRendererKindPlugIn : 0;
    if (AllocateRenderer(kind, depth, viewRect, kRenderViewOpenValue) == 0)
      AllocateRenderer(kRendererKindOwn, depth, viewRect, kRenderViewOpenValue);
  }
}

int32_t CGRenderView::InitRendererForSize(int32_t width, int32_t height) {
  if (recordHandle == 0) recordHandle = MemNewHandle(kRenderViewHandleSize);
  if (recordHandle == 0) return 0;
  const int32_t rect[4] = {0, 0, width == 1 ? 511 : width - 1, height == 1 ? 341 : height - 1};
  return AllocateRenderer(kRendererKindOwn, 24, rect, kRenderViewOpenValue);
}

int32_t CGRenderView::AllocateRenderer(int32_t kind, int32_t newDepth, const int32_t* rect, int32_t open) {
  if (recordHandle == 0) return 0;
  viewCentre[0] = (rect[0] + rect[2]) / 2 / 2;
  viewCentre[1] = (rect[1] + rect[3]) / 2 / 2;
  std::memcpy(viewRect, rect, sizeof viewRect);
  if (gOps != nullptr && gOps->allocate != nullptr && gOps->allocate(this, kind, newDepth, rect, open) == 0) return 0;
  depth = newDepth;
  openValue = open < 0 ? -open : open;
  if (kind != 0) rendererKind = kind;
  return 1;
}

void CGRenderView::ApplyViewFrame(const int32_t* rect) { std::memcpy(frameRect, rect, sizeof frameRect); }

void CGRenderView::GetViewFrame(int32_t* rect) const { std::memcpy(rect, frameRect, sizeof frameRect); }
