// Writes the binary files of the script folder with the program's own writers:
//   zentora_mkdata OUTPUT_FOLDER RESOURCE_FOLDER
// "default.ztx", the default document: an empty model with one view and its light,
// as a new document starts. The texts of its names come from the resource library's folder.
// Each file is written next to its final name and renamed over it when complete.

#include <cstdio>
#include <filesystem>
#include <string>

#include "model/views/CGLight.h"
#include "model/objects/CGLink.h"
#include "model/document/CGModel.h"
#include "model/objects/CGObj.h"
#include "model/document/ModelMembers.h"
#include "core/ObjectFactory.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Memory.h"
#include "platform/korvath/Stream.h"
#include "platform/korvath/Text.h"
#include "platform/tavo/ResourceLibrary.h"
#include "render/CGRenderView.h"
#include "script/DataDictionary.h"

namespace {

// Inches from the origin: left, up and towards the start view's eye, far enough
// that across one object its light comes from nearly one way.
constexpr double kDefaultLightPlace[3] = {-80.0, 100.0, 120.0};

bool WriteDefaultDocument(const std::filesystem::path& target) {
  auto* model = CObject::New<CGModel>();
  if (model == nullptr || model->InitModel() != 0) return false;
  if (auto* view = static_cast<CGLink*>(CreateByTag(kTagView)); view != nullptr) {
    view->SetName("Camera");
    view->Attach(model->viewGroup, kAttachLast);
  }
  // The default light stands above, left of and before the middle of the scene, so
  // that a new object shows a lit side and a darker far side (at the origin it would
  // sit inside whatever is made there and light nothing the viewer sees).
  model->lightGroup->ResolveRefs();
  for (TNode* node = model->lightGroup->firstChild; IsNodeLink(node); node = node->next)
    if (auto* light = dynamic_cast<CGLight*>(node)) {
      for (int k = 0; k < 3; ++k) light->lightMatrix[12 + k] = kDefaultLightPlace[k];
      break;
    }
  const std::string temporary = target.string() + ".new";
  const int32_t stream = NewStream(kStreamFile);
  bool ok = stream >= 0 && NewStreamFile(stream, temporary.c_str()) == 0;
  if (ok) {
    const int32_t previous = GetOutputStream();
    SetOutputStream(stream);
    ok = model->WriteFile() == 0;
    SetOutputStream(previous);
    ok = CloseStreamFile(stream) == 0 && ok && !ErrAnyPending();
  }
  if (stream >= 0) ReleaseStream(stream);
  model->Delete();
  std::error_code ec;
  if (ok) std::filesystem::rename(temporary, target, ec);
  if (!ok || ec) std::filesystem::remove(temporary, ec);
  return ok && !ec;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: zentora_mkdata OUTPUT_FOLDER RESOURCE_FOLDER\n");
    return 2;
  }
  const std::filesystem::path out = argv[1];
  std::error_code ec;
  std::filesystem::create_directories(out, ec);
  ErrInit(1);
  MemInit();
  InitStream();
  StrTblInit(1);
  int32_t result = 0;
  if (TavoOpen(argv[2]) != 0) {
    std::fprintf(stderr, "zentora_mkdata: no resource library in \"%s\"\n", argv[2]);
    result = 1;
  } else {
    StartDataDictionary();
    StartGeoObjects();
    StartModel();
    StartRenderViews();
    if (!WriteDefaultDocument(out / "default.ztx")) {
      std::fprintf(stderr, "zentora_mkdata: default.ztx was not written\n");
      if (ErrAnyPending()) InvokeErrHandler();
      result = 1;
    }
    QuitRenderViews();
    QuitModel();
    QuitGeoObjects();
    QuitDataDictionary();
  }
  TavoClose();
  StrTblQuit();
  QuitStream();
  MemQuit();
  ErrQuit();
  return result;
}
