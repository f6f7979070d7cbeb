// Feeds arbitrary bytes to the track text reader on a model with an object named
// "box": whatever comes in, the reader must not crash, hang or leak, and every key it
// makes lies at a time a time base holds.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "anim/AnimErrors.h"
#include "anim/AnimationModule.h"
#include "anim/Behaviour.h"
#include "anim/Track.h"
#include "anim/TransformAttributes.h"
#include "core/ObjectFactory.h"
#include "curves/CurveObjects.h"
#include "curves/SceneObjects.h"
#include "interchange/TrackText.h"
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

namespace {

// The model and its box are made once and kept, so each import meets whatever earlier inputs left
// on the box.
CGModel* gModel = nullptr;
CGObj* gBox = nullptr;
ModelPeerOps gPeers{};
std::string gPath;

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
  StartAnimation();
  gModel = CObject::New<CGModel>();
  if (gModel->InitModel() != 0) std::abort();
  gBox = static_cast<CGObj*>(CreateByTag(MakeTag("LINE")));
  if (gBox == nullptr) std::abort();
  gBox->SetName("box");
  gBox->Attach(gModel->objectRoot, kAttachLast);
  // The process id keeps fuzzers running side by side from overwriting each other's file.
  gPath = "/tmp/zentora-fuzz-tracktext-" + std::to_string(::getpid()) + ".txt";
  // The model goes first, while the modules its objects came from are still started; the modules
  // then quit in the reverse of their starting order.
  std::atexit([] {
    std::remove(gPath.c_str());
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
  if (size > 1 << 16) return 0;
  // The importer takes a path, so the bytes go through a file. Opening with "wb" empties it, so a
  // short input keeps no tail of a longer one before it.
  FILE* f = std::fopen(gPath.c_str(), "wb");
  if (f == nullptr) std::abort();
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  TrackTextImport(gPath.c_str());
  // Refused text is a normal outcome: its errors are dropped here, and the keys are checked
  // whether or not the import succeeded.
  for (int32_t c = 1; c < kErrClassCount; ++c) ResetErrorHandler(c);
  // Without a behaviour on the box the cast gives null and there is nothing to check.
  if (auto* b = dynamic_cast<Behaviour*>(gBox->GetBehavior())) {
    for (int32_t id : {kTrackTextPositionId, kTrackTextOrientationId}) {
      Track* t = b->FindTrack(kTransformAttrKind, id, -1, nullptr);
      if (t == nullptr) continue;
      // Only the two end keys are tested, which covers those between as long as a track keeps its
      // keys in time order. The range test is negated as a whole so that a NaN time, for which
      // both comparisons are false, aborts too.
      for (double time : {t->GetFirstKeyTime(), t->GetLastKeyTime()})
        if (!(time >= -kKeyTimeLimit && time <= kKeyTimeLimit)) std::abort();
    }
  }
  return 0;
}
