#include "app/EDocView.h"
#include "app/DocImportExport.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <vector>

#include "app/AppServices.h"
#include "app/EDocumnt.h"
#include "app/FileKinds.h"
#include "app/Applicat.h"
#include "app/ClipboardPaste.h"
#include "app/DocDropTarget.h"
#include "app/Item.h"
#include "app/UIHost.h"
#include "app/WindowProc.h"
#include "app/WndTmplt.h"
#include "core/GlobVars.h"
#include "core/LnkTmplt.h"
#include "core/ObjectFactory.h"
#include "core/RevertToolChore.h"
#include "app/Preferences.h"
#include "model/document/CGModel.h"
#include "model/objects/CGObj.h"
#include "model/editing/CGSelect.h"
#include "model/views/CGView.h"
#include "model/document/ModelMembers.h"
#include "model/ModelErrors.h"
#include "model/editing/ToolOutline.h"
#include "model/views/WatchLinks.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Mat.h"
#include "platform/korvath/Memory.h"
#include "platform/korvath/VarSet.h"
#include "platform/win/ChildCascade.h"
#include "platform/win/DataObject.h"
#include "platform/win/DropFiles.h"
#include "platform/win/Gdi.h"
#include "platform/korvath/Text.h"
#include "platform/win/Win.h"
#include "render/CGRenderView.h"
#include "render/RendererFacade.h"

namespace {

int16_t gLiveViews = 0;
const ViewToolOps* gToolOps = nullptr;
const ViewPaneOps* gPaneOps = nullptr;
constexpr TypeTag kTagUserPane = MakeTag("EUSR");
constexpr TypeTag kTagScrollBar = MakeTag("ESCR");

EWindow* FindPaneIn(TNode* parent) {
  for (TNode* n = parent != nullptr ? parent->firstChild : nullptr; n != nullptr; n = n->next) {
    if (!IsElementObject(n)) continue;
    if (EWindow* inner = FindPaneIn(n)) return inner;
    if (ObjectDerivesFrom(n, kTagUserPane)) return static_cast<EWindow*>(n);
  }
  return nullptr;
}

constexpr int32_t kClearCommand = 48;
// The renderer's units to a model unit, as the tools' moves count them.
constexpr double kPointsPerUnit = 72.0;

// An arrow key moves the selection across the view by the position nudge of the
// preferences (in model units), as one step of Undo.
void NudgeSelection(int32_t key) {
  CGModel* model = GetCurrentModel();
  auto* view = model != nullptr ? dynamic_cast<CGView*>(model->currentView) : nullptr;
  if (view == nullptr || model->selection == nullptr || model->selection->GetSelectedObj(0) == nullptr) return;
  double nudge = 0.1;
  if (const MemHandle prefs = GetPrefs(); prefs == 0 || GetVarValue(prefs, "posNudge", kVarREAL, &nudge) != 0)
    nudge = 0.1;
  // The view's scale along its own axes.
  double scale[2];
  for (int i = 0; i < 2; ++i) {
    const double* row = view->viewMatrix + 4 * i;
    scale[i] = std::sqrt(row[0] * row[0] + row[1] * row[1] + row[2] * row[2]);
  }
  double d[3] = {0.0, 0.0, 0.0};
  if (key == VK_LEFT) d[0] = -nudge * scale[0];
  if (key == VK_RIGHT) d[0] = nudge * scale[0];
  // The move counts in the picture's rows, which run down the screen.
  if (key == VK_UP) d[1] = -nudge * scale[1];
  if (key == VK_DOWN) d[1] = nudge * scale[1];
  d[0] *= kPointsPerUnit;
  d[1] *= kPointsPerUnit;
  double m[16];
  MatIdent(4, m);
  MatTranslate(4, m, d, m);
  model->BeginSelectionChange();
  model->ApplySelectionDelta(m, 0);
  model->EndSelectionChange();
  model->RedrawModel();
  model->InvalidateWindow();
}

// The document view an element sits in; null outside one.
EDocView* ViewOfElement(EWindow* element) {
  for (TNode* n = element != nullptr ? element->parent : nullptr; n != nullptr; n = n->parent)
    if (auto* view = dynamic_cast<EDocView*>(n)) return view;
  return nullptr;
}

// Moves an element's window to the rectangle of the view's client area, repainting.
void PlaceElement(EWindow* element, int32_t x, int32_t y, int32_t width, int32_t height) {
  if (element == nullptr || element->window == 0) return;
  RECT now{};
  GetWindowRect(element->window, &now);
  MapWindowPoints(0, GetParent(element->window), reinterpret_cast<POINT*>(&now), 2);
  if (now.left == x && now.top == y && now.right - now.left == width && now.bottom - now.top == height) return;
  MoveWindow(element->window, x, y, std::max(width, 0), std::max(height, 0), TRUE);
}

void PlaceScrollBars(TNode* parent, int32_t right, int32_t bottom) {
  const int32_t vs = GetSystemMetrics(SM_CXVSCROLL), hs = GetSystemMetrics(SM_CYHSCROLL);
  for (TNode* n = parent != nullptr ? parent->firstChild : nullptr; n != nullptr; n = n->next) {
    if (!IsElementObject(n)) continue;
    PlaceScrollBars(n, right, bottom);
    if (!ObjectDerivesFrom(n, kTagScrollBar)) continue;
    auto* bar = static_cast<EWindow*>(n);
    if (bar->window == 0) continue;
    RECT r{};
    GetWindowRect(bar->window, &r);
    // The bars meet the pane's edges; the square between their ends is the size grip.
    if (r.right - r.left > r.bottom - r.top)
      PlaceElement(bar, 0, bottom + 1 - hs, right + 1 - vs, hs);
    else
      PlaceElement(bar, right + 1 - vs, 0, vs, bottom + 1 - hs);
  }
}

// The square between the scroll bars: button face with the size grip's ridges.
void DrawSizeGrip(HDC dc, int32_t right, int32_t bottom) {
  const int32_t vs = GetSystemMetrics(SM_CXVSCROLL), hs = GetSystemMetrics(SM_CYHSCROLL);
  const RECT square{right + 1 - vs, bottom + 1 - hs, right + 1, bottom + 1};
  FillRect(dc, &square, GetSysColorBrush(COLOR_BTNFACE));
  HPEN shadow = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW));
  HPEN light = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNHIGHLIGHT));
  const HGDIOBJ old = SelectObject(dc, shadow);
  // Diagonal ridges from (R - k, B) to (R, B - k): two shadow lines and a highlight.
  const int32_t r = right + 1, b = bottom;
  for (int32_t g = 0; g < 4 && 4 * (g + 1) < vs && 4 * (g + 1) < hs; ++g) {
    for (int32_t k : {4 * g, 4 * g + 1, 4 * g + 2}) {
      SelectObject(dc, k == 4 * g + 2 ? light : shadow);
      MoveToEx(dc, r - k, b, nullptr);
      LineTo(dc, r, b - k);
    }
  }
  SelectObject(dc, old);
  DeleteObject(shadow);
  DeleteObject(light);
}

