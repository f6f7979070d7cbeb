#pragma once
// What the document benchmarks share: the program's services started as the program
// starts them, the renderer library loaded from the build's bin/, and a model shown
// in one render view with a material, a view and a light.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/GlobVars.h"
#include "core/Journal.h"
#include "core/Notify.h"
#include "core/ObjectFactory.h"
#include "model/document/CGModel.h"
#include "model/objects/CGObj.h"
#include "model/views/CGView.h"
#include "model/document/LinkNote.h"
#include "model/document/ModelMembers.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Mat.h"
#include "platform/korvath/Memory.h"
#include "platform/korvath/Stream.h"
#include "render/CGRenderView.h"
#include "render/ModelRenderServices.h"
#include "render/RendererLibrary.h"
#include "script/DataDictionary.h"
#include "surfaces/SurfaceObjects.h"

inline std::string BenchProgramFolder() {
  char buffer[4096];
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return ".";
  std::string path(buffer, static_cast<size_t>(n));
  return path.substr(0, path.rfind('/'));
}

// A node of the tag; the benchmark cannot go on without it.
inline CObject* BenchMake(TypeTag tag) {
  CObject* o = CreateByTag(tag);
  if (o == nullptr) {
    std::fprintf(stderr, "no maker for %08x\n", static_cast<unsigned>(tag));
    std::abort();
  }
  return o;
}

// The services a document needs and the renderer library; the journal made, or null
// when the renderer library cannot be loaded.
inline Journal* StartBenchDocuments() {
  MemInit();
  ErrInit();
  InitStream();
  StartDataDictionary();
  StartGeoObjects();
  StartModel();
  StartRenderViews();
  ResetRenderViewState();
  StartSurfaceObjects();
  InstallModelRenderServices();
  Journal* journal = NewJournal(8);
  SetJournal("Applicat", journal);
  Notify* notify = NewNotify();
  SetNotify("Applicat", notify);
  AllocNotes(notify, 20);
  EnterLinkNote(GeoLinkNote(), "gGeoLink");
  EnterLinkNote(ObjLinkNote(), "gObjLink");
  if (!getenv("ZENTORA_RENDERER_DIR")) SetRendererLibraryFolder((BenchProgramFolder() + "/../bin").c_str());
  return LoadRendererLibrary("glimra8.dll") == 0 ? journal : nullptr;
}

// A model with a material, a perspective view of the given matrix from 1000 pixels, a
// light and a render view of width x height showing the view in the style; null when
// the model or its render view cannot be made.
inline CGModel* NewBenchDocument(const double* viewMatrix, int32_t width, int32_t height, int32_t style,
                                 CGView** viewOut = nullptr) {
  auto* model = CObject::New<CGModel>();
  if (model->InitModel() != 0) return nullptr;
  auto* material = static_cast<CGLink*>(BenchMake(kTagMaterial));
  material->Attach(model->materialGroup, kAttachLast);
  model->currentMaterial = material;
  auto* view = static_cast<CGView*>(BenchMake(kTagView));
  view->Attach(model->viewGroup, kAttachLast);
  MatCopy(4, viewMatrix, view->viewMatrix);
  view->eyeDistance = 1000;
  view->projection = 2;
  auto* light = static_cast<CGLink*>(BenchMake(kTagLocalLight));
  light->Attach(model->lightGroup, kAttachLast);
  auto* rv = static_cast<CGRenderView*>(BenchMake(kTagRenderView));
  rv->shownView = view;
  model->AddRenderView(rv);
  if (rv->InitRendererForSize(width, height) != 1) return nullptr;
  rv->MakeCurrentRenderView();
  rv->SetViewRenderStyle(style);
  if (viewOut != nullptr) *viewOut = view;
  return model;
}
