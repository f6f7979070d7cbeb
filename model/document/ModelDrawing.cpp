// Drawing of the document model: redraws of its render views, object changes told
// to the views, the final render, the model's bounds and the update mode.
#include "model/document/ModelDrawing.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "core/CachedCast.h"
#include "model/views/CGLight.h"
#include "model/editing/CGSelect.h"
#include "model/views/CGView.h"
#include "model/document/CGModel.h"
#include "model/objects/CGObj.h"
#include "model/services/CurveServices.h"
#include "model/EscapeCheck.h"
#include "model/objects/GeometryUtils.h"
#include "model/services/ModelHost.h"
#include "model/document/ModelMembers.h"
#include "model/services/RenderServices.h"
#include "model/services/RenderViewLink.h"
#include "model/editing/ToolOutline.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Mat.h"
#include "platform/korvath/MatrixStack.h"

namespace {

// 1 while RenderFinal is at work; RedrawRect then copies the picture without highlights or axis.
int32_t gFinalRender = 0;
int32_t gHeadsUpAxis = 0;
// The renderer's callbacks receive no model, so RenderFinal leaves it here for TraverseForFinal
// and FinalProgress and clears it afterwards.
CGModel* gFinalModel = nullptr;

constexpr TypeTag kTagCurve = MakeTag("CURV");
constexpr TypeTag kTagSurface = MakeTag("CSRF");
constexpr TypeTag kTagGrid = MakeTag("GRID");
// Left, top, right, bottom turned inside out, so the first union by min and max yields exactly the
// rectangle added: {10, 20, 30, 40} stays {10, 20, 30, 40}.
constexpr int32_t kEmptyDirty[4] = {65536, 65536, -65536, -65536};

bool Overlay(int32_t style) { return style == OVERLAYRENDER || style == HILITERENDER; }

CGObj* AsObjNode(TNode* node) { return IsNodeLink(node) ? CachedDynamicCast<CGObj>(node) : nullptr; }

// The minimum corner is in 0 to 2 and the maximum in 3 to 5. Starting from the opposite extremes
// lets the first object set all six values.
void EmptyBox(double* box) {
  for (int k = 0; k < 3; ++k) {
    box[k] = DBL_MAX;
    box[k + 3] = -DBL_MAX;
  }
}

// Exact comparison works because the values are the untouched constants from EmptyBox, not results
// of arithmetic.
bool IsEmptyBox(const double* box) {
  for (int k = 0; k < 3; ++k)
    if (box[k] != DBL_MAX || box[k + 3] != -DBL_MAX) return false;
  return true;
}

// Widens box by the object's local box through the matrix-stack top.
void AddObjectBox(const CGObj* o, double* box) {
  // All eight corners are moved, because after a rotation the two extreme ones no longer bound the
  // box. The result encloses the turned box and can be larger than the object itself.
  double corners[24], moved[24], b[6];
  BoxCorners(o->bounds, corners);
  MsTransformPoints(8, corners, moved);
  GetPointsMinMax(8, moved, b);
  for (int k = 0; k < 3; ++k) {
    box[k] = std::min(box[k], b[k]);
    box[k + 3] = std::max(box[k + 3], b[k + 3]);
  }
}

// Walks the tree depth first with the matrix stack following it. An object that does not count
// still has its children visited, so a visible child of a hidden parent widens the box.
void AddChildBounds(const CGObj* parent, double* box, int32_t visibleOnly, const CGLink* camera) {
  for (TNode* node = parent->firstChild; IsNodeLink(node); node = node->next) {
    CGObj* o = AsObjNode(node);
    if (o == nullptr) continue;
    MsPush();
    // Multiplied onto the parent's matrix, so the top maps this object's local coordinates through
    // all its ancestors; the pop below restores the parent's matrix for the next sibling.
    MsPreMult(o->localMatrix);
    const bool counts = (visibleOnly == 0 || (o->visible & kObjVisible) != 0) &&
                        !(ObjectDerivesFrom(o, kTagCurve) && (o->linkFlags & kLinkInternal) != 0) &&
                        static_cast<const CGLink*>(o) != camera;
    if (counts) AddObjectBox(o, box);
    AddChildBounds(o, box, visibleOnly, camera);
    MsPop();
  }
}

void RefreshScreenRects(CGObj* parent) {
  for (TNode* node = parent->firstChild; IsNodeLink(node); node = node->next) {
    if (CGObj* o = AsObjNode(node)) {
      o->UpdateScreenRect();
      RefreshScreenRects(o);
    }
  }
}

// The final render's traversal: the top-level objects with their subtrees.
void TraverseForFinal() {
  CGModel* model = gFinalModel;
  if (model == nullptr || model->objectRoot == nullptr) return;
  RdrInfo info{};
  Rdr(&RenderServices::getInfo, &info);
  for (TNode* node = model->objectRoot->firstChild; IsNodeLink(node); node = node->next) {
    CGObj* o = AsObjNode(node);
    if (o == nullptr || o == model->wpObject) continue;
    // A childless object that is no surface, or is a grid, is plain. It is passed over unless the
    // renderer reports that it draws all objects or its drawState is 0.
    const bool plain = !IsNodeLink(o->firstChild) &&
                       (!ObjectDerivesFrom(o, kTagSurface) || ObjectDerivesFrom(o, kTagGrid));
    if (plain && (info.flags & kRdrInfoDrawsAllObjects) == 0 && info.drawState != 0) continue;
    // The whole subtree is flagged before drawing; RenderFinal clears the flags when the render
    // succeeds and sets them again when it does not.
    o->SetObjFlagsTree(kObjChanged, 1);
    o->DrawTree();
  }
}

// Invalidates the reported part of the window so that it gets repainted while the render goes on.
int32_t FinalProgress(const RdrRect* rect, int32_t) {
  if (gFinalModel != nullptr && rect != nullptr) {
    const int32_t r[4] = {rect->left, rect->top, rect->right, rect->bottom};
    gFinalModel->InvalidateRect(r);
  }
  return 0;
}

bool ModelErrorPending() { return ErrGet(kErrMemory) != 0 || ErrGet(kErrModel) != 0; }

}  // namespace

