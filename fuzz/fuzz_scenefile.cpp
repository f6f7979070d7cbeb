// The scene plug-in's reader ("Zentora scene", *.zsn) on any bytes, replayed into the
// host's scene sink on an open document, as Import does: whatever comes in, nothing
// may crash, hang or leak, and the document the import leaves must open again once
// saved and save the same bytes.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "anim/AnimationModule.h"
#include "core/ObjectFactory.h"
#include "curves/CurveObjects.h"
#include "curves/SceneObjects.h"
#include "interchange/PluginScene.h"
#include "model/document/CGModel.h"
#include "model/objects/CGObj.h"
#include "model/services/ModelHost.h"
#include "model/document/ModelMembers.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Memory.h"
#include "platform/korvath/Stream.h"
#include "platform/korvath/TextureMaps.h"
#include "render/CGRenderView.h"
#include "render/plugin/RuvHostClasses.h"
#include "script/DataDictionary.h"
#include "surfaces/SurfaceObjects.h"
#include "tests/platform/korvath/StreamBytes.h"

// The reader is file-local to the plug-in module: it is built into the target.
#include "plugins/formats/FormatVext.cpp"

namespace {

ModelPeerOps gPeers{};
std::string gPath;
// The document every import goes into: as the program's new documents, one read from
// a saved document.
std::string gStartDocument;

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
  StartSurfaceObjects();
  FillSceneObjectPeers(&gPeers);
  SetModelPeerOps(&gPeers);
  StartAnimation();
  InstallPluginScene();
  gPath = "/tmp/zentora-fuzz-scenefile-" + std::to_string(::getpid()) + ".zsn";
  auto* fresh = CObject::New<CGModel>();
  if (fresh->InitModel() != 0) std::abort();
  gStartDocument = BytesWrittenBy([&] { fresh->WriteFile(); });
  fresh->Delete();
  // The maps' table is made before the handler below is registered, so that it is
  // still there when the handler runs.
  QuitMMaps();
  std::atexit([] {
    std::remove(gPath.c_str());
    // The materials' pictures stay for the session as maps of their own.
    QuitMMaps();
    RemovePluginScene();
    QuitAnimation();
    SetModelPeerOps(nullptr);
    QuitSurfaceObjects();
    QuitSceneObjects();
    QuitCurveObjects();
    QuitRenderViews();
    QuitModel();
  });
}

// A new current document read from the bytes.
CGModel* OpenModel(const std::string& bytes) {
  auto* model = CObject::New<CGModel>();
  if (model->InitModel() != 0) std::abort();
  SetCurrentModel(model);
  ReadFromBytes(bytes, [&] { model->ReadFile(); });
  return model;
}

bool NoError() {
  bool none = !ErrAnyPending();
  for (int32_t c = 1; c < kErrClassCount; ++c) ResetErrorHandler(c);
  return none;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (Setup(), true);
  (void)ready;
  if (size > 1 << 16) return 0;
  FILE* f = std::fopen(gPath.c_str(), "wb");
  if (f == nullptr) std::abort();
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  CGModel* model = OpenModel(gStartDocument);
  if (!NoError()) std::abort();
  const SceneSinkOps* sink = static_cast<const SceneSinkOps*>(ImportSinkOps());
  ReadSceneFile(gPath, &sink);
  NoError();
  // The read is over: a scene it never ended is dropped, as the next read's sink does.
  GetHostClassServices().sceneSinkStart();
  // What the import left is saved, opened into a new document and saved again.
  const std::string saved = BytesWrittenBy([&] { model->WriteFile(); });
  if (!NoError()) std::abort();
  CGModel* opened = OpenModel(saved);
  if (!NoError()) std::abort();
  const std::string again = BytesWrittenBy([&] { opened->WriteFile(); });
  if (again != saved) std::abort();
  SetCurrentModel(nullptr);
  opened->Delete();
  model->Delete();
  NoError();
  return 0;
}
