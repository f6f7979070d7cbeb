#include "app/ProgramModules.h"

#include "app/EDocumnt.h"
#include "app/ModuleSeams.h"
#include "app/Preferences.h"
#include "app/UIDescription.h"
#include "ui/ElementFactory.h"

namespace {

// ---- Preferences, documents and the document template (one block per module) ----

void SeamCreateCatalogsAndPrefs() { CreateCatalogsAndPrefs(); }
void SeamFreeCatalogsAndPrefs() {
  // The documents went with their views when the template tree was deleted.
  StopDocuments();
  FreeCatalogsAndPrefs();
}
void SeamCopyPrefGlobals() { CopyPrefGlobals(); }
CObject* SeamCreateTemplate(uint32_t tag) { return UITemplateFactory(tag); }
int32_t SeamOpenDocument(CObject* root, const char* file) {
  // The documents join the program once the shared variables exist.
  StartDocuments();
  return AppOpenDocument(root, file);
}

ModuleSeams MakeSeams() {
  ModuleSeams seams{};
  seams.createCatalogsAndPrefs = &SeamCreateCatalogsAndPrefs;
  seams.freeCatalogsAndPrefs = &SeamFreeCatalogsAndPrefs;
  seams.copyPrefGlobals = &SeamCopyPrefGlobals;
  seams.createTemplate = &SeamCreateTemplate;
  seams.openDocument = &SeamOpenDocument;
  return seams;
}

ModuleSeams gSeams{};

}  // namespace

void InstallProgramModules() {
  gSeams = MakeSeams();
  SetModuleSeams(&gSeams);
  // The interface elements: element kinds not in the program yet are refused.
  InstallUIElementFactory();
}

void RemoveProgramModules() {
  RemoveUIElementFactory();
  SetModuleSeams(nullptr);
}