int32_t FinalRenderRunning() { return gFinalRender; }
void SetHeadsUpAxis(int32_t on) { gHeadsUpAxis = on != 0 ? 1 : 0; }
int32_t GetHeadsUpAxis() { return gHeadsUpAxis; }

void ResetModelDrawingState() {
  gFinalRender = 0;
  gHeadsUpAxis = 0;
  gFinalModel = nullptr;
}

void ViewToRendererMatrix(const CGLink* view, double* out) {
  double v[16];
  // A link that is not a CGView, or is null, leaves the identity, so out then holds only the unit
  // conversion.
  MatIdent(4, v);
  if (const auto* shown = CachedDynamicCast<const CGView>(view)) MatCopy(4, shown->viewMatrix, v);
  // Scales by 72 and turns the Y and Z axes round: with an identity view, the point (1, 1, 1)
  // becomes (72, -72, -72).
  const double s[16] = {72, 0, 0, 0, 0, -72, 0, 0, 0, 0, -72, 0, 0, 0, 0, 1};
  MatMul4(v, s, out);
}

void CGModel::Refresh() { RedrawModel(); }

void CGModel::RedrawModel() {
  Rdr(&RenderServices::beginScene);
  // The picture goes onto the window as it is drawn: without a context of the
  // renderer's own, the window's is taken for the redraw.
  const ModelHostOps* host = GetModelHostOps();
  uint32_t taken = 0;
  if (Rdr(&RenderServices::getDC) == 0 && window != 0 && host != nullptr && host->getWindowDC != nullptr)
    taken = host->getWindowDC(window);
  SetEscapeStartTime(EscapeTickCount());
  // Read before any view is redrawn; the later choices about other views and changed flags rest on
  // this value.
  const int32_t style = Rdr(&RenderServices::getRenderStyle);
  Rdr(&RenderServices::setAbortProc, static_cast<RdrAbortProc>(CheckEscape));
  if (activeRenderView != nullptr) {
    int32_t area[4];
    // The area is asked for before Refresh and used after it, so only the part that was due gets
    // copied to the window.
    const bool due = activeRenderView->GetDirtyArea(area);
    activeRenderView->Refresh();
    if (due && taken != 0) {
      activeRenderView->EnterRenderView();
      // RedrawRect looks for a context through DrawingContext, which can fall back on the
      // renderer's own; setting the taken one makes it available there. It is set back to 0 before
      // the window's context is released.
      Rdr(&RenderServices::setDC, taken);
      RedrawRect(area);
      Rdr(&RenderServices::setDC, 0u);
      activeRenderView->LeaveRenderView();
    }
  }
  bool othersRedrawn = false;
  if (updateAllViews != 0 && !Overlay(style)) {
    // A view may go away while another redraws: walk a copy.
    const std::vector<RenderViewLink*> views = renderViews;
    for (RenderViewLink* view : views) {
      if (view == activeRenderView) continue;
      view->Refresh();
      othersRedrawn = true;
      // The picture drawn goes onto the view's own window, not the active one's.
      PaintViewWindow(view);
    }
    allViewsCurrent = 1;
  }
  // Refreshing the other views went through the same renderer, so the lights are sent again and
  // the object rectangles are worked out anew for the active view.
  if (othersRedrawn && activeRenderView != nullptr) {
    SendLights();
    Rdr(&RenderServices::beginLines);
    activeRenderView->UpdateObjScreenRects();
    Rdr(&RenderServices::endLines);
  }
  // Cleared only after the views have been refreshed, since one set of flags serves them all. An
  // overlay or highlight pass leaves the flags standing for the next full redraw.
  if (!Overlay(style) && objectRoot != nullptr) objectRoot->SetObjFlagsTree(kObjChanged, 0);
  ResetEscape();
  // A non-zero context can only have come from host, so host is not null here.
  if (taken != 0 && host->releaseWindowDC != nullptr) host->releaseWindowDC(window, taken);
}