EWindow* ActiveTool() { return gToolOps != nullptr && gToolOps->activeTool != nullptr ? gToolOps->activeTool() : nullptr; }

void RecordViewPoint(int32_t x, int32_t y) {
  if (gToolOps != nullptr && gToolOps->setLastMousePoint != nullptr) gToolOps->setLastMousePoint(x, y);
}

// Runs one of the active tool's event words; the tool's item is the current item.
void RunToolWord(ItemEvent event) {
  EWindow* tool = ActiveTool();
  if (Item* item = tool != nullptr ? AsItem(tool->tmplt) : nullptr) RunEventWord(tool, item->eventWords[event]);
}

// The larger step plus half the smaller, as the controls measure a drag.
int32_t MoveLength(int32_t dx, int32_t dy) {
  dx = std::abs(dx);
  dy = std::abs(dy);
  return dy < dx ? dx + (dy >> 1) : (dx >> 1) + dy;
}
constexpr int32_t kViewDragThreshold = 3;
// A notch of the wheel zooms by this much; the pan follows the pointer at the view's
// 72 pixels to a unit of its plane.
constexpr double kWheelZoomStep = 1.25;
constexpr double kPanPixelsPerUnit = 72.0;

// The view hears the wheel or the middle button: it becomes the active one, as a click
// makes it, so that the change acts on what the user looks at.
CGModel* ActivateForViewChange(EDocView* view) {
  EDocumnt* d = view->document.Get();
  if (d == nullptr) return nullptr;
  if (d->activeView != view || GetCurrentModel() != d->model.Get()) ActivateDocView(view);
  return GetCurrentModel();
}

// A screen point as a point of the picture the view's model draws.
POINT PicturePoint(EDocView* view, POINT screen) {
  const HWND drawing = GetViewDrawingWindow(view);
  ScreenToClient(drawing, &screen);
  int32_t p[2] = {screen.x, screen.y};
  AdjustViewPanePoint(drawing, p);
  return POINT{p[0], p[1]};
}

// Carries the current view's picture `dx` pixels right and `dy` down, within a view
// change: 72 pixels to a unit of the view's plane, its y up the screen.
void ShiftPicture(CGModel* model, int32_t dx, int32_t dy) {
  const double d[3] = {dx / kPanPixelsPerUnit, -dy / kPanPixelsPerUnit, 0.0};
  double m[16];
  MatIdent(4, m);
  MatTranslate(4, m, d, m);
  model->ApplyCurrentViewDelta(m);
  model->NotifyObjChanged(nullptr);
}

// The same, drawn at once: a drag shows each step.
void MovePicture(CGModel* model, int32_t dx, int32_t dy) {
  ShiftPicture(model, dx, dy);
  model->RedrawModel();
  model->InvalidateWindow();
}

// Zooms the current view by `notches` of the wheel about the picture point `at`: the
// point under the pointer stays under it.
void WheelZoom(CGModel* model, POINT at, int32_t notches) {
  if (model == nullptr || notches == 0 || model->activeRenderView == nullptr) return;
  const double factor = std::pow(kWheelZoomStep, std::min(std::abs(notches), 8));
  int32_t centre[2] = {};
  model->activeRenderView->GetViewCentre(centre);
  // The zoom centres the point it is given and scales about it: the point that lands
  // under the pointer is the one that far from it towards the centre.
  const double f = notches > 0 ? factor : 1.0 / factor;
  const double q[2] = {at.x - (at.x - centre[0]) / f, at.y - (at.y - centre[1]) / f};
  const int32_t rect[4] = {static_cast<int32_t>(std::lround(q[0])), static_cast<int32_t>(std::lround(q[1])),
                           static_cast<int32_t>(std::lround(q[0])), static_cast<int32_t>(std::lround(q[1]))};
  ZoomToRect(rect, factor, notches < 0 ? 1 : 0);
  model->RedrawModel();
  model->InvalidateWindow();
}

// The right-click menu of a view with selected objects: the Edit words, then what acts
// on the objects.
const PopupCommand kObjectPopup[] = {{"", 45},
                                     {"", 46},
                                     {"", 47},
                                     {"", 48},
                                     {"Sep", 0},
                                     {"", 49},
                                     {"Sep", 0},
                                     {"ObjectOpen", 0},
                                     {"ObjectCloseAll", 0},
                                     {"ObjectRemoveGeo", 0},
                                     {"Sep", 0},
                                     {"ObjectRndrStyle", 0},
                                     {"ObjSepCaps", 0},
                                     {"DupLink", 0},
                                     {"Sep", 0},
                                     {"ObjectItemPanel", 0},
                                     {"", 0}};

// A right click in the view (the point on the screen): the playback commands while an
// animation plays, else those for the selected objects, or for the view when none is.
void DoContextMenu(EDocView* view, int32_t x, int32_t y) {
  if (GetAnimPlaying() != 0) {
    TrackTablePopupMenu(view, PlaybackPopupTable(), x + 1, y + 1, 0);
    return;
  }
  KeptObject<EDocView> self = view;
  EDocumnt* d = view->document.Get();
  if (d != nullptr && d->activeView != view) ActivateDocView(view);
  if (self.Get() == nullptr) return;
  CGModel* model = GetCurrentModel();
  int32_t selected = 0;
  if (model != nullptr && model->selection != nullptr)
    model->selection->ForEachSelected([](CGObj*, void* user) { ++*static_cast<int32_t*>(user); }, &selected);
  TrackTablePopupMenu(view, selected > 0 ? kObjectPopup : ViewPopupTable(), x + 1, y + 1, 0);
}

