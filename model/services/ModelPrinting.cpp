/*
 * Sends the model's page grid to the installed printing entry, then redraws the current view.
 */
#include "model/services/ModelPrinting.h"

#include "model/document/CGModel.h"
#include "model/views/CGView.h"

namespace {
const ModelPrintingOps* gModelPrinting = nullptr;
}  // namespace

const ModelPrintingOps* SetModelPrintingOps(const ModelPrintingOps* ops) {
  const ModelPrintingOps* old = gModelPrinting;
  gModelPrinting = ops;
  return old;
}

void CGModel::PrintAllObjects() {
  // Zero pages across skips only the printing; the redraw below still follows.
  if (pagesAcross != 0 && gModelPrinting != nullptr && gModelPrinting->printPages != nullptr) {
    // The product wraps as the 32-bit product does.
    const auto count = static_cast<int32_t>(static_cast<uint32_t>(pagesAcross) * static_cast<uint32_t>(pagesDown));
    gModelPrinting->printPages(1, count, gModelPrinting->pageRoutine);
  }
  // Mode 1 leaves the views as they are.
  if (printMode == 1) return;
  // The cast also gives null for a null current view or one of another class, and nothing is
  // redrawn.
  if (auto* view = dynamic_cast<CGView*>(currentView); view != nullptr) {
    view->RedrawShowingViews();
    view->Refresh();
  }
}
