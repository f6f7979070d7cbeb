#pragma once
// A bare model made current for a test: its ruler and time base are what the
// length and time fields read. Released before the fixture's memory goes.
#include "anim/CGTimeBase.h"
#include "model/document/CGModel.h"

namespace uitest {

class CurrentModelScope {
 public:
  CurrentModelScope() : model(CObject::New<CGModel>()) {
    if (model != nullptr) previous = SetCurrentModel(model);
  }
  ~CurrentModelScope() { Release(); }
  CurrentModelScope(const CurrentModelScope&) = delete;
  CurrentModelScope& operator=(const CurrentModelScope&) = delete;
  void Release() {
    if (model == nullptr) return;
    SetCurrentModel(previous);
    if (model->timeBase != nullptr) model->timeBase->Delete();
    model->timeBase = nullptr;
    model->Delete();
    model = nullptr;
  }
  CGModel* model = nullptr;

 private:
  CGModel* previous = nullptr;
};

}  // namespace uitest