// A view that shows a camera watching an object turns with the camera only.
bool ViewFollowsAWatcher(CGModel* model) {
  auto* view = model != nullptr ? dynamic_cast<CGView*>(model->currentView) : nullptr;
  if (view == nullptr || view->cameraFlag == 0) return false;
  auto* camera = dynamic_cast<CGObj*>(view->cameraObject);
  return camera != nullptr && ObjIsWatcher(camera) != 0;
}
// Dropped files: paths are read up to this length; the messages' texts and caption.
constexpr int32_t kMaxDroppedPath = 260;
constexpr int32_t kDropUnreadableStringId = 2004;
constexpr int32_t kDropTooManyStringId = 2005;
constexpr int32_t kDropUnknownStringId = 2006;
constexpr int32_t kDropCaptionStringId = 32;

WndTmplt* ViewTemplate(const EDocView* view) { return view ? AsWndTmplt(view->tmplt) : nullptr; }

// The render view's image size: its view rectangle, else the default.
void ImageSize(CGRenderView* rv, int32_t* width, int32_t* height) {
  *width = kDefaultViewWidth;
  *height = kDefaultViewHeight;
  if (rv == nullptr) return;
  if (rv->viewRect[2] > rv->viewRect[0] && rv->viewRect[3] > rv->viewRect[1]) {
    *width = rv->viewRect[2] - rv->viewRect[0] + 1;
    *height = rv->viewRect[3] - rv->viewRect[1] + 1;
  }
}

// A document's first view reaches from its place in the workspace to near the
// workspace's far corner, when that is larger than the description's bounds. Room is
// left for one step of the cascade and the size box a further view of it grows by,
// so that another document's view, or a second view of this one, steps aside.
void FillWorkspace(int32_t* bounds) {
  const int32_t step = GetSystemMetrics(SM_CYCAPTION) + GetSystemMetrics(SM_CYFRAME);
  const int32_t right = 8 + step + GetSystemMetrics(SM_CXSIZE) + GetSystemMetrics(SM_CXFRAME);
  const int32_t bottom = 8 + step + GetSystemMetrics(SM_CYSIZE) + GetSystemMetrics(SM_CYFRAME);
  const UIHostOps* host = GetUIHostOps();
  const HWND workspace = host != nullptr && host->workspaceWindow != nullptr ? host->workspaceWindow() : 0;
  RECT client{};
  if (workspace == 0 || !GetClientRect(workspace, &client)) return;
  bounds[2] = std::max(bounds[2], static_cast<int32_t>(client.right) - 1 - right);
  bounds[3] = std::max(bounds[3], static_cast<int32_t>(client.bottom) - 1 - bottom);
}

// A render view of the model showing its current view, with a renderer of the size.
CGRenderView* MakeRenderView(CGModel* model, int32_t width, int32_t height) {
  if (model == nullptr) return nullptr;
  auto* rv = dynamic_cast<CGRenderView*>(CreateByTag(kTagRenderView));
  if (rv == nullptr) return nullptr;
  rv->shownView = model->currentView;
  if (rv->shownView == nullptr && model->viewGroup != nullptr)
    rv->shownView = dynamic_cast<CGLink*>(model->viewGroup->firstChild);
  model->AddRenderView(rv);
  rv->InitRendererForSize(width, height);
  // Nothing is drawn yet: the first paint draws the whole view.
  rv->InvalidateObject(nullptr);
  return rv;
}

}  // namespace

TypeTag EDocView::GetTag() const { return kTagEDocView; }

namespace {

// The model's picture of the area (right and bottom exclusive) of the window it
// draws into, through the context.
void PaintViewPicture(EDocView* view, HDC dc, const RECT& area) {
  CGRenderView* rv = view->renderView.Get();
  EDocumnt* d = view->document.Get();
  CGModel* model = d != nullptr ? d->model.Get() : nullptr;
  if (rv == nullptr || model == nullptr || model != GetCurrentModel() || area.right <= area.left ||
      area.bottom <= area.top)
    return;
  // Content of the pane beyond the picture (scroll bounds a script made larger)
  // shows the model's background.
  if (EWindow* pane = FindUserPane(view); pane != nullptr && rv->viewRect[2] >= rv->viewRect[0]) {
    int32_t a[2] = {area.left, area.top}, b[2] = {area.right, area.bottom};
    AdjustViewPanePoint(pane->window, a);
    AdjustViewPanePoint(pane->window, b);
    const int32_t w = rv->viewRect[2] + 1, h = rv->viewRect[3] + 1;
    const auto channel = [&](int k) {
      return static_cast<uint32_t>(std::clamp(model->modelColor[k], 0.0f, 1.0f) * 255.0f + 0.5f);
    };
    HBRUSH brush = CreateSolidBrush(RGB(channel(0), channel(1), channel(2)));
    const RECT beyond[2] = {{std::max(a[0], w), a[1], b[0], b[1]}, {a[0], std::max(a[1], h), std::min(b[0], w), b[1]}};
    for (const RECT& r : beyond)
      if (r.left < r.right && r.top < r.bottom) FillRect(dc, &r, brush);
    DeleteObject(brush);
  }
  // Objects changed since the last drawing: the renderer draws them first.
  if (rv->dirtyRect[0] <= rv->dirtyRect[2] && rv->dirtyRect[1] <= rv->dirtyRect[3]) rv->Refresh();
  const uint32_t previous = SetDrawingPaneDC(dc);
  rv->EnterRenderView();
  const int32_t rect[4] = {area.left, area.top, area.right - 1, area.bottom - 1};
  model->RedrawRect(rect);
  // The context lives only for this paint.
  RdrSetDC(0);
  rv->LeaveRenderView();
  SetDrawingPaneDC(previous);
}

}  // namespace

void EDocView::PaintContent(HDC dc, const RECT& area) {
  // With a pane the picture is the pane's; the view shows the size grip.
  if (FindUserPane(this) != nullptr) {
    if (window == 0 || GetEditUI()) return;
    RECT client{};
    GetClientRect(window, &client);
    DrawSizeGrip(dc, client.right - 1, client.bottom - 1);
    return;
  }
  PaintViewPicture(this, dc, area);
}

