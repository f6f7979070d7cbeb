#include "model/words/LightWords.h"

#include <iterator>

#include "model/views/CGLight.h"
#include "model/document/CGModel.h"
#include "model/document/LinkNote.h"
#include "platform/korvath/ObjectRegistry.h"
#include "script/Intrprt.h"
#include "script/Registration.h"

namespace {

// GetCurrentLight: the current model's current light, 0 without one.
ScriptResult GetCurrentLightWord(ScriptCall&) {
  CGModel* model = GetCurrentModel();
  return ScriptLong(model != nullptr && model->currentLight != nullptr
                        ? static_cast<int32_t>(RegisterObject(model->currentLight))
                        : 0);
}

// SetCurrentLight (light): a light of the current model's light group becomes the
// current light and is announced as current even when it already was, so that every
// sheet following the current light shows it again. Nothing for anything else.
ScriptResult SetCurrentLightWord(ScriptCall& call) {
  CGModel* model = GetCurrentModel();
  const auto id = static_cast<ObjectId>(call.Long(0));
  auto* object = id != 0 ? static_cast<CObject*>(ObjectFromId(id)) : nullptr;
  auto* light = dynamic_cast<CGLight*>(object);
  if (model == nullptr || light == nullptr || model->lightGroup == nullptr ||
      light->parent != static_cast<TNode*>(model->lightGroup))
    return {};
  light->Activate();
  PublishLinkNote(LightLinkNote(), light, kNoteCurrent);
  return {};
}

const ScriptNativeBinding kLightWordBindings[] = {
    {"GetCurrentLight", GetCurrentLightWord},
    {"SetCurrentLight", SetCurrentLightWord},
};

}  // namespace

void BindLightWords() {
  BindScriptNatives(kLightWordBindings, static_cast<int32_t>(std::size(kLightWordBindings)));
}
void UnbindLightWords() {
  UnbindScriptNatives(kLightWordBindings, static_cast<int32_t>(std::size(kLightWordBindings)));
}
