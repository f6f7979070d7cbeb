/*
 * Turns pointer points in a render view into selection hits and into moves of the selected
 * objects. One drag at a time lives in a file-wide state: the begin call fills it and opens a
 * transform on the selection, each move adds a translation for the distance since the last point,
 * and the end call clears it and closes the transform. A model is touched only while it is the
 * current one, so moves stop having an effect once another model becomes current.
 */
#include "render/ViewSelection.h"

#include <algorithm>
#include <cstdint>

#include "model/document/CGModel.h"
#include "model/objects/CGObj.h"
#include "model/editing/CGSelect.h"
#include "model/document/ModelMembers.h"
#include "platform/korvath/Mat.h"
#include "render/CGRenderView.h"
#include "render/RendererFacade.h"

namespace {

struct DragState {
  CGRenderView* view = nullptr;
  CGModel* model = nullptr;
  int32_t last[2] = {0, 0};
  // View units per pixel at the selection's depth.
  double scale = 1.0;
};
DragState gDrag;

// The view's model when it is the current one, made to draw through the view.
CGModel* CurrentModelOf(CGRenderView* view) {
  auto* model = view != nullptr ? dynamic_cast<CGModel*>(view->model) : nullptr;
  if (model == nullptr || model != GetCurrentModel()) return nullptr;
  if (model->activeRenderView != view) view->MakeCurrentRenderView();
  return model;
}

// SelectByHit takes 16-bit pixels, so values are held at the limits: 40000 becomes 32767, where a
// plain cast would wrap to -25536.
int16_t Pixel(int32_t v) { return static_cast<int16_t>(std::clamp<int32_t>(v, INT16_MIN, INT16_MAX)); }

}  // namespace

int32_t SelectInView(CGRenderView* view, const int32_t* point, int32_t extend) {
  CGModel* model = CurrentModelOf(view);
  if (model == nullptr || point == nullptr) return 0;
  model->SetExtendSelection(extend != 0 ? 1 : 0);
  const int16_t pixel[2] = {Pixel(point[0]), Pixel(point[1])};
  const int32_t answer = model->SelectByHit(pixel, nullptr);
  model->SetExtendSelection(0);
  // The highlights come and go with the selection: the whole view is drawn again.
  view->InvalidateObject(nullptr);
  model->RedrawModel();
  return answer;
}

void BeginSelectionDrag(CGRenderView* view, const int32_t* point) {
  // Cleared before the checks: a begin that returns early leaves no drag, and later moves do
  // nothing.
  gDrag = DragState{};
  CGModel* model = CurrentModelOf(view);
  if (model == nullptr || point == nullptr || model->selection == nullptr) return;
  CGObj* first = model->selection->GetSelectedObj(0);
  if (first == nullptr) return;
  // In perspective a pixel covers more of the view the farther the selection lies.
  view->EnterRenderView();
  if (const Renderer* r = RdrGetCurrent(); r != nullptr && r->parallel == 0 && r->eyeDistance > 0.0) {
    const double depth = first->viewMatrix[14];
    // With eyeDistance 10 and depth 5 the scale is 15 / 10 = 1.5; depth 0 gives 1. A sum of zero
    // or less keeps the default 1.0.
    if (r->eyeDistance + depth > 0.0) gDrag.scale = (r->eyeDistance + depth) / r->eyeDistance;
  }
  view->LeaveRenderView();
  gDrag.view = view;
  gDrag.model = model;
  gDrag.last[0] = point[0];
  gDrag.last[1] = point[1];
  model->selection->BeginTransform();
}

void DragSelectionTo(const int32_t* point) {
  CGModel* model = gDrag.model;
  if (model == nullptr || point == nullptr || model != GetCurrentModel() || model->selection == nullptr) return;
  const int32_t dx = point[0] - gDrag.last[0], dy = point[1] - gDrag.last[1];
  if (dx == 0 && dy == 0) return;
  gDrag.last[0] = point[0];
  gDrag.last[1] = point[1];
  double move[16];
  MatIdent(4, move);
  // Elements 12 and 13 hold the x and y translation: 4 pixels at scale 1.5 move the selection by
  // 6.
  move[12] = dx * gDrag.scale;
  move[13] = dy * gDrag.scale;
  model->selection->ConcatSelectionMatrix(move, 0);
  model->RedrawModel();
}

void EndSelectionDrag() {
  CGModel* model = gDrag.model;
  gDrag = DragState{};
  // The stored pointer is compared with the current model before it is followed.
  if (model == nullptr || model != GetCurrentModel() || model->selection == nullptr) return;
  model->selection->EndTransform();
}

int32_t SelectionDragging() { return gDrag.model != nullptr ? 1 : 0; }