void EDocView::ResizeChildren() {
  if (window == 0) return;
  RECT client{};
  GetClientRect(window, &client);
  const int32_t right = client.right - 1, bottom = client.bottom - 1;
  EWindow* pane = FindUserPane(this);
  if (pane == nullptr) return;
  PlaceScrollBars(this, right, bottom);
  const int32_t width = right + 1 - GetSystemMetrics(SM_CXVSCROLL);
  const int32_t height = bottom + 1 - GetSystemMetrics(SM_CYHSCROLL);
  PlaceElement(pane, 0, 0, width, height);
  // The picture takes the pane's size, so that the view shows the whole scene at
  // every window size.
  CGRenderView* rv = renderView.Get();
  if (rv == nullptr || width < 1 || height < 1) return;
  int32_t w = 0, h = 0;
  ImageSize(rv, &w, &h);
  if (!GetEditUI() && (width != w || height != h) && rv->recordHandle != 0) {
    const int32_t rect[4] = {0, 0, width - 1, height - 1};
    if (rv->AllocateRendererRetry(0, rv->depth, rect, rv->openValue) != 0) {
      rv->UpdateScreenRects();
      rv->InvalidateObject(nullptr);
      ImageSize(rv, &w, &h);
    } else if (ErrAnyPending()) {
      // A picture that could not be made at the new size keeps its old one, and the
      // user is told why.
      InvokeErrHandler();
    }
    if (pane->window != 0) InvalidateRect(pane->window, nullptr, FALSE);
  }
  if (gPaneOps == nullptr || gPaneOps->setExtent == nullptr || gPaneOps->getExtent == nullptr) return;
  // The pane's content is the picture, unless a script gave it scroll bounds of its
  // own (other than its item's bounds, where the pane starts, and the view's last).
  int32_t now[4] = {}, start[4] = {};
  gPaneOps->getExtent(pane, now);
  if (pane->tmplt != nullptr) pane->tmplt->GetBounds(start);
  const int32_t extent[4] = {0, 0, w - 1, h - 1};
  const bool scriptBounds = std::memcmp(now, paneExtent, sizeof now) != 0 && std::memcmp(now, start, sizeof now) != 0;
  if (scriptBounds) return;
  std::memcpy(paneExtent, extent, sizeof extent);
  gPaneOps->setExtent(pane, extent);
}

int32_t EDocView::ConfirmClose() { return 1; }

void EDocView::HandleCommand(int32_t command) {
  if (EDocumnt* d = document.Get()) return d->HandleCommand(command);
  EPanel::HandleCommand(command);
}

int32_t EDocView::DoClose() {
  DeferMemoryDeletions();
  EDocumnt* d = document.Get();
  const bool last = d == nullptr || d->viewCount < 2;
  const int32_t allowed = last && d != nullptr ? d->ConfirmClose() : ConfirmClose();
  if (!allowed) {
    PerformMemoryDeletions();
    return 0;
  }
  SetFocus(0);
  Delete();
  if (EDocumnt* still = GetActiveDocument(); still != nullptr && still == d && d->activeView != nullptr)
    ActivateDocView(d->activeView);
  PerformMemoryDeletions();
  return 1;
}

void EDocView::Delete() {
  EDocumnt* d = document.Get();
  if (window != 0) DragAcceptFiles(window, FALSE);
  if (dropTarget != nullptr) {
    if (window != 0) RevokeDragDrop(window);
    delete dropTarget;
    dropTarget = nullptr;
  }
  EDocView* next = nullptr;
  if (d != nullptr && d->views.size() > 1) {
    auto it = std::find(d->views.begin(), d->views.end(), this);
    if (it != d->views.end()) next = it + 1 != d->views.end() ? *(it + 1) : d->views.front();
  }
  DeferMemoryDeletions();
  if (CGRenderView* rv = renderView.Get()) {
    if (auto* model = dynamic_cast<CGModel*>(rv->model); model != nullptr) {
      // The model no longer draws into a window that goes.
      if (window != 0 && (model->window == window || model->window == GetViewDrawingWindow(this)))
        model->SetWindow(0);
      model->RemoveRenderView(rv);
    }
    rv->Delete();
  }
  renderView = nullptr;
  KeepARendererCurrent();
  KeptObject<EDocView> nextKept = next;
  if (d != nullptr) DocRemoveView(d, this);
  document = nullptr;
  if (gLiveViews > 0) --gLiveViews;
  EPanel::Delete();
  if (EDocView* n = nextKept.Get()) {
    ActivateDocView(n);
    SetViewGopher(n, 1);
  }
  PerformMemoryDeletions();
}

void EDocView::DoMouseDown(int32_t x, int32_t y, WPARAM keys) {
  KeptObject<EDocView> self = this;
  EPanel::DoMouseDown(x, y, keys);
  if (self.Get() == nullptr || window == 0) return;
  toolHeld = 1;
  toolDragging = 0;
  toolDown[0] = x;
  toolDown[1] = y;
  if (GetCapture() == 0) SetCapture(window);
  RecordViewPoint(x, y);
  RunToolWord(kItemTClick);
}

void EDocView::DoMouseUp(int32_t x, int32_t y, WPARAM) {
  if (!toolHeld) return;
  toolHeld = 0;
  toolDragging = 0;
  if (window != 0 && GetCapture() == window) ReleaseCapture();
  RecordViewPoint(x, y);
  // What the tool showed while the button was held goes as it comes up, unless the
  // word shows an outline of its own then (a curve still being clicked).
  const int32_t shown = ToolOutlineSerial();
  RunToolWord(kItemTUnClick);
  if (ToolOutlineSerial() == shown) ClearToolOutline();
}

void EDocView::DoDoubleClick(int32_t x, int32_t y, WPARAM) {
  RecordViewPoint(x, y);
  RunToolWord(kItemTDouble);
}

