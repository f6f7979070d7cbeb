/*
 * Finds and sets the root object, where the current view's own root goes before the model's.
 */
#include <cstring>

#include "model/CGModel.h"
#include "model/CGObj.h"
#include "model/CGView.h"
#include "platform/korvath/ObjectRegistry.h"

CGObj* CGModel::GetObjectRoot() {
  if (auto* view = dynamic_cast<CGView*>(currentView); view != nullptr && view->rootObject != 0) {
    if (auto* root = dynamic_cast<CGObj*>(static_cast<CObject*>(ObjectFromId(view->rootObject)))) return root;
  }
  // Reached also when the view's id no longer yields a CGObj.
  return objectRoot;
}

void CGModel::SetObjectRoot(CGObj* object) {
  if (auto* view = dynamic_cast<CGView*>(currentView)) {
    view->rootObject = object != nullptr ? object->GetObjectId() : 0;
    return;
  }
  objectRoot = object;
}