void CGModel::PaintViewWindow(RenderViewLink* view) {
  const uint32_t own = HostRenderViewWindow(view);
  const ModelHostOps* host = GetModelHostOps();
  // A view without a window, or one that shares the active window, needs no separate paint.
  if (own == 0 || own == window || host == nullptr || host->invalidateWindow == nullptr) return;
  // While it paints, the model draws into that window: its scroll origin, and no
  // outline of the active view's tool.
  const uint32_t active = window;
  window = own;
  host->invalidateWindow(own, nullptr);
  // The active window has to be back before returning, because the other methods draw into and
  // invalidate whatever this member names.
  window = active;
}

void CGModel::InvalidateWindow() {
  if (window == 0) return;
  // A null rectangle means the whole area, for the renderer as well as for the host.
  Rdr(&RenderServices::invalidateRect, static_cast<const RdrRect*>(nullptr));
  const ModelHostOps* host = GetModelHostOps();
  if (host != nullptr && host->invalidateWindow != nullptr) host->invalidateWindow(window, nullptr);
}

// The rectangle is left, top, right, bottom. The renderer and the host are both told, and nothing
// happens without a window or a rectangle.
void CGModel::InvalidateRect(const int32_t* rect) {
  if (window == 0 || rect == nullptr) return;
  const RdrRect r{rect[0], rect[1], rect[2], rect[3]};
  Rdr(&RenderServices::invalidateRect, &r);
  const ModelHostOps* host = GetModelHostOps();
  if (host != nullptr && host->invalidateWindow != nullptr) host->invalidateWindow(window, rect);
}

void CGModel::RedrawAllViews() {
  for (RenderViewLink* view : std::vector<RenderViewLink*>(renderViews)) {
    if (view == activeRenderView) continue;
    // Entering directs the renderer calls to this view, so its own area is invalidated rather than
    // the active one's.
    view->EnterRenderView();
    Rdr(&RenderServices::invalidateRect, static_cast<const RdrRect*>(nullptr));
    view->LeaveRenderView();
    // The whole picture is drawn again as the view's own window paints.
    view->MarkObjChanged(nullptr);
    PaintViewWindow(view);
  }
  if (activeRenderView == nullptr) return;
  if (objectRoot != nullptr) {
    activeRenderView->EnterRenderView();
    // The matrices are captured while the active view is entered, after the other views have had
    // their turn.
    objectRoot->CaptureViewMatricesTree();
    activeRenderView->LeaveRenderView();
  }
  activeRenderView->EnterRenderView();
  InvalidateWindow();
  activeRenderView->LeaveRenderView();
}

namespace {
// Imports under way (HoldObjChanges), and whether an object changed meanwhile.
int32_t gObjChangesHeld = 0;
bool gObjChangedWhileHeld = false;
}  // namespace