LRESULT EDocView::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kMsgCanAcceptDrop) return CanPasteDataObject(reinterpret_cast<DataObject*>(lParam));
  if (message == kMsgRefuseDrop) return 0;
  if (message == kMsgDoDrop) return DropDataOnView(this, reinterpret_cast<const DropRequest*>(lParam));
  if (message == WM_SIZE) {
    KeptObject<EDocView> self = this;
    const LRESULT result = EPanel::HandleMessage(message, wParam, lParam);
    if (self.Get() != nullptr && wParam != SIZE_MINIMIZED) ResizeChildren();
    return result;
  }
  if (message == WM_GETMINMAXINFO) {
    const LRESULT result = EPanel::HandleMessage(message, wParam, lParam);
    auto* mmi = reinterpret_cast<MINMAXINFO*>(lParam);
    if (creating || mmi == nullptr || window == 0 || GetParent(window) == 0) return result;
    // Room for the scroll bars and a little of the picture; no largest size, since
    // the picture grows with the window.
    const int32_t fx = GetSystemMetrics(SM_CXFRAME), fy = GetSystemMetrics(SM_CYFRAME);
    const int32_t vs = GetSystemMetrics(SM_CXVSCROLL) - 2, hs = GetSystemMetrics(SM_CYHSCROLL) - 2;
    const int32_t c = GetSystemMetrics(SM_CYCAPTION) - 1;
    mmi->ptMinTrackSize = POINT{vs + 2 * fx + 32, c + 2 * fy + hs + 32};
    return result;
  }
  if (message == WM_NCHITTEST && !GetEditUI() && window != 0 && FindUserPane(this) != nullptr &&
      !IsZoomed(window)) {
    // The square between the scroll bars sizes the window as the frame's corner does.
    POINT p{static_cast<int16_t>(lParam & 0xFFFF), static_cast<int16_t>((lParam >> 16) & 0xFFFF)};
    ScreenToClient(window, &p);
    RECT client{};
    GetClientRect(window, &client);
    if (p.x >= client.right - GetSystemMetrics(SM_CXVSCROLL) && p.x < client.right &&
        p.y >= client.bottom - GetSystemMetrics(SM_CYHSCROLL) && p.y < client.bottom)
      return HTBOTTOMRIGHT;
  }
  if (GetEditUI()) return EPanel::HandleMessage(message, wParam, lParam);
  if (message == WM_CONTEXTMENU) {
    if (!toolHeld && !panHeld) DoContextMenu(this, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
    return 0;
  }
  if (message == WM_MOUSEWHEEL) {
    if (toolHeld || panHeld) return 0;
    wheelRest += GET_WHEEL_DELTA_WPARAM(wParam);
    const int32_t notches = wheelRest / WHEEL_DELTA;
    wheelRest -= notches * WHEEL_DELTA;
    if (notches == 0) return 0;
    CGModel* model = ActivateForViewChange(this);
    WheelZoom(model, PicturePoint(this, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}), notches);
    return 0;
  }
  if (message == WM_MBUTTONDOWN && !toolHeld && !panHeld && window != 0) {
    CGModel* model = ActivateForViewChange(this);
    if (model == nullptr) return 0;
    if (ViewFollowsAWatcher(model)) {
      PostModelError(kModelErrCameraWatched);
      return 0;
    }
    panHeld = 1;
    GetCursorPos(&panAt);
    SetCapture(window);
    model->BeginCurrentViewChange();
    return 0;
  }
  if (message == WM_MOUSEMOVE && panHeld) {
    POINT now{};
    GetCursorPos(&now);
    CGModel* model = GetCurrentModel();
    if (model == nullptr || (now.x == panAt.x && now.y == panAt.y)) return 0;
    MovePicture(model, now.x - panAt.x, now.y - panAt.y);
    panAt = now;
    return 0;
  }
  if ((message == WM_MBUTTONUP || message == WM_CAPTURECHANGED) && panHeld) {
    panHeld = 0;
    if (message == WM_MBUTTONUP && window != 0 && GetCapture() == window) ReleaseCapture();
    if (CGModel* model = GetCurrentModel()) {
      model->NotifyObjChanged(nullptr);
      model->EndCurrentViewChange();
      model->RedrawModel();
      model->InvalidateWindow();
    }
    return 0;
  }
  if (message == WM_MOUSEMOVE && toolHeld && (wParam & MK_LBUTTON) != 0) {
    const int32_t x = static_cast<int16_t>(lParam & 0xFFFF), y = static_cast<int16_t>((lParam >> 16) & 0xFFFF);
    RecordViewPoint(x, y);
    // Small jitters of a click are not a drag.
    if (!toolDragging && MoveLength(x - toolDown[0], y - toolDown[1]) <= kViewDragThreshold) return 0;
    toolDragging = 1;
    RunToolWord(kItemTDrag);
    return 0;
  }
  if (message == WM_DROPFILES) {
    const auto drop = static_cast<HDROP>(wParam);
    POINT at{};
    if (!DragQueryPoint(drop, &at)) at = POINT{0, 0};
    KeptObject<EDocView> self = this;
    const UINT count = DragQueryFile(drop, 0xFFFFFFFFu, nullptr, 0);
    for (UINT i = 0; i < count && self.Get() != nullptr; ++i) {
      char path[kMaxDroppedPath + 1] = {};
      DragQueryFile(drop, i, path, sizeof path);
      DropFileOnView(this, path, at);
    }
    DragFinish(drop);
    return 0;
  }
  if (message == WM_KEYDOWN && toolHeld == 0 && wParam == VK_DELETE) {
    // Delete clears the selection as Edit > Clear does.
    HandleCommand(kClearCommand);
    return 0;
  }
  if (message == WM_KEYDOWN && toolHeld == 0 && wParam >= VK_LEFT && wParam <= VK_DOWN) {
    NudgeSelection(static_cast<int32_t>(wParam));
    return 0;
  }
  if (message == WM_KEYDOWN && wParam == VK_ESCAPE && ActiveTool() != nullptr) {
    // Escape while the button is held gives the drag up: what the tool showed goes,
    // and the release makes nothing.
    const bool paneHeld =
        gToolOps != nullptr && gToolOps->cancelHeldButton != nullptr && gToolOps->cancelHeldButton() != 0;
    if (toolHeld || paneHeld) {
      toolHeld = 0;
      toolDragging = 0;
      if (window != 0 && GetCapture() == window) ReleaseCapture();
      ClearToolOutline();
      return 0;
    }
  }
  if (message == WM_KEYDOWN && wParam == VK_RETURN && ActiveTool() != nullptr) {
    if (GetKeyState(VK_SHIFT) < 0) RevertTool();
    else RunToolWord(kItemEnter);
    return 0;
  }
  return EPanel::HandleMessage(message, wParam, lParam);
}

