/*
 * Gives a view of a model its own renderer: a locked memory block holds the renderer record, which
 * AllocateRenderer fills, opens and replaces by kind, depth and rectangle. Drawing calls go to the
 * current record, so methods bracket them with SelectRenderView and DeselectRenderView, which save
 * and restore the model's drawing view on a stack shared by all views. Loading takes two steps:
 * Read takes in plain values, then ResolveRefs finds the shown view by position and opens the
 * renderer. The block must exist before an allocation can succeed, hence EnsureRecordHandle.
 */
#include "render/CGRenderView.h"

#include <cstring>

#include "core/CachedCast.h"
#include "core/LinkStream.h"
#include "core/ObjectFactory.h"
#include "model/document/CGModel.h"
#include "model/objects/CGObj.h"
#include "model/services/ModelHost.h"
#include "model/document/ModelMembers.h"
#include "model/document/ModelServices.h"
#include "platform/korvath/Beeper.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Stream.h"
#include "render/RendererFacade.h"
#include "render/RendererLibrary.h"

namespace {

// Holds what RegisterObjectConstructor returned at start, for QuitRenderViews to register again.
ObjectConstructor gSavedConstructor = nullptr;

// The kind every allocation uses; only AllocateRenderer changes it.
int32_t gRendererKind = kRendererKindOwn;
// The render views that were the model's current one when a view was selected.
RenderViewLink* gSelectStack[kRenderViewSelectSlots] = {};
// Index of the top entry; 0 means empty, and slot 0 is never filled because a push increments
// first.
int32_t gSelectDepth = 0;

// The view's frozen flag: its transform is locked.
constexpr int32_t kViewFrozen = 0x2;

// The view may be null: a select made while nothing was drawing still needs an entry for its
// deselect to pop.
void PushSelected(RenderViewLink* view) {
  if (gSelectDepth >= kRenderViewSelectSlots - 1) {
    HitDebugger();
    return;
  }
  gSelectStack[++gSelectDepth] = view;
}

// Null means either an empty stack or an entry that held no view; DeselectRenderView answers both
// by falling back to the model's active view.
RenderViewLink* PopSelected() { return gSelectDepth > 0 ? gSelectStack[gSelectDepth--] : nullptr; }

// The four longs run left, top, right, bottom, the order viewRect keeps as well.
RdrRect ToRect(const int32_t* r) { return RdrRect{r[0], r[1], r[2], r[3]}; }

void FromRect(const RdrRect& r, int32_t* out) {
  out[0] = r.left;
  out[1] = r.top;
  out[2] = r.right;
  out[3] = r.bottom;
}

// There is no separate plug-in runtime here: the plug-in kind is available when the
// library can fill a record of that kind at the depth.
bool PlugInAvailable(int32_t depth) { return RendererInitEntryFor(kRendererKindPlugIn, depth, nullptr) != nullptr; }

// Null if the link is not a CGRenderView or has no record block yet.
Renderer* RecordOfView(RenderViewLink* view) {
  auto* rv = CachedDynamicCast<CGRenderView>(view);
  return rv != nullptr ? rv->RendererRecord() : nullptr;
}

// Answers 0 both for a preference the host does not supply and for one stored as 0, so callers
// must treat 0 as unset.
int32_t PreferenceInt(const char* name) {
  int32_t value = 0;
  const ModelHostOps* host = GetModelHostOps();
  if (host != nullptr && host->preferenceInt != nullptr && host->preferenceInt(name, &value) != 0) return value;
  return 0;
}

}  // namespace

// Resets just the shared state; the select counts kept in the views themselves stay as they are.
void ResetRenderViewState() {
  gRendererKind = kRendererKindOwn;
  std::memset(gSelectStack, 0, sizeof gSelectStack);
  gSelectDepth = 0;
}

void StartRenderViews() {
  gSavedConstructor =
      RegisterObjectConstructor(kTagRenderView, [] { return static_cast<CObject*>(CObject::New<CGRenderView>()); });
}

void QuitRenderViews() { RegisterObjectConstructor(kTagRenderView, gSavedConstructor); }

CGLink* RenderViewGroupOf(CObject* model) {
  auto* m = CachedDynamicCast<CGModel>(model);
  return m != nullptr ? m->viewGroup : nullptr;
}

Renderer* CGRenderView::RendererRecord() const {
  return recordHandle != 0 ? static_cast<Renderer*>(MemHandleDref(recordHandle)) : nullptr;
}