// Calls nest by counting. With two holds open, the first release goes from 2 to 1 and returns; the
// second reaches 0 and tells the views, provided something changed.
void HoldObjChanges(int32_t flag) {
  if (flag != 0) {
    ++gObjChangesHeld;
    return;
  }
  // The test for 0 comes first, so a release without a hold is ignored and the count cannot go
  // negative.
  if (gObjChangesHeld == 0 || --gObjChangesHeld > 0 || !gObjChangedWhileHeld) return;
  // Reset before the views are told, so a change reported from now on belongs to the next hold.
  gObjChangedWhileHeld = false;
  // The whole view is redrawn after an import anyway: its area once, not each object's.
  if (CGModel* m = GetCurrentModel()) {
    for (RenderViewLink* view : std::vector<RenderViewLink*>(m->renderViews)) view->MarkObjChanged(nullptr);
  }
}

void CGModel::NotifyObjChanged(CGObj* object) {
  if (tearingDown) return;
  // Null stands for everything, but marks the active view only and takes effect even during a
  // hold.
  if (object == nullptr) {
    if (activeRenderView != nullptr) activeRenderView->MarkObjChanged(nullptr);
    return;
  }
  // An object whose left edge is kNoScreenRect has no known rectangle and would spoil the union.
  if (object->screenRect[0] != kNoScreenRect) {
    dirtyRect[0] = std::min(dirtyRect[0], object->screenRect[0]);
    dirtyRect[1] = std::min(dirtyRect[1], object->screenRect[1]);
    dirtyRect[2] = std::max(dirtyRect[2], object->screenRect[2]);
    dirtyRect[3] = std::max(dirtyRect[3], object->screenRect[3]);
  }
  // The dirty rectangle above has already grown, so a hold delays only the views' marking and
  // loses no area.
  if (gObjChangesHeld > 0) {
    gObjChangedWhileHeld = true;
    return;
  }
  for (RenderViewLink* view : std::vector<RenderViewLink*>(renderViews)) view->MarkObjChanged(object);
}

CObject* CGModel::DrawInViews(CObject* argument) {
  // Null tells the caller that no view was active; otherwise the argument comes back unchanged.
  if (activeRenderView == nullptr) return nullptr;
  for (RenderViewLink* view : std::vector<RenderViewLink*>(renderViews)) {
    view->EnterRenderView();
    view->InvalidateObjRect(argument);
    view->LeaveRenderView();
  }
  return argument;
}

void CGModel::SetFinalAttrs(int32_t attrs, int32_t styleBits, int32_t level) {
  finalAttrs = attrs;
  finalStyleBits = styleBits;
  finalAttrLevel = level;
  Rdr(&RenderServices::setFinalAttr, level);
}

void CGModel::GetFinalAttrs(int32_t* attrs, int32_t* styleBits, int32_t* level) {
  *attrs = finalAttrs;
  *styleBits = finalStyleBits;
  // Read back from the renderer, so the stored level follows what the renderer now reports rather
  // than what was last set.
  finalAttrLevel = Rdr(&RenderServices::getFinalAttr);
  *level = finalAttrLevel;
}

void CGModel::GetModelBounds(double* box, int32_t visibleOnly, int32_t withCamera) {
  // Filled first, so a model without an object root returns the empty box that IsEmptyBox
  // recognises.
  EmptyBox(box);
  int32_t v[4];
  RenderGetViewRect(v);
  const RdrRect whole{v[0], v[1], v[2], v[3]};
  // The update rectangle is opened to the whole view before the screen rectangles are refreshed;
  // this setting stays in force after the call.
  Rdr(&RenderServices::setUpdateRect, &whole);
  CGObj* root = objectRoot;
  if (root == nullptr) return;
  if (visibleOnly != 0) RefreshScreenRects(root);
  // With withCamera the camera the current view looks through is left out: it stands
  // at the eye, and a fit that took it in would push the scene aside.
  const CGLink* camera = nullptr;
  // If the current view is not a CGView or its camera is not a CGLink, camera stays null and
  // nothing is left out.
  if (withCamera != 0)
    if (const auto* view = dynamic_cast<const CGView*>(currentView))
      camera = dynamic_cast<const CGLink*>(view->cameraObject);
  MsPush();
  // The root's own box and matrix are not applied; the walk starts with its children on the
  // current top of the stack.
  AddChildBounds(root, box, visibleOnly, camera);
  MsPop();
}

