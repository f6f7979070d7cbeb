#pragma once
// A started program whose documents, preferences and element windows start afresh
// in each test, and the active document's view with what it shows.

#include "app/EDocView.h"
#include "app/EDocumnt.h"
#include "app/Preferences.h"
#include "app/UIDescription.h"
#include "model/document/CGModel.h"
#include "render/CGRenderView.h"
#include "tests/app/ScriptedProgramTest.h"

class DocumentProgramTest : public ScriptedProgramTest {
 protected:
  void SetUp() override {
    ScriptedProgramTest::SetUp();
    // Element windows are made afresh in each started program.
    ResetUITemplateState();
    InstallProgramModules();
  }
  void TearDown() override {
    RemoveProgramModules();
    ResetPreferences();
    ResetDocumentState();
    ScriptedProgramTest::TearDown();
  }
};

// The active document's active view, its model and render view; all null but the
// document when one is missing.
struct ActiveDocView {
  ActiveDocView() {
    document = GetActiveDocument();
    EDocView* v = document != nullptr ? DocGetActiveView(document) : nullptr;
    CGModel* m = document != nullptr ? DocGetModel(document) : nullptr;
    CGRenderView* r = v != nullptr ? v->renderView.Get() : nullptr;
    if (r == nullptr || m == nullptr || v->window == 0) return;
    view = v, model = m, rv = r;
  }
  bool Ready() const { return rv != nullptr; }
  EDocumnt* document = nullptr;
  EDocView* view = nullptr;
  CGModel* model = nullptr;
  CGRenderView* rv = nullptr;
};