EDocView* BuildDocView(WndTmplt* tmplt, EDocumnt* document, EWindow* nextInstance, int32_t* bounds) {
  if (tmplt == nullptr || document == nullptr || document->viewCount >= kMaxDocViews) return nullptr;
  auto* view = CObject::New<EDocView>();
  if (view == nullptr) return nullptr;
  view->document = document;
  view->closing = 0;
  int32_t width = kDefaultViewWidth;
  int32_t height = kDefaultViewHeight;
  if (EDocView* active = document->activeView) {
    ImageSize(active->renderView.Get(), &width, &height);
    if (active->window != 0 && !IsIconic(active->window)) {
      RECT r{};
      GetWindowRect(active->window, &r);
      // The new view is a sibling in the workspace: its bounds are workspace coordinates.
      if (HWND workspace = GetParent(active->window)) MapWindowPoints(0, workspace, reinterpret_cast<POINT*>(&r), 2);
      bounds[0] = r.left;
      bounds[1] = r.top;
      bounds[2] = r.right - 1 + GetSystemMetrics(SM_CXSIZE) + GetSystemMetrics(SM_CXFRAME);
      bounds[3] = r.bottom - 1 + GetSystemMetrics(SM_CYSIZE) + GetSystemMetrics(SM_CYFRAME);
    }
  }
  // Before the cascade, so that a view takes the same size wherever it goes.
  if (document->activeView == nullptr) FillWorkspace(bounds);
  view->renderView = MakeRenderView(document->model.Get(), width, height);
  view->creating = 1;
  // A new view cascades from the views already there rather than covering one.
  if (const UIHostOps* host = GetUIHostOps(); host != nullptr && host->workspaceWindow != nullptr) {
    RECT r{bounds[0], bounds[1], bounds[2], bounds[3]};
    CascadeChildRect(host->workspaceWindow(), &r);
    bounds[0] = r.left, bounds[1] = r.top, bounds[2] = r.right, bounds[3] = r.bottom;
  }
  CreatePanelWindow(view, tmplt, nextInstance, bounds);
  view->creating = 0;
  if (view->window == 0) {
    if (CGRenderView* rv = view->renderView.Get()) {
      if (auto* model = dynamic_cast<CGModel*>(rv->model)) model->RemoveRenderView(rv);
      rv->Delete();
    }
    view->renderView = nullptr;
    view->document = nullptr;
    view->Delete();
    return nullptr;
  }
  DocAddView(document, view);
  ++gLiveViews;
  DragAcceptFiles(view->window, TRUE);
  view->dropTarget = new DropTarget(view->window);
  view->dropTarget->AddRef();
  if (RegisterDragDrop(view->window, view->dropTarget) != S_OK) {
    delete view->dropTarget;
    view->dropTarget = nullptr;
  }
  ActivateDocView(view);
  return view;
}

int32_t DropDataOnView(EDocView* view, const DropRequest* request) {
  if (view == nullptr || request == nullptr || request->data == nullptr) return 0;
  // Dropped files come as WM_DROPFILES.
  if (const UINT fileName = RegisterClipboardFormat("FileName"); fileName != 0 && request->data->QueryGetData(fileName))
    return 0;
  const int32_t point[2] = {request->x, request->y};
  PasteDataObject(nullptr, request->data, point);
  if (EDocumnt* document = view->document.Get()) DocSetDirty(document, 1);
  if (CGModel* model = GetCurrentModel()) model->Refresh();
  return 1;
}

void DropFileOnView(EDocView* view, const char* path, POINT) {
  if (view == nullptr || path == nullptr) return;
  int16_t kind = kFileKindNone;
  int32_t plugIn = 0;
  ClassifyFileByExtension(path, &kind, &plugIn);
  int32_t message = 0;
  bool pendingBefore[kErrClassCount] = {};
  for (int32_t errClass = 1; errClass < kErrClassCount; ++errClass) pendingBefore[errClass] = ErrGet(errClass) != 0;
  if (kind == kFileKindNone) {
    message = kDropUnknownStringId;
  } else if (kind == kFileKindDocument) {
    if (TooManyDocuments()) message = kDropTooManyStringId;
    else if (AppIsEmbedding()) return;
    else if (OpenDocumentFile(path) == 0) {
      message = kDropUnreadableStringId;
      // The message says it: the reader's own report of the same failure would be a
      // second box for one drop.
      for (int32_t errClass = 1; errClass < kErrClassCount; ++errClass)
        if (!pendingBefore[errClass]) ResetErrorHandler(errClass);
    }
  }
  EDocumnt* document = view->document.Get();
  if (document != nullptr &&
      (kind == kFileKindDxf || kind == kFileKindEps || kind == kFileKindMetafile || kind == kFileKindVectrona)) {
    if (kind == kFileKindDxf) DocImportDxf(document, path, nullptr);
    else if (kind == kFileKindEps) DocImportEps(document, path, nullptr);
    else if (kind == kFileKindMetafile) DocImportMetafile(document, path, nullptr);
    else DocImportVectrona(document, path, nullptr);
    DocSetDirty(document, 1);
  }
  // Pictures and scenes of the formats the format plug-ins read.
  if (document != nullptr && kind == kFileKindImagePlugIn) DocImportImage(document, path, plugIn);
  if (document != nullptr && kind == kFileKindScenePlugIn) DocImportPlugin(document, path, plugIn, nullptr);
  if (message == 0) return;
  char text[512] = {};
  char caption[256] = {};
  UtlLoadString(message, text, sizeof text);
  UtlLoadString(kDropCaptionStringId, caption, sizeof caption);
  MessageBox(GetModalParent(), text, caption, MB_OK);
}

void CloseDocView(EDocView* view) {
  if (view == nullptr) return;
  view->closing = 1;
  view->DoClose();
}