void CGModel::SetUpdateActiveViewOnly(int32_t flag) {
  int32_t always = 0;
  const ModelHostOps* host = GetModelHostOps();
  if (host != nullptr && host->preferenceInt != nullptr) host->preferenceInt("AlwaysUpdateAllViews", &always);
  // The host's preference outweighs the argument: flag 1 gives 0 when the preference is 0, but 1
  // when it is set.
  updateAllViews = always != 0 || flag == 0 ? 1 : 0;
  if (updateAllViews == 0) {
    allViewsCurrent = 0;
  } else if (allViewsCurrent == 0) {
    // The other views have fallen behind, so the active view is marked whole; the next RedrawModel
    // then catches up with all of them and sets allViewsCurrent.
    NotifyObjChanged(nullptr);
  }
}

int32_t CGModel::SendLights() {
  if (lightGroup == nullptr) return 0;
  // An overlay pass sends nothing but still returns 1, unlike the 0 for a model without lights.
  if (Rdr(&RenderServices::getRenderStyle) == OVERLAYRENDER) return 1;
  return lightGroup->SendLightsToDriver();
}

void CGModel::ApplyRenderSettings() {
  if (rendererSettings != nullptr) Rdr(&RenderServices::catalogApplyRendererSettings, rendererSettings);
}

void CGModel::SaveRenderSettings(int32_t flag) {
  if (flag != 0 && rendererSettings != nullptr) Rdr(&RenderServices::catalogSaveRendererSettings, rendererSettings);
}

void CGModel::SelectRenderer() {
  if (globSettings != nullptr) Rdr(&RenderServices::selectRenderer, globSettings);
}

void CGModel::ResetRenderCaches() {
  // The lights drop the ids they hold from the renderer, and the palette handle goes with them, so
  // neither is used again after the caches are reset.
  if (lightGroup != nullptr) lightGroup->ForgetRendererIds();
  palette = 0;
}

namespace {

// The drawing pane's device context, else the renderer's own; 0 without one.
uint32_t DrawingContext() {
  // The pane's context is preferred even when the renderer has one of its own.
  const ModelHostOps* host = GetModelHostOps();
  uint32_t dc = host != nullptr && host->drawingPaneDC != nullptr ? host->drawingPaneDC() : 0;
  return dc != 0 ? dc : Rdr(&RenderServices::getDC);
}

void AdjustPoint(uint32_t window, int32_t* point) {
  const ModelHostOps* host = GetModelHostOps();
  if (host != nullptr && host->adjustMousePoint != nullptr) host->adjustMousePoint(window, point);
}

// The image of the rectangle (window coordinates) onto the context: with overlay
// through the moved viewport origin, else through the rectangle moved to the image.
void CopyPicture(uint32_t window, uint32_t dc, const int32_t* rect, int32_t style) {
  if (style == OVERLAYRENDER) {
    int32_t origin[2] = {0, 0};
    // Adjusting the point (0, 0) yields the window's offset. If it comes back as (5, 7), the
    // origin moves to (-5, -7) and the rectangle itself stays as given.
    AdjustPoint(window, origin);
    const ModelHostOps* host = GetModelHostOps();
    const bool move = host != nullptr && host->setViewportOrigin != nullptr;
    int32_t old[2] = {0, 0};
    if (move) host->setViewportOrigin(dc, -origin[0], -origin[1], old);
    const RdrRect r{rect[0], rect[1], rect[2], rect[3]};
    Rdr(&RenderServices::displayRender, &r, &r);
    // The previous origin is put back, since the context is used again by whoever draws next.
    if (move) host->setViewportOrigin(dc, old[0], old[1], nullptr);
    return;
  }
  int32_t a[2] = {rect[0], rect[1]}, b[2] = {rect[2], rect[3]};
  // Both corners go through the same adjustment, and the result serves as source and destination
  // alike.
  AdjustPoint(window, a);
  AdjustPoint(window, b);
  const RdrRect r{a[0], a[1], b[0], b[1]};
  Rdr(&RenderServices::displayRender, &r, &r);
}

}  // namespace

