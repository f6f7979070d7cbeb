// Drawing through a render view: redraws of the dirty area, of a list of objects,
// the marking of object areas and the objects' screen rectangles for the view.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "core/CachedCast.h"
#include "model/document/CGModel.h"
#include "model/objects/CGObj.h"
#include "model/editing/CGSelect.h"
#include "model/EscapeCheck.h"
#include "model/document/ModelDrawing.h"
#include "model/document/ModelMembers.h"
#include "render/CGRenderView.h"
#include "platform/korvath/Mat.h"
#include "render/RendererFacade.h"

namespace {

// The view's frozen flag: its transform is locked.
constexpr int32_t kViewFrozen = 0x2;
// Inside out, so a rectangle joined to it by minimum and maximum comes out unchanged: with 10, 20,
// 50, 60 the dirty area becomes just that. Empty still holds after DrawObjects grows it by 2.
constexpr int32_t kEmptyDirty[4] = {65536, 65536, -65536, -65536};

bool Overlay(int32_t style) { return style == OVERLAYRENDER || style == HILITERENDER; }

bool Empty(const RdrRect& r) { return r.left > r.right || r.top > r.bottom; }

}  // namespace

// A null list means the object tree within the dirty area.
void CGRenderView::Refresh() { DrawObjects(nullptr, 0); }

void CGRenderView::RedrawObjectList(const ObjectId* objects, int32_t count) {
  // The guard matters because DrawObjects takes a null list as a full refresh.
  if (objects != nullptr && count > 0) DrawObjects(objects, count);
}

void CGRenderView::DrawObjects(const ObjectId* objects, int32_t count) {
  SetEscapeStartTime(EscapeTickCount());
  CGModel* m = ShownModel();
  const bool frozen = shownView != nullptr && (shownView->linkFlags & kViewFrozen) != 0;
  // Leaving here keeps the dirty area, so what was marked while the view could not draw is still
  // there for a later redraw. The escape state set above has to be reset on this path too.
  if (frozen || m == nullptr || m != GetCurrentModel() || m->objectRoot == nullptr || recordHandle == 0) {
    ResetEscape();
    return;
  }
  const bool list = objects != nullptr;
  SelectRenderView();
  if (!list) RdrBeginScene();
  // The style found at entry steers the rest of the method, even after the view's own renderStyle
  // is set in the driver below.
  const int32_t style = RdrGetRenderStyle();
  double camera[16];
  ViewToRendererMatrix(shownView, camera);
  RdrSetCameraMatrix(camera);
  RdrInfo info{};
  RdrGetInfo(&info);
  const int32_t grow = list ? 2 : 0;
  const RdrRect area{dirtyRect[0] - grow, dirtyRect[1] - grow, dirtyRect[2] + grow, dirtyRect[3] + grow};
  CGLink* savedView = m->currentView;
  m->currentView = shownView;
  if (style != OVERLAYRENDER) {
    m->SelectRenderer();
    m->SendLights();
  }
  RdrSetBackdrop(nullptr);
  if (const auto* view = CachedDynamicCast<const CGView>(shownView)) {
    RdrSetEyeDistance(view->eyeDistance);
    RdrSetProjection(view->projection);
  }
  RdrSetViewCenter(viewCentre);
  if (!Overlay(style)) RdrSetRenderStyle(renderStyle);
  const double background[3] = {m->modelColor[0], m->modelColor[1], m->modelColor[2]};
  RdrSetBackColor(background);

  if (!Empty(area)) RdrClearRect(&area);
  RdrBeginView();
  RdrSetViewMatrix(camera);
  RdrBeginLines();
  CGObj* root = m->objectRoot;
  if (!list) {
    root->DrawTreeInRect(area);
  } else if (info.drawState == 1 && style != OVERLAYRENDER) {
    if (partialRedraw != 0) {
      root->DrawTreeInRect(area);
    } else {
      root->DrawTreeAll();
    }
  } else {
    // Drawn outside the tree walk, an object needs its full world matrix here. Ids that do not
    // lead to a CGObj are skipped. Bounds, view matrix and screen rectangle are refreshed for
    // hidden objects as well; just the geometry is withheld.
    for (int32_t i = 0; i < count; ++i) {
      auto* o = CachedDynamicCast<CGObj>(static_cast<CObject*>(ObjectFromId(objects[i])));
      if (o == nullptr) continue;
      double world[16];
      ComputeWorldMatrix(o, world);
      RdrPushMatrix();
      RdrSetViewMatrix(world);
      RdrPushName(&o->objNumber);
      o->SendBoundsToDriver();
      o->CaptureViewMatrix();
      o->UpdateScreenRect();
      if ((o->visible & kObjHidden) == 0 && (o->clipFlags & kClipOffScreen) == 0) o->DrawGeometry();
      RdrPopName();
      RdrPopMatrix();
    }
  }
  RdrEndLines();
  RdrEndView();
  // The selection's highlights over what was drawn, in the highlight colour.
  if (style != OVERLAYRENDER && FinalRenderRunning() == 0 && m->selection != nullptr &&
      m->selection->GetSelectedObj(0) != nullptr &&
      ((info.flags & kRdrInfoPlugIn) == 0 || RdrIsRetainedMode() != 0)) {
    // The selection is drawn with this view as the model's drawing view; that member and the
    // driver's style are both put back afterwards.
    RenderViewLink* savedDrawing = m->drawingRenderView;
    m->drawingRenderView = this;
    const int32_t drawn = RdrGetRenderStyle();
    RdrSetRenderStyle(HILITERENDER);
    RdrBeginView();
    RdrSetViewMatrix(camera);
    m->selection->DrawHighlights();
    RdrEndView();
    RdrSetRenderStyle(drawn);
    m->drawingRenderView = savedDrawing;
  }

  const RdrRect whole{viewRect[0], viewRect[1], viewRect[2], viewRect[3]};
  RdrSetUpdateRect(&whole);
  // An overlay pass leaves the dirty area and partialRedraw alone, so they still stand for the
  // next ordinary redraw.
  if (style != OVERLAYRENDER) {
    std::memcpy(dirtyRect, kEmptyDirty, sizeof dirtyRect);
    partialRedraw = 0;
  }
  m->currentView = savedView;
  DeselectRenderView();
  ResetEscape();
}