// A view that shows nothing has no model here, even if its model field is set. Otherwise that
// field wins, and the climb through the shown view's parents is the fallback.
CGModel* CGRenderView::ShownModel() const {
  if (shownView == nullptr) return nullptr;
  if (auto* m = CachedDynamicCast<CGModel>(model)) return m;
  for (TNode* p = shownView->parent; p != nullptr; p = p->parent)
    if (auto* m = CachedDynamicCast<CGModel>(p)) return m;
  return nullptr;
}

// Can be called repeatedly: an existing block is kept. The lock taken here lasts until Delete,
// which unlocks and releases the block.
bool CGRenderView::EnsureRecordHandle() {
  if (recordHandle != 0) return true;
  recordHandle = MemNewHandle(kRenderViewHandleSize);
  if (recordHandle == 0) return false;
  MemHandleLock(recordHandle);  // the current record is a plain pointer into it
  return true;
}

// Sets plain defaults and opens nothing; the record block comes later, from EnsureRecordHandle.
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
    Renderer* own = RendererRecord();
    Renderer* previous = RdrGetCurrent();
    RdrSetCurrent(own);
    RdrClose(recordHandle);
    MemHandleUnlock(recordHandle);
    MemHandleRelease(recordHandle);
    recordHandle = 0;
    // If this view's renderer was the current one, the pointer now leads into released memory, so
    // the current renderer becomes null instead of being restored.
    RdrSetCurrent(previous == own ? nullptr : previous);
  }
  // Nothing may restore a view that is gone.
  for (RenderViewLink*& entry : gSelectStack)
    if (entry == this) entry = nullptr;
  // A view deleted on its own leaves its model's chain.
  if (auto* m = CachedDynamicCast<CGModel>(model)) m->RemoveRenderView(this);
  CGLink::Delete();
}

int32_t CGRenderView::Write(int32_t) {
  // The position of the shown view among its siblings, counted from the first.
  int32_t position = viewPosition;
  // The pointer cannot be stored, so its place among the siblings is: for the third child the loop
  // passes two siblings and gives 3. With no shown view, the position last read is written back.
  if (shownView != nullptr && shownView->parent != nullptr) {
    position = 1;
    for (TNode* v = shownView->parent->firstChild; IsNodeLink(v) && v != shownView; v = v->next) ++position;
  }
  // GetRendererType answers for the current renderer, so this view's record is made current just
  // for the question.
  Renderer* previous = RdrGetCurrent();
  RdrSetCurrent(RendererRecord());
  const int32_t kind = GetRendererType();
  RdrSetCurrent(previous);
  // Read depends on this order: seven longs found in any version, then the saved depth, the user
  // long and the kind with its reserved long, each of these steps guarded by a stream version.
  const int32_t record[11] = {position,   renderStyle, viewRect[0], viewRect[1], viewRect[2], viewRect[3],
                              depth,      savedDepth,  userLong,    kind,        reservedLong};
  return WriteLongs(record, 11);
}