void ActivateDocView(EDocView* view) {
  if (view == nullptr) return;
  EDocumnt* d = view->document.Get();
  if (!GetEditUI() && view->focusItem == nullptr) FocusFirstPanelItem(view);
  if (GetEditUI()) return;
  if (WndTmplt* t = ViewTemplate(view)) t->MoveInstanceFirst(view);
  if (d != nullptr && GetCurrentModel() != nullptr && gPaneOps != nullptr && gPaneOps->makeCurrent != nullptr) {
    if (EWindow* pane = FindUserPane(view)) gPaneOps->makeCurrent(pane);
  }
  if (d != nullptr) {
    if (view->window != 0) {
      if (IsWindowShown(ViewTemplate(view)) && !IsWindowVisible(view->window)) ShowWindow(view->window, SW_SHOW);
      BringWindowToTop(view->window);
    }
    DocSetActiveView(d, view);
  }
  CGRenderView* rv = view->renderView.Get();
  CGModel* model = d != nullptr ? d->model.Get() : nullptr;
  if (rv != nullptr && model != nullptr) {
    if (GetCurrentModel() != model) {
      if (CGModel* old = GetCurrentModel()) old->DeactivateModel();
      model->ActivateModel();
    }
    model->activeRenderView = rv;
    model->SetWindow(GetViewDrawingWindow(view));
  }
  if (d != nullptr) RetitleViews(d, 0);
  if (view->window != 0 && IsWindowVisible(view->window)) {
    EWindow* focus = view->focusItem;
    SetFocus(focus != nullptr && focus->window != 0 ? focus->window : view->window);
  }
}

void SetViewGopher(EDocView* view, int32_t on) {
  if (view == nullptr || !on) return;
  EDocumnt* d = view->document.Get();
  EDocView* active = d != nullptr ? d->activeView : nullptr;
  if (active == nullptr) return;
  EWindow* focus = active->focusItem;
  SetGopher("EDocView", focus != nullptr && focus->tmplt != nullptr ? static_cast<CObject*>(focus) : active);
}

void SwitchViewDocument(EDocView* view, int32_t makeCurrent, EDocumnt* newDocument, EDocumnt* oldDocument) {
  if (newDocument == oldDocument) return;
  if (oldDocument != nullptr) {
    ShowDocViews(oldDocument, 0);
    if (CGModel* m = oldDocument->model.Get()) m->DeactivateModel();
  }
  if (newDocument != nullptr) {
    ShowDocViews(newDocument, 1);
    if (CGModel* m = newDocument->model.Get(); m != nullptr && GetCurrentModel() != m) m->ActivateModel();
  }
  if (makeCurrent && view != nullptr && GetCurrentViewPanel() != view) {
    if (EPanel* current = GetCurrentViewPanel())
      if (WndTmplt* t = AsWndTmplt(current->tmplt)) RunEventWord(current, t->eventWords[kWinOff]);
    SetCurrentViewPanel(view);
    if (WndTmplt* t = ViewTemplate(view)) RunEventWord(view, t->eventWords[kWinOn]);
  }
}

void ShowDocViews(EDocumnt* document, int32_t show) {
  if (document == nullptr) return;
  for (EDocView* view : document->views) {
    if (view->window == 0) continue;
    if (show) {
      WndTmplt* t = ViewTemplate(view);
      if (t == nullptr || IsWindowShown(t)) ShowWindow(view->window, SW_SHOWNOACTIVATE);
    } else {
      ShowWindow(view->window, SW_HIDE);
    }
  }
}

void GetDocViewName(const EDocView* view, char* buffer, int32_t size) {
  if (buffer == nullptr || size <= 0) return;
  char docName[257] = {};
  DocGetName(view ? view->document.Get() : nullptr, docName, sizeof docName);
  const char* shown = "";
  if (CGRenderView* rv = view ? view->renderView.Get() : nullptr; rv != nullptr && rv->shownView != nullptr) {
    if (const char* text = rv->shownView->GetNameText()) shown = text;
  }
  std::snprintf(buffer, static_cast<size_t>(size), "%s:%s:%d", docName, shown, view ? view->viewNumber : 0);
}

void RetitleViews(EDocumnt* document, int32_t all) {
  if (document == nullptr) return;
  for (EDocView* view : document->views) {
    if (!all && view != document->activeView) continue;
    char name[600];
    GetDocViewName(view, name, sizeof name);
    if (view->window != 0) SetWindowText(view->window, name);
  }
}

void SizeToRenderView(EDocView* view) {
  if (view == nullptr || view->window == 0 || GetParent(view->window) == 0) return;
  CGRenderView* rv = view->renderView.Get();
  if (rv == nullptr) return;
  int32_t w = 0, h = 0;
  ImageSize(rv, &w, &h);
  RECT outer{}, client{};
  GetWindowRect(view->window, &outer);
  GetClientRect(view->window, &client);
  POINT corner{outer.left, outer.top};
  ScreenToClient(GetParent(view->window), &corner);
  // The client area holds the picture beside the scroll bars, as ResizeChildren lays
  // them out, so the picture keeps its size; the frame and caption come around it.
  const int32_t width = w + GetSystemMetrics(SM_CXVSCROLL) + (outer.right - outer.left) - client.right;
  const int32_t height = h + GetSystemMetrics(SM_CYHSCROLL) + (outer.bottom - outer.top) - client.bottom;
  MoveWindow(view->window, corner.x, corner.y, width, height, TRUE);
}

int32_t GetViewNumber(const EDocView* view) { return view ? view->viewNumber : 0; }
void SetViewNumber(EDocView* view, int32_t number) {
  if (view) view->viewNumber = number;
}
EDocumnt* GetViewDocument(const EDocView* view) { return view ? view->document.Get() : nullptr; }

namespace {

// The render views a read left without a document view get one each, placed where the
// file says; then the view the file named active becomes the active one.
void OpenViewsForReadRenderViews(EDocumnt* document, CGModel* model, CGRenderView* wanted) {
  std::vector<KeptObject<CGRenderView>> unbound;
  for (RenderViewLink* link : model->renderViews) {
    auto* rv = dynamic_cast<CGRenderView*>(link);
    bool shown = false;
    for (EDocView* view : document->views) shown = shown || view->renderView.Get() == rv;
    if (rv != nullptr && !shown) unbound.emplace_back(rv);
  }
  // Document views are built for the active document.
  if (!unbound.empty() && GetActiveDocument() != document) DocActivate(document, 1);
  for (KeptObject<CGRenderView>& kept : unbound) {
    CGRenderView* rv = kept.Get();
    if (rv == nullptr) continue;
    int32_t frame[4];
    rv->GetViewFrame(frame);
    const bool placed = frame[1] >= 0 && frame[2] > frame[0] && frame[3] > frame[1];
    EDocView* view = DocOpenView(document, placed ? frame : nullptr);
    if (view == nullptr) break;  // no room for more views: the rest stay unshown
    // The new view shows the read render view instead of the one it was built with.
    CGRenderView* made = view->renderView.Get();
    view->renderView = rv;
    if (made != nullptr && made != rv) {
      if (model->window == view->window) model->SetWindow(0);
      model->RemoveRenderView(made);
      made->Delete();
    }
    view->ResizeChildren();
  }
  for (EDocView* view : document->views) {
    if (wanted != nullptr && view->renderView.Get() == wanted) {
      if (view != document->activeView) ActivateDocView(view);
      break;
    }
  }
}

}  // namespace

