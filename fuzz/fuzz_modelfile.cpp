// Feeds arbitrary bytes to the document reader of the model (curve objects, cameras,
// light objects and the axis, the working plane, the setting up of cameras after a
// read, and the behaviours, tracks and time base of animation included). Whatever
// comes in, the reader must not crash or leak, and a document it refuses must leave
// the open model exactly as it was (it writes the same bytes before and after).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "anim/AnimationModule.h"
#include "core/LinkStream.h"
#include "core/ObjectFactory.h"
#include "curves/CurveObjects.h"
#include "curves/SceneObjects.h"
#include "model/document/CGModel.h"
#include "model/objects/CGObj.h"
#include "model/services/ModelHost.h"
#include "model/document/ModelMembers.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Memory.h"
#include "platform/korvath/Stream.h"
#include "render/CGRenderView.h"
#include "script/DataDictionary.h"
#include "tests/platform/korvath/StreamBytes.h"

namespace {

CGModel* gModel = nullptr;
// What the program fills in after a read: the cameras set up, the layer list shown.
ModelPeerOps gPeers{};

std::string Save() {
  return BytesWrittenBy([] { gModel->WriteFile(); });
}

void Setup() {
  MemInit();
  ErrInit();
  InitStream();
  StartDataDictionary();
  StartGeoObjects();
  StartModel();
  StartRenderViews();
  StartCurveObjects();
  StartSceneObjects();
  FillSceneObjectPeers(&gPeers);
  SetModelPeerOps(&gPeers);
  // Animated objects bring their behaviours and tracks into the document.
  StartAnimation();
  gModel = CObject::New<CGModel>();
  if (gModel->InitModel() != 0) std::abort();
  auto* metal = static_cast<CGLink*>(CreateByTag(kTagMaterial));
  metal->Attach(gModel->materialGroup, kAttachLast);
  static_cast<CGLink*>(CreateByTag(kTagView))->Attach(gModel->viewGroup, kAttachLast);
  auto* obj = static_cast<CGObj*>(CreateByTag(kTagCGObj));
  obj->SetName("kept");
  obj->Attach(gModel->objectRoot, kAttachLast);
  // The model and its contents go before the leak check at exit.
  std::atexit([] {
    gModel->Delete();
    QuitAnimation();
    SetModelPeerOps(nullptr);
    QuitSceneObjects();
    QuitCurveObjects();
    QuitRenderViews();
    QuitModel();
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (Setup(), true);
  (void)ready;
  if (size > 1 << 20) return 0;
  const std::string before = Save();
  ReadFromBytes(std::string(reinterpret_cast<const char*>(data), size), [] { gModel->ReadFile(); });
  ErrRecord record{};
  const bool refused = ErrGet(kErrModel, &record) != 0 && record.code == 6;
  for (int32_t c = 1; c < kErrClassCount; ++c) ResetErrorHandler(c);
  if (refused && Save() != before) std::abort();
  return 0;
}
