#pragma once
// The documents of the curve tests: models with one plain view shown by a render
// view of the renderer library, the curve objects started, and documents saved to
// and read from bytes in memory. A suite adds what it needs on top (its strings in
// DocumentStrings, its own start and stop around these).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "curves/CurveObjects.h"
#include "model/document/CGModel.h"
#include "model/document/ModelDrawing.h"
#include "model/document/ModelMembers.h"
#include "platform/korvath/Mat.h"
#include "platform/korvath/Memory.h"
#include "platform/korvath/Stream.h"
#include "render/CGRenderView.h"
#include "render/ModelRenderServices.h"
#include "render/RendererFacade.h"
#include "render/RendererLibrary.h"
#include "tests/model/DocumentBytes.h"
#include "tests/model/ModelTestSupport.h"

class CurveDocumentTest : public ModelTest {
 protected:
  static constexpr int32_t kW = 160, kH = 120;

  void SetUp() override {
    ModelTest::SetUp();
    gTestStrings[kModelNameString] = "Untitled";
    gTestStrings[kObjectRootNameString] = "World";
    gTestStrings[kTextFontString] = "Arial";
    DocumentStrings();
    StartModel();
    StartRenderViews();
    ResetRenderViewState();
    ResetModelDrawingState();
    InstallModelRenderServices();
    SetRendererLibraryFolder(GLIMRA_DIR);
    ASSERT_EQ(LoadRendererLibrary("glimra8.dll"), 0);
    StartCurveObjects();
  }
  void TearDown() override {
    DeleteDocuments();
    QuitCurveObjects();
    RdrSetCurrent(nullptr);
    ResetModelDrawingState();
    RemoveModelRenderServices();
    QuitRenderViews();
    QuitModel();
    ResetRenderViewState();
    UnloadRendererLibrary();
    SetRendererLibraryFolder(nullptr);
    SetCurrentStreamVersion(0);
    ModelTest::TearDown();
  }
  // The resource strings a suite's objects load, set before anything starts.
  virtual void DocumentStrings() {}

  // A model, made current, with one plain view (named `name` unless null; its matrix
  // scales by `scale`; its eye `eye` pixels away) that a render view of kW by kH
  // pixels shows. The render view is `rv` until the next document.
  CGModel* NewDocument(const char* name = "Front", double scale = 0.5, double eye = 400) {
    auto* model = CObject::New<CGModel>();
    EXPECT_EQ(model->InitModel(), 0);
    models.push_back(model);
    SetCurrentModel(model);
    auto* view = static_cast<CGView*>(CreateByTag(kTagView));
    if (name != nullptr) view->SetName(name);
    view->Attach(model->viewGroup, kAttachLast);
    double m[16];
    MatIdent(4, m);
    const double s[3] = {scale, scale, scale};
    MatScale(4, m, s, m);
    MatCopy(4, m, view->viewMatrix);
    view->eyeDistance = eye;
    view->projection = 2;
    model->currentView = view;
    rv = static_cast<CGRenderView*>(CreateByTag(kTagRenderView));
    rv->shownView = view;
    model->AddRenderView(rv);
    EXPECT_EQ(rv->InitRendererForSize(kW, kH), 1);
    rv->MakeCurrentRenderView();
    return model;
  }
  // Deletes every document made so far (a suite that must stop something first
  // calls it before the base's TearDown).
  void DeleteDocuments() {
    for (CGModel* m : models) m->Delete();
    models.clear();
    rv = nullptr;
  }

  static std::string Save(CGModel* model) { return SaveDocumentBytes(model); }
  static void Load(CGModel* model, const std::string& bytes) { LoadDocumentBytes(model, bytes); }
  // Where two documents first differ, for a failure message.
  static size_t FirstDifference(const std::string& a, const std::string& b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i)
      if (a[i] != b[i]) return i;
    return n;
  }

  std::vector<CGModel*> models;
  CGRenderView* rv = nullptr;
};