void BindDocViewsToModel(EDocumnt* document) {
  CGModel* model = document ? document->model.Get() : nullptr;
  if (model == nullptr) return;
  // The render view the read named active, before the document's views are bound.
  KeptObject<CGRenderView> wanted = dynamic_cast<CGRenderView*>(model->activeRenderView);
  size_t index = 0;
  for (EDocView* view : document->views) {
    CGRenderView* rv = nullptr;
    while (rv == nullptr && index < model->renderViews.size())
      rv = dynamic_cast<CGRenderView*>(model->renderViews[index++]);
    if (rv == nullptr) rv = MakeRenderView(model, kDefaultViewWidth, kDefaultViewHeight), ++index;
    view->renderView = rv;
    // The picture read with the document takes the size of the pane it shows in.
    view->ResizeChildren();
  }
  OpenViewsForReadRenderViews(document, model, wanted.Get());
  if (document->activeView != nullptr && document->activeView->renderView.Get() != nullptr)
    model->activeRenderView = document->activeView->renderView.Get();
}

void KeepARendererCurrent() {
  if (RdrGetCurrent() == nullptr && AppRenderer() != nullptr) RdrSetCurrent(AppRenderer());
}

int16_t GetLiveViewCount() { return gLiveViews; }

const ViewToolOps* SetViewToolOps(const ViewToolOps* ops) {
  const ViewToolOps* previous = gToolOps;
  gToolOps = ops;
  return previous;
}
void ResetDocViewState() { gLiveViews = 0; }

const ViewPaneOps* SetViewPaneOps(const ViewPaneOps* ops) {
  const ViewPaneOps* previous = gPaneOps;
  gPaneOps = ops;
  return previous;
}

void DocViewElementsBuilt(EWindow* made) {
  auto* view = dynamic_cast<EDocView*>(made);
  if (view == nullptr || view->window == 0) return;
  view->ResizeChildren();
  EDocumnt* d = view->document.Get();
  CGModel* model = d != nullptr ? d->model.Get() : nullptr;
  if (GetEditUI() || model == nullptr || model != GetCurrentModel() || d->activeView != view) return;
  if (EWindow* pane = FindUserPane(view); pane != nullptr && gPaneOps != nullptr && gPaneOps->makeCurrent != nullptr)
    gPaneOps->makeCurrent(pane);
  model->SetWindow(GetViewDrawingWindow(view));
}

EWindow* FindUserPane(const EDocView* view) {
  return view != nullptr ? FindPaneIn(const_cast<EDocView*>(view)) : nullptr;
}

void InvalUserPane(EDocView* view) {
  if (EWindow* pane = FindUserPane(view); pane != nullptr && pane->window != 0) InvalidateRect(pane->window, nullptr, TRUE);
}

HWND GetViewDrawingWindow(const EDocView* view) {
  if (view == nullptr) return 0;
  EWindow* pane = FindUserPane(view);
  return pane != nullptr && pane->window != 0 ? pane->window : view->window;
}

void PaintViewPane(EWindow* pane, HDC dc, const RECT& area) {
  if (EDocView* view = ViewOfElement(pane)) PaintViewPicture(view, dc, area);
}

bool GetViewPictureOffset(EDocView* view, int32_t* offset) {
  CGRenderView* rv = view != nullptr ? view->renderView.Get() : nullptr;
  EDocumnt* d = view != nullptr ? view->document.Get() : nullptr;
  auto* shown = rv != nullptr ? dynamic_cast<CGView*>(rv->shownView) : nullptr;
  if (shown == nullptr || d == nullptr || d->model.Get() == nullptr) return false;
  // The world origin's place on the picture, from the middle: the view matrix's
  // translation row, in the pan's measure.
  offset[0] = static_cast<int32_t>(std::lround(std::clamp(shown->viewMatrix[12] * kPanPixelsPerUnit, -1e9, 1e9)));
  offset[1] = static_cast<int32_t>(std::lround(std::clamp(-shown->viewMatrix[13] * kPanPixelsPerUnit, -1e9, 1e9)));
  return true;
}

void MoveViewPicture(EDocView* view, int32_t dx, int32_t dy) {
  if (view == nullptr || (dx == 0 && dy == 0) || view->toolHeld || view->panHeld) return;
  CGModel* model = ActivateForViewChange(view);
  if (model == nullptr) return;
  if (ViewFollowsAWatcher(model)) {
    PostModelError(kModelErrCameraWatched);
    return;
  }
  // One step: drawn once, when the change is ended.
  model->BeginCurrentViewChange();
  ShiftPicture(model, dx, dy);
  model->EndCurrentViewChange();
  model->RedrawModel();
  model->InvalidateWindow();
}

void AdjustViewPanePoint(HWND window, int32_t* point) {
  EWindow* element = window != 0 ? ElementFromWindow(window) : nullptr;
  if (element == nullptr || point == nullptr || !ObjectDerivesFrom(element, kTagUserPane)) return;
  if (ViewOfElement(element) != nullptr && gPaneOps != nullptr && gPaneOps->adjustMousePoint != nullptr)
    gPaneOps->adjustMousePoint(element, point);
}

HDC GetViewPaneDC(HWND window) {
  const HDC dc = GetDC(window);
  int32_t origin[2] = {0, 0};
  AdjustViewPanePoint(window, origin);
  if (dc != 0 && (origin[0] != 0 || origin[1] != 0)) SetViewportOrgEx(dc, -origin[0], -origin[1], nullptr);
  return dc;
}