// Returns 0 on success and 1 as soon as a read fails, which leaves the fields read so far changed.
// No renderer is opened here.
int32_t CGRenderView::Read(int32_t) {
  const int32_t version = GetCurrentStreamVersion();
  int32_t record[7] = {};
  if (ReadLongs(record, 7) != 0) return 1;
  viewPosition = record[0];
  renderStyle = record[1] != 0 ? record[1] : kRenderViewDefaultStyle;
  std::memcpy(viewRect, record + 2, sizeof viewRect);
  // A right or bottom edge of 0 counts as no stored rectangle; the one of whichever renderer is
  // current takes its place.
  if (viewRect[2] == 0 || viewRect[3] == 0) {
    RdrRect current{0, 0, 0, 0};
    RdrGetViewRect(&current);
    FromRect(current, viewRect);
  }
  depth = record[6] != 0 ? record[6] : kRenderViewDefaultDepth;
  // Stands for streams older than the saved depth; newer ones overwrite it on the next line.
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

// Needs the values from Read and a reachable view group. A position beyond the last view leaves
// shownView null, but the renderer is still allocated.
void CGRenderView::ResolveRefs() {
  shownView = nullptr;
  if (CGLink* group = RenderViewGroupOf(model)) {
    int32_t position = 1;
    for (TNode* v = group->firstChild; IsNodeLink(v); v = v->next, ++position) {
      if (position == viewPosition) {
        shownView = CachedDynamicCast<CGLink>(v);
        break;
      }
    }
  }
  // 0 asks for no particular kind. A stored plug-in kind falls back to the own kind if the library
  // cannot supply it at this depth.
  int32_t kind = 0;
  if (rendererKind == kRendererKindPlugIn) kind = PlugInAvailable(depth) ? kRendererKindPlugIn : kRendererKindOwn;
  if (!EnsureRecordHandle()) return;
  // The allocation hands out a pointer to renderStyle and rewrites viewRect, so both are copied
  // first and the stored style is applied again afterwards.
  const int32_t storedStyle = renderStyle;
  const int32_t rect[4] = {viewRect[0], viewRect[1], viewRect[2], viewRect[3]};
  AllocateRendererRetry(kind, depth, rect, kRenderViewOpenValue);
  SetViewRenderStyle(storedStyle);
  auto* m = CachedDynamicCast<CGModel>(model);
  // If this is the model's active render view, the model's current view must follow the pointer
  // just resolved.
  if (m != nullptr && m->activeRenderView == this && shownView != nullptr) m->currentView = shownView;
}

int32_t CGRenderView::InitRendererForSize(int32_t width, int32_t height) {
  if (!EnsureRecordHandle()) return 0;
  // The edges are inclusive: width 640 gives right 639. A size of 1 stands for the default, giving
  // 511 and 341, that is 512 by 342.
  const int32_t rect[4] = {0, 0, width == 1 ? 511 : width - 1, height == 1 ? 341 : height - 1};
  return AllocateRendererRetry(kRendererKindOwn, 24, rect, kRenderViewOpenValue);
}

// Copies depth and size from the model's active render view, or takes the preferences if there is
// none. A RenderWidth of 800 gives right 799; an unset one gives -1, which the check below turns
// into 511.
int32_t CGRenderView::InitRendererFromSettings() {
  if (!EnsureRecordHandle()) return 0;
  int32_t newDepth = 0, right = 0, bottom = 0;
  CGModel* m = CachedDynamicCast<CGModel>(model);
  if (m == nullptr) m = GetCurrentModel();
  if (auto* main = m != nullptr ? CachedDynamicCast<CGRenderView>(m->activeRenderView) : nullptr) {
    newDepth = main->depth;
    right = main->viewRect[2];
    bottom = main->viewRect[3];
  } else {
    newDepth = PreferenceInt("RenderDepth");
    right = PreferenceInt("RenderWidth") - 1;
    bottom = PreferenceInt("RenderHeight") - 1;
  }
  // A missing size preference reads as 0, which would give an empty rectangle.
  const int32_t rect[4] = {0, 0, right <= 0 ? 511 : right, bottom <= 0 ? 341 : bottom};
  if (newDepth == 0) newDepth = kRenderViewDefaultDepth;
  return AllocateRendererRetry(kRendererKindOwn, newDepth, rect, kRenderViewOpenValue);
}

// Returns 1 if the renderer is open as asked, including when it already was, and 0 on failure. A
// negative open value forces a reopen and is then used without its sign. Each way out must
// deselect, to pair with the select at the top.
int32_t CGRenderView::AllocateRenderer(int32_t kind, int32_t newDepth, const int32_t* rectIn, int32_t open) {
  const RdrRect rect = ToRect(rectIn);  // rectIn may be this view's own rectangle
  if (!PlugInAvailable(newDepth)) kind = kRendererKindOwn;
  SelectRenderView();
  Renderer* record = RendererRecord();
  if (record == nullptr) {
    DeselectRenderView();
    return 0;
  }
  // The sum is taken in 64 bits so that large edges cannot overflow; 0 and 511 give 255.
  viewCentre[0] = static_cast<int32_t>((int64_t{rect.left} + rect.right) / 2);
  viewCentre[1] = static_cast<int32_t>((int64_t{rect.top} + rect.bottom) / 2);
  bool reallocate = open < 0;
  if (open < 0) open = -open;
  // A filled RdrOpen entry marks a record already in use. It is kept if rectangle, depth and kind
  // all match; a kind of 0 accepts the present one.
  if (record->ops.RdrOpen != nullptr) {
    RdrRect current{0, 0, 0, 0};
    RdrInfo info{};
    RdrGetViewRect(&current);
    RdrGetInfo(&info);
    if (current.left != rect.left || current.top != rect.top || current.right != rect.right ||
        current.bottom != rect.bottom || info.bitsPerPixel != newDepth)
      reallocate = true;
    if (kind != 0) {
      if (kind != GetRendererType()) reallocate = true;
      gRendererKind = kind;
    }
    if (!reallocate) {
      DeselectRenderView();
      return 1;
    }
    RdrClose(recordHandle);
    // Zeroed so that the check for a null RdrOpen further down reflects what the new init entry
    // filled in, not leftovers.
    std::memset(record, 0, sizeof(Renderer));
  }
  if (RendererInitEntry init = RendererInitEntryFor(gRendererKind, newDepth, &renderStyle)) init(recordHandle);
  RdrOpen(recordHandle, open, &rect);
  // Without a renderer nothing answers: the view keeps the rectangle it asked for.
  RdrRect opened = rect;
  RdrGetViewRect(&opened);
  FromRect(opened, viewRect);
  if (gRendererKind == kRendererKindPlugIn) RdrSetRedrawProc(&RedrawRectProc);  // a plug-in renderer repaints through it
  // A library that has no entry for the kind and depth leaves the record empty:
  // that renderer cannot be opened.
  const bool unfilled = GetRendererEntryTable() != nullptr && record->ops.RdrOpen == nullptr;
  int32_t answer = 1;
  if (RdrGetError() != 0 || unfilled) {
    const ErrRecord error{2, 6, 6, 128, "Unable to allocate requested renderer", 0};
    ErrSet(kErrModel, &error);
    answer = 0;
  } else {
    if (CGModel* m = ShownModel()) {
      const double rgb[3] = {m->modelColor[0], m->modelColor[1], m->modelColor[2]};
      RdrSetBackColor(rgb);
    }
    RdrClearRect(&rect);
    RdrSetViewCenter(viewCentre);
    // Depth and open value change only on success, whereas viewRect and viewCentre have already
    // been set by now.
    depth = newDepth;
    openValue = open;
  }
  if (answer == 1 && gRendererKind == kRendererKindPlugIn) {
    if (CGModel* current = GetCurrentModel()) current->Refresh();
  }
  DeselectRenderView();
  return answer;
}

// Tries the request, then once more with the depth and rectangle that worked before. A result of 1
// can therefore mean the old settings: if a 512 by 342 view at depth 24 fails to open at 32, it
// comes back at 24. Callers that care must read depth and viewRect.
int32_t CGRenderView::AllocateRendererRetry(int32_t kind, int32_t newDepth, const int32_t* rect, int32_t open) {
  // Without a record there is nothing to retry with (and no record of ours to ask).
  if (GetCurrentModel() == nullptr || recordHandle == 0) return AllocateRenderer(kind, newDepth, rect, open);
  // What works now, to fall back on.
  RdrInfo info{};
  RdrRect working{0, 0, 0, 0};
  // Has to be asked before the first attempt, which closes the old renderer and overwrites
  // viewRect.
  SelectRenderView();
  RdrGetInfo(&info);
  RdrGetViewRect(&working);
  DeselectRenderView();
  if (AllocateRenderer(kind, newDepth, rect, open) != 0) return 1;
  SelectRenderView();
  // The first failure must be cleared, or RdrGetError could still report it and fail the second
  // attempt too.
  RdrClearError();
  ResetErrorHandler(kErrModel);
  ResetErrorHandler(kErrSystem);
  const int32_t retryKind = GetRendererType() == kRendererKindPlugIn ? kRendererKindOwn : kind;
  DeselectRenderView();
  const int32_t workingRect[4] = {working.left, working.top, working.right, working.bottom};
  return AllocateRenderer(retryKind, info.bitsPerPixel, workingRect, open);
}

// Null outputs are skipped; outRect needs room for four longs.
void CGRenderView::GetRenderSettings(int32_t* outDepth, int32_t* outRect, int32_t* outOpenValue) const {
  if (outDepth != nullptr) *outDepth = depth;
  if (outRect != nullptr) std::memcpy(outRect, viewRect, sizeof viewRect);
  if (outOpenValue != nullptr) *outOpenValue = openValue;
}

void CGRenderView::SetViewRenderStyle(int32_t style) {
  if (style != renderStyle) {
    // The renderer is reopened only on entering or leaving RSTYLE_FASTWIRE, which runs at depth 1,
    // or when no style was set. Entering from depth 24 saves 24 and opens at 1; leaving takes the
    // larger of 24 and the default depth.
    if (renderStyle == 0 || style == RSTYLE_FASTWIRE || renderStyle == RSTYLE_FASTWIRE) {
      if (style == RSTYLE_FASTWIRE) {
        savedDepth = depth;
        depth = 1;
      } else if (depth == 1) {
        depth = std::max(savedDepth, kRenderViewDefaultDepth);
      }
      const int32_t rect[4] = {viewRect[0], viewRect[1], viewRect[2], viewRect[3]};
      AllocateRendererRetry(0, depth, rect, openValue);
    }
    // Assigned after the allocation, which may write to renderStyle through the pointer it passes
    // on.
    renderStyle = style;
  }
  if (recordHandle == 0) return;  // another view's renderer would be current
  // Reached for an unchanged style too, so setting the same style again still marks the whole view
  // for redrawing.
  SelectRenderView();
  RdrRect whole{0, 0, 0, 0};
  RdrGetViewRect(&whole);
  RdrInvalidateRect(&whole);
  DeselectRenderView();
}

// Saves the model's drawing view and takes its place. With view A drawing, selecting B pushes A
// and makes B the drawing view; the matching deselect pops A and makes its record current again.
// Calls must nest in that order.
void CGRenderView::SelectRenderView() {
  ++selectCount;
  CGModel* m = ShownModel();
  if (m != nullptr) PushSelected(m->drawingRenderView);
  if (recordHandle != 0) {
    RdrSetCurrent(RendererRecord());
    RdrEnter(recordHandle);
    if (m != nullptr) m->drawingRenderView = this;
  }
}

void CGRenderView::DeselectRenderView() {
  // Counted down with or without a model, so that select and deselect pair up.
  if (selectCount > 0) --selectCount;
  CGModel* m = ShownModel();
  if (m == nullptr) return;
  RenderViewLink* restore = PopSelected();
  if (recordHandle != 0) RdrExit(recordHandle);
  // Nothing to go back to, for example because the saved view was deleted, so the model's active
  // view takes over.
  if (restore == nullptr) restore = m->activeRenderView;
  if (restore != nullptr) RdrSetCurrent(RecordOfView(restore));
  m->drawingRenderView = restore;
}

// Makes this the model's active view. Replacing another active view drops all outstanding selects
// and leaves this view selected; otherwise it is selected for the duration of the call if it was
// not already.
void CGRenderView::MakeCurrentRenderView() {
  CGModel* m = ShownModel();
  if (m == nullptr) return;
  const bool mainChanged = m->activeRenderView != this;
  bool selectedHere = false;
  if (m->activeRenderView != nullptr && mainChanged) {
    // The saved views belong to selects made under the old active view. Stack and counts are
    // cleared together so that neither outlives the other.
    gSelectDepth = 0;
    for (RenderViewLink* view : m->renderViews)
      if (auto* rv = CachedDynamicCast<CGRenderView>(view)) rv->selectCount = 0;
    selectCount = 0;
    SelectRenderView();  // and stays selected
  } else if (selectCount == 0) {
    SelectRenderView();
    selectedHere = true;
  }
  m->activeRenderView = this;
  m->drawingRenderView = this;
  m->currentView = shownView;
  if (mainChanged && renderStyle == RSTYLE_FASTWIRE) {
    InvalidateObject(nullptr);
    ModelInvalidateWindow();
  }
  // Puts back the drawing view from before the call. activeRenderView is already this view, so it
  // is also the fallback if there was none.
  if (selectedHere) DeselectRenderView();
}

// Ignored while the shown view is frozen. Without a record just the stored centre changes, since
// there is no renderer to tell.
void CGRenderView::SetViewCentre(const int32_t* point) {
  if (shownView != nullptr && (shownView->linkFlags & kViewFrozen) != 0) return;
  if (point[0] == viewCentre[0] && point[1] == viewCentre[1]) return;
  viewCentre[0] = point[0];
  viewCentre[1] = point[1];
  if (recordHandle == 0) return;
  SelectRenderView();
  RdrSetViewCenter(viewCentre);
  DeselectRenderView();
}

void CGRenderView::GetViewCentre(int32_t* point) const {
  point[0] = viewCentre[0];
  point[1] = viewCentre[1];
}

// Answers a fixed 0, 0, 100, 100 whatever the view's real rectangle is; GetRenderSettings gives
// that one.
int32_t CGRenderView::GetPaneRect(int32_t* rect) const {
  rect[0] = 0;
  rect[1] = 0;
  rect[2] = 100;
  rect[3] = 100;
  return 100;
}

// Stores the frame and nothing more: viewRect and the open renderer keep their size.
void CGRenderView::ApplyViewFrame(const int32_t* rect) { std::memcpy(frameRect, rect, sizeof frameRect); }

void CGRenderView::GetViewFrame(int32_t* rect) const { std::memcpy(rect, frameRect, sizeof frameRect); }