void CGModel::RedrawRect(const int32_t* rect) {
  if (activeRenderView == nullptr || rect == nullptr) return;
  if (this != GetCurrentModel()) {
    // No preview picture is kept: a model that is not current has nothing to show.
    if (DrawingContext() == 0) {
      const ModelHostOps* host = GetModelHostOps();
      if (host != nullptr && host->beep != nullptr) host->beep();
    }
    return;
  }
  // Kept in a local so that LeaveRenderView goes to the same view that was entered, whatever
  // happens to the member meanwhile.
  RenderViewLink* entered = drawingRenderView;
  if (entered != nullptr) entered->EnterRenderView();
  const uint32_t dc = DrawingContext();
  if (dc != 0) {
    Rdr(&RenderServices::setDC, dc);
    const ModelHostOps* host = GetModelHostOps();
    const int32_t foreground =
        host != nullptr && host->isActiveViewWindow != nullptr && host->isActiveViewWindow(window) != 0 ? 1 : 0;
    Rdr(&RenderServices::selectPalette, palette, foreground);
    const int32_t style = Rdr(&RenderServices::getRenderStyle);
    CopyPicture(window, dc, rect, style);
    // Highlights and axis are added on top of a normal picture only; an overlay pass or a running
    // final render gets the plain copy.
    if (style != OVERLAYRENDER && FinalRenderRunning() == 0 && selection != nullptr) {
      RenderViewLink* savedActive = activeRenderView;
      CGLink* savedView = currentView;
      // The view being drawn need not be the active one. Both members are then exchanged for the
      // time of the drawing, because the highlights and the axis are placed through currentView.
      const bool switched = drawingRenderView != nullptr && drawingRenderView != activeRenderView;
      if (switched) {
        activeRenderView = drawingRenderView;
        currentView = drawingRenderView->GetShownView();
        // The objects hold matrices captured for the active view, so they are captured again here
        // and once more after the switch back.
        if (objectRoot != nullptr) objectRoot->CaptureViewMatricesTree();
      }
      RdrInfo info{};
      Rdr(&RenderServices::getInfo, &info);
      // An empty selection has no highlights to add.
      const bool highlights = selection->GetSelectedObj(0) != nullptr;
      // A plug-in renderer gets highlights only in retained mode; other renderers get them
      // whenever something is selected.
      if (highlights && ((info.flags & kRdrInfoPlugIn) == 0 || Rdr(&RenderServices::isRetainedMode) != 0)) {
        Rdr(&RenderServices::setRenderStyle, HILITERENDER);
        double camera[16];
        ViewToRendererMatrix(currentView, camera);
        Rdr(&RenderServices::beginView);
        Rdr(&RenderServices::setViewMatrix, static_cast<const double*>(camera));
        selection->DrawHighlights();
        Rdr(&RenderServices::endView);
        // Copied while the highlight style is still set; the old style returns only afterwards.
        CopyPicture(window, dc, rect, HILITERENDER);
        Rdr(&RenderServices::setRenderStyle, style);
      }
      // Has to run before currentView is restored, since the axis takes its rotation from that
      // view.
      DrawHeadsUpAxis();
      if (switched) {
        activeRenderView = savedActive;
        currentView = savedView;
        if (objectRoot != nullptr) objectRoot->CaptureViewMatricesTree();
      }
    }
    // A tool's outline lies over the picture wherever the picture is copied.
    DrawToolOutline(window, dc);
  }
  if (entered != nullptr) entered->LeaveRenderView();
}

// Sends the eye distance, projection and matrix of the current view. Without an active render
// view, or when the current view is no CGView, the renderer keeps its former settings.
void CGModel::ApplyActiveViewToRenderer() {
  const auto* rv = activeRenderView;
  if (rv == nullptr) return;
  const auto* view = CachedDynamicCast<const CGView>(currentView);
  if (view == nullptr) return;
  Rdr(&RenderServices::setEyeDistance, view->eyeDistance);
  Rdr(&RenderServices::setProjection, view->projection);
  double m[16];
  ViewToRendererMatrix(view, m);
  Rdr(&RenderServices::setViewMatrix, static_cast<const double*>(m));
}