// Marks an area in the driver and in dirtyRect for the next DrawObjects; nothing is drawn yet. A
// dirty area of 10, 10, 50, 50 joined with 40, 0, 80, 30 becomes 10, 0, 80, 50. An object whose
// rectangle misses the view adds nothing.
void CGRenderView::InvalidateObject(CObject* object) {
  if (object == nullptr) {
    std::memcpy(dirtyRect, viewRect, sizeof dirtyRect);
    InvalidateArea(nullptr);
    return;
  }
  int32_t r[4];
  if (recordHandle == 0 || !GetObjectScreenRect(object, r)) return;
  SelectRenderView();
  const RdrRect area{r[0], r[1], r[2], r[3]};
  RdrInvalidateRect(&area);
  DeselectRenderView();
  dirtyRect[0] = std::min(dirtyRect[0], r[0]);
  dirtyRect[1] = std::min(dirtyRect[1], r[1]);
  dirtyRect[2] = std::max(dirtyRect[2], r[2]);
  dirtyRect[3] = std::max(dirtyRect[3], r[3]);
}

// Unlike InvalidateObject, this sends an object's rectangle to the driver alone and leaves
// dirtyRect as it was.
void CGRenderView::InvalidateArea(CObject* object) {
  if (object != nullptr) {
    int32_t r[4];
    if (recordHandle == 0 || !GetObjectScreenRect(object, r)) return;
    SelectRenderView();
    const RdrRect area{r[0], r[1], r[2], r[3]};
    RdrInvalidateRect(&area);
    DeselectRenderView();
    return;
  }
  // Set before the record test, so the request is kept even while recordHandle is 0.
  partialRedraw = 1;
  if (recordHandle == 0) return;
  SelectRenderView();
  const RdrRect whole{viewRect[0], viewRect[1], viewRect[2], viewRect[3]};
  RdrInvalidateRect(&whole);
  RdrSetHiliteColor(-1);
  DeselectRenderView();
}

// Selects and deselects the view itself, so callers use it before their own SelectRenderView.
// False means no CGObj, no driver record, or a rectangle outside the view; touching an edge still
// counts as inside. After false the contents of rect are not to be used.
bool CGRenderView::GetObjectScreenRect(CObject* object, int32_t* rect) {
  if (object == nullptr) {
    std::memcpy(rect, viewRect, sizeof viewRect);
    return true;
  }
  auto* o = CachedDynamicCast<CGObj>(object);
  if (o == nullptr || recordHandle == 0) return false;
  SelectRenderView();
  // An object not drawn since it was made or changed has stale bounds: its area
  // would shrink to its origin and the redraw would show only that much of it.
  o->UpdateBounds();
  RdrProjection projection{};
  RdrGetProjection(&projection);
  double world[16], camera[16], m[16];
  ComputeWorldMatrix(o, world);
  ViewToRendererMatrix(shownView, camera);
  MatMul4(world, camera, m);
  int32_t flags = 0;
  o->ProjectBoundsToScreen(m, projection, rect, &flags);
  DeselectRenderView();
  return rect[0] != kNoScreenRect && rect[0] <= viewRect[2] && rect[2] >= viewRect[0] && rect[1] <= viewRect[3] &&
         rect[3] >= viewRect[1];
}

void CGRenderView::UpdateScreenRects() {
  CGModel* m = ShownModel();
  if (m == nullptr || m->objectRoot == nullptr || recordHandle == 0) return;
  SelectRenderView();
  RdrBeginView();
  const RdrRect whole{viewRect[0], viewRect[1], viewRect[2], viewRect[3]};
  RdrSetUpdateRect(&whole);
  double camera[16];
  ViewToRendererMatrix(shownView, camera);
  RdrSetViewMatrix(camera);
  m->objectRoot->UpdateScreenRectsTree();
  RdrEndView();
  DeselectRenderView();
}

// The mark must come first: Refresh draws within the dirty area, which may still be empty
// otherwise.
void CGRenderView::InvalidateObjRect(CObject* object) {
  InvalidateObject(object);
  // The model's own redraw of its active view also puts the picture on its window;
  // a refresh alone would leave the window showing the old picture (a highlight
  // that stays after its object was deselected) until the next paint.
  CGModel* m = ShownModel();
  if (m != nullptr && m == GetCurrentModel() && m->activeRenderView == this) {
    m->RedrawModel();
    return;
  }
  Refresh();
}