void CGModel::DrawHeadsUpAxis() {
  if (gHeadsUpAxis == 0 || drawingRenderView == nullptr) return;
  const auto* view = CachedDynamicCast<const CGView>(currentView);
  if (view == nullptr) return;
  const int32_t style = Rdr(&RenderServices::getRenderStyle);
  // When the caller is already in an overlay or highlight style, that style is kept and copying
  // the picture is left to the caller.
  const bool switched = !Overlay(style);
  if (switched) Rdr(&RenderServices::setRenderStyle, HILITERENDER);
  Rdr(&RenderServices::setDrawMode, -3);
  Rdr(&RenderServices::beginView);
  double identity[16], m[16];
  MatIdent(4, identity);
  bool front = true;
  // True when the view matrix equals the identity within 1e-6. The Z axis then points straight
  // along the line of sight and would be a mere dot, so its strokes are left out below.
  for (int i = 0; i < 16; ++i) front = front && std::fabs(view->viewMatrix[i] - identity[i]) <= 1e-6;
  // Only the turn of the view: no translation, no zoom.
  MatCopy(4, view->viewMatrix, m);
  // The fourth row holds the translation; clearing it keeps the axis at the chosen centre.
  m[12] = m[13] = m[14] = 0.0;
  for (int r = 0; r < 3; ++r) {
    const double len = std::sqrt(m[4 * r] * m[4 * r] + m[4 * r + 1] * m[4 * r + 1] + m[4 * r + 2] * m[4 * r + 2]);
    // Dividing each row by its length removes the zoom: (0, 2, 0) becomes (0, 1, 0). A zero row is
    // left alone to avoid dividing by zero.
    if (len > 0.0)
      for (int k = 0; k < 3; ++k) m[4 * r + k] /= len;
  }
  const double points[16] = {72, 0, 0, 0, 0, -72, 0, 0, 0, 0, -72, 0, 0, 0, 0, 1};
  MatMul4(m, points, m);
  Rdr(&RenderServices::setViewMatrix, static_cast<const double*>(m));
  const Renderer* record = CurrentRendererRecord();
  // Saved because the centre is moved to the corner for these strokes and the scene needs it back
  // afterwards.
  const int32_t savedCentre[2] = {record != nullptr ? static_cast<int32_t>(record->centreX) : 0,
                                  record != nullptr ? static_cast<int32_t>(record->centreY) : 0};
  int32_t v[4];
  RenderGetViewRect(v);
  // 45 units in from the left edge and up from the bottom: with a bottom of 600 the centre is (45,
  // 555).
  const int32_t corner[2] = {45, v[3] - 45};
  Rdr(&RenderServices::setViewCenter, corner);
  struct Stroke {
    int32_t count;
    double p[4][3];
  };
  // The X axis with its two crossed letter strokes, then the Y axis with the three strokes of its
  // letter. At 72 units to 1, an axis line of 0.3 is 21.6 long.
  static const Stroke kAxes[] = {
      {2, {{0, 0, 0}, {0.3, 0, 0}}},           {2, {{0.5, -0.075, 0}, {0.4, 0.075, 0}}},
      {2, {{0.4, -0.075, 0}, {0.5, 0.075, 0}}}, {2, {{0, 0, 0}, {0, 0.3, 0}}},
      {2, {{-0.075, 0.52, 0}, {0, 0.45, 0}}},   {2, {{0.075, 0.52, 0}, {0, 0.45, 0}}},
      {2, {{0, 0.4, 0}, {0, 0.45, 0}}}};
  // The second stroke joins four points into three connected segments to form the letter; the last
  // is its crossbar.
  static const Stroke kZ[] = {{2, {{0, 0, 0}, {0, 0, 0.3}}},
                              {4, {{0, 0.05, 0.5125}, {0, 0.05, 0.4}, {0, -0.05, 0.5125}, {0, -0.05, 0.4}}},
                              {2, {{0, 0, 0.49}, {0, 0, 0.415}}}};
  auto draw = [](const Stroke& s) {
    Rdr(&RenderServices::moveTo3D, static_cast<const double*>(s.p[0]));
    // A stroke of count points gives count - 1 segments; unused points in p are never read.
    for (int32_t k = 1; k < s.count; ++k) Rdr(&RenderServices::lineTo3D, static_cast<const double*>(s.p[k]));
  };
  for (const Stroke& s : kAxes) draw(s);
  if (!front)
    for (const Stroke& s : kZ) draw(s);
  Rdr(&RenderServices::setViewCenter, savedCentre);
  Rdr(&RenderServices::endView);
  if (switched) {
    const RdrRect whole{v[0], v[1], v[2], v[3]};
    // The strokes reach the screen through this copy, so it must come before the style is set
    // back.
    Rdr(&RenderServices::displayRender, &whole, &whole);
    Rdr(&RenderServices::setRenderStyle, style);
  }
}

// Runs one complete final render of the active view: sets up bounds, camera, background and style,
// hands the traversal to the renderer, then restores the state and reports the outcome. It does
// nothing without objects or an active view.
void CGModel::RenderFinal() {
  if (objectRoot == nullptr || !IsNodeLink(objectRoot->firstChild) || activeRenderView == nullptr) return;
  RenderViewLink* view = activeRenderView;
  view->EnterRenderView();
  ResetEscape();
  Rdr(&RenderServices::setAbortProc, static_cast<RdrAbortProc>(CheckEscape));
  // Both globals must be set before renderFinal, because its callbacks read gFinalModel.
  gFinalRender = 1;
  gFinalModel = this;

  // Hidden before the bounds are taken, so that its own box does not enlarge the scene;
  // TraverseForFinal passes it over as well.
  if (wpObject != nullptr) wpObject->visible &= ~kObjVisible;
  const CurveServices* curves = GetCurveServices();
  // A service that does not provide the counter yields 0.
  auto count = [&](int32_t (*f)()) { return f != nullptr ? f() : 0; };
  const int32_t objects = curves != nullptr ? count(curves->getObjCount) : 0;
  double box[6];
  GetModelBounds(box, 1, 0);

  Rdr(&RenderServices::setSceneBounds, static_cast<const double*>(box));
  SendLights();
  double camera[16];
  ViewToRendererMatrix(currentView, camera);
  if (const auto* shown = CachedDynamicCast<const CGView>(currentView)) {
    Rdr(&RenderServices::setEyeDistance, shown->eyeDistance);
    Rdr(&RenderServices::setProjection, shown->projection);
    Rdr(&RenderServices::setCameraMatrix, static_cast<const double*>(camera));
  }
  Rdr(&RenderServices::setBackdrop, static_cast<void*>(nullptr));
  const double background[3] = {modelColor[0], modelColor[1], modelColor[2]};
  Rdr(&RenderServices::setBackColor, background);

  const int32_t style = Rdr(&RenderServices::getRenderStyle);
  // The extra bits are added to the current style for this render; the unmodified value is kept
  // for the reset below.
  Rdr(&RenderServices::setRenderStyle, style | finalStyleBits);
  int32_t v[4];
  RenderGetViewRect(v);
  const RdrRect whole{v[0], v[1], v[2], v[3]};
  Rdr(&RenderServices::setUpdateRect, &whole);

  Rdr(&RenderServices::beginView);
  Rdr(&RenderServices::setViewMatrix, static_cast<const double*>(camera));
  Rdr(&RenderServices::beginScene);
  SendLights();
  Rdr(&RenderServices::clearRect, &whole);
  // With an error pending or no visible object, the renderer is not started, but the steps after
  // it still run.
  if (!ModelErrorPending() && !IsEmptyBox(box)) {
    const int32_t polygons = curves != nullptr ? count(curves->getPolyCount) : 0;
    Rdr(&RenderServices::renderFinal, static_cast<RdrTraverseProc>(TraverseForFinal),
        static_cast<RdrProgressProc>(FinalProgress), finalAttrs, polygons, objects);
  }
  Rdr(&RenderServices::endView);
  view->LeaveRenderView();

  lastFinalResult = Rdr(&RenderServices::getFinalResult);
  Rdr(&RenderServices::setRenderStyle, style);
  gFinalRender = 0;
  gFinalModel = nullptr;
  // Starts a new union, so the areas gathered before this render are not counted again.
  std::memcpy(dirtyRect, kEmptyDirty, sizeof dirtyRect);
  if (wpObject != nullptr) wpObject->visible |= kObjVisible;
  Rdr(&RenderServices::setUpdateRect, &whole);

  // Success needs both no pending error and no escape; only then are the objects marked as drawn.
  if (!ModelErrorPending() && CheckEscape() == 0) {
    objectRoot->SetObjFlagsTree(kObjChanged, 0);
    Rdr(&RenderServices::endFinal, kRdrFinalFinished);
  } else {
    // Only an error calls the handler and wipes the view; after an escape the part already
    // rendered stays visible.
    if (ModelErrorPending()) {
      InvokeErrHandler();
      Rdr(&RenderServices::clearRect, &whole);
    }
    // The objects stay marked as changed, so the next redraw treats all of them as still to be
    // drawn.
    objectRoot->SetObjFlagsTree(kObjChanged, 1);
    Rdr(&RenderServices::endFinal, kRdrFinalFailed);
  }
}
